/*
 * Saves unsaved text into the first folder that takes it, within a time limit, and builds the
 * Portuguese messages about kept copies. Both entry points for saving pass a copying function and
 * an ordered folder list to one routine, which runs each attempt on a detached thread so that a
 * hung disk cannot hold the caller past the deadline. Threads and caller meet only in a shared,
 * mutex-guarded board. The other functions run no threads: they turn text into bytes in the file's
 * form, and turn copies, times and outcomes into wording.
 */
#include "recovery.h"

#include "textfile.h"
#include "utf8.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace recovery {
namespace {

// What the threads tell the caller; shared, so that a thread that outlives
// the wait writes into nothing the caller has let go of.
struct Board {
    // Held for every access to the fields below, by the caller as well as by the threads.
    std::mutex mutex;
    std::condition_variable changed;
    // Set once, by the first thread to succeed; a later success changes neither this nor the
    // failures.
    std::optional<std::string> path;
    std::vector<std::string> failures;
    std::vector<bool> answered; // by each folder started
    int finished = 0;
};

// Makes the copy in a folder: its full path. Runs on a thread of its own
// that may outlive the caller, so it holds everything it uses.
using Make = std::function<std::string(const std::string &folder)>;

// Folders are tried in order, and a slow one is left running while the next starts. With perFolder
// 2 s, within 5 s and folders that all hang, the first three start at 0, 2 and 4 s; the third turn
// is cut at 5 s and a fourth folder is not started.
Kept keepWith(const Make &make, const std::vector<std::string> &folders, std::chrono::milliseconds perFolder,
              std::chrono::milliseconds within)
{
    const auto board = std::make_shared<Board>();
    const auto deadline = std::chrono::steady_clock::now() + within;
    int started = 0;
    // Held except while waiting, so a new thread cannot report before its turn's wait begins.
    // Otherwise its answer could already be counted in before, and the wait would miss it.
    std::unique_lock<std::mutex> lock(board->mutex);
    for (const std::string &folder : folders) {
        if (board->path)
            break;
        // One entry is added per folder started, in order, so this index also finds the folder's
        // name in folders afterwards.
        const std::size_t index = board->answered.size();
        board->answered.push_back(false);
        ++started;
        std::thread([board, make, folder, index] {
            std::optional<std::string> path;
            std::string failure;
            try {
                // Runs without the lock, so a folder that hangs blocks neither the caller nor the
                // other threads.
                path = make(folder);
            } catch (const std::exception &error) {
                failure = error.what();
            }
            const std::lock_guard<std::mutex> told(board->mutex);
            ++board->finished;
            board->answered[index] = true;
            if (path && !board->path)
                board->path = std::move(path);
            else if (!path)
                board->failures.push_back(std::move(failure));
            board->changed.notify_all();
        }).detach();
        // This folder's turn: until it has answered, or its patience is over.
        const int before = board->finished;
        const auto turnEnds = std::min(deadline, std::chrono::steady_clock::now() + perFolder);
        board->changed.wait_until(lock, turnEnds, [&] { return board->path || board->finished > before; });
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    // The folders still at work may yet answer, until the deadline.
    board->changed.wait_until(lock, deadline, [&] { return board->path || board->finished == started; });
    // Copied, not moved: threads still running may write to the board after this returns.
    Kept kept{board->path, board->failures};
    for (std::size_t index = 0; index < board->answered.size(); ++index) {
        if (!board->answered[index])
            kept.failures.push_back("\"" + files::fullPath(folders[index]) + "\" não respondeu a tempo");
    }
    return kept;
}

std::string nameOf(const QString &file)
{
    // Either separator counts, whichever comes last. With neither, both searches give -1 and the
    // whole string is the name.
    const qsizetype slash = std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\')));
    return utf8::from(file.mid(slash + 1));
}

QString copyLine(const files::kept::Copy &copy, const QDateTime &now)
{
    QString line = utf8::toQString(copy.path) + QStringLiteral(", feita ") + whenMade(copy.madeAt, now);
    if (copy.olderThanFile)
        line += QStringLiteral("; o arquivo foi alterado depois dela");
    if (copy.unreadable)
        line += QStringLiteral("; ela não pode ser lida: ") + utf8::toQString(files::trimReason(*copy.unreadable));
    return line;
}

} // namespace

Kept keep(const std::string &bytes, const std::string &fileName, const std::vector<std::string> &folders,
          std::chrono::milliseconds perFolder, std::chrono::milliseconds within)
{
    // Shared because the function is copied into each thread, which may outlive the caller's
    // bytes; the copies then hold one text between them.
    const auto text = std::make_shared<const std::string>(bytes);
    return keepWith([text, fileName](const std::string &folder) { return files::keepRecovery(folder, fileName, *text); },
                    folders, perFolder, within);
}

Kept keepAtEnd(const std::string &bytes, const std::string &file, const files::kept::Places &places,
               std::chrono::milliseconds perFolder, std::chrono::milliseconds within, bool besideTheFile)
{
    const std::string fileName = file.empty() ? std::string(files::kept::kUnnamedText) : nameOf(utf8::toQString(file));
    std::vector<std::string> folders;
    std::string beside;
    if (!file.empty()) {
        // Cutting the name off leaves the separator: "/home/a/x.txt" gives "/home/a/", then
        // "/home/a". "/x.txt" stays "/" and "C:\x.txt" stays "C:\", since without the separator
        // they would no longer name the root.
        beside = file.substr(0, file.size() - fileName.size());
        // The folder without its separator, but a root keeps it.
        if (beside.size() > 1 && (beside.back() == '/' || beside.back() == '\\') &&
            !(beside.size() == 3 && beside[1] == ':'))
            beside.pop_back();
        if (besideTheFile)
            folders.push_back(beside);
    }
    // The file's own folder, if wanted, comes first, then home, then temporary. Empty entries and
    // exact repeats are skipped, so one folder is not given two turns.
    for (const std::string &folder : {places.home, places.temporary}) {
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    const auto text = std::make_shared<const std::string>(bytes);
    const std::string state = places.state;
    return keepWith(
        [text, fileName, file, beside, state](const std::string &folder) {
            const std::string copy = files::keepRecovery(folder, fileName, *text);
            // Compared by path, so a copy in the file's own folder goes unrecorded even when that
            // folder was listed as home or temporary. For a text of no file, beside is empty and
            // every copy is recorded.
            if (folder != beside) {
                // Caught here because an exception leaving this function would make keepWith count
                // the folder as failed and lose the path of a copy that exists.
                try {
                    files::kept::record(state, file, copy);
                } catch (const std::exception &) {
                    // The copy is kept, and its path told on the error
                    // output; only the next showing will not tell of it.
                }
            }
            return copy;
        },
        folders, perFolder, within);
}

// Text the file's encoding cannot hold is stored as UTF-8 without a mark, since the encoder would
// otherwise put "?" for those characters. The line breaks of the form still apply, and the
// caller's form is unchanged because this one is a copy.
std::string bytesOf(const QString &text, filetext::FileForm form)
{
    if (!filetext::fits(text, form.encoding)) {
        form.encoding = files::Encoding::Utf8;
        form.byteOrderMark = false;
    }
    return filetext::toFile(text, form);
}

QString whenMade(std::int64_t madeAt, const QDateTime &now)
{
    const QDateTime made = QDateTime::fromMSecsSinceEpoch(madeAt).toLocalTime();
    // Local calendar days are compared, not elapsed hours: a copy made at 23:50 and shown at 00:10
    // is "ontem às 23:50". A date after today gets the full date.
    const QDate today = now.toLocalTime().date();
    const QString time = made.time().toString(QStringLiteral("HH:mm"));
    if (made.date() == today)
        return QStringLiteral("hoje às ") + time;
    if (made.date() == today.addDays(-1))
        return QStringLiteral("ontem às ") + time;
    return QStringLiteral("em ") + made.date().toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" às ") + time;
}

// Expects copies newest first: the wording says so, and the first readable one is what gets
// offered. No copies gives an offer with nothing set.
Offer offerFor(const QString &file, const std::vector<files::kept::Copy> &copies, const QDateTime &now)
{
    Offer offer;
    if (copies.empty())
        return offer;
    const QString whose = file.isEmpty() ? QStringLiteral("de um texto sem nome")
                                         : QStringLiteral("de \"") + utf8::toQString(nameOf(file)) + QStringLiteral("\"");
    const auto readable = std::find_if(copies.begin(), copies.end(),
                                       [](const files::kept::Copy &copy) { return !copy.unreadable; });
    if (readable != copies.end())
        offer.copyToOpen = utf8::toQString(readable->path);
    if (copies.size() == 1) {
        offer.text = QStringLiteral("Há uma cópia de alterações não salvas ") + whose + QStringLiteral(":\n\n") +
                     copyLine(copies.front(), now) + QStringLiteral(".");
    } else {
        offer.text = QStringLiteral("Há %1 cópias de alterações não salvas ").arg(copies.size()) + whose +
                     QStringLiteral(", da mais recente à mais antiga:\n");
        for (const files::kept::Copy &copy : copies)
            offer.text += QStringLiteral("\n• ") + copyLine(copy, now) + QStringLiteral(";");
        // Drops the last line's ";" so that the list ends in a full stop.
        offer.text.chop(1);
        offer.text += QStringLiteral(".");
    }
    // A text of no file has no file to leave as it is.
    const QString fileStays = file.isEmpty() ? QString() : QStringLiteral(" O arquivo continua como está.");
    // With nothing readable no question is asked. A single copy's line has already given the
    // reason, so only a longer list gets a closing sentence.
    if (offer.copyToOpen.isEmpty())
        offer.text += copies.size() == 1 ? QString() : QStringLiteral("\n\nNenhuma delas pode ser lida.");
    else if (copies.size() == 1)
        offer.text += QStringLiteral("\n\nDeseja abrir a cópia?") + fileStays;
    else if (readable == copies.begin())
        offer.text += QStringLiteral("\n\nDeseja abrir a mais recente?") + fileStays;
    else
        offer.text += QStringLiteral("\n\nDeseja abrir a mais recente que pode ser lida?") + fileStays;
    return offer;
}

QString keepFailedText(const QString &reason)
{
    return QStringLiteral("As alterações não salvas não puderam ser guardadas em segundo plano: ") + reason;
}

QString removeFailedText(const QString &copy)
{
    return QStringLiteral("A cópia \"") + copy + QStringLiteral("\" das alterações não pôde ser apagada.");
}

// Once a copy was made, the failures of other folders are left out; otherwise each gets an
// indented line of its own.
std::string report(const Kept &kept)
{
    if (kept.path)
        return "Torvane GUI: as alterações não salvas foram guardadas em \"" + *kept.path + "\".\n";
    std::string report = "Torvane GUI: as alterações não salvas não puderam ser guardadas";
    for (const std::string &failure : kept.failures)
        report += "\n  " + failure;
    return report + "\n";
}

} // namespace recovery
