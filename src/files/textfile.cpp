#include "textfile.h"

#include "savenames.h"
#include "savesteps.h"

#include <algorithm>
#include <filesystem>

namespace files {

std::string normalizeLineBreaks(std::string_view bytes, std::string_view lineBreak)
{
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 64);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t next = bytes.find_first_of("\r\n", i);
        if (next == std::string_view::npos) {
            text.append(bytes.substr(i));
            break;
        }
        text.append(bytes.substr(i, next - i));
        text.append(lineBreak);
        const bool crlf = bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n';
        i = next + (crlf ? 2 : 1);
    }
    return text;
}

std::string fullPath(const std::string &path)
{
    // Paths are UTF-8 on every platform; the library's narrow strings are
    // the system's code page on Windows.
    const std::filesystem::path given = std::filesystem::u8path(path);
    if (given.is_absolute())
        return given.lexically_normal().u8string();
    return (std::filesystem::u8path(currentFolder()) / given).lexically_normal().u8string();
}

std::string loadText(const std::string &path, Links links)
{
    return readText(openForReading(path, links), path);
}

OpenFile &OpenFile::operator=(OpenFile &&other) noexcept
{
    // The file held so far closes as `previous` goes.
    const OpenFile previous(std::exchange(m_native, other.release()));
    return *this;
}

std::string trimReason(std::string reason)
{
    while (!reason.empty()) {
        const char last = reason.back();
        if (last != '.' && last != ' ' && last != '\r' && last != '\n')
            break;
        reason.pop_back();
    }
    return reason;
}

std::string openError(const std::string &path, const std::string &reason)
{
    return "Cannot open file \"" + fullPath(path) + "\". " + trimReason(reason);
}

std::string createError(const std::string &path, const std::string &reason)
{
    return "Cannot create file \"" + fullPath(path) + "\". " + trimReason(reason);
}

std::string noCopyError(const std::string &path, const std::vector<PlaceTried> &places)
{
    std::string tried;
    for (std::size_t i = 0; i < places.size(); ++i) {
        tried += i == 0 ? "em " : i + 1 == places.size() ? " nem em " : ", em ";
        tried += "\"" + places[i].folder + "\" (" + trimReason(places[i].reason) + ")";
    }
    return "Cannot create file \"" + fullPath(path) +
           "\". Não foi possível fazer a cópia de segurança do texto anterior " + tried +
           "; o arquivo não foi alterado.";
}

std::string writeError(const std::string &path, const std::string &reason, Left left, const std::string &copy)
{
    std::string message = "Stream write error. " + trimReason(reason) + ". O arquivo \"" + fullPath(path) + "\" ";
    switch (left) {
    case Left::AsItWas:
        return message + "não foi alterado.";
    case Left::NotMade:
        return message + "não foi criado.";
    case Left::Short:
        break;
    }
    return message + "ficou incompleto; o texto anterior foi guardado em \"" + copy + "\".";
}

namespace {

using savesteps::NewFile;

char separator() { return savesteps::kSeparators.front(); }

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of(savesteps::kSeparators);
    if (slash == std::string::npos)
        return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string nameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of(savesteps::kSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One save under way: what it writes, where, and whom it tells how far it is.
struct Save {
    const std::string &path; // as the user named it, for the messages
    const std::string &target;
    const savesteps::Pieces &text;
    std::uint64_t size; // of the text, in bytes
    const Progress &progress;

    void reached(SaveStage stage) const
    {
        if (progress)
            progress(stage);
    }
};

// A save that failed after its check, with the file it holds as it was.
[[noreturn]] void failUnchanged(const std::string &message, const OpenFile &held)
{
    throw SaveFailed(message, stampOf(held));
}

// Where the copy of a file's content may be kept while the file is written
// in place: beside it, where its folder takes a new file and has room; else
// in the user's home or profile folder, where the user finds it too; else in
// the temporary folder.
std::vector<std::string> placesForACopyOf(const std::string &target)
{
    std::vector<std::string> places{folderOf(target)};
    for (const std::string &place : {savesteps::homeFolder(), savesteps::temporaryFolder()}) {
        if (!place.empty() && std::none_of(places.begin(), places.end(), [&](const std::string &other) {
                return savesteps::samePlace(other, place);
            }))
            places.push_back(place);
    }
    return places;
}

// A copy of a file's content kept aside while the file is written in
// place, named after it with kBackupSuffix, so that the user finds it
// should the program be killed meanwhile. Readable by the user alone,
// whoever may read the file. Where it can be made nowhere, the save changes
// nothing and says where it tried.
class Backup {
public:
    Backup(const OpenFile &source, const std::string &target, const std::string &path)
    {
        std::vector<PlaceTried> tried;
        for (const std::string &folder : placesForACopyOf(target)) {
            const std::optional<std::string> failure = keepIn(folder, source, nameOf(target));
            if (!failure)
                return;
            tried.push_back({fullPath(folder), *failure});
        }
        failUnchanged(noCopyError(path, tried), source);
    }
    Backup(const Backup &) = delete;
    Backup &operator=(const Backup &) = delete;

    const std::string &name() const { return m_name; }

    // Puts the previous content back into the file.
    bool restoreInto(const OpenFile &file) const
    {
        const OpenFile copy = savesteps::openToRead(m_name);
        return copy.valid() && savesteps::copyAll(copy, file);
    }

    void discard()
    {
        savesteps::removeName(m_name);
        m_name.clear();
    }

private:
    // Makes the copy in folder: nothing, or why it could not. Any failure
    // there, a full disk above all, leaves the next place to try.
    std::optional<std::string> keepIn(const std::string &folder, const OpenFile &source, const std::string &file)
    {
        NewFile copy(folder, NewFile::Kind::Copy);
        if (!copy.valid())
            return copy.reason();
        if (!savesteps::copyAll(source, copy.file()))
            return savesteps::lastReason();
        for (int number = 1; number < 100; ++number) {
            std::string name = savenames::backup(folder, separator(), file, number);
            if (copy.nameAs(name)) {
                m_name = std::move(name);
                return std::nullopt;
            }
            if (!savesteps::nameWasTaken())
                break;
        }
        return savesteps::lastReason();
    }

    std::string m_name;
};

// Writes text over the file where it is, as safely as a replacement: the
// space it needs is taken first, so that a disk too full for it refuses the
// save before anything changes, and the previous content is copied aside
// until the new one is written and flushed. A failure puts it back; should
// even that fail, or the program be killed, the copy keeps it.
Stamp writeInPlace(OpenFile &file, const Save &save)
{
    const std::optional<std::uint64_t> size = savesteps::sizeOf(file);
    if (!size)
        failUnchanged(createError(save.path, savesteps::lastReason()), file);
    if (save.size > *size && !savesteps::reserve(file, save.size))
        failUnchanged(writeError(save.path, savesteps::lastReason(), Left::AsItWas), file);

    Backup backup(file, save.target, save.path);
    if (savesteps::writeWhole(file, save.text)) {
        // Taken last: whatever the save did to the file shows in it.
        const std::optional<Stamp> stamp = stampOf(file);
        if (stamp && savesteps::closeNow(file)) {
            backup.discard();
            return *stamp;
        }
    }
    const std::string reason = savesteps::lastReason();
    save.reached(SaveStage::Restoring);
    if (file.valid() && backup.restoreInto(file)) {
        backup.discard();
        failUnchanged(writeError(save.path, reason, Left::AsItWas), file);
    }
    throw FileError(writeError(save.path, reason, Left::Short, backup.name()));
}

// Saves over the file held: replaces it, or writes it in place where a
// replacement would not keep what the file is (more names than one, an
// owner the user cannot give it back to) or cannot be made beside it.
// Nothing when, meanwhile, another file was put under its name: that one
// is checked in its turn.
std::optional<Stamp> over(OpenFile &held, const Save &save)
{
    const std::optional<bool> otherNames = savesteps::hasOtherNames(held);
    if (!otherNames)
        failUnchanged(createError(save.path, savesteps::lastReason()), held);
    // A replacement would leave other links with the old text.
    if (*otherNames)
        return writeInPlace(held, save);
    NewFile replacement(folderOf(save.target), NewFile::Kind::Replacement);
    // A folder where the user may not make files, or a file the user could
    // not give back to its owner: it can only be written where it is.
    if (!replacement.valid() || !replacement.takeOwnerOf(held))
        return writeInPlace(held, save);
    if (!savesteps::writeWhole(replacement.file(), save.text) || !replacement.finish())
        failUnchanged(writeError(save.path, savesteps::lastReason(), Left::AsItWas), held);
    if (!savesteps::stillNames(save.target, held))
        return std::nullopt;
    const std::optional<Stamp> stamp = replacement.replace(save.target, save.path, held);
    if (!stamp)
        failUnchanged(createError(save.path, savesteps::lastReason()), held);
    return stamp;
}

// Writes a new file where none was, giving it the name only while the name
// is free. Nothing when another file took the name meanwhile.
std::optional<Stamp> anew(const Save &save)
{
    NewFile file(folderOf(save.target), NewFile::Kind::Replacement);
    if (!file.valid())
        throw SaveFailed(createError(save.path, file.reason()), std::nullopt);
    if (!savesteps::writeWhole(file.file(), save.text))
        throw SaveFailed(writeError(save.path, savesteps::lastReason(), Left::NotMade), std::nullopt);
    const std::optional<Stamp> named = file.nameAs(save.target);
    if (!named) {
        if (savesteps::nameWasTaken())
            return std::nullopt;
        throw SaveFailed(createError(save.path, savesteps::lastReason()), std::nullopt);
    }
    // A FUSE file system that kept the first name as a hidden file while it
    // was open removes it only now, which moves the change time on once
    // more: what the name shows now, while it is still the file written, as
    // far as its size and time written tell.
    const std::optional<Stamp> now = stampOf(save.target);
    if (now && now->sameFileAs(*named) && now->size == named->size && now->modified == named->modified)
        return now;
    return named;
}

} // namespace

void Hasher::add(std::string_view bytes)
{
    // FNV-1a: the same on every platform and in every run.
    std::uint64_t hash = m_hash;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    m_hash = hash;
}

std::uint64_t hashOf(std::string_view bytes)
{
    Hasher hasher;
    hasher.add(bytes);
    return hasher.value();
}

std::string readText(const OpenFile &file, const std::string &path, std::uint64_t &bytesHash)
{
    const std::string bytes = savesteps::readAll(file, path);
    bytesHash = hashOf(bytes);
    return normalizeLineBreaks(bytes, kLineBreak);
}

std::string readText(const OpenFile &file, const std::string &path)
{
    return normalizeLineBreaks(savesteps::readAll(file, path), kLineBreak);
}

std::string readBytes(const OpenFile &file, const std::string &path) { return savesteps::readAll(file, path); }

namespace {

Stamp replacePieces(const std::string &path, const savesteps::Pieces &text, const CheckContent &check,
                    const Progress &progress)
{
    std::uint64_t size = 0;
    for (const std::string_view piece : text)
        size += piece.size();
    const std::string target = savesteps::target(path);
    const Save save{path, target, text, size, progress};
    // Each look finds the file as it is then; another comes only when a
    // file was put in its place meanwhile.
    for (int look = 0; look < 10; ++look) {
        OpenFile held = savesteps::hold(target, path);
        const Found found = held.valid() ? stampOf(held) : std::nullopt;
        if (held.valid() && !found)
            throw SaveFailed(createError(path, savesteps::lastReason()), std::nullopt);
        // Read a slice at a time: a large file is never held whole.
        const ContentHash contentHash = [&]() -> std::optional<std::uint64_t> {
            Hasher hasher;
            if (!savesteps::readEach(held, [&](std::string_view slice) { hasher.add(slice); }))
                return std::nullopt;
            return hasher.value();
        };
        if (!check(found, contentHash))
            throw NotAsExpected(found);
        save.reached(SaveStage::Writing);
        if (const std::optional<Stamp> saved = held.valid() ? over(held, save) : anew(save))
            return *saved;
    }
    throw SaveFailed(createError(path, kInUseReason), std::nullopt);
}

} // namespace

Stamp replaceText(const std::string &path, std::string_view text, const CheckContent &check,
                  const Progress &progress)
{
    return replacePieces(path, savesteps::Pieces{text}, check, progress);
}

Stamp replaceText(const std::string &path, const Parts &text, const CheckContent &check, const Progress &progress)
{
    return replacePieces(path, savesteps::Pieces(text.begin(), text.end()), check, progress);
}

Stamp replaceText(const std::string &path, std::string_view text, const Check &check)
{
    return replaceText(path, text, [&](const Found &found, const ContentHash &) { return check(found); });
}

Stamp replaceText(const std::string &path, std::string_view text)
{
    return replaceText(path, text, [](const Found &) { return true; });
}

std::string keepRecovery(const std::string &folder, const std::string &fileName, std::string_view text)
{
    NewFile file(folder, NewFile::Kind::Copy);
    if (!file.valid())
        throw FileError(createError(folder + separator() + fileName, file.reason()));
    if (!savesteps::writeWhole(file.file(), savesteps::Pieces{text}))
        throw FileError(writeError(folder + separator() + fileName, savesteps::lastReason(), Left::NotMade));
    for (int number = 1; number < 100; ++number) {
        const std::string name = savenames::recovery(folder, separator(), fileName, number);
        if (file.nameAs(name))
            return fullPath(name);
        if (!savesteps::nameWasTaken())
            throw FileError(createError(name, savesteps::lastReason()));
    }
    throw FileError(createError(savenames::recovery(folder, separator(), fileName, 1), savesteps::lastReason()));
}

std::vector<std::string> recoveryFolders()
{
    std::vector<std::string> folders;
    for (const std::string &folder : {savesteps::homeFolder(), savesteps::temporaryFolder()}) {
        if (!folder.empty() && std::none_of(folders.begin(), folders.end(), [&](const std::string &other) {
                return savesteps::samePlace(other, folder);
            }))
            folders.push_back(folder);
    }
    return folders;
}

} // namespace files
