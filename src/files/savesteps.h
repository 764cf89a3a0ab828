// The small steps of the viewer's save that each platform takes its own
// way. The save itself (replaceText, and the in-place write with its copy
// of the previous content, in textfile.cpp) strings them together once for
// every platform.
//
// A step that fails returns false (or nothing) and leaves the system's
// reason for lastReason(), to be read before anything else is called.
#pragma once

#include "textfile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace files::savesteps {

// The characters that part a path's folders, the first the system's own.
extern const std::string_view kSeparators;

// The file a path saves to: the one its symbolic links lead to (Linux),
// the full path (Windows).
std::string target(const std::string &path);

// The file there, opened for reading and writing and held so that nobody
// else changes it until the save is done; an invalid file when there is
// none. Throws SaveFailed when it can be neither opened nor found missing.
OpenFile hold(const std::string &target, const std::string &path);

// The system's reason for the last step that failed, and whether it failed
// because a name was taken.
std::string lastReason();
bool nameWasTaken();

// Every byte of the file, from its start; throws FileError ("Cannot open
// file", path naming it) when it cannot be read.
std::string readAll(const OpenFile &file, const std::string &path);
// The same a slice at a time, each handed to take: false when the file
// cannot be read.
bool readEach(const OpenFile &file, const std::function<void(std::string_view)> &take);

// A text to write: its parts, one after the other.
using Pieces = std::vector<std::string_view>;

// Whether the held file has names besides this one (hard links), which a
// replacement would leave with the old text; nothing when it cannot be told.
std::optional<bool> hasOtherNames(const OpenFile &file);
std::optional<std::uint64_t> sizeOf(const OpenFile &file);
// Takes the room size bytes need, so that a disk too full refuses before
// anything is written: false only when the disk is too full, not where the
// file system cannot reserve room.
bool reserve(const OpenFile &file, std::uint64_t size);
// Writes text from the file's start, ends the file after it and flushes it
// to the disk.
bool writeWhole(const OpenFile &file, const Pieces &text);
// Copies everything from one file into another, from their starts, ends
// the other after it and flushes it to the disk.
bool copyAll(const OpenFile &from, const OpenFile &to);
// Closes now, reporting what a file system may tell only then.
bool closeNow(OpenFile &file);
OpenFile openToRead(const std::string &path);
void removeName(const std::string &path) noexcept;
// Whether the name still leads to the file held.
bool stillNames(const std::string &target, const OpenFile &held);

// The user's home (Linux) or profile (Windows) folder, and the temporary
// folder; empty when there is none.
std::string homeFolder();
std::string temporaryFolder();
// Whether two folders are one place, however spelt.
bool samePlace(const std::string &a, const std::string &b);

// A new file in a folder that nobody sees until it is complete: unnamed
// where the system can, else under a name that proves it the program's
// (savenames.h), so that what a killed save leaves a later save can tell
// for its own and remove; whatever such leftovers lie in the folder are
// removed first. It is deleted unless it was named.
class NewFile {
public:
    enum class Kind {
        Copy,        // a copy of the user's text: readable by the user alone
        Replacement, // the new content of a file, or a new file
    };
    NewFile(const std::string &folder, Kind kind);
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    bool valid() const;
    // Why it could not be made.
    std::string reason() const;
    const OpenFile &file() const;

    // Makes it the held file's owner's with its permissions, as the file it
    // replaces was: false where the user cannot give the file back to its
    // owner, which only writing in place keeps.
    bool takeOwnerOf(const OpenFile &held);
    // Flushes it and gives it the name, only while the name is free (else
    // false, nameWasTaken()); closed afterwards: its stamp once named.
    std::optional<Stamp> nameAs(const std::string &name);
    // Flushes it, ready to take another file's place.
    bool finish();
    // Puts it, finished, in the place of target, the held file (which may
    // stay held); its stamp there. Nothing on failure, with the reason for
    // lastReason(). Throws FileError (path naming the file in its message)
    // where the file's place was taken but the save cannot vouch for what
    // it holds, or was left empty with the text kept elsewhere, which the
    // message names.
    std::optional<Stamp> replace(const std::string &target, const std::string &path, OpenFile &held);
    // Flushes it and puts it in the place of whatever file target names, or
    // gives it that name when none does, in one step: a file of the
    // program's own that nobody else holds (a copy it keeps), so that an end
    // at any moment leaves either the previous content or the new one
    // whole. False on failure, with the reason for lastReason().
    bool supersede(const std::string &target);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace files::savesteps
