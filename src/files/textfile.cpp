#include "textfile.h"

#include "savesteps.h"

#include <filesystem>

namespace files {

std::string normalizeLineBreaks(std::string_view bytes, std::string_view lineBreak)
{
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 64);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t next = bytes.find_first_of("\r\n", i);
        if (next == std::string_view::npos) {
            text.append(bytes.substr(i));
            break;
        }
        text.append(bytes.substr(i, next - i));
        text.append(lineBreak);
        const bool crlf = bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n';
        i = next + (crlf ? 2 : 1);
    }
    return text;
}

std::string fullPath(const std::string &path)
{
    // Paths are UTF-8 on every platform; the library's narrow strings are
    // the system's code page on Windows.
    const std::filesystem::path given = std::filesystem::u8path(path);
    if (given.is_absolute())
        return given.lexically_normal().u8string();
    return (std::filesystem::u8path(currentFolder()) / given).lexically_normal().u8string();
}

std::string loadText(const std::string &path, Links links)
{
    return readText(openForReading(path, links), path);
}

std::string readText(const OpenFile &file, const std::string &path)
{
    return normalizeLineBreaks(readBytes(file, path), kLineBreak);
}

OpenFile &OpenFile::operator=(OpenFile &&other) noexcept
{
    // The file held so far closes as `previous` goes.
    const OpenFile previous(std::exchange(m_native, other.release()));
    return *this;
}

std::string trimReason(std::string reason)
{
    while (!reason.empty()) {
        const char last = reason.back();
        if (last != '.' && last != ' ' && last != '\r' && last != '\n')
            break;
        reason.pop_back();
    }
    return reason;
}

std::string openError(const std::string &path, const std::string &reason)
{
    return "Cannot open file \"" + fullPath(path) + "\". " + trimReason(reason);
}

std::string createError(const std::string &path, const std::string &reason)
{
    return "Cannot create file \"" + fullPath(path) + "\". " + trimReason(reason);
}

std::string noCopyError(const std::string &path, const std::vector<PlaceTried> &places)
{
    std::string tried;
    for (std::size_t i = 0; i < places.size(); ++i) {
        tried += i == 0 ? "em " : i + 1 == places.size() ? " nem em " : ", em ";
        tried += "\"" + places[i].folder + "\" (" + trimReason(places[i].reason) + ")";
    }
    return "Cannot create file \"" + fullPath(path) +
           "\". Não foi possível fazer a cópia de segurança do texto anterior " + tried +
           "; o arquivo não foi alterado.";
}

Stamp replaceText(const std::string &path, std::string_view text, const Check &check)
{
    const std::string target = savesteps::target(path);
    // Each look finds the file as it is then; another comes only when a
    // file was put in its place meanwhile.
    for (int look = 0; look < 10; ++look) {
        OpenFile held = savesteps::hold(target, path);
        const Found found = held.valid() ? stampOf(held) : std::nullopt;
        if (held.valid() && !found)
            throw SaveFailed(createError(path, savesteps::lastReason()), std::nullopt);
        if (!check(found))
            throw NotAsExpected(found);
        if (const std::optional<Stamp> saved = held.valid() ? savesteps::over(held, target, path, text)
                                                            : savesteps::anew(target, path, text))
            return *saved;
    }
    throw SaveFailed(createError(path, kInUseReason), std::nullopt);
}

Stamp replaceText(const std::string &path, std::string_view text)
{
    return replaceText(path, text, [](const Found &) { return true; });
}

} // namespace files
