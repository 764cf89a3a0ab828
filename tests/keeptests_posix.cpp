#include "keeptests.h"

#include "ordinaryuser.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

void setWrittenAt(const std::string &path, std::int64_t milliseconds)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {milliseconds / 1000, (milliseconds % 1000) * 1000000}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::shared_ptr<void> makeUnreadable(const std::string &path)
{
    ::chmod(path.c_str(), 0);
    return {};
}

namespace {

std::string serialized(const std::vector<files::kept::Copy> &copies)
{
    std::string text;
    for (const files::kept::Copy &copy : copies) {
        for (const std::string &field :
             {copy.path, std::to_string(int(copy.place)), std::to_string(copy.madeAt),
              std::to_string(int(copy.olderThanFile)), std::to_string(int(bool(copy.unreadable))),
              copy.unreadable.value_or("")}) {
            text += field;
            text += '\0';
        }
    }
    return text;
}

std::vector<files::kept::Copy> deserialized(const std::string &text)
{
    std::vector<std::string> fields;
    for (std::size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
        fields.push_back(text.substr(at, end - at));
    std::vector<files::kept::Copy> copies;
    for (std::size_t i = 0; i + 6 <= fields.size(); i += 6) {
        files::kept::Copy copy;
        copy.path = fields[i];
        copy.place = files::kept::Place(std::stoi(fields[i + 1]));
        copy.madeAt = std::stoll(fields[i + 2]);
        copy.olderThanFile = fields[i + 3] == "1";
        if (fields[i + 4] == "1")
            copy.unreadable = fields[i + 5];
        copies.push_back(copy);
    }
    if (fields.size() % 6 != 0)
        throw std::runtime_error("the ordinary user's search said: " + text);
    return copies;
}

} // namespace

std::vector<files::kept::Copy> findAsUser(const std::string &folder, const std::string &file,
                                          const files::kept::Places &places)
{
    if (!ordinaryuser::isRoot())
        return files::kept::find(file, places);
    namespace fs = std::filesystem;
    ::lchown(folder.c_str(), ordinaryuser::uid(), ordinaryuser::gid());
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(fs::u8path(folder)))
        ::lchown(entry.path().c_str(), ordinaryuser::uid(), ordinaryuser::gid());
    return deserialized(ordinaryuser::run([&] { return serialized(files::kept::find(file, places)); }));
}

std::shared_ptr<void> withEnvironment(const std::string &name, const std::optional<std::string> &value)
{
    const char *before = std::getenv(name.c_str());
    auto previous = std::make_shared<std::optional<std::string>>();
    if (before)
        *previous = before;
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
    return std::shared_ptr<void>(nullptr, [name, previous](void *) {
        if (*previous)
            ::setenv(name.c_str(), (*previous)->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    });
}

bool ownOnly(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) == 0;
}
