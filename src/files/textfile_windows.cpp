// Windows keeps the sharing rules itself: a load opens for reading and lets
// others only read, a save opens for reading and writing and shares with
// nobody, so a file another handle writes (or, for a save, holds at all)
// cannot be opened. Paths reach Windows through its wide calls, so that any
// character of a name works whatever the system's code page.
#include "textfile.h"

#include "savenames.h"
#include "wintext.h"

#include <windows.h>

#include <string>
#include <vector>

namespace files {

const std::string_view kLineBreak = "\r\n";

OpenFile::~OpenFile()
{
    if (valid())
        CloseHandle(reinterpret_cast<HANDLE>(m_native));
}

namespace {

using wintext::wide;

HANDLE handleOf(const OpenFile &file) { return reinterpret_cast<HANDLE>(file.native()); }

OpenFile fromHandle(HANDLE handle)
{
    return OpenFile(handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(handle));
}

bool closeNow(OpenFile &file)
{
    return !file.valid() || CloseHandle(reinterpret_cast<HANDLE>(file.release()));
}

std::string reason(DWORD error) { return wintext::systemReason(error); }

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

bool rewind(HANDLE file)
{
    LARGE_INTEGER start{};
    return SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
}

// Copies everything from one file into another, from their starts.
bool copyAll(HANDLE from, HANDLE to)
{
    if (!rewind(from) || !rewind(to))
        return false;
    std::vector<char> buffer(1 << 20);
    while (true) {
        DWORD got = 0;
        if (!ReadFile(from, buffer.data(), DWORD(buffer.size()), &got, nullptr))
            return false;
        if (got == 0)
            return true;
        if (!writeAll(to, std::string_view(buffer.data(), got)))
            return false;
    }
}

using Message = std::string (*)(const std::string &, const std::string &);

// Opens a plain file on disk: where links are refused, a symbolic link or
// other reparse point, or a file of more than one name, is refused rather
// than used, and whatever is not a disk file (a pipe, a device such as CON)
// is refused before anything is read or written.
OpenFile openPlain(const std::string &path, DWORD access, DWORD share, DWORD disposition, Links links,
                   Message message)
{
    const std::wstring name = wide(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (links == Links::Refuse && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        throw FileError(message(path, kSymbolicLinkReason));
    const DWORD flags =
        FILE_ATTRIBUTE_NORMAL | (links == Links::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    OpenFile file = fromHandle(CreateFileW(name.c_str(), access, share, nullptr, disposition, flags, nullptr));
    if (!file.valid())
        throw FileError(message(path, reason(GetLastError())));
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handleOf(file)) != FILE_TYPE_DISK || !GetFileInformationByHandle(handleOf(file), &info))
        throw FileError(message(path, kNotPlainFileReason));
    if (links == Links::Refuse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        throw FileError(message(path, kSymbolicLinkReason));
    if (links == Links::Refuse && info.nNumberOfLinks > 1)
        throw FileError(message(path, kHardLinkReason));
    return file;
}

OpenFile openForSave(const std::string &path, DWORD disposition, Links links)
{
    return openPlain(path, GENERIC_READ | GENERIC_WRITE, 0, disposition, links, createError);
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the temporaries killed saves left in folder. A save holds its
// temporary open, sharing nothing, for as long as it works on it, so one
// that can be deleted is a leftover.
void removeLeftovers(const std::string &folder)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        FindFirstFileW(wide(folder + "\\" + std::string(savenames::kTemporaryPrefix) + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = wintext::utf8(found.cFileName);
        if (savenames::isTemporary(name) && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            DeleteFileW(wide(folder + "\\" + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// A new file beside others, under a temporary name until it is complete;
// deleted unless it was given its final place.
class NewFile {
public:
    explicit NewFile(const std::string &folder)
    {
        removeLeftovers(folder);
        for (int attempt = 0; attempt < 100 && !m_file.valid(); ++attempt) {
            m_name = savenames::temporary(folder, '\\');
            m_file = fromHandle(CreateFileW(wide(m_name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            m_error = GetLastError();
            if (!m_file.valid() && m_error != ERROR_FILE_EXISTS && m_error != ERROR_ALREADY_EXISTS)
                break;
        }
        if (!m_file.valid())
            m_name.clear();
    }
    ~NewFile()
    {
        closeNow(m_file);
        if (!m_name.empty())
            DeleteFileW(wide(m_name).c_str());
    }
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    bool valid() const { return m_file.valid(); }
    DWORD error() const { return m_error; }
    HANDLE handle() const { return handleOf(m_file); }

    // Flushes and closes it; false with the last error set.
    bool finish() { return FlushFileBuffers(handle()) && closeNow(m_file); }

    // Gives the finished file the name, which must be free: false with the
    // last error set (ERROR_ALREADY_EXISTS when the name is taken).
    bool nameAs(const std::string &name)
    {
        if (!MoveFileExW(wide(m_name).c_str(), wide(name).c_str(), MOVEFILE_WRITE_THROUGH))
            return false;
        m_name.clear();
        return true;
    }

    // Puts the finished file in the target's place, keeping the target's
    // attributes and security.
    bool replace(const std::string &target)
    {
        if (!ReplaceFileW(wide(target).c_str(), wide(m_name).c_str(), nullptr,
                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return false;
        m_name.clear();
        return true;
    }

private:
    std::string m_name;
    OpenFile m_file;
    DWORD m_error = 0;
};

std::string temporaryFolder()
{
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    std::string result = length ? wintext::utf8(std::wstring_view(folder, length)) : ".";
    while (result.size() > 3 && (result.back() == '\\' || result.back() == '/'))
        result.pop_back();
    return result;
}

// A copy of a file's content kept aside while the file is written in
// place: beside it, where its folder takes a new file, else in the
// temporary folder; named after it with kBackupSuffix, so that the user
// finds it should the program be killed meanwhile.
class Backup {
public:
    Backup(HANDLE source, const std::string &target, const std::string &path)
    {
        DWORD error = 0;
        for (const std::string &folder : {folderOf(target), temporaryFolder()}) {
            NewFile copy(folder);
            if (!copy.valid()) {
                error = copy.error();
                continue;
            }
            if (!copyAll(source, copy.handle()) || !copy.finish())
                throw FileError(createError(path, reason(GetLastError())));
            for (int number = 1; number < 100 && m_name.empty(); ++number) {
                const std::string name = savenames::backup(folder, '\\', nameOf(target), number);
                if (copy.nameAs(name))
                    m_name = name;
                else if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
                    throw FileError(createError(path, reason(GetLastError())));
            }
            if (m_name.empty())
                throw FileError(createError(path, reason(ERROR_ALREADY_EXISTS)));
            return;
        }
        throw FileError(createError(path, reason(error)));
    }

    const std::string &name() const { return m_name; }

    bool restoreInto(HANDLE file) const
    {
        const OpenFile copy = fromHandle(CreateFileW(wide(m_name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return copy.valid() && copyAll(handleOf(copy), file) && SetEndOfFile(file) && FlushFileBuffers(file);
    }

    void discard()
    {
        DeleteFileW(wide(m_name).c_str());
        m_name.clear();
    }

private:
    std::string m_name;
};

Stamp stampFrom(const BY_HANDLE_FILE_INFORMATION &info)
{
    const auto join = [](DWORD high, DWORD low) { return (std::uint64_t(high) << 32) | low; };
    return Stamp{info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
                 join(info.nFileSizeHigh, info.nFileSizeLow),
                 std::int64_t(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)),
                 std::int64_t(join(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime))};
}

// Writes text over the file where it is, as safely as a replacement: the
// space it needs is taken first, so that a disk too full for it refuses the
// save before anything changes, and the previous content is copied aside
// until the new one is written and flushed. A failure puts it back; should
// even that fail, or the program be killed, the copy keeps it.
Stamp writeInPlace(OpenFile &file, const std::string &target, const std::string &path, std::string_view text)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handleOf(file), &size))
        throw FileError(createError(path, reason(GetLastError())));
    if (LONGLONG(text.size()) > size.QuadPart) {
        // Only a full disk refuses; a file system (or Wine) that cannot
        // reserve space is written without.
        FILE_ALLOCATION_INFO room{};
        room.AllocationSize.QuadPart = LONGLONG(text.size());
        if (!SetFileInformationByHandle(handleOf(file), FileAllocationInfo, &room, sizeof room)) {
            const DWORD error = GetLastError();
            if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
                throw FileError(createError(path, reason(error)));
        }
    }
    Backup backup(handleOf(file), target, path);
    BY_HANDLE_FILE_INFORMATION written{};
    if (rewind(handleOf(file)) && writeAll(handleOf(file), text) && SetEndOfFile(handleOf(file)) &&
        FlushFileBuffers(handleOf(file)) && GetFileInformationByHandle(handleOf(file), &written) &&
        closeNow(file)) {
        backup.discard();
        return stampFrom(written);
    }
    const std::string message = createError(path, reason(GetLastError()));
    if (file.valid() && backup.restoreInto(handleOf(file))) {
        backup.discard();
        throw FileError(message);
    }
    throw FileError(message + ". O texto anterior foi guardado em \"" + backup.name() + "\"");
}

// Empties the file and writes text, the relay file's save.
void overwrite(OpenFile &file, const std::string &path, std::string_view text)
{
    const bool written =
        rewind(handleOf(file)) && SetEndOfFile(handleOf(file)) && writeAll(handleOf(file), text);
    const DWORD error = GetLastError();
    if (!closeNow(file) || !written)
        throw FileError(createError(path, reason(written ? GetLastError() : error)));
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
    overwrite(file, path, text);
}

Stamp replaceText(const std::string &path, std::string_view text)
{
    const std::string target = fullPath(path);
    const bool exists = GetFileAttributesW(wide(target).c_str()) != INVALID_FILE_ATTRIBUTES;
    if (exists) {
        // The same rule as an ordinary save: nobody else may have it open.
        OpenFile current = openForSave(target, OPEN_EXISTING, Links::Follow);
        BY_HANDLE_FILE_INFORMATION info{};
        // A replacement would leave other links with the old text.
        if (GetFileInformationByHandle(handleOf(current), &info) && info.nNumberOfLinks > 1)
            return writeInPlace(current, target, path, text);
    }

    // A missing folder is told as CreateFile would tell it, not as the
    // temporary file's failure.
    const std::string folder = folderOf(target);
    const DWORD folderAttributes = GetFileAttributesW(wide(folder).c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY))
        throw FileError(createError(path, reason(ERROR_PATH_NOT_FOUND)));
    NewFile replacement(folder);
    if (!replacement.valid())
        throw FileError(createError(path, reason(replacement.error())));
    if (!writeAll(replacement.handle(), text) || !replacement.finish())
        throw FileError(createError(path, reason(GetLastError())));
    if (!(exists ? replacement.replace(target) : replacement.nameAs(target)))
        throw FileError(createError(path, reason(GetLastError())));
    const std::optional<Stamp> stamp = stampOf(target);
    if (!stamp)
        throw FileError(createError(path, reason(GetLastError())));
    return *stamp;
}

std::optional<Stamp> stampOf(const std::string &path, Links links) noexcept
{
    // Attributes only, shared with everyone: a listing writing the file
    // goes on undisturbed.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == Links::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const OpenFile file = fromHandle(CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                 nullptr, OPEN_EXISTING, flags, nullptr));
    return file.valid() ? stampOf(file) : std::nullopt;
}

std::optional<Stamp> stampOf(const OpenFile &file) noexcept
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handleOf(file), &info))
        return std::nullopt;
    return stampFrom(info);
}

bool removeUnlessInUse(const std::string &path) noexcept
{
    // Opened sharing nothing, it opens only when nobody holds it, whatever
    // sharing cmd.exe's redirection allows; a link is opened as itself, so
    // that it is told apart and left alone.
    const OpenFile file = fromHandle(CreateFileW(wide(path).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid())
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handleOf(file)) != FILE_TYPE_DISK || !GetFileInformationByHandle(handleOf(file), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        info.nNumberOfLinks != 1)
        return false;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handleOf(file), FileDispositionInfo, &disposition, sizeof disposition);
}

std::string currentFolder()
{
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(length, L'\0');
    const DWORD written = GetCurrentDirectoryW(length, folder.data());
    if (written == 0 || written >= length)
        return ".";
    folder.resize(written);
    return wintext::utf8(folder);
}

} // namespace files
