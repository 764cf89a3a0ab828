// Windows keeps the sharing rules itself: a load opens for reading and lets
// others only read, a save opens for reading and writing and shares with
// nobody, so a file another handle writes (or, for a save, holds at all)
// cannot be opened.
#include "textfile.h"

#include <windows.h>

#include <string>

namespace files {

const std::string_view kLineBreak = "\r\n";

namespace {

class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { close(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    bool close()
    {
        const bool closed = !valid() || CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE m_handle;
};

std::string reason(DWORD error)
{
    char *text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string result = length ? std::string(text, length) : "Error " + std::to_string(error);
    LocalFree(text);
    return result;
}

bool writeAll(HANDLE file, std::string_view text)
{
    while (!text.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, text.data(), chunk, &written, nullptr))
            return false;
        text.remove_prefix(written);
    }
    return true;
}

HANDLE createForSave(const std::string &path, DWORD disposition)
{
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

} // namespace

std::string loadText(const std::string &path)
{
    const Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        throw FileError(openError(path, reason(GetLastError())));
    std::string bytes;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file.get(), &size))
        bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[65536];
    while (true) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr))
            throw FileError(openError(path, reason(GetLastError())));
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return normalizeLineBreaks(bytes, kLineBreak);
}

void saveText(const std::string &path, std::string_view text)
{
    Handle file(createForSave(path, CREATE_ALWAYS));
    if (!file.valid())
        throw FileError(createError(path, reason(GetLastError())));
    if (!writeAll(file.get(), text) || !file.close())
        throw FileError(kWriteError);
}

void replaceText(const std::string &path, std::string_view text)
{
    const bool exists = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (exists) {
        // The same rule as an ordinary save: nobody else may have it open.
        Handle current(createForSave(path, OPEN_EXISTING));
        if (!current.valid())
            throw FileError(createError(path, reason(GetLastError())));
    }

    char temporary[MAX_PATH];
    if (!GetTempFileNameA(folderOf(path).c_str(), "tgu", 0, temporary)) {
        const DWORD error = GetLastError();
        throw FileError(createError(path, reason(error)));
    }
    Handle file(createForSave(temporary, TRUNCATE_EXISTING));
    const bool written = file.valid() && writeAll(file.get(), text) &&
                         FlushFileBuffers(file.get()) && file.close();
    if (!written) {
        file.close();
        DeleteFileA(temporary);
        throw FileError(kWriteError);
    }
    // ReplaceFile keeps the replaced file's attributes and security.
    const BOOL moved = exists ? ReplaceFileA(path.c_str(), temporary, nullptr,
                                             REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                              : MoveFileExA(temporary, path.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!moved) {
        const DWORD error = GetLastError();
        DeleteFileA(temporary);
        throw FileError(createError(path, reason(error)));
    }
}

std::optional<Stamp> stampOf(const std::string &path) noexcept
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    const auto join = [](DWORD high, DWORD low) { return (std::uint64_t(high) << 32) | low; };
    return Stamp{0, 0, join(data.nFileSizeHigh, data.nFileSizeLow),
                 std::int64_t(join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime)),
                 std::int64_t(join(data.ftCreationTime.dwHighDateTime, data.ftCreationTime.dwLowDateTime))};
}

bool removeFile(const std::string &path) noexcept
{
    return DeleteFileA(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

} // namespace files
