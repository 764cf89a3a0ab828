// Windows keeps the sharing rules itself: a load opens for reading and lets
// others only read, a save opens for reading and writing and shares with
// nobody, so a file another handle writes (or, for a save, holds at all)
// cannot be opened.
#include "textfile.h"

#include <windows.h>

#include <filesystem>
#include <string>

namespace files {

const std::string_view kLineBreak = "\r\n";

OpenFile::~OpenFile()
{
    if (valid())
        CloseHandle(reinterpret_cast<HANDLE>(m_native));
}

namespace {

HANDLE handleOf(const OpenFile &file) { return reinterpret_cast<HANDLE>(file.native()); }

bool closeNow(OpenFile &file)
{
    return !file.valid() || CloseHandle(reinterpret_cast<HANDLE>(file.release()));
}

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

using Message = std::string (*)(const std::string &, const std::string &);

// Opens a plain file on disk: where links are refused, a symbolic link or
// other reparse point is refused rather than followed, and whatever is not
// a disk file (a pipe, a device such as CON) is refused before anything is
// read or written.
OpenFile openPlain(const std::string &path, DWORD access, DWORD share, DWORD disposition, Links links,
                   Message message)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (links == Links::Refuse && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        throw FileError(message(path, kSymbolicLinkReason));
    const DWORD flags =
        FILE_ATTRIBUTE_NORMAL | (links == Links::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    OpenFile file(reinterpret_cast<std::intptr_t>(
        CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr)));
    if (!file.valid())
        throw FileError(message(path, reason(GetLastError())));
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handleOf(file)) != FILE_TYPE_DISK || !GetFileInformationByHandle(handleOf(file), &info))
        throw FileError(message(path, kNotPlainFileReason));
    if (links == Links::Refuse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        throw FileError(message(path, kSymbolicLinkReason));
    return file;
}

OpenFile openForSave(const std::string &path, DWORD disposition, Links links)
{
    return openPlain(path, GENERIC_READ | GENERIC_WRITE, 0, disposition, links, createError);
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

void writeInPlace(OpenFile &file, std::string_view text)
{
    const bool written = SetFilePointer(handleOf(file), 0, nullptr, FILE_BEGIN) == 0 &&
                         SetEndOfFile(handleOf(file)) && writeAll(handleOf(file), text);
    if (!closeNow(file) || !written)
        throw FileError(kWriteError);
}

} // namespace

OpenFile openForReading(const std::string &path, Links links)
{
    return openPlain(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, links, openError);
}

std::string readText(const OpenFile &file, const std::string &path)
{
    std::string bytes;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(handleOf(file), &size))
        bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[65536];
    while (true) {
        DWORD got = 0;
        if (!ReadFile(handleOf(file), buffer, sizeof buffer, &got, nullptr))
            throw FileError(openError(path, reason(GetLastError())));
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return normalizeLineBreaks(bytes, kLineBreak);
}

OpenFile openForWriting(const std::string &path, Links links)
{
    // Shared with readers and writers: it is only held to tell whether it
    // can be written; cmd.exe opens it again for the redirection.
    return openPlain(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS, links,
                     createError);
}

void saveText(const std::string &path, std::string_view text, Links links)
{
    // Opening with no sharing is the lock: it fails while anyone has the
    // file open, so emptying it cannot cut a writer short.
    OpenFile file = openForSave(path, OPEN_ALWAYS, links);
    writeInPlace(file, text);
}

void replaceText(const std::string &path, std::string_view text)
{
    const bool exists = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    OpenFile current;
    if (exists) {
        // The same rule as an ordinary save: nobody else may have it open.
        current = openForSave(path, OPEN_EXISTING, Links::Follow);
        BY_HANDLE_FILE_INFORMATION info{};
        // A replacement would leave other links with the old text.
        if (GetFileInformationByHandle(handleOf(current), &info) && info.nNumberOfLinks > 1) {
            writeInPlace(current, text);
            return;
        }
        closeNow(current);
    }

    // A missing folder is told as CreateFile would tell it, not as the
    // temporary file's failure.
    const std::string folder = folderOf(fullPath(path));
    const DWORD folderAttributes = GetFileAttributesA(folder.c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY))
        throw FileError(createError(path, reason(ERROR_PATH_NOT_FOUND)));
    char temporary[MAX_PATH];
    if (!GetTempFileNameA(folder.c_str(), "tgu", 0, temporary)) {
        const DWORD error = GetLastError();
        throw FileError(createError(path, reason(error)));
    }
    OpenFile file(reinterpret_cast<std::intptr_t>(CreateFileA(
        temporary, GENERIC_READ | GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    const bool written = file.valid() && writeAll(handleOf(file), text) &&
                         FlushFileBuffers(handleOf(file)) && closeNow(file);
    if (!written) {
        closeNow(file);
        DeleteFileA(temporary);
        throw FileError(kWriteError);
    }
    // ReplaceFile keeps the replaced file's attributes and security.
    const std::string target = fullPath(path);
    const BOOL moved = exists ? ReplaceFileA(target.c_str(), temporary, nullptr,
                                             REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                              : MoveFileExA(temporary, target.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!moved) {
        const DWORD error = GetLastError();
        DeleteFileA(temporary);
        throw FileError(createError(path, reason(error)));
    }
}

std::optional<Stamp> stampOf(const std::string &path, Links) noexcept
{
    // The attributes of a link itself: Windows does not follow it here.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    const auto join = [](DWORD high, DWORD low) { return (std::uint64_t(high) << 32) | low; };
    return Stamp{0, 0, join(data.nFileSizeHigh, data.nFileSizeLow),
                 std::int64_t(join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime)),
                 std::int64_t(join(data.ftCreationTime.dwHighDateTime, data.ftCreationTime.dwLowDateTime))};
}

bool removeUnlessInUse(const std::string &path) noexcept
{
    // Opened with no sharing at all, it opens only when nobody holds it,
    // whatever sharing cmd.exe's redirection allows, and goes as it closes;
    // a link goes itself, not its target.
    const HANDLE file = CreateFileA(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    return CloseHandle(file);
}

std::string currentFolder()
{
    std::error_code error;
    const auto folder = std::filesystem::current_path(error);
    return error ? std::string(".") : folder.string();
}

} // namespace files
