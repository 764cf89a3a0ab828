// The steps of the viewer's save that each platform takes its own way;
// replaceText (textfile.cpp) strings them together around the check.
#pragma once

#include "textfile.h"

#include <optional>
#include <string>
#include <string_view>

namespace files::savesteps {

// The file a path saves to: the one its symbolic links lead to (Linux),
// the full path (Windows).
std::string target(const std::string &path);

// The file there, opened for reading and writing and held so that nobody
// else changes it until the save is done; an invalid file when there is
// none. Throws SaveFailed when it can be neither opened nor found missing.
OpenFile hold(const std::string &target, const std::string &path);

// Saves over the file held. Nothing when, meanwhile, another file was put
// under its name, which is then to be checked in its turn.
std::optional<Stamp> over(OpenFile &held, const std::string &target, const std::string &path,
                          std::string_view text);

// Saves a new file where none was, giving it the name only while the name
// is free. Nothing when another file took the name meanwhile.
std::optional<Stamp> anew(const std::string &target, const std::string &path, std::string_view text);

// The system's reason for the last call that failed.
std::string lastReason();

} // namespace files::savesteps
