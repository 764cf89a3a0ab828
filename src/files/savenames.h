// The names a save gives the files it makes beside the one it saves, the
// same on every platform.
#pragma once

#include <string>
#include <string_view>

namespace files::savenames {

// What a save is writing, until it is complete: ".torvane-" and eight
// letters or digits, whatever the saved file's name, so that a file named
// up to the system's limit can still be saved. A killed save may leave one
// behind; a later save in the folder removes it.
inline constexpr std::string_view kTemporaryPrefix = ".torvane-";
std::string temporary(const std::string &folder, char separator);
bool isTemporary(std::string_view name);

// The copy of a file's previous content an in-place save keeps aside: the
// file's name (shortened to fit the system's limit, never inside a
// character) with kBackupSuffix after it, and from the second on a number.
std::string backup(const std::string &folder, char separator, const std::string &file, int number);

} // namespace files::savenames
