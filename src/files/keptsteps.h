// The small steps of keeping copies of unsaved edits that each platform
// takes its own way (keptcopies.h strings them together once). Paths are
// UTF-8 and reach the system through calls that take any character.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace files::keptsteps {

// The user's own folder for what the program keeps between its runs:
// $XDG_STATE_HOME/torvane-gui, else ~/.local/state/torvane-gui (Linux);
// %LOCALAPPDATA%\Torvane GUI (Windows). Empty when the system names none.
// Not made here.
std::string stateFolder();

// What a name leads to: with links followed, the file at their end; else
// the name itself, a link being no plain file.
struct Look {
    bool plain = false;         // a plain file, not a folder, pipe or device
    std::uint64_t device = 0;   // the file's identity: device or volume,
    std::uint64_t identity = 0; // and inode or file index
    std::int64_t writtenAt = 0; // when last written, ms since 1970 (UTC)
};
std::optional<Look> lookAt(const std::string &path, bool followLinks);

// Why the plain file cannot be opened for reading, or nothing when it can.
// Never waits on what is not a plain file.
std::optional<std::string> whyUnreadable(const std::string &path);

// Makes the folder, with the folders above it that are missing; the last
// one readable by the user alone. Nothing when it is there, else why not.
std::optional<std::string> makeOwnFolder(const std::string &path);

// The names in a folder (no "." or ".."); none when it cannot be read.
std::vector<std::string> namesIn(const std::string &folder);

// Removes the name when it is a plain file; whether it is gone.
bool removePlain(const std::string &path);

// The path in the form that names one file once (Windows: letters of one
// case, as names there are the same in either), for a key made from it.
std::string keyForm(const std::string &fullPath);

} // namespace files::keptsteps
