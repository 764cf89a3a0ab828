// Small helpers for the tests of the Qt-free libraries, on every platform:
// temporary folders, a scoped working directory, waiting on a condition
// with a deadline, and the message a failing call throws.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir()
    {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_path = fs::temp_directory_path() / ("torvane-test-" + std::to_string(random()));
            if (fs::create_directory(m_path))
                return;
        }
        throw std::runtime_error("cannot make a temporary folder");
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const fs::path &path() const { return m_path; }
    // The folder and its files by their names in UTF-8, as the program
    // names files on every platform.
    std::string utf8() const { return m_path.u8string(); }
    std::string file(const std::string &name) const { return (m_path / fs::u8path(name)).u8string(); }

private:
    fs::path m_path;
};

class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const fs::path &dir) : m_previous(fs::current_path())
    {
        fs::current_path(dir);
    }
    ~ScopedCurrentDir()
    {
        std::error_code ignored;
        fs::current_path(m_previous, ignored);
    }
    ScopedCurrentDir(const ScopedCurrentDir &) = delete;
    ScopedCurrentDir &operator=(const ScopedCurrentDir &) = delete;

private:
    fs::path m_previous;
};

inline bool waitFor(const std::function<bool()> &condition,
                    std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Paths given as text are UTF-8.
inline fs::path pathOf(const std::string &utf8) { return fs::u8path(utf8); }

inline std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline std::string readFile(const std::string &path) { return readFile(pathOf(path)); }

inline void writeFile(const fs::path &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline void writeFile(const std::string &path, const std::string &content)
{
    writeFile(pathOf(path), content);
}

// The fixture scripts record their arguments one per line as hex bytes.
inline std::string fromHex(const std::string &hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

inline std::vector<std::string> recordedArgs(const fs::path &record)
{
    std::vector<std::string> args;
    std::istringstream lines(readFile(record));
    for (std::string line; std::getline(lines, line);)
        args.push_back(fromHex(line));
    return args;
}

inline std::set<std::string> namesIn(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().u8string());
    return names;
}

// The message of the error an action throws, or "no error".
template <typename Error>
std::string messageOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Error &error) {
        return error.what();
    }
    return "no error";
}

} // namespace testsupport
