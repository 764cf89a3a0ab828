/*
 * Answers the keeping steps with the wide-character Windows calls: paths come in as UTF-8, are
 * widened for the system, and names and reasons go back as UTF-8. Functions keep no state between
 * calls, and the handles they open are closed before they return. A failure's reason is taken from
 * GetLastError() straight after the call that failed, since a later call may replace it.
 */
#include "keptsteps.h"

#include "wintext.h"

#include <windows.h>

namespace files::keptsteps {
namespace {

using wintext::wide;

std::wstring environment(const wchar_t *name)
{
    // The first call gives the length with the closing null, the second the length without it: for
    // "C:\A", 5 and then 4. A variable that changed its length in between fails the comparison and
    // counts as unset; an unset one gives 0 at once.
    const DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
    std::wstring value(length, L'\0');
    if (!length || GetEnvironmentVariableW(name, value.data(), length) != length - 1)
        return {};
    value.resize(length - 1);
    return value;
}

// Windows counts file times in 100 ns steps from 1601.
std::int64_t millisecondsSince1970(const FILETIME &time)
{
    const std::int64_t ticks = (std::int64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // The number is the count of ticks from 1601 to 1970, and 10000 ticks make a millisecond:
    // 116444736000010000 gives 1.
    return (ticks - 116444736000000000LL) / 10000;
}

} // namespace

std::string stateFolder()
{
    std::wstring local = environment(L"LOCALAPPDATA");
    if (local.empty()) {
        const std::wstring profile = environment(L"USERPROFILE");
        if (profile.empty())
            return {};
        local = profile + L"\\AppData\\Local";
    }
    // Stopping at three characters keeps the slash of a drive's root, as in "C:\", without which
    // the name would mean the current folder on that drive.
    while (local.size() > 3 && (local.back() == L'\\' || local.back() == L'/'))
        local.pop_back();
    return wintext::utf8(local) + "\\Torvane GUI";
}

std::optional<Look> lookAt(const std::string &path, bool followLinks)
{
    // Attributes only, shared with everyone; folders open too, to be told
    // apart.
    const HANDLE file = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    // Both questions need the open handle, so they are asked before it is closed and judged after.
    const bool looked = GetFileInformationByHandle(file, &info);
    const bool disk = GetFileType(file) == FILE_TYPE_DISK;
    CloseHandle(file);
    if (!looked)
        return std::nullopt;
    Look look;
    // When links are not followed, the handle is on the link itself, whose reparse attribute makes
    // it not plain.
    look.plain = disk && !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    look.device = info.dwVolumeSerialNumber;
    // The index comes in two halves of 32 bits: high 1 and low 2 give 4294967298.
    look.identity = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    look.writtenAt = millisecondsSince1970(info.ftLastWriteTime);
    return look;
}

std::optional<std::string> whyUnreadable(const std::string &path)
{
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return wintext::systemReason(GetLastError());
    CloseHandle(file);
    return std::nullopt;
}

std::optional<std::string> makeOwnFolder(const std::string &path)
{
    const std::wstring name = wide(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    // Attributes that cannot be had do not prove the folder missing; making it is tried all the
    // same, and that attempt supplies the reason if it fails.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return std::nullopt;
        return wintext::systemReason(ERROR_ALREADY_EXISTS);
    }
    // The folders above; a drive or share at the top cannot be made, and
    // need not be. The folder itself is the user's alone as its place in
    // the profile is.
    for (std::size_t slash = name.find_first_of(L"\\/", 3); slash != std::wstring::npos;
         slash = name.find_first_of(L"\\/", slash + 1))
        CreateDirectoryW(name.substr(0, slash).c_str(), nullptr);
    // Failures on the folders above were passed over, so this call is the one that tells: a parent
    // still missing makes it fail too. A folder made by another run since the check above is
    // accepted.
    if (!CreateDirectoryW(name.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return wintext::systemReason(GetLastError());
    return std::nullopt;
}

std::vector<std::string> namesIn(const std::string &folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(wide(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // The search delivers its first name on opening, so the loop takes that one before asking for
    // the next.
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(wintext::utf8(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

bool removePlain(const std::string &path)
{
    const std::wstring name = wide(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    // A missing name or a missing folder above it both mean the file is gone; another error, such
    // as denied access, leaves that unknown and gives false.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    return DeleteFileW(name.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Turns "C:/Dados/nota.txt" into "C:\DADOS\NOTA.TXT", so both spellings give one key. The result
// is for making keys, not for showing. Changing this mapping would change the keys, and copies
// kept under the old ones would no longer match their files.
std::string keyForm(const std::string &fullPath)
{
    std::wstring name = wide(fullPath);
    for (wchar_t &c : name) {
        if (c == L'/')
            c = L'\\';
    }
    if (!name.empty())
        CharUpperBuffW(name.data(), DWORD(name.size()));
    return wintext::utf8(name);
}

} // namespace files::keptsteps
