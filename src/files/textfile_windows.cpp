// Windows keeps the sharing rules itself: a load opens for reading and lets
// others only read, a save opens for reading and writing and shares with
// nobody, so a file another handle writes (or, for a save, holds at all)
// cannot be opened. Paths reach Windows through its wide calls, so that any
// character of a name works whatever the system's code page.
#include "textfile.h"

#include "savenames.h"
#include "savesteps.h"
#include "wintext.h"

#include <windows.h>

#include <algorithm>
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

std::uint64_t fileIndexOf(const BY_HANDLE_FILE_INFORMATION &info)
{
    return (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// A save that failed after its check, with the file it holds as it was.
[[noreturn]] void failUnchanged(const std::string &message, const OpenFile &held)
{
    throw SaveFailed(message, stampOf(held));
}

// Removes what killed saves left in folder: temporaries whose names prove
// them the program's own (savenames.h) and that no save holds. A save keeps
// its temporary open for as long as it works on it, and an open that shares
// nothing fails while any other handle reads, writes or deletes the file.
void removeLeftovers(const std::string &folder)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        FindFirstFileW(wide(folder + "\\" + std::string(savenames::kTemporaryPrefix) + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = wintext::utf8(found.cFileName);
        if (!savenames::isTemporary(name))
            continue;
        const OpenFile file = fromHandle(CreateFileW(wide(folder + "\\" + name).c_str(),
                                                     DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!file.valid() || GetFileType(handleOf(file)) != FILE_TYPE_DISK ||
            !GetFileInformationByHandle(handleOf(file), &info) ||
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            !savenames::proves(name, fileIndexOf(info)))
            continue;
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        SetFileInformationByHandle(handleOf(file), FileDispositionInfo, &disposition, sizeof disposition);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Gives the open file another name, unless that name is taken
// (ERROR_ALREADY_EXISTS).
bool renameOpenFile(HANDLE file, const std::string &name)
{
    const std::wstring wideName = wide(name);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + wideName.size() * sizeof(wchar_t));
    auto *rename = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = DWORD(wideName.size() * sizeof(wchar_t));
    std::copy(wideName.begin(), wideName.end(), rename->FileName);
    return SetFileInformationByHandle(file, FileRenameInfo, rename, DWORD(buffer.size()));
}

// A new file beside others, written under a name of its own until it is
// complete: made under a random name and, before anything is written into
// it, renamed to the one its file index proves, so that a killed save
// leaves only a file a later save can tell for its own and remove. Held
// open, sharing only its deletion (that is, renaming), while it is worked
// on; deleted unless it was given its final place.
class NewFile {
public:
    explicit NewFile(const std::string &folder) : m_folder(folder)
    {
        removeLeftovers(folder);
        for (int attempt = 0; attempt < 100 && !m_file.valid(); ++attempt) {
            const std::string first = savenames::temporary(folder, '\\');
            OpenFile file = fromHandle(CreateFileW(wide(first).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                                   FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr));
            m_error = GetLastError();
            if (!file.valid()) {
                if (m_error == ERROR_FILE_EXISTS || m_error == ERROR_ALREADY_EXISTS)
                    continue;
                return;
            }
            BY_HANDLE_FILE_INFORMATION info{};
            if (GetFileInformationByHandle(handleOf(file), &info)) {
                m_name = savenames::proven(folder, '\\', fileIndexOf(info));
                if (renameOpenFile(handleOf(file), m_name)) {
                    m_file = std::move(file);
                    return;
                }
            }
            m_error = GetLastError();
            m_name.clear();
            FILE_DISPOSITION_INFO disposition{};
            disposition.DeleteFile = TRUE;
            SetFileInformationByHandle(handleOf(file), FileDispositionInfo, &disposition, sizeof disposition);
            if (m_error != ERROR_FILE_EXISTS && m_error != ERROR_ALREADY_EXISTS)
                return;
        }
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
    const std::string &name() const { return m_name; }

    // Gives the written file the name, which must be free, and flushes and
    // closes it: its stamp then, or nothing with the last error set
    // (ERROR_ALREADY_EXISTS when the name is taken).
    std::optional<Stamp> nameAs(const std::string &name)
    {
        if (!FlushFileBuffers(handle()) || !renameOpenFile(handle(), name))
            return std::nullopt;
        m_name.clear();
        // Taken after the rename, which changes the file's times too.
        const std::optional<Stamp> stamp = stampOf(m_file);
        if (!closeNow(m_file))
            return std::nullopt;
        return stamp;
    }

    // Flushes and closes it, so that it can take another file's place.
    bool finish()
    {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!FlushFileBuffers(handle()) || !GetFileInformationByHandle(handle(), &info))
            return false;
        m_index = fileIndexOf(info);
        return closeNow(m_file);
    }

    // Puts the finished file in the target's place, keeping the target's
    // attributes and security; the target may be held open, sharing its
    // deletion.
    bool replace(const std::string &target)
    {
        if (ReplaceFileW(wide(target).c_str(), wide(m_name).c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                         nullptr, nullptr)) {
            m_name.clear();
            return true;
        }
        const DWORD error = GetLastError();
        // Moved aside already, the target is no more: the new text takes
        // its name, or is kept where the user finds it.
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
            if (MoveFileExW(wide(m_name).c_str(), wide(target).c_str(), MOVEFILE_WRITE_THROUGH)) {
                m_name.clear();
                return true;
            }
            keepAside(target);
            throw FileError(createError(target, reason(error)) + ". O texto novo foi guardado em \"" +
                            m_kept + "\"");
        }
        SetLastError(error);
        return false;
    }

    // The finished file's index: what its identity is once in place.
    std::uint64_t index() const { return m_index; }

private:
    // Moves the finished file under a name of the copies a save keeps, so
    // that no later save takes it for a leftover.
    void keepAside(const std::string &target)
    {
        for (int number = 1; number < 100; ++number) {
            const std::string name = savenames::backup(m_folder, '\\', nameOf(target), number);
            if (MoveFileExW(wide(m_name).c_str(), wide(name).c_str(), MOVEFILE_WRITE_THROUGH)) {
                m_kept = name;
                m_name.clear();
                return;
            }
        }
        m_kept = m_name;
        m_name.clear();
    }

    std::string m_folder;
    std::string m_name;
    std::string m_kept;
    OpenFile m_file;
    DWORD m_error = 0;
    std::uint64_t m_index = 0;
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

// Where the copy of a file's content may be kept while the file is written
// in place: beside it, else in the user's profile folder, where the user
// finds it too, else in the temporary folder.
std::vector<std::string> placesForACopyOf(const std::string &target)
{
    std::vector<std::string> places{folderOf(target)};
    const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
    std::wstring profile(length, L'\0');
    if (length && GetEnvironmentVariableW(L"USERPROFILE", profile.data(), length) == length - 1) {
        profile.resize(length - 1);
        places.push_back(wintext::utf8(profile));
    }
    places.push_back(temporaryFolder());
    // Each place once, whatever its spelling.
    std::vector<std::string> distinct;
    for (const std::string &place : places) {
        const std::string full = fullPath(place);
        if (std::none_of(distinct.begin(), distinct.end(), [&](const std::string &other) {
                return CompareStringOrdinal(wide(other).c_str(), -1, wide(full).c_str(), -1, TRUE) == CSTR_EQUAL;
            }))
            distinct.push_back(full);
    }
    return distinct;
}

// A copy of a file's content kept aside while the file is written in
// place, named after it with kBackupSuffix, so that the user finds it
// should the program be killed meanwhile. Where it can be made nowhere, the
// save changes nothing and says where it tried.
class Backup {
public:
    Backup(const OpenFile &source, const std::string &target, const std::string &path)
    {
        std::vector<PlaceTried> tried;
        for (const std::string &folder : placesForACopyOf(target)) {
            const DWORD error = keepIn(folder, handleOf(source), nameOf(target));
            if (error == ERROR_SUCCESS)
                return;
            tried.push_back({folder, reason(error)});
        }
        failUnchanged(noCopyError(path, tried), source);
    }
    Backup(const Backup &) = delete;
    Backup &operator=(const Backup &) = delete;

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
    // Makes the copy in folder: ERROR_SUCCESS, or why it could not. Any
    // failure there, a full disk above all, leaves the next place to try.
    DWORD keepIn(const std::string &folder, HANDLE source, const std::string &file)
    {
        NewFile copy(folder);
        if (!copy.valid())
            return copy.error();
        if (!copyAll(source, copy.handle()))
            return GetLastError();
        for (int number = 1; number < 100; ++number) {
            const std::string name = savenames::backup(folder, '\\', file, number);
            if (copy.nameAs(name)) {
                m_name = name;
                return ERROR_SUCCESS;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
                return GetLastError();
        }
        return ERROR_ALREADY_EXISTS;
    }

    std::string m_name;
};

// Writes text over the file where it is, as safely as a replacement: the
// space it needs is taken first, so that a disk too full for it refuses the
// save before anything changes, and the previous content is copied aside
// until the new one is written and flushed. A failure puts it back; should
// even that fail, or the program be killed, the copy keeps it.
Stamp writeInPlace(OpenFile &file, const std::string &target, const std::string &path, std::string_view text)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handleOf(file), &size))
        failUnchanged(createError(path, reason(GetLastError())), file);
    if (LONGLONG(text.size()) > size.QuadPart) {
        // Only a full disk refuses; a file system (or Wine) that cannot
        // reserve space is written without.
        FILE_ALLOCATION_INFO room{};
        room.AllocationSize.QuadPart = LONGLONG(text.size());
        if (!SetFileInformationByHandle(handleOf(file), FileAllocationInfo, &room, sizeof room)) {
            const DWORD error = GetLastError();
            if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
                failUnchanged(createError(path, reason(error)), file);
        }
    }
    Backup backup(file, target, path);
    if (rewind(handleOf(file)) && writeAll(handleOf(file), text) && SetEndOfFile(handleOf(file)) &&
        FlushFileBuffers(handleOf(file))) {
        // Taken last: whatever the save did to the file shows in it.
        const std::optional<Stamp> stamp = stampOf(file);
        if (stamp && closeNow(file)) {
            backup.discard();
            return *stamp;
        }
    }
    const std::string message = createError(path, reason(GetLastError()));
    if (file.valid() && backup.restoreInto(handleOf(file))) {
        backup.discard();
        failUnchanged(message, file);
    }
    throw FileError(message + ". O texto anterior foi guardado em \"" + backup.name() + "\"");
}

// The identity of the file a name leads to now, or nothing.
std::optional<BY_HANDLE_FILE_INFORMATION> identityOf(const std::string &path)
{
    const OpenFile file = fromHandle(CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.valid() || !GetFileInformationByHandle(handleOf(file), &info))
        return std::nullopt;
    return info;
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

namespace savesteps {

std::string target(const std::string &path) { return fullPath(path); }

std::string lastReason() { return reason(GetLastError()); }

// Saves over the file held: replaces it, or writes it in place where a
// replacement would not keep what the file is or cannot be made beside it.
// Nothing when, meanwhile, another file was put under its name (the file is
// held sharing only its deletion, as a replacement needs): that one is
// checked in its turn.
std::optional<Stamp> over(OpenFile &held, const std::string &target, const std::string &path,
                          std::string_view text)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handleOf(held), &info))
        failUnchanged(createError(path, reason(GetLastError())), held);
    // A replacement would leave other links with the old text.
    if (info.nNumberOfLinks > 1)
        return writeInPlace(held, target, path, text);
    NewFile replacement(folderOf(target));
    // A folder where the user may not make files: the file can only be
    // written where it is.
    if (!replacement.valid())
        return writeInPlace(held, target, path, text);
    if (!writeAll(replacement.handle(), text) || !replacement.finish())
        failUnchanged(createError(path, reason(GetLastError())), held);
    const std::optional<BY_HANDLE_FILE_INFORMATION> now = identityOf(target);
    if (!now || now->dwVolumeSerialNumber != info.dwVolumeSerialNumber || fileIndexOf(*now) != fileIndexOf(info))
        return std::nullopt;
    if (!replacement.replace(target))
        failUnchanged(createError(path, reason(GetLastError())), held);
    closeNow(held);
    // Taken once in place, which changes the file's times too: the stamp of
    // the replacement itself, or, should yet another file have taken its
    // place at once, one that matches no file.
    const OpenFile placed = fromHandle(CreateFileW(wide(target).c_str(), FILE_READ_ATTRIBUTES,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                   nullptr, OPEN_EXISTING, 0, nullptr));
    const std::optional<Stamp> stamp = placed.valid() ? stampOf(placed) : std::nullopt;
    if (stamp && stamp->inode == replacement.index())
        return stamp;
    return Stamp{info.dwVolumeSerialNumber, replacement.index(), text.size(), -1, -1};
}

// Writes a new file where none was, giving it the name only while the name
// is free. Nothing when another file took the name meanwhile.
std::optional<Stamp> anew(const std::string &target, const std::string &path, std::string_view text)
{
    NewFile file(folderOf(target));
    if (!file.valid())
        throw SaveFailed(createError(path, reason(file.error())), std::nullopt);
    if (!writeAll(file.handle(), text))
        throw SaveFailed(createError(path, reason(GetLastError())), std::nullopt);
    if (const std::optional<Stamp> stamp = file.nameAs(target))
        return stamp;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return std::nullopt;
    throw SaveFailed(createError(path, reason(error)), std::nullopt);
}

// The file a save writes over, opened for reading and writing so that
// nobody else may read or write it until the save is done (its deletion,
// which is how a replacement takes its place, is shared); an invalid file
// when there is none.
OpenFile hold(const std::string &target, const std::string &)
{
    try {
        return openPlain(target, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, OPEN_EXISTING, Links::Follow,
                         createError);
    } catch (const FileError &error) {
        if (GetFileAttributesW(wide(target).c_str()) == INVALID_FILE_ATTRIBUTES &&
            GetLastError() == ERROR_FILE_NOT_FOUND)
            return {};
        throw SaveFailed(error.what(), std::nullopt);
    }
}

} // namespace savesteps

OpenFile openForReading(const std::string &path, Links links)
{
    return openPlain(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, links, openError);
}

std::string readBytes(const OpenFile &file, const std::string &path)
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
    return bytes;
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
    // The change time of the file's basic information moves on with every
    // write, rename and change of attributes, and no program sets it back
    // as SetFileTime sets the time written.
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(handleOf(file), &info) ||
        !GetFileInformationByHandleEx(handleOf(file), FileBasicInfo, &basic, sizeof basic))
        return std::nullopt;
    return Stamp{info.dwVolumeSerialNumber, fileIndexOf(info),
                 (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                 basic.LastWriteTime.QuadPart, basic.ChangeTime.QuadPart};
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
