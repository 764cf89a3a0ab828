// The names a save gives the files it makes beside the one it saves, the
// same on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace files::savenames {

// What a save is writing, until it is complete: ".torvane-" and eight
// letters or digits, whatever the saved file's name, so that a file named
// up to the system's limit can still be saved.
//
// A save killed at the wrong moment leaves its temporary behind, and a
// later save in the folder removes it; but only a file the program made, so
// the name carries the proof: once the file exists its eight letters are
// worked out from its identity on the file system (inode number, file
// index), which the system hands out and nobody chooses. A user's own file
// that merely looks like one never has the name its identity gives.
// temporary() is the name a file is first made under, before its identity
// is known (where the system cannot make a file without a name), and
// proven() the name it takes at once, before anything is written into it.
inline constexpr std::string_view kTemporaryPrefix = ".torvane-";
std::string temporary(const std::string &folder, char separator);
std::string proven(const std::string &folder, char separator, std::uint64_t identity);
// Whether the name is one of a temporary's shape, and whether it is the one
// a file of that identity would have been given.
bool isTemporary(std::string_view name);
bool proves(std::string_view name, std::uint64_t identity);

// The copy of a file's previous content an in-place save keeps aside: the
// file's name (shortened to fit the system's limit, never inside a
// character) with kBackupSuffix after it, and from the second on a number.
std::string backup(const std::string &folder, char separator, const std::string &file, int number);

// The copy of unsaved text kept when the program must end: the file's name
// with " (recuperado)" before its extension, from the second on with a
// number ("lista (recuperado 2).txt"), shortened as a backup's is.
std::string recovery(const std::string &folder, char separator, const std::string &file, int number);

// name cut to at most room bytes, never inside a character of UTF-8.
std::string shortened(std::string name, std::size_t room);

} // namespace files::savenames
