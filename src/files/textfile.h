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
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
//
// Besides the file's identity (device or volume, and inode or file index),
// its size and the time it was written, a stamp holds the time its inode
// last changed (Linux: st_ctim; Windows: the ChangeTime of its basic
// information). Programs can put the time written back (touch -r, cp -p,
// SetFileTime) but not that one: every write, rename, link, and change of
// permissions or owner moves it on. So a change of permissions alone counts
// as a change too: it cannot be told apart from a rewrite whose time was
// put back. (Times come from the file system's clock, which moves on a
// few milliseconds at a time: a same-size rewrite within the same tick as
// the state stamped shows in none of them.)
struct Stamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // nanoseconds (Windows: 100 ns units)
    std::int64_t changed = 0;  // nanoseconds (Windows: 100 ns units)

    bool operator==(const Stamp &other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified == other.modified && changed == other.changed;
    }
    bool operator!=(const Stamp &other) const { return !(*this == other); }

    // The same file, whatever its content and whatever name reached it.
    bool sameFileAs(const Stamp &other) const { return device == other.device && inode == other.inode; }

    // The same file with the same content, as far as looking can tell:
    // nothing anyone did to it since shows as nothing.
    bool sameContentAs(const Stamp &other) const { return *this == other; }

    // The same file, of the same size and time written, whose inode changed
    // all the same: its permissions or owner changed (a backup or sync
    // program), or it was rewritten with its time put back. Only its bytes
    // can tell which.
    bool onlyInodeChangedSince(const Stamp &other) const
    {
        return sameFileAs(other) && size == other.size && modified == other.modified && changed != other.changed;
    }
};

// A hash of a file's bytes as they are on disk, to tell whether a file that
// looks changed holds the same bytes all the same.
std::uint64_t hashOf(std::string_view bytes);

// hashOf() of bytes given a part at a time: the same value, whatever the
// parts.
class Hasher {
public:
    void add(std::string_view bytes);
    std::uint64_t value() const { return m_hash; }

private:
    std::uint64_t m_hash = 0xcbf29ce484222325ULL;
};

// A text to be written, held in parts that are written one after the
// other: a large text then needs no one block of memory as large as
// itself, nor a second copy while it is being made.
using Parts = std::vector<std::string>;

// What a save found at its place before writing: nothing when no file was
// there.
using Found = std::optional<Stamp>;

// Called once the file to be saved over is held (or found missing); the
// save goes on only when it returns true.
using Check = std::function<bool(const Found &)>;
// The same, for a check that may want the held file's bytes: the hash
// (hashOf) of what it holds is read only when asked for, a slice at a time,
// nothing when it cannot be read.
using ContentHash = std::function<std::optional<std::uint64_t>()>;
using CheckContent = std::function<bool(const Found &, const ContentHash &)>;

// What a save is doing once its check has let it go on: writing, or putting
// the previous content back after a write that failed part-way. Told on the
// thread the save runs on.
enum class SaveStage { Writing, Restoring };
using Progress = std::function<void(SaveStage)>;

// A save that did not go on because its check refused what it found there:
// a question for the user, not an error. Nothing was written.
class NotAsExpected : public std::runtime_error {
public:
    explicit NotAsExpected(Found found)
        : std::runtime_error("The file is not as expected"), found(std::move(found))
    {
    }
    Found found;
};

// A save that failed and left the file holding exactly what it held before,
// untouched or put back.
class SaveFailed : public FileError {
public:
    SaveFailed(const std::string &message, std::optional<Stamp> unchanged)
        : FileError(message), unchanged(std::move(unchanged))
    {
    }
    // The file's stamp now, where the save had held it after its check: the
    // state the check accepted, under the stamp the save's own doing (its
    // restore) gave it. Nothing where the save never held a file (it was
    // missing and still is, or could not be opened), so nothing it did
    // shows in the stamp.
    std::optional<Stamp> unchanged;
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
// file beside it first, unnamed (or under a name of its own, see
// savenames.h) until complete, and puts it in the file's place: a save that
// fails or is killed part-way leaves the previous content. A file that
// would not keep its identity that way (more links than one, an owner the
// user cannot give back) or that lies in a folder where the user may not
// create files is written in place, as safely: the space the text needs is
// reserved first and the previous content is copied aside (kBackupSuffix:
// beside the file, else in the user's home or profile folder, else in the
// temporary folder) until the new one is written and flushed, so a failure
// puts it back and a killed save leaves it in the copy. The file keeps its
// permissions; a symbolic link keeps pointing at it, and a link whose file
// is missing gets it made.
//
// The file is opened and locked first, or found missing, and check decides
// on what was found there, so that nothing can change it between the check
// and the write. A file that was missing is only ever given its name while
// the name is still free: one made meanwhile is checked in its turn.
//
// Returns the saved file's stamp, taken after all the save did to it.
// Throws NotAsExpected when the check refuses, SaveFailed when the save
// failed and the file holds what it held before, and FileError otherwise
// (the previous content then lies in the copy its message names). A file
// that was opened but could not take all of the text (a full disk) is told
// as a write error (writeError), with whether the file was left as it was.
Stamp replaceText(const std::string &path, std::string_view text, const CheckContent &check,
                  const Progress &progress = {});
// The same for a text in parts.
Stamp replaceText(const std::string &path, const Parts &text, const CheckContent &check,
                  const Progress &progress = {});
Stamp replaceText(const std::string &path, std::string_view text, const Check &check);
// The same, whatever is found there.
Stamp replaceText(const std::string &path, std::string_view text);

// What a copy of the previous content kept aside during an in-place save
// is called: the file's name with this after it (and a number, when the
// name is taken).
inline constexpr const char *kBackupSuffix = ".torvane-backup";

// A copy of a text the program must end without saving, kept where the
// user finds it: in folder, under the name of the file it belongs to with
// " (recuperado)" before its extension ("lista (recuperado).txt", then
// "lista (recuperado 2).txt" and on), readable by the user alone. It never
// takes the place of another file, and has its name only once it is
// written whole, so an end that cuts it short leaves nothing. Returns its
// full path; throws FileError when it cannot be made in that folder.
std::string keepRecovery(const std::string &folder, const std::string &fileName, std::string_view text);
// Where such a copy goes when it cannot go beside its file: the user's home
// (Windows: profile) folder, else the temporary folder.
std::vector<std::string> recoveryFolders();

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
// (path names it in messages). readBytes() reads it as it is, for a reader
// that turns line breaks into the platform's itself, as characters of the
// file's encoding (two bytes each in UTF-16).
OpenFile openForReading(const std::string &path, Links links = Links::Follow);
std::string readText(const OpenFile &file, const std::string &path);
std::string readBytes(const OpenFile &file, const std::string &path);
// readText(), telling the hash (hashOf) of the bytes as they were on disk.
std::string readText(const OpenFile &file, const std::string &path, std::uint64_t &bytesHash);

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

// A file that was opened, but could not take all of the text:
//   Stream write error. <system's reason>. <what became of the file>
// where the file is "left" as it was, not made at all, or short (its
// previous content then lies in the copy named).
enum class Left { AsItWas, NotMade, Short };
std::string writeError(const std::string &path, const std::string &reason, Left left,
                       const std::string &copy = {});

// Where an in-place save tried to keep the copy of the previous content,
// and why it could not.
struct PlaceTried {
    std::string folder;
    std::string reason;
};
// The message of an in-place save that could keep that copy nowhere, and
// so changed nothing.
std::string noCopyError(const std::string &path, const std::vector<PlaceTried> &places);

// The reasons the program gives itself, in the user's language, after the
// fixed beginnings above; the system's own reasons (strerror under the
// user's locale, Windows' messages) are given as the system words them.
//
// Another process holds the file (Linux has no such error of its own).
inline constexpr const char *kInUseReason = "O arquivo está sendo usado por outro programa";

// A name that is not a plain file of its own.
inline constexpr const char *kSymbolicLinkReason = "É um link simbólico";
inline constexpr const char *kNotPlainFileReason = "Não é um arquivo comum";
inline constexpr const char *kHardLinkReason = "Tem outros links físicos";

} // namespace files
