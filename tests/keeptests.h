// What the tests of the kept copies need of each platform.
#pragma once

#include "keptcopies.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Puts the time a file was written, in ms since 1970.
void setWrittenAt(const std::string &path, std::int64_t milliseconds);

// Makes the file unreadable to whoever looks while the holder lives: no
// permissions (Linux), held open sharing nothing (Windows).
std::shared_ptr<void> makeUnreadable(const std::string &path);

// files::kept::find() as a user bound by permissions: an ordinary user when
// the tests run as root, who is given folder and all in it first.
std::vector<files::kept::Copy> findAsUser(const std::string &folder, const std::string &file,
                                          const files::kept::Places &places);

// Sets (or, with nothing, removes) an environment variable while the holder
// lives, as the system's calls read it.
std::shared_ptr<void> withEnvironment(const std::string &name, const std::optional<std::string> &value);

// Whether only the user may use the file or folder (always true where the
// user's profile keeps that).
bool ownOnly(const std::string &path);
