// Whole text files, loaded and saved in one go, as the windows' text areas
// use them.
//
// Sharing: a load reads while others may only read, so a writer holding
// the file makes it fail; a save holds the file alone. On Linux this is kept
// with advisory flock locks (shared for a load, exclusive for a save, never
// waiting); on Windows with CreateFile share modes.
//
// Failures are thrown as FileError with the message the user is shown:
//   Cannot open file "<full path>". <system's reason>
//   Cannot create file "<full path>". <system's reason>
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace files {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform's own line break: "\n" on Linux, "\r\n" on Windows.
extern const std::string_view kLineBreak;

// Reads the whole file, every line break (CR LF, lone CR, lone LF) turned
// into kLineBreak; all other bytes as they are.
std::string loadText(const std::string &path);

// Creates or empties the file in place and writes text unchanged. The file
// keeps its identity, so processes that wait on its lock keep seeing it;
// this is the save for the relay file.
void saveText(const std::string &path, std::string_view text);

// Replaces the file's content with text unchanged, writing a temporary file
// beside it first: a save that fails part-way leaves the previous content
// intact. The file keeps its permissions; a symbolic link keeps pointing at
// it. Files that are not regular files are saved in place.
void replaceText(const std::string &path, std::string_view text);

// What identifies one state of a file cheaply, without reading it: equal
// stamps mean the content has not been rewritten in between.
struct Stamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // nanoseconds
    std::int64_t changed = 0;  // nanoseconds

    bool operator==(const Stamp &other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified == other.modified && changed == other.changed;
    }
    bool operator!=(const Stamp &other) const { return !(*this == other); }
};

// The file's stamp, or nothing when it cannot be looked at.
std::optional<Stamp> stampOf(const std::string &path) noexcept;

// Deletes the file; reports whether it is gone.
bool removeFile(const std::string &path) noexcept;

// Every line break (CR LF, lone CR, lone LF) in bytes turned into lineBreak.
std::string normalizeLineBreaks(std::string_view bytes, std::string_view lineBreak);

// The path made absolute against the working directory and tidied of "."
// and ".." parts, as the messages show it.
std::string fullPath(const std::string &path);

// The system's text for an error, without its trailing full stops, blanks
// and line break.
std::string trimReason(std::string reason);

std::string openError(const std::string &path, const std::string &reason);
std::string createError(const std::string &path, const std::string &reason);

// The reason given when another process holds the file.
inline constexpr const char *kInUseReason =
    "The process cannot access the file because it is being used by another process";

// Shown when a save could not write all of the text.
inline constexpr const char *kWriteError = "Stream write error";

} // namespace files
