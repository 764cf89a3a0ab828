#include "savenames.h"

#include "textfile.h"

#include <random>

namespace files::savenames {
namespace {

constexpr std::size_t kTemporaryLetters = 8;
// The longest name most file systems take, in bytes (Windows counts
// UTF-16 units, of which a byte of UTF-8 is at most one).
constexpr std::size_t kLongestName = 255;


} // namespace

std::string temporary(const std::string &folder, char separator)
{
    static thread_local std::mt19937 random{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = folder + separator + std::string(kTemporaryPrefix);
    for (std::size_t i = 0; i < kTemporaryLetters; ++i)
        name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

std::string proven(const std::string &folder, char separator, std::uint64_t identity)
{
    // The identity well mixed (the finaliser of SplitMix64), so that files
    // made one after another get unlike names, as base-36 letters: 8 of
    // them carry 41 bits, far beyond any folder's count of look-alikes.
    std::uint64_t mixed = identity ^ 0x746f7276616e6567ULL;
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ULL;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebULL;
    mixed ^= mixed >> 31;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = folder + separator + std::string(kTemporaryPrefix);
    for (std::size_t i = 0; i < kTemporaryLetters; ++i) {
        name += kLetters[mixed % 36];
        mixed /= 36;
    }
    return name;
}

bool isTemporary(std::string_view name)
{
    if (name.size() != kTemporaryPrefix.size() + kTemporaryLetters ||
        name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix)
        return false;
    for (const char c : name.substr(kTemporaryPrefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

bool proves(std::string_view name, std::uint64_t identity)
{
    return isTemporary(name) && proven(std::string(), '/', identity).substr(1) == name;
}

std::string backup(const std::string &folder, char separator, const std::string &file, int number)
{
    const std::string suffix = kBackupSuffix + (number > 1 ? "-" + std::to_string(number) : std::string());
    return folder + separator + shortened(file, kLongestName - suffix.size()) + suffix;
}

std::string recovery(const std::string &folder, char separator, const std::string &file, int number)
{
    // The extension stays last, so that the copy opens as the file does; a
    // name whose only dot is its first has none.
    const std::size_t dot = file.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string extension = hasExtension ? file.substr(dot) : std::string();
    const std::string mark = " (recuperado" + (number > 1 ? " " + std::to_string(number) : std::string()) + ")";
    const std::size_t room = kLongestName > mark.size() + extension.size() ? kLongestName - mark.size() - extension.size() : 0;
    return folder + separator + shortened(hasExtension ? file.substr(0, dot) : file, room) + mark + extension;
}

std::string shortened(std::string name, std::size_t room)
{
    if (name.size() <= room)
        return name;
    name.resize(room);
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
        name.pop_back();
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0)
        name.pop_back();
    return name;
}

} // namespace files::savenames
