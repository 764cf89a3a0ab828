// Whole text files, loaded and saved in one go, as the windows' text areas
// use them.
//
// Sharing: a load reads while others may only read, so a writer holding
// the file makes it fail; a save holds the file alone. On Linux this is kept
// with advisory locks, never waiting: flock and record (fcntl, lockf) locks
// alike, shared for a load and exclusive for a save; on Windows with
// CreateFile share modes.
//
// Paths and messages are UTF-8, whatever the platform's own encoding of
// names. Failures are thrown as FileError with the message the user is
// shown:
//   Cannot open file "<full path>". <system's reason>
//   Cannot create file "<full path>". <system's reason>
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace files {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform's own line break: "\n" on Linux, "\r\n" on Windows.
extern const std::string_view kLineBreak;

// Where a path may lead. The viewer's file may be reached through symbolic
// links. The relay file is only ever a plain file of one name where it is
// named: a link there, symbolic or hard, is refused, not followed, since
// anyone who may write the folder could plant one and have the program
// empty a file of the user's.
// Either way only plain files are read and written: a pipe, a device or a
// folder is refused at once, so that nothing ever waits on one.
enum class Links { Follow, Refuse };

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

    // The same file with the same content, as far as looking can tell:
    // another program's save changes its identity, size or time written.
    // (A change of permissions alone counts for nothing.)
    bool sameContentAs(const Stamp &other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified == other.modified;
    }
};

// Reads the whole file, every line break (CR LF, lone CR, lone LF) turned
// into kLineBreak; all other bytes as they are.
std::string loadText(const std::string &path, Links links = Links::Follow);

// Creates or empties the file in place and writes text unchanged. The file
// keeps its identity, so processes that wait on its lock keep seeing it;
// this is the save for the relay file.
void saveText(const std::string &path, std::string_view text, Links links = Links::Follow);

// Replaces the file's content with text unchanged, the viewer's save. A file
// the user may not write is refused. Where it can, it writes a temporary
// file beside it first, unnamed until complete, and puts it in the file's
// place: a save that fails or is killed part-way leaves the previous
// content and nothing else. A file that would not keep its identity that
// way (more links than one, an owner the user cannot give back) or that
// lies in a folder the user may not write is written in place, as safely:
// the space the text needs is reserved first and the previous content is
// copied aside (kBackupSuffix: beside the file, else, on Linux, in the home
// folder, else in the temporary folder) until the new one is written and
// flushed, so a failure puts it back and a killed save leaves it in the
// copy. The file keeps its permissions; a symbolic link keeps pointing at
// it, and a link whose file is missing gets it made. Returns the saved
// file's stamp.
Stamp replaceText(const std::string &path, std::string_view text);

// What a copy of the previous content kept aside during an in-place save
// is called: the file's name with this after it (and a number, when the
// name is taken).
inline constexpr const char *kBackupSuffix = ".torvane-backup";

// An open file that closes itself: a descriptor on Linux, a handle on Windows.
class OpenFile {
public:
    OpenFile() = default;
    explicit OpenFile(std::intptr_t native) : m_native(native) {}
    ~OpenFile();
    OpenFile(OpenFile &&other) noexcept : m_native(other.release()) {}
    OpenFile &operator=(OpenFile &&other) noexcept;
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;

    bool valid() const { return m_native != -1; }
    std::intptr_t native() const { return m_native; }
    std::intptr_t release() { return std::exchange(m_native, -1); }

private:
    std::intptr_t m_native = -1;
};

// A load in two steps, so that a file that cannot be opened is told at
// once and a large one is read elsewhere: openForReading() opens it as
// loadText() does and holds it, shared, until readText() has read it whole
// (path names it in messages).
OpenFile openForReading(const std::string &path, Links links = Links::Follow);
std::string readText(const OpenFile &file, const std::string &path);

// Opens the file for writing, creating it when missing, without emptying
// it: what a listing needs of the relay file before it starts. Throws
// FileError ("Cannot create file") when it cannot.
OpenFile openForWriting(const std::string &path, Links links);

// The file's stamp (of the link itself where links are refused), or nothing
// when it cannot be looked at.
std::optional<Stamp> stampOf(const std::string &path, Links links = Links::Follow) noexcept;
// The stamp of an open file.
std::optional<Stamp> stampOf(const OpenFile &file) noexcept;

// Deletes the name, but only where it is a plain file of one name that
// nobody holds: a listing that is still running keeps its output, and a
// link, a pipe, a device or a folder, which the relay file's opens refuse,
// is none of the program's. Reports whether the name is gone.
bool removeUnlessInUse(const std::string &path) noexcept;

// The working directory, named even when it has been deleted meanwhile.
std::string currentFolder();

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

// The reasons given for a name that is not a plain file of its own.
inline constexpr const char *kSymbolicLinkReason = "Is a symbolic link";
inline constexpr const char *kNotPlainFileReason = "Is not a plain file";
inline constexpr const char *kHardLinkReason = "Has other hard links";

} // namespace files
