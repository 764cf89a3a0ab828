#include "keptcopies.h"

#include "keptsteps.h"
#include "savenames.h"
#include "savesteps.h"
#include "textfile.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace files::kept {
namespace {

// Copies a keeper may number, as the end's copies beside a file.
constexpr int kMostNumbers = 99;
// The longest name most file systems take, in bytes.
constexpr std::size_t kLongestName = 255;
// A record is a few paths; anything larger is none of ours.
constexpr std::uint64_t kLargestRecord = 64 * 1024;

constexpr std::string_view kRecordHeader = "torvane-gui registro 1\n";
constexpr std::string_view kRecordSuffix = ".registro";
constexpr std::string_view kStateMark = " (recuperado ";

char separator() { return savesteps::kSeparators[0]; }

std::string in(const std::string &folder, const std::string &name) { return folder + separator() + name; }

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of(savesteps::kSeparators);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of(savesteps::kSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Two files named the same, however spelt; a text of no file is only ever
// the same as another text of no file.
bool sameFile(const std::string &a, const std::string &b)
{
    if (a.empty() || b.empty())
        return a.empty() && b.empty();
    return savesteps::samePlace(a, b);
}

// Sixteen hexadecimal digits of a hash of the path in its one form; the
// same for a text of no file.
std::string keyOf(const std::string &path)
{
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx",
                  static_cast<unsigned long long>(hashOf(path.empty() ? path : keptsteps::keyForm(fullPath(path)))));
    return digits;
}

bool isKey(std::string_view text)
{
    return text.size() == 16 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether name is one a copy in the state folder is given: a mark with a
// key and maybe a number, and after it nothing or an extension.
bool isStateName(const std::string &name)
{
    const std::size_t mark = name.rfind(kStateMark);
    if (mark == std::string::npos)
        return false;
    const std::size_t keyAt = mark + kStateMark.size();
    if (!isKey(std::string_view(name).substr(keyAt, 16)))
        return false;
    std::size_t at = keyAt + 16;
    if (at < name.size() && name[at] == ' ') {
        const std::size_t digits = ++at;
        while (at < name.size() && name[at] >= '0' && name[at] <= '9')
            ++at;
        if (at == digits)
            return false;
    }
    if (at >= name.size() || name[at] != ')')
        return false;
    ++at;
    return at == name.size() || (name[at] == '.' && name.find_first_of(savesteps::kSeparators, at) == std::string::npos);
}

bool isRecordName(const std::string &name)
{
    return name.size() == 16 + kRecordSuffix.size() && isKey(std::string_view(name).substr(0, 16)) &&
           name.compare(16, std::string::npos, kRecordSuffix.data(), kRecordSuffix.size()) == 0;
}

std::string recordOf(const std::string &state, const std::string &copy)
{
    return in(state, keyOf(fullPath(copy)) + std::string(kRecordSuffix));
}

struct Record {
    std::string file;
    std::string copy;
    std::uint64_t device = 0;
    std::uint64_t identity = 0;
};

std::string recordText(const Record &record)
{
    std::string text(kRecordHeader);
    for (const std::string &field :
         {record.file, record.copy, std::to_string(record.device), std::to_string(record.identity)}) {
        text += field;
        text += '\0';
    }
    return text;
}

std::optional<std::uint64_t> number(const std::string &text)
{
    if (text.empty() || text.size() > 20 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoull(text);
}

std::optional<Record> readRecord(const std::string &path)
{
    const std::optional<keptsteps::Look> look = keptsteps::lookAt(path, false);
    if (!look || !look->plain)
        return std::nullopt;
    std::string text;
    try {
        const OpenFile file = savesteps::openToRead(path);
        const std::optional<std::uint64_t> size = file.valid() ? savesteps::sizeOf(file) : std::nullopt;
        if (!size || *size > kLargestRecord)
            return std::nullopt;
        text = savesteps::readAll(file, path);
    } catch (const FileError &) {
        return std::nullopt;
    }
    if (text.compare(0, kRecordHeader.size(), kRecordHeader) != 0)
        return std::nullopt;
    std::vector<std::string> fields;
    std::size_t at = kRecordHeader.size();
    for (std::size_t end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
        fields.push_back(text.substr(at, end - at));
    if (at != text.size() || fields.size() != 4)
        return std::nullopt;
    const std::optional<std::uint64_t> device = number(fields[2]);
    const std::optional<std::uint64_t> identity = number(fields[3]);
    if (!device || !identity)
        return std::nullopt;
    return Record{fields[0], fields[1], *device, *identity};
}

// Whether the copy is still the file its record names.
bool stillRecorded(const Record &record, const keptsteps::Look &look)
{
    return look.plain && look.device == record.device && look.identity == record.identity;
}

// Writes bytes whole in place of whatever file path names (made when
// missing) in one step.
void writeOver(const std::string &path, std::string_view bytes)
{
    savesteps::NewFile file(folderOf(path), savesteps::NewFile::Kind::Copy);
    if (!file.valid())
        throw FileError(createError(path, file.reason()));
    if (!savesteps::writeWhole(file.file(), savesteps::Pieces{bytes}))
        throw FileError(writeError(path, savesteps::lastReason(), Left::NotMade));
    if (!file.supersede(path))
        throw FileError(createError(path, savesteps::lastReason()));
}

// The names of a folder that are among wanted, however spelt.
std::vector<std::string> namesAmong(const std::string &folder, const std::vector<std::string> &wanted)
{
    std::set<std::string> forms;
    for (const std::string &name : wanted)
        forms.insert(keptsteps::keyForm(name));
    std::vector<std::string> found;
    for (const std::string &name : keptsteps::namesIn(folder)) {
        if (forms.count(keptsteps::keyForm(name)))
            found.push_back(name);
    }
    return found;
}

std::vector<std::string> endNames(const std::string &fileName)
{
    std::vector<std::string> names;
    for (int number = 1; number <= kMostNumbers; ++number)
        names.push_back(nameOf(savenames::recovery(".", separator(), fileName, number)));
    return names;
}

std::vector<std::string> stateNames(const std::string &file)
{
    std::vector<std::string> names;
    for (int number = 1; number <= kMostNumbers; ++number)
        names.push_back(stateName(file, number));
    return names;
}

int placeOrder(Place place) { return int(place); }

} // namespace

Places userPlaces()
{
    return Places{keptsteps::stateFolder(), savesteps::homeFolder(), savesteps::temporaryFolder()};
}

std::string stateName(const std::string &file, int number)
{
    const std::string name = file.empty() ? std::string(kUnnamedText) : nameOf(file);
    // The extension stays last, so that the copy opens as the file does; a
    // name whose only dot is its first has none.
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    const std::string mark =
        std::string(kStateMark) + keyOf(file) + (number > 1 ? " " + std::to_string(number) : std::string()) + ")";
    const std::size_t used = mark.size() + extension.size();
    const std::size_t room = kLongestName > used ? kLongestName - used : 0;
    return savenames::shortened(hasExtension ? name.substr(0, dot) : name, room) + mark + extension;
}

std::vector<Copy> find(const std::string &file, const Places &places, const std::vector<std::string> &skip)
{
    std::vector<Copy> copies;
    const std::optional<keptsteps::Look> fileLook =
        file.empty() ? std::nullopt : keptsteps::lookAt(file, true);
    const auto consider = [&](const std::string &path, Place place, const keptsteps::Look &look) {
        const std::string full = fullPath(path);
        if (!look.plain || std::any_of(skip.begin(), skip.end(), [&](const std::string &own) {
                return savesteps::samePlace(own, full);
            }))
            return;
        Copy copy;
        copy.path = full;
        copy.place = place;
        copy.madeAt = look.writtenAt;
        copy.olderThanFile = fileLook && fileLook->writtenAt > look.writtenAt;
        copy.unreadable = keptsteps::whyUnreadable(path);
        copies.push_back(std::move(copy));
    };

    const std::string fileName = file.empty() ? std::string(kUnnamedText) : nameOf(file);
    const std::string fullFile = file.empty() ? std::string() : fullPath(file);
    const std::string beside = file.empty() ? std::string() : folderOf(file);
    std::vector<std::string> looked; // folders whose copies are told already
    if (!beside.empty()) {
        for (const std::string &name : namesAmong(beside, endNames(fileName))) {
            const std::string path = in(beside, name);
            if (const std::optional<keptsteps::Look> look = keptsteps::lookAt(path, false))
                consider(path, Place::Beside, *look);
        }
        looked.push_back(beside);
    }
    if (!places.state.empty()) {
        for (const std::string &name : namesAmong(places.state, stateNames(file))) {
            const std::string path = in(places.state, name);
            if (const std::optional<keptsteps::Look> look = keptsteps::lookAt(path, false))
                consider(path, Place::State, *look);
        }
    }
    for (const std::pair<std::string, Place> &away :
         {std::pair{places.home, Place::Home}, std::pair{places.temporary, Place::Temporary}}) {
        const std::string &folder = away.first;
        const Place place = away.second;
        if (folder.empty() || places.state.empty() ||
            std::any_of(looked.begin(), looked.end(), [&](const std::string &other) {
                return savesteps::samePlace(other, folder);
            }))
            continue;
        looked.push_back(folder);
        for (const std::string &name : namesAmong(folder, endNames(fileName))) {
            const std::string path = in(folder, name);
            const std::optional<keptsteps::Look> look = keptsteps::lookAt(path, false);
            if (!look)
                continue;
            const std::optional<Record> record = readRecord(recordOf(places.state, path));
            if (record && sameFile(record->file, fullFile) && savesteps::samePlace(record->copy, fullPath(path)) &&
                stillRecorded(*record, *look))
                consider(path, place, *look);
        }
    }
    std::sort(copies.begin(), copies.end(), [](const Copy &a, const Copy &b) {
        if (a.madeAt != b.madeAt)
            return a.madeAt > b.madeAt;
        if (a.place != b.place)
            return placeOrder(a.place) < placeOrder(b.place);
        return a.path < b.path;
    });
    return copies;
}

std::string keep(const std::string &state, const std::string &file, std::string_view bytes,
                 const std::string &previous)
{
    if (state.empty())
        throw FileError(createError(stateName(file, 1), kNoStateFolderReason));
    const std::string first = in(state, stateName(file, 1));
    if (const std::optional<std::string> why = keptsteps::makeOwnFolder(state))
        throw FileError(createError(first, *why));
    // Only ever over a copy of this file's in the state folder, whatever
    // the caller says.
    const std::vector<std::string> names = stateNames(file);
    const bool overPrevious =
        !previous.empty() && savesteps::samePlace(folderOf(previous), state) &&
        std::any_of(names.begin(), names.end(), [&](const std::string &name) {
            return keptsteps::keyForm(name) == keptsteps::keyForm(nameOf(previous));
        });
    if (overPrevious) {
        writeOver(previous, bytes);
        return fullPath(previous);
    }
    savesteps::NewFile copy(state, savesteps::NewFile::Kind::Copy);
    if (!copy.valid())
        throw FileError(createError(first, copy.reason()));
    if (!savesteps::writeWhole(copy.file(), savesteps::Pieces{bytes}))
        throw FileError(writeError(first, savesteps::lastReason(), Left::NotMade));
    for (const std::string &name : names) {
        const std::string path = in(state, name);
        if (copy.nameAs(path))
            return fullPath(path);
        if (!savesteps::nameWasTaken())
            throw FileError(createError(path, savesteps::lastReason()));
    }
    throw FileError(createError(first, kInUseReason));
}

bool forget(const std::string &copy) { return keptsteps::removePlain(copy); }

void record(const std::string &state, const std::string &file, const std::string &copy)
{
    if (state.empty())
        throw FileError(createError(copy, kNoStateFolderReason));
    const std::string path = recordOf(state, copy);
    if (const std::optional<std::string> why = keptsteps::makeOwnFolder(state))
        throw FileError(createError(path, *why));
    const std::optional<keptsteps::Look> look = keptsteps::lookAt(copy, false);
    if (!look || !look->plain)
        throw FileError(openError(copy, kNotPlainFileReason));
    writeOver(path, recordText(Record{file.empty() ? file : fullPath(file), fullPath(copy), look->device,
                                      look->identity}));
}

bool isStateCopy(const std::string &path, const std::string &state)
{
    const auto spelt = [](std::string folder) {
        std::replace_if(
            folder.begin(), folder.end(),
            [](char c) { return std::string_view(savesteps::kSeparators).find(c) != std::string_view::npos; },
            separator());
        while (folder.size() > 1 && folder.back() == separator())
            folder.pop_back();
        return folder;
    };
    return !state.empty() && spelt(folderOf(path)) == spelt(state) && isStateName(nameOf(path));
}

int prune(const std::string &state, std::int64_t now, std::int64_t maxAge)
{
    int removed = 0;
    for (const std::string &name : keptsteps::namesIn(state)) {
        const std::string path = in(state, name);
        bool stale = false;
        if (isStateName(name)) {
            const std::optional<keptsteps::Look> look = keptsteps::lookAt(path, false);
            stale = look && look->plain && now - look->writtenAt > maxAge;
        } else if (isRecordName(name)) {
            const std::optional<Record> record = readRecord(path);
            const std::optional<keptsteps::Look> look =
                record ? keptsteps::lookAt(record->copy, false) : std::nullopt;
            stale = !look || !stillRecorded(*record, *look);
        }
        if (stale && keptsteps::removePlain(path))
            ++removed;
    }
    return removed;
}

} // namespace files::kept
