// Copies of unsaved edits, kept so that no end of the program loses them,
// and found again when their file is shown.
//
// Where copies lie:
//   Beside     "notas (recuperado).txt" beside "notas.txt" (then
//              "notas (recuperado 2).txt" and on): made at a handled end
//              (files::keepRecovery). They belong to the file of that name
//              in that folder.
//   Home,      the same names in the user's home (profile) folder or the
//   Temporary  temporary folder, where the end puts a copy it could not put
//              beside its file. Another file of the same name may have
//              copies there too, so each such copy has a record in the state
//              folder naming the file it belongs to and the copy's identity
//              (device and inode, or volume and file index); a copy without
//              a record that names this file, or that is no longer the file
//              recorded (removed and another put in its place, by another
//              user in a shared temporary folder, say), is not this file's.
//   State      the state folder (keptsteps::stateFolder()), the user's own,
//              where the edits are written in the background while the user
//              types: "notas (recuperado 0123456789abcdef).txt", whose key is
//              a hash of the file's full path, so that files of one name in
//              different folders never share a copy. Each run of the
//              program writes a copy of its own (a copy left by an earlier
//              run is never written over: it may hold edits nobody has
//              looked at yet) and replaces it with every newer write.
//
// Why records rather than a header or a name: the copy stays the user's
// bytes, under the name the end told on the error output; the records lie in
// the program's own folder, where they clutter nothing of the user's, and
// each is a small file of its own, written whole in one step, so that two
// running programs never write one index at once.
//
// Nothing here merges or deletes a copy by itself: find() only looks; a
// copy goes when its keeper says (forget()), or by age in the state folder
// alone (prune()).
//
// All of it waits on disks: call it on a file thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace files::kept {

// Where copies are looked for and kept, in full; an empty folder is none.
struct Places {
    std::string state;
    std::string home;
    std::string temporary;
};
// The user's places as the system names them now.
Places userPlaces();

enum class Place { Beside, State, Home, Temporary };

struct Copy {
    std::string path;          // in full
    Place place = Place::Beside;
    std::int64_t madeAt = 0;   // when written, ms since 1970 (UTC)
    bool olderThanFile = false; // the file was written after the copy
    std::optional<std::string> unreadable; // why it cannot be read
};

// The copies of file (a full path; empty for a text of no file) found in
// places, newest first. A name that is not a plain file is no copy. Copies
// named in skip (this run's own, say) are left out.
std::vector<Copy> find(const std::string &file, const Places &places, const std::vector<std::string> &skip = {});

// Writes bytes as the copy of file's unsaved edits in the state folder
// (made when missing), whole and in one step: over previous, the copy this
// run made for file before, or else under the first free name. Returns the
// copy's full path; throws FileError when it cannot be written, leaving
// whatever copy there was as it was.
std::string keep(const std::string &state, const std::string &file, std::string_view bytes,
                 const std::string &previous = {});

// Removes a copy this run made; whether it is gone.
bool forget(const std::string &copy);

// Records, in the state folder, that the copy kept away from its file
// (in the home or temporary folder) belongs to file. Throws FileError when
// it cannot.
void record(const std::string &state, const std::string &file, const std::string &copy);

// Removes, in the state folder, copies written longer than maxAge before
// now, and records whose copy is gone or is another file now; a copy in
// the home or temporary folder is the user's and stays. Returns how many
// files it removed.
int prune(const std::string &state, std::int64_t now, std::int64_t maxAge);

// Whether path names one of the program's copies in the state folder, as
// find() names them: these are pruned by age, so the user's own text is
// never saved there under that name. By its spelling only, without asking
// the file system.
bool isStateCopy(const std::string &path, const std::string &state);

// What a copy in the state folder is called: the file's name (or "texto
// sem nome.txt") with " (recuperado <key>)" before its extension, and from
// the second on a number after the key.
std::string stateName(const std::string &file, int number);

// Why nothing is kept where the system names no state folder.
inline constexpr const char *kNoStateFolderReason = "o sistema não indica uma pasta para guardar cópias";

// The name a copy of a text of no file is given.
inline constexpr const char *kUnnamedText = "texto sem nome.txt";

} // namespace files::kept
