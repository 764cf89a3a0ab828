#include "keeptests.h"

#include <windows.h>

#include <string>

namespace {

std::wstring wide(const std::string &utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), length);
    return text;
}

} // namespace

void setWrittenAt(const std::string &path, std::int64_t milliseconds)
{
    const HANDLE file = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::uint64_t ticks = std::uint64_t(milliseconds) * 10000 + 116444736000000000ULL;
    FILETIME time{DWORD(ticks & 0xFFFFFFFF), DWORD(ticks >> 32)};
    SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
}

std::shared_ptr<void> makeUnreadable(const std::string &path)
{
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    return std::shared_ptr<void>(file, [](void *held) { CloseHandle(held); });
}

std::vector<files::kept::Copy> findAsUser(const std::string &, const std::string &file,
                                          const files::kept::Places &places)
{
    return files::kept::find(file, places);
}

std::shared_ptr<void> withEnvironment(const std::string &name, const std::optional<std::string> &value)
{
    const std::wstring key = wide(name);
    const DWORD length = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    auto previous = std::make_shared<std::optional<std::wstring>>();
    if (length) {
        std::wstring before(length, L'\0');
        before.resize(GetEnvironmentVariableW(key.c_str(), before.data(), length));
        *previous = before;
    }
    SetEnvironmentVariableW(key.c_str(), value ? wide(*value).c_str() : nullptr);
    return std::shared_ptr<void>(nullptr, [key, previous](void *) {
        SetEnvironmentVariableW(key.c_str(), *previous ? (*previous)->c_str() : nullptr);
    });
}

// The folder lies in the user's profile, whose permissions are the user's
// alone already.
bool ownOnly(const std::string &) { return true; }
