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

// Copies everything from one file into another, from their starts, and
// ends the other after it.
bool copyEverything(HANDLE from, HANDLE to)
{
    if (!rewind(from) || !rewind(to))
        return false;
    std::vector<char> buffer(1 << 20);
    while (true) {
        DWORD got = 0;
        if (!ReadFile(from, buffer.data(), DWORD(buffer.size()), &got, nullptr))
            return false;
        if (got == 0)
            return SetEndOfFile(to);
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


std::string nameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::uint64_t fileIndexOf(const BY_HANDLE_FILE_INFORMATION &info)
{
    return (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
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
// (ERROR_ALREADY_EXISTS) and not to be replaced.
bool renameOpenFile(HANDLE file, const std::string &name, bool replacing = false)
{
    const std::wstring wideName = wide(name);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + wideName.size() * sizeof(wchar_t));
    auto *rename = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    rename->ReplaceIfExists = replacing ? TRUE : FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = DWORD(wideName.size() * sizeof(wchar_t));
    std::copy(wideName.begin(), wideName.end(), rename->FileName);
    return SetFileInformationByHandle(file, FileRenameInfo, rename, DWORD(buffer.size()));
}

std::string systemTemporaryFolder()
{
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    std::string result = length ? wintext::utf8(std::wstring_view(folder, length)) : ".";
    while (result.size() > 3 && (result.back() == '\\' || result.back() == '/'))
        result.pop_back();
    return result;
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

const std::string_view kSeparators = "\\/";

std::string target(const std::string &path) { return fullPath(path); }

std::string lastReason() { return reason(GetLastError()); }

bool nameWasTaken()
{
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

std::string readAll(const OpenFile &file, const std::string &path)
{
    std::string bytes;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(handleOf(file), &size))
        bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    if (!rewind(handleOf(file)))
        throw FileError(openError(path, reason(GetLastError())));
    char buffer[65536];
    while (true) {
        DWORD got = 0;
        if (!ReadFile(handleOf(file), buffer, sizeof buffer, &got, nullptr))
            throw FileError(openError(path, reason(GetLastError())));
        if (got == 0)
            return bytes;
        bytes.append(buffer, got);
    }
}

std::optional<bool> hasOtherNames(const OpenFile &file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handleOf(file), &info))
        return std::nullopt;
    return info.nNumberOfLinks > 1;
}

std::optional<std::uint64_t> sizeOf(const OpenFile &file)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handleOf(file), &size))
        return std::nullopt;
    return std::uint64_t(size.QuadPart);
}

bool reserve(const OpenFile &file, std::uint64_t size)
{
    // Only a full disk refuses; a file system (or Wine) that cannot reserve
    // room is written without.
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize.QuadPart = LONGLONG(size);
    if (SetFileInformationByHandle(handleOf(file), FileAllocationInfo, &room, sizeof room))
        return true;
    const DWORD error = GetLastError();
    SetLastError(error);
    return error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL;
}

bool readEach(const OpenFile &file, const std::function<void(std::string_view)> &take)
{
    if (!rewind(handleOf(file)))
        return false;
    std::vector<char> buffer(1 << 20);
    while (true) {
        DWORD got = 0;
        if (!ReadFile(handleOf(file), buffer.data(), DWORD(buffer.size()), &got, nullptr))
            return false;
        if (got == 0)
            return true;
        take(std::string_view(buffer.data(), got));
    }
}

bool writeWhole(const OpenFile &file, const Pieces &text)
{
    if (!rewind(handleOf(file)))
        return false;
    for (const std::string_view piece : text) {
        if (!writeAll(handleOf(file), piece))
            return false;
    }
    return SetEndOfFile(handleOf(file)) && FlushFileBuffers(handleOf(file));
}

bool copyAll(const OpenFile &from, const OpenFile &to)
{
    return copyEverything(handleOf(from), handleOf(to)) && FlushFileBuffers(handleOf(to));
}

bool closeNow(OpenFile &file) { return files::closeNow(file); }

OpenFile openToRead(const std::string &path)
{
    return fromHandle(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

void removeName(const std::string &path) noexcept { DeleteFileW(wide(path).c_str()); }

bool stillNames(const std::string &target, const OpenFile &held)
{
    BY_HANDLE_FILE_INFORMATION info{};
    const std::optional<BY_HANDLE_FILE_INFORMATION> now = identityOf(target);
    return GetFileInformationByHandle(handleOf(held), &info) && now &&
           now->dwVolumeSerialNumber == info.dwVolumeSerialNumber && fileIndexOf(*now) == fileIndexOf(info);
}

std::string homeFolder()
{
    const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
    std::wstring profile(length, L'\0');
    if (!length || GetEnvironmentVariableW(L"USERPROFILE", profile.data(), length) != length - 1)
        return {};
    profile.resize(length - 1);
    return wintext::utf8(profile);
}

std::string temporaryFolder() { return systemTemporaryFolder(); }

bool samePlace(const std::string &a, const std::string &b)
{
    return CompareStringOrdinal(wide(fullPath(a)).c_str(), -1, wide(fullPath(b)).c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Made under a random name and, before anything is written into it,
// renamed to the one its file index proves. Held open, sharing only its
// deletion (that is, renaming), while it is worked on.
struct NewFile::Impl {
    std::string folder;
    std::string name; // its name while it is the program's own
    OpenFile file;
    DWORD error = 0;
    std::uint64_t index = 0;

    // Moves the finished file under a name of the copies a save keeps, so
    // that no later save takes it for a leftover: where it went.
    std::string keepAside(const std::string &target)
    {
        for (int number = 1; number < 100; ++number) {
            const std::string kept = savenames::backup(folder, '\\', nameOf(target), number);
            if (MoveFileExW(wide(name).c_str(), wide(kept).c_str(), MOVEFILE_WRITE_THROUGH)) {
                name.clear();
                return kept;
            }
        }
        return std::exchange(name, {});
    }
};

NewFile::NewFile(const std::string &folder, Kind) : m(std::make_unique<Impl>())
{
    m->folder = folder;
    removeLeftovers(folder);
    for (int attempt = 0; attempt < 100 && !m->file.valid(); ++attempt) {
        const std::string first = savenames::temporary(folder, '\\');
        OpenFile made = fromHandle(CreateFileW(wide(first).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                               FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                               nullptr));
        m->error = GetLastError();
        if (!made.valid()) {
            if (m->error == ERROR_FILE_EXISTS || m->error == ERROR_ALREADY_EXISTS)
                continue;
            return;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(handleOf(made), &info)) {
            m->name = savenames::proven(folder, '\\', fileIndexOf(info));
            if (renameOpenFile(handleOf(made), m->name)) {
                m->file = std::move(made);
                return;
            }
        }
        m->error = GetLastError();
        m->name.clear();
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        SetFileInformationByHandle(handleOf(made), FileDispositionInfo, &disposition, sizeof disposition);
        if (m->error != ERROR_FILE_EXISTS && m->error != ERROR_ALREADY_EXISTS)
            return;
    }
}

NewFile::~NewFile()
{
    files::closeNow(m->file);
    if (!m->name.empty())
        DeleteFileW(wide(m->name).c_str());
}

bool NewFile::valid() const { return m->file.valid(); }
std::string NewFile::reason() const { return files::reason(m->error); }
const OpenFile &NewFile::file() const { return m->file; }

// The replacement takes the file's attributes and security as it takes its
// place.
bool NewFile::takeOwnerOf(const OpenFile &) { return true; }

std::optional<Stamp> NewFile::nameAs(const std::string &name)
{
    if (!FlushFileBuffers(handleOf(m->file)) || !renameOpenFile(handleOf(m->file), name))
        return std::nullopt;
    m->name.clear();
    // Taken after the rename, which changes the file's times too; a file
    // that cannot be closed cleanly keeps no name.
    const std::optional<Stamp> stamp = stampOf(m->file);
    if (!files::closeNow(m->file) || !stamp) {
        const DWORD error = GetLastError();
        DeleteFileW(wide(name).c_str());
        SetLastError(error);
        return std::nullopt;
    }
    return stamp;
}

bool NewFile::finish()
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!FlushFileBuffers(handleOf(m->file)) || !GetFileInformationByHandle(handleOf(m->file), &info))
        return false;
    m->index = fileIndexOf(info);
    return files::closeNow(m->file);
}

// Keeps the target's attributes and security; the target is held open,
// sharing its deletion.
std::optional<Stamp> NewFile::replace(const std::string &target, const std::string &path, OpenFile &held)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handleOf(held), &info))
        return std::nullopt;
    if (!ReplaceFileW(wide(target).c_str(), wide(m->name).c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                      nullptr, nullptr)) {
        const DWORD error = GetLastError();
        // Moved aside already, the target is no more: the new text takes
        // its name, or is kept where the user finds it.
        if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT && error != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
            SetLastError(error);
            return std::nullopt;
        }
        if (!MoveFileExW(wide(m->name).c_str(), wide(target).c_str(), MOVEFILE_WRITE_THROUGH))
            throw FileError(createError(path, files::reason(error)) + ". O texto novo foi guardado em \"" +
                            m->keepAside(target) + "\"");
    }
    m->name.clear();
    files::closeNow(held);
    // Taken once in place, which changes the file's times too: the stamp of
    // the replacement itself, or, should yet another file have taken its
    // place at once, one that matches no file.
    const OpenFile placed = fromHandle(CreateFileW(wide(target).c_str(), FILE_READ_ATTRIBUTES,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                   nullptr, OPEN_EXISTING, 0, nullptr));
    const std::optional<Stamp> stamp = placed.valid() ? stampOf(placed) : std::nullopt;
    if (stamp && stamp->inode == m->index)
        return stamp;
    return Stamp{info.dwVolumeSerialNumber, m->index, stamp ? stamp->size : 0, -1, -1};
}

// Renamed while still held open, so that no other program's cleaning of
// leftovers can take it for one in between.
bool NewFile::supersede(const std::string &target)
{
    if (!FlushFileBuffers(handleOf(m->file)) || !renameOpenFile(handleOf(m->file), target, true))
        return false;
    m->name.clear();
    return files::closeNow(m->file);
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
