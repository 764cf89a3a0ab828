// The viewer's edits kept in the background and found again, without a
// window: the keeper over real files and the file threads, the copy kept at
// the program's end, and what the viewer says of the copies it finds.
#include "editskeeper.h"
#include "filework.h"
#include "keeptests.h"
#include "memomap.h"
#include "memotext.h"
#include "recovery.h"
#include "testmain.h"
#include "textfile.h"
#include "utf8.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <chrono>
#include <memory>

using files::kept::Copy;
using files::kept::Place;
using namespace std::chrono_literals;

namespace {

// A short pause for the tests; the rest as the program has it.
constexpr files::KeepSchedule::Timing kTiming{std::chrono::milliseconds(50), std::chrono::milliseconds(10000),
                                              std::chrono::milliseconds(300)};

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray bytes(const std::string &text) { return QByteArray(text.data(), qsizetype(text.size())); }

std::int64_t nowInMilliseconds() { return QDateTime::currentMSecsSinceEpoch(); }

// The folders of one test: the file's own, home, temporary and state.
struct Folders {
    Folders()
    {
        for (const char *name : {"docs", "home", "tmp", "other"})
            QDir(root.path()).mkdir(QString::fromLatin1(name));
        places = {utf8::from(root.path() + QStringLiteral("/state")), utf8::from(root.path() + QStringLiteral("/home")),
                  utf8::from(root.path() + QStringLiteral("/tmp"))};
        file = root.path() + QStringLiteral("/docs/notas.txt");
        write(file, "saved\n");
    }
    QString path(const char *name) const { return root.path() + QLatin1Char('/') + QString::fromUtf8(name); }
    QStringList stateNames() const
    {
        return QDir(utf8::toQString(places.state)).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir root;
    files::kept::Places places;
    QString file;
};

} // namespace

class EditsKeeperTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsTheEditsOnceTypingPausesAndRemovesThemOnceSaved_data();
    void keepsTheEditsOnceTypingPausesAndRemovesThemOnceSaved();
    void aTextSavedUnderAnotherNameLeavesOneCopy();
    void aDocumentsTextIsTakenASliceAtATime_data();
    void aDocumentsTextIsTakenASliceAtATime();
    void settledWhileWritingAndEndedAtOnceLeavesNoCopy();
    void aFindNeverTellsACopyAboutToGo();
    void anotherRunFindsTheCopy();
    void aStateFolderThatCannotBeMadeIsSaid();
    void prunesOldCopies();
    void bytesAsASaveWritesThem_data();
    void bytesAsASaveWritesThem();
    void keptAtTheEndIsFoundAgain_data();
    void keptAtTheEndIsFoundAgain();
    void whenMade_data();
    void whenMade();
    void offer_data();
    void offer();
};

void EditsKeeperTest::keepsTheEditsOnceTypingPausesAndRemovesThemOnceSaved_data()
{
    QTest::addColumn<bool>("saved");
    QTest::newRow("saved") << true;
    QTest::newRow("dropped") << false;
}

// Typing writes nothing until it pauses; then the copy holds the text as
// its file would; newer edits replace it; the copy goes once the edits are
// saved or let go, and nothing is left in the state folder.
void EditsKeeperTest::keepsTheEditsOnceTypingPausesAndRemovesThemOnceSaved()
{
    QFETCH(bool, saved);
    const Folders folders;
    EditsKeeper::Edits edits{folders.file, QStringLiteral("first"), {}};
    int asked = 0;
    EditsKeeper keeper(
        folders.places,
        [&] {
            ++asked;
            return edits;
        },
        filework::pool(), kTiming);
    QSignalSpy kept(&keeper, &EditsKeeper::kept);
    QSignalSpy removed(&keeper, &EditsKeeper::removed);
    QSignalSpy failed(&keeper, &EditsKeeper::failed);

    keeper.edited();
    QCOMPARE(asked, 0);
    QTRY_COMPARE_WITH_TIMEOUT(kept.count(), 1, 20000);
    const QString copy = kept.at(0).at(0).toString();
    QCOMPARE(keeper.copy(), copy);
    QCOMPARE(contentOf(copy), QByteArray("first"));
    QCOMPARE(QFileInfo(copy).absolutePath(), utf8::toQString(folders.places.state));

    edits.text = QStringLiteral("first\nsecond ação");
    keeper.edited();
    QTRY_COMPARE_WITH_TIMEOUT(kept.count(), 2, 20000);
    QCOMPARE(kept.at(1).at(0).toString(), copy);
    QCOMPARE(contentOf(copy), bytes(recovery::bytesOf(edits.text, {})));
    QCOMPARE(folders.stateNames().size(), 1);

    saved ? keeper.saved() : keeper.dropped();
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 20000);
    QCOMPARE(removed.at(0).at(0).toString(), copy);
    QVERIFY(!QFile::exists(copy));
    QVERIFY(keeper.copy().isEmpty());
    QCOMPARE(folders.stateNames(), QStringList());
    QCOMPARE(failed.count(), 0);
    QCOMPARE(contentOf(folders.file), QByteArray("saved\n"));
}

void EditsKeeperTest::aDocumentsTextIsTakenASliceAtATime_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("nothing") << QString();
    QTest::newRow("edited") << QStringLiteral("edited");
    QTest::newRow("saved") << QStringLiteral("saved");
}

// A memo's text of many slices is kept whole, in the user's characters (long
// lines in pieces, characters beyond the first plane); edited while it is
// being taken, only the edited text is written; saved meanwhile, nothing is.
void EditsKeeperTest::aDocumentsTextIsTakenASliceAtATime()
{
    QFETCH(QString, meanwhile);
    const Folders folders;
    QString text;
    for (int i = 0; i < 1000; ++i)
        text += QStringLiteral("linha %1 ação 😀🇧🇷 ").arg(i) + QString(i % 3 == 0 ? 9000 : 40, u'x') + u'\n';
    const std::unique_ptr<QTextDocument> document = memotext::documentOf(text);
    EditsKeeper keeper(
        folders.places, [&] { return EditsKeeper::Edits{folders.file, QString(), {}, document.get()}; },
        filework::pool(), kTiming);
    QSignalSpy kept(&keeper, &EditsKeeper::kept);
    QSignalSpy failed(&keeper, &EditsKeeper::failed);

    keeper.edited();
    // The write is due and its taking has begun: no slice has been read yet,
    // as the slices are read on turns of the event loop of their own.
    QDeadlineTimer deadline(20000);
    while (!keeper.busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QVERIFY(keeper.busy());
    if (meanwhile == QLatin1String("edited")) {
        QTextCursor cursor(document.get());
        memotext::TextMap::of(document.get())->insert(cursor, QStringLiteral("novo "));
        keeper.edited();
        text.prepend(QStringLiteral("novo "));
    } else if (meanwhile == QLatin1String("saved")) {
        keeper.saved();
        QVERIFY(!keeper.busy());
        // Nothing more is due: whatever would come, would come now.
        QTest::qWait(300);
        QCOMPARE(kept.count(), 0);
        QCOMPARE(folders.stateNames(), QStringList());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(kept.count(), 1, 20000);
    QCOMPARE(contentOf(kept.at(0).at(0).toString()), bytes(recovery::bytesOf(text, {})));
    QCOMPARE(failed.count(), 0);
}

// The text saved under another name: its next copy is the new file's, and
// the old file's copy goes.
void EditsKeeperTest::aTextSavedUnderAnotherNameLeavesOneCopy()
{
    const Folders folders;
    EditsKeeper::Edits edits{folders.file, QStringLiteral("text"), {}};
    EditsKeeper keeper(folders.places, [&] { return edits; }, filework::pool(), kTiming);
    QSignalSpy kept(&keeper, &EditsKeeper::kept);
    keeper.edited();
    QTRY_COMPARE_WITH_TIMEOUT(kept.count(), 1, 20000);
    const QString first = kept.at(0).at(0).toString();

    edits.file = folders.path("other/novo.txt");
    edits.text = QStringLiteral("text, more");
    keeper.edited();
    QTRY_COMPARE_WITH_TIMEOUT(kept.count(), 2, 20000);
    const QString second = kept.at(1).at(0).toString();
    QVERIFY(second != first);
    QVERIFY(!QFile::exists(first));
    QCOMPARE(contentOf(second), QByteArray("text, more"));
    QCOMPARE(folders.stateNames(), QStringList{QFileInfo(second).fileName()});
}

// Let go while the copy is being written, and the program ending at once,
// with nothing more of its event loop: the copy goes all the same, before
// the file work the end waits for is done.
void EditsKeeperTest::settledWhileWritingAndEndedAtOnceLeavesNoCopy()
{
    const Folders folders;
    const QString text(200000, QLatin1Char('x'));
    // No pause: the write starts as the edit is told.
    const files::KeepSchedule::Timing atOnce{std::chrono::milliseconds(0), kTiming.longest, kTiming.retry};
    for (int round = 0; round < 5; ++round) {
        {
            EditsKeeper keeper(
                folders.places, [&] { return EditsKeeper::Edits{folders.file, text, {}}; }, filework::pool(),
                atOnce);
            keeper.edited();
            QVERIFY(keeper.busy());
            // Round by round later in the write, up to after it.
            if (round > 0)
                QThread::msleep(5 * round);
            keeper.dropped();
        }
        QVERIFY(filework::waitForDone(QDeadlineTimer(20000)));
        QCOMPARE(folders.stateNames(), QStringList());
    }
}

// A look right after the edits were let go waits for their copy to go,
// and this run's own copy is never told back to it.
void EditsKeeperTest::aFindNeverTellsACopyAboutToGo()
{
    const Folders folders;
    EditsKeeper keeper(
        folders.places, [&] { return EditsKeeper::Edits{folders.file, QStringLiteral("edits"), {}}; },
        filework::pool(), kTiming);
    QSignalSpy kept(&keeper, &EditsKeeper::kept);
    QSignalSpy found(&keeper, &EditsKeeper::found);
    keeper.edited();
    QTRY_COMPARE_WITH_TIMEOUT(kept.count(), 1, 20000);

    keeper.find(folders.file);
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 20000);
    QVERIFY(found.at(0).at(1).value<std::vector<Copy>>().empty());

    keeper.dropped();
    keeper.find(folders.file);
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 2, 20000);
    QCOMPARE(found.at(1).at(0).toString(), folders.file);
    QVERIFY(found.at(1).at(1).value<std::vector<Copy>>().empty());
    QCOMPARE(folders.stateNames(), QStringList());
}

// A later run (another keeper) finds the copy a run left, and its own edits
// of the file go to a copy of their own, leaving that one as it was.
void EditsKeeperTest::anotherRunFindsTheCopy()
{
    const Folders folders;
    QString copy;
    {
        EditsKeeper earlier(
            folders.places, [&] { return EditsKeeper::Edits{folders.file, QStringLiteral("lost edits"), {}}; },
            filework::pool(), kTiming);
        QSignalSpy kept(&earlier, &EditsKeeper::kept);
        earlier.edited();
        QTRY_COMPARE_WITH_TIMEOUT(kept.count(), 1, 20000);
        copy = kept.at(0).at(0).toString();
    }
    EditsKeeper later(
        folders.places, [&] { return EditsKeeper::Edits{folders.file, QStringLiteral("new edits"), {}}; },
        filework::pool(), kTiming);
    QSignalSpy found(&later, &EditsKeeper::found);
    QSignalSpy kept(&later, &EditsKeeper::kept);
    later.find(folders.file);
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 20000);
    const std::vector<Copy> copies = found.at(0).at(1).value<std::vector<Copy>>();
    QCOMPARE(copies.size(), std::size_t(1));
    QCOMPARE(utf8::toQString(copies[0].path), copy);
    QCOMPARE(copies[0].place, Place::State);

    later.edited();
    QTRY_COMPARE_WITH_TIMEOUT(kept.count(), 1, 20000);
    QVERIFY(kept.at(0).at(0).toString() != copy);
    QCOMPARE(contentOf(copy), QByteArray("lost edits"));
    later.dropped();
    QTRY_COMPARE_WITH_TIMEOUT(folders.stateNames().size(), 1, 20000);
    QCOMPARE(contentOf(copy), QByteArray("lost edits"));
}

// A state folder that cannot be made: said in Portuguese with the file
// layer's message, and tried again later rather than at every key.
void EditsKeeperTest::aStateFolderThatCannotBeMadeIsSaid()
{
    Folders folders;
    write(folders.path("taken"), "a file");
    folders.places.state = utf8::from(folders.path("taken/state"));
    EditsKeeper keeper(
        folders.places, [&] { return EditsKeeper::Edits{folders.file, QStringLiteral("edits"), {}}; },
        filework::pool(), kTiming);
    QSignalSpy failed(&keeper, &EditsKeeper::failed);
    keeper.edited();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
    const QString message = failed.at(0).at(0).toString();
    QVERIFY2(message.startsWith(QStringLiteral("As alterações não salvas não puderam ser guardadas em segundo plano: "
                                               "Cannot create file \"")),
             qPrintable(message));
    keeper.edited();
    keeper.edited();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, 20000);
    QVERIFY(keeper.copy().isEmpty());
    QCOMPARE(contentOf(folders.path("taken")), QByteArray("a file"));
}

void EditsKeeperTest::prunesOldCopies()
{
    const Folders folders;
    const std::string old = files::kept::keep(folders.places.state, utf8::from(folders.file), "old");
    setWrittenAt(old, nowInMilliseconds() - 31LL * 24 * 3600 * 1000);
    const std::string recent =
        files::kept::keep(folders.places.state, utf8::from(folders.path("other/b.txt")), "recent");
    EditsKeeper keeper(folders.places, [] { return EditsKeeper::Edits{}; }, filework::pool(), kTiming);
    QSignalSpy pruned(&keeper, &EditsKeeper::pruned);
    keeper.prune();
    QTRY_COMPARE_WITH_TIMEOUT(pruned.count(), 1, 20000);
    QCOMPARE(pruned.at(0).at(0).toInt(), 1);
    QVERIFY(!QFile::exists(utf8::toQString(old)));
    QCOMPARE(contentOf(utf8::toQString(recent)), QByteArray("recent"));
}

void EditsKeeperTest::bytesAsASaveWritesThem_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("byteOrderMark");
    QTest::addColumn<QByteArray>("expected"); // lines parted by "|"

    QTest::newRow("8-bit, every character fits")
        << QStringLiteral("ação\nfim") << int(files::Encoding::Windows1252) << false << QByteArray("a\xe7\xe3o|fim");
    QTest::newRow("8-bit, a character that does not fit: UTF-8")
        << QStringLiteral("ação Ω\nfim") << int(files::Encoding::Windows1252) << false
        << QByteArray("a\xc3\xa7\xc3\xa3o \xce\xa9|fim");
    QTest::newRow("UTF-16 with its mark")
        << QStringLiteral("aΩ\nb") << int(files::Encoding::Utf16LE) << true
        << QByteArray("\xff\xfe" "a\0\xa9\x03", 6) + QByteArray("|", 1) + QByteArray("b\0", 2);
    QTest::newRow("UTF-8") << QStringLiteral("ação") << int(files::Encoding::Utf8) << false
                           << QByteArray("a\xc3\xa7\xc3\xa3o");
}

// The copy holds the bytes a save would write, each character kept: in
// UTF-8 where the file's encoding cannot hold them all; with the platform's
// line breaks.
void EditsKeeperTest::bytesAsASaveWritesThem()
{
    QFETCH(QString, text);
    QFETCH(int, encoding);
    QFETCH(bool, byteOrderMark);
    QFETCH(QByteArray, expected);
    filetext::FileForm form;
    form.encoding = files::Encoding(encoding);
    form.byteOrderMark = byteOrderMark;
    const bool utf16 = form.encoding == files::Encoding::Utf16LE;
    QByteArray lineBreak(files::kLineBreak.data(), qsizetype(files::kLineBreak.size()));
    if (utf16) {
        QByteArray wide;
        for (const char c : lineBreak)
            wide += QByteArray(1, c) + QByteArray(1, '\0');
        lineBreak = wide;
        expected.replace(QByteArray("|", 1), lineBreak);
    } else {
        expected.replace("|", lineBreak);
    }
    QCOMPARE(bytes(recovery::bytesOf(text, form)), expected);

    const Folders folders;
    EditsKeeper keeper(
        folders.places, [&] { return EditsKeeper::Edits{folders.file, text, form}; }, filework::pool(), kTiming);
    QSignalSpy kept(&keeper, &EditsKeeper::kept);
    keeper.edited();
    QTRY_COMPARE_WITH_TIMEOUT(kept.count(), 1, 20000);
    QCOMPARE(contentOf(kept.at(0).at(0).toString()), expected);
}

void EditsKeeperTest::keptAtTheEndIsFoundAgain_data()
{
    QTest::addColumn<bool>("folderRemoved");
    QTest::addColumn<int>("place");
    QTest::newRow("beside the file") << false << int(Place::Beside);
    QTest::newRow("its folder gone: in the home folder") << true << int(Place::Home);
}

// At the end the edits go beside their file, else to the home folder with
// a record; either way showing the file again finds them, and another file
// of the same name finds nothing of them.
void EditsKeeperTest::keptAtTheEndIsFoundAgain()
{
    QFETCH(bool, folderRemoved);
    QFETCH(int, place);
    const Folders folders;
    if (folderRemoved)
        QVERIFY(QDir(folders.path("docs")).removeRecursively());
    const recovery::Kept kept = recovery::keepAtEnd("my edits", utf8::from(folders.file), folders.places, 5000ms, 10000ms);
    QVERIFY(kept.path);
    QCOMPARE(contentOf(utf8::toQString(*kept.path)), QByteArray("my edits"));
    QVERIFY(QString::fromStdString(recovery::report(kept)).contains(utf8::toQString(*kept.path)));

    const std::vector<Copy> copies = files::kept::find(utf8::from(folders.file), folders.places);
    QCOMPARE(copies.size(), std::size_t(1));
    QCOMPARE(copies[0].path, *kept.path);
    QCOMPARE(int(copies[0].place), place);
    QVERIFY(!copies[0].unreadable);
    QVERIFY(files::kept::find(utf8::from(folders.path("other/notas.txt")), folders.places).empty());
}

void EditsKeeperTest::whenMade_data()
{
    QTest::addColumn<QDateTime>("made");
    QTest::addColumn<QString>("expected");
    const QDate today = QDate(2025, 3, 12);
    QTest::newRow("today") << QDateTime(today, QTime(9, 5)) << QStringLiteral("hoje às 09:05");
    QTest::newRow("yesterday") << QDateTime(today.addDays(-1), QTime(23, 59)) << QStringLiteral("ontem às 23:59");
    QTest::newRow("before") << QDateTime(QDate(2025, 2, 3), QTime(18, 40)) << QStringLiteral("em 03/02/2025 às 18:40");
    QTest::newRow("another year") << QDateTime(QDate(2024, 12, 31), QTime(0, 0))
                                  << QStringLiteral("em 31/12/2024 às 00:00");
}

// In local time, as the user's clock shows it.
void EditsKeeperTest::whenMade()
{
    QFETCH(QDateTime, made);
    QFETCH(QString, expected);
    const QDateTime now(QDate(2025, 3, 12), QTime(15, 0));
    QCOMPARE(recovery::whenMade(made.toMSecsSinceEpoch(), now), expected);
}

void EditsKeeperTest::offer_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<std::vector<Copy>>("copies");
    QTest::addColumn<QStringList>("said");   // in this order
    QTest::addColumn<QString>("copyToOpen");

    const QDateTime now(QDate(2025, 3, 12), QTime(15, 0));
    const std::int64_t today = QDateTime(now.date(), QTime(14, 5)).toMSecsSinceEpoch();
    const std::int64_t before = QDateTime(QDate(2025, 3, 1), QTime(10, 0)).toMSecsSinceEpoch();
    const Copy beside{"/d/notas (recuperado).txt", Place::Beside, today, false, std::nullopt};
    Copy older{"/s/notas (recuperado 0123456789abcdef).txt", Place::State, before, true, std::nullopt};
    Copy unreadable = beside;
    unreadable.unreadable = "Permission denied";

    QTest::newRow("one copy")
        << QStringLiteral("/d/notas.txt") << std::vector<Copy>{beside}
        << QStringList{QStringLiteral("Há uma cópia de alterações não salvas de \"notas.txt\""),
                       QStringLiteral("/d/notas (recuperado).txt, feita hoje às 14:05."),
                       QStringLiteral("Deseja abrir a cópia? O arquivo continua como está.")}
        << QStringLiteral("/d/notas (recuperado).txt");
    QTest::newRow("older than the file")
        << QStringLiteral("/d/notas.txt") << std::vector<Copy>{older}
        << QStringList{QStringLiteral("feita em 01/03/2025 às 10:00; o arquivo foi alterado depois dela."),
                       QStringLiteral("Deseja abrir a cópia?")}
        << QString::fromUtf8(older.path.c_str());
    QTest::newRow("two copies, newest first")
        << QStringLiteral("/d/notas.txt") << std::vector<Copy>{beside, older}
        << QStringList{QStringLiteral("Há 2 cópias de alterações não salvas de \"notas.txt\", da mais recente à mais "
                                      "antiga:"),
                       QStringLiteral("\n• /d/notas (recuperado).txt, feita hoje às 14:05;"),
                       QStringLiteral("\n• /s/notas (recuperado 0123456789abcdef).txt, feita em 01/03/2025"),
                       QStringLiteral("Deseja abrir a mais recente? O arquivo continua como está.")}
        << QStringLiteral("/d/notas (recuperado).txt");
    QTest::newRow("the newest cannot be read")
        << QStringLiteral("/d/notas.txt") << std::vector<Copy>{unreadable, older}
        << QStringList{QStringLiteral("feita hoje às 14:05; ela não pode ser lida: Permission denied;"),
                       QStringLiteral("Deseja abrir a mais recente que pode ser lida?")}
        << QString::fromUtf8(older.path.c_str());
    QTest::newRow("the only one cannot be read: told, not offered")
        << QStringLiteral("/d/notas.txt") << std::vector<Copy>{unreadable}
        << QStringList{QStringLiteral("ela não pode ser lida: Permission denied.")} << QString();
    QTest::newRow("a text of no file")
        << QString() << std::vector<Copy>{older}
        << QStringList{QStringLiteral("Há uma cópia de alterações não salvas de um texto sem nome:"),
                       QStringLiteral("Deseja abrir a cópia?")}
        << QString::fromUtf8(older.path.c_str());
}

// Each copy named with when it was made; the newest readable one offered;
// nothing offered when none can be read.
void EditsKeeperTest::offer()
{
    QFETCH(QString, file);
    QFETCH(std::vector<Copy>, copies);
    QFETCH(QStringList, said);
    QFETCH(QString, copyToOpen);
    const recovery::Offer offer =
        recovery::offerFor(file, copies, QDateTime(QDate(2025, 3, 12), QTime(15, 0)));
    qsizetype at = 0;
    for (const QString &part : said) {
        const qsizetype found = offer.text.indexOf(part, at);
        QVERIFY2(found >= 0, qPrintable(QStringLiteral("\"%1\" not after %2 in:\n%3").arg(part).arg(at).arg(offer.text)));
        at = found + part.size();
    }
    QCOMPARE(offer.copyToOpen, copyToOpen);
    if (copyToOpen.isEmpty())
        QVERIFY(!offer.text.contains(QStringLiteral("Deseja")));
    QCOMPARE(offer.text.contains(QStringLiteral("O arquivo continua como está.")), !file.isEmpty() && !copyToOpen.isEmpty());
}

TORVANE_TEST_MAIN(EditsKeeperTest)

#include "tst_editskeeper.moc"
