// The viewer's shown file without a window: which file a text belongs to,
// when a save asks before it writes, what it writes, and the loads.
#include "filework.h"
#include "memotext.h"
#include "qtsupport.h"
#include "shownfile.h"
#include "testmain.h"
#include "testplatform.h"
#include "textcodec.h"

#include <QFileInfo>
#include <QMetaEnum>
#include <QThreadPool>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <filesystem>

using namespace qtsupport;
using namespace testplatform;
using Question = ShownFile::Question;
using Saved = ShownFile::Saved;

Q_DECLARE_METATYPE(Question)
Q_DECLARE_METATYPE(Saved)

namespace {

files::Stamp stamp(std::uint64_t inode, std::uint64_t size, std::int64_t modified, std::int64_t changed)
{
    return files::Stamp{7, inode, size, modified, changed};
}

using State = SaveJob::State;

// Runs a save to its end as the window would, without one: answers the
// questions it asks from a list, as a user does a moment later, and
// remembers them and the states the save went through.
struct SaveRun {
    QList<Question> asked;
    QStringList texts;
    QList<bool> answers;
    QList<State> states;
    // Runs while a question waits for its answer, which comes this long
    // after the question.
    std::function<void(Question)> whileAsked;
    std::chrono::milliseconds answerAfter{0};

    Saved run(ShownFile &shown, const QString &target, QTextDocument *document)
    {
        QObject context;
        std::optional<Saved> outcome;
        QObject::connect(&shown, &ShownFile::saveStateChanged, &context, [this](State state) { states << state; });
        QObject::connect(&shown, &ShownFile::saveAsks, &context, [&](Question question, const QString &text) {
            asked << question;
            texts << text;
            const bool yes = !answers.isEmpty() && answers.takeFirst();
            QTimer::singleShot(0, &context, [&, question, yes] {
                if (whileAsked)
                    whileAsked(question);
                QTimer::singleShot(answerAfter, &context, [&shown, yes] { shown.answerSave(yes); });
            });
        });
        QObject::connect(&shown, &ShownFile::saveEnded, &context, [&](Saved saved) { outcome = saved; });
        shown.save(target, document);
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 30000))
            qFatal("the save did not end");
        return *outcome;
    }
    // The states as words, in order, each once.
    QString stateNames() const
    {
        QStringList names;
        for (const State state : states)
            names << QString::fromLatin1(QMetaEnum::fromType<State>().valueToKey(int(state)));
        return names.join(u' ');
    }
};

} // namespace

class ShownFileTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WorkingFolder> folder;
    std::unique_ptr<ShownFile> shown;
    // Holds the documents, as the viewer's memo would.
    std::unique_ptr<QObject> memo;
    QTextDocument *document = nullptr;

    // Loads name as the viewer does and puts its text in the document.
    bool load(const QString &name)
    {
        QTextDocument *loaded = nullptr;
        bool failed = false;
        const QMetaObject::Connection adopt =
            connect(shown.get(), &ShownFile::loaded, memo.get(), [&](QTextDocument *text) {
                text->setParent(memo.get());
                loaded = text;
            });
        const QMetaObject::Connection fail = connect(shown.get(), &ShownFile::loadFailed, memo.get(),
                                                     [&] { failed = true; });
        shown->load(name, {});
        const bool ended = QTest::qWaitFor([&] { return loaded || failed; }, 10000);
        disconnect(adopt);
        disconnect(fail);
        if (!ended || !loaded)
            return false;
        document = loaded;
        document->setUndoRedoEnabled(true);
        document->setModified(false);
        return true;
    }
    void type(const QString &text)
    {
        QTextCursor cursor(document);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
    }

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<WorkingFolder>();
        shown = std::make_unique<ShownFile>();
        memo = std::make_unique<QObject>();
        document = new QTextDocument(memo.get());
    }

    void cleanup()
    {
        shown.reset();
        memo.reset();
        folder.reset();
    }

    // What a save asks before writing, from what the text belongs to and
    // what it finds at the name: a file that looks changed, yet holds as
    // many bytes as were read, is told by their hash (foundHash, -1 where it
    // is not known; the text's own bytes hash to 42).
    void questionBefore_data()
    {
        QTest::addColumn<bool>("hasSource");
        QTest::addColumn<QString>("target");
        QTest::addColumn<std::optional<files::Stamp>>("found");
        QTest::addColumn<Question>("question");
        QTest::addColumn<bool>("needsBytes");
        QTest::addColumn<int>("foundHash");
        const files::Stamp own = stamp(1, 10, 100, 100);
        const std::optional<files::Stamp> none;
        QTest::newRow("new text, new name") << false << "/a" << none << Question::None << false << -1;
        QTest::newRow("new text, existing file") << false << "/a" << std::optional(own) << Question::ReplacesUnseen
                                                 << false << -1;
        QTest::newRow("its own file as it was") << true << "/a" << std::optional(own) << Question::None << false
                                                << -1;
        QTest::newRow("its own file, gone") << true << "/a" << none << Question::None << false << -1;
        // Bytes of another size are other bytes: no need to read them.
        QTest::newRow("its own file, longer") << true << "/a" << std::optional(stamp(1, 11, 100, 100))
                                              << Question::ChangedElsewhere << false << -1;
        QTest::newRow("its own file, written") << true << "/a" << std::optional(stamp(1, 10, 101, 101))
                                               << Question::ChangedElsewhere << true << -1;
        // Rewritten at the same size, its time then put back: only the
        // time of the change, which no program can set, tells.
        QTest::newRow("its own file, time put back") << true << "/a" << std::optional(stamp(1, 10, 100, 101))
                                                     << Question::ChangedElsewhere << true << 43;
        QTest::newRow("its own file, only its permissions changed")
            << true << "/a" << std::optional(stamp(1, 10, 100, 101)) << Question::None << true << 42;
        QTest::newRow("its own file, replaced under its name")
            << true << "/a" << std::optional(stamp(2, 10, 100, 100)) << Question::ChangedElsewhere << true << -1;
        QTest::newRow("its own file by another name") << true << "/link" << std::optional(own) << Question::None
                                                      << false << -1;
        QTest::newRow("its own file by another name, touched")
            << true << "/link" << std::optional(stamp(1, 10, 101, 101)) << Question::None << true << 42;
        QTest::newRow("another file") << true << "/b" << std::optional(stamp(2, 10, 100, 100))
                                      << Question::ReplacesAnother << false << -1;
        QTest::newRow("another file of the same bytes") << true << "/b" << std::optional(stamp(2, 10, 100, 100))
                                                        << Question::ReplacesAnother << false << 42;
        QTest::newRow("another name, nothing there") << true << "/b" << none << Question::None << false << -1;
        // Touched, or an identical copy put in its place (a sync program):
        // nothing to ask.
        QTest::newRow("its own file, touched") << true << "/a" << std::optional(stamp(1, 10, 101, 101))
                                               << Question::None << true << 42;
        QTest::newRow("its own file, rewritten at its size") << true << "/a"
                                                             << std::optional(stamp(1, 10, 101, 101))
                                                             << Question::ChangedElsewhere << true << 43;
        QTest::newRow("its own file, an identical copy in its place")
            << true << "/a" << std::optional(stamp(2, 10, 101, 101)) << Question::None << true << 42;
        QTest::newRow("its own file, another copy in its place")
            << true << "/a" << std::optional(stamp(2, 10, 101, 101)) << Question::ChangedElsewhere << true << 43;
    }

    void questionBefore()
    {
        QFETCH(bool, hasSource);
        QFETCH(QString, target);
        QFETCH(std::optional<files::Stamp>, found);
        QFETCH(Question, question);
        QFETCH(bool, needsBytes);
        QFETCH(int, foundHash);
        std::optional<ShownFile::Source> source;
        if (hasSource)
            source = ShownFile::Source{QStringLiteral("/a"), stamp(1, 10, 100, 100), {}, 42};
        const std::optional<std::uint64_t> hash =
            foundHash < 0 ? std::nullopt : std::optional<std::uint64_t>(std::uint64_t(foundHash));
        QCOMPARE(SaveJob::needsBytes(source, target, found), needsBytes);
        QCOMPARE(ShownFile::questionBefore(source, target, found, hash), question);
    }

    // A save with real files: the states it goes through, what it asks,
    // what the user answers, what is written, and which file the text
    // belongs to afterwards.
    void save_data()
    {
        QTest::addColumn<QString>("loaded");  // what the text was read from; "" for new text
        QTest::addColumn<QString>("before");  // what happens before the save
        QTest::addColumn<QString>("target");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QList<Question>>("asked");
        QTest::addColumn<Saved>("outcome");
        QTest::addColumn<QString>("belongsTo"); // afterwards; "" for none
        QTest::addColumn<QString>("states");
        using Q = Question;
        const QString written = QStringLiteral("Working Ended");
        const QString askedOnce = QStringLiteral("Working Asking Working Ended");
        const QString declined = QStringLiteral("Working Asking Ended");
        QTest::newRow("its own file") << "a.txt" << "" << "a.txt" << QList<bool>() << QList<Q>() << Saved::Written
                                      << "a.txt" << written;
        QTest::newRow("another file, yes") << "a.txt" << "" << "b.txt" << QList<bool>{true}
                                           << QList<Q>{Q::ReplacesAnother} << Saved::Written << "b.txt" << askedOnce;
        QTest::newRow("another file, no") << "a.txt" << "" << "b.txt" << QList<bool>{false}
                                          << QList<Q>{Q::ReplacesAnother} << Saved::Declined << "a.txt" << declined;
        QTest::newRow("a new name") << "a.txt" << "" << "new.txt" << QList<bool>() << QList<Q>() << Saved::Written
                                    << "new.txt" << written;
        QTest::newRow("new text, a new name") << "" << "" << "new.txt" << QList<bool>() << QList<Q>()
                                              << Saved::Written << "new.txt" << written;
        QTest::newRow("new text, an existing file, no") << "" << "" << "b.txt" << QList<bool>{false}
                                                        << QList<Q>{Q::ReplacesUnseen} << Saved::Declined << ""
                                                        << declined;
        QTest::newRow("its own file, changed elsewhere, yes")
            << "a.txt" << "append to a.txt" << "a.txt" << QList<bool>{true} << QList<Q>{Q::ChangedElsewhere}
            << Saved::Written << "a.txt" << askedOnce;
        QTest::newRow("its own file, changed elsewhere twice: asked again")
            << "a.txt" << "append to a.txt, while asked" << "a.txt" << QList<bool>{true, false}
            << QList<Q>{Q::ChangedElsewhere, Q::ChangedElsewhere} << Saved::Declined << "a.txt"
            << "Working Asking Working Asking Ended";
        // A backup or sync program changed its permissions or attributes,
        // or touched it, or put an identical copy in its place, not its
        // bytes: nothing to ask. Its bytes changed with the time put back,
        // which only the inode's change time tells, or at the same size:
        // asked.
        QTest::newRow("its own file, only its permissions changed")
            << "a.txt" << "change a.txt's attributes" << "a.txt" << QList<bool>() << QList<Q>() << Saved::Written
            << "a.txt" << written;
        QTest::newRow("its own file, rewritten with its time put back")
            << "a.txt" << "rewrite a.txt, time put back" << "a.txt" << QList<bool>{false}
            << QList<Q>{Q::ChangedElsewhere} << Saved::Declined << "a.txt" << declined;
        QTest::newRow("its own file, saved here, then only its permissions changed")
            << "a.txt" << "save a.txt, then change its attributes" << "a.txt" << QList<bool>() << QList<Q>()
            << Saved::Written << "a.txt" << written;
        QTest::newRow("its own file, touched") << "a.txt" << "touch a.txt" << "a.txt" << QList<bool>()
                                               << QList<Q>() << Saved::Written << "a.txt" << written;
        QTest::newRow("its own file, saved here, then touched")
            << "a.txt" << "save a.txt, then touch it" << "a.txt" << QList<bool>() << QList<Q>() << Saved::Written
            << "a.txt" << written;
        QTest::newRow("its own file, an identical copy put in its place")
            << "a.txt" << "put a copy of a.txt in its place" << "a.txt" << QList<bool>() << QList<Q>()
            << Saved::Written << "a.txt" << written;
        QTest::newRow("its own file, rewritten at its size, no")
            << "a.txt" << "rewrite a.txt at its size" << "a.txt" << QList<bool>{false}
            << QList<Q>{Q::ChangedElsewhere} << Saved::Declined << "a.txt" << declined;
        // Held by another program when "Ver Arquivo" read it: nothing of it
        // was shown, so a save does not replace it unasked once it is free.
        QTest::newRow("could not be read, no") << "held a.txt" << "" << "a.txt" << QList<bool>{false}
                                               << QList<Q>{Q::ReplacesUnseen} << Saved::Declined << "" << declined;
        QTest::newRow("could not be read, yes") << "held a.txt" << "" << "a.txt" << QList<bool>{true}
                                                << QList<Q>{Q::ReplacesUnseen} << Saved::Written << "a.txt"
                                                << askedOnce;
        // The cause of the question gone while it waits: the save ends at
        // once, and a later answer changes nothing.
        QTest::newRow("forgotten while asked") << "a.txt" << "forget while asked" << "b.txt" << QList<bool>{true}
                                               << QList<Q>{Q::ReplacesAnother} << Saved::Dropped << "" << declined;
        QTest::newRow("forgotten while copied") << "a.txt" << "forget while copied" << "b.txt" << QList<bool>()
                                                << QList<Q>() << Saved::Dropped << "" << "Working Ended";
    }

    void save()
    {
        QFETCH(QString, loaded);
        QFETCH(QString, before);
        QFETCH(QString, target);
        QFETCH(QList<bool>, answers);
        QFETCH(QList<Question>, asked);
        QFETCH(Saved, outcome);
        QFETCH(QString, belongsTo);
        QFETCH(QString, states);
        writeBytes(folder->file("a.txt"), "text of a\n");
        writeBytes(folder->file("b.txt"), "text of b\n");
        if (loaded.startsWith(QStringLiteral("held "))) {
            const RunningListing holder(folder->file("a.txt"));
            QVERIFY(!load(QStringLiteral("a.txt")));
        } else if (!loaded.isEmpty()) {
            QVERIFY(load(loaded));
        }
        if (before.startsWith(QStringLiteral("save a.txt, then"))) {
            type(QStringLiteral("saved "));
            QCOMPARE(SaveRun().run(*shown, QStringLiteral("a.txt"), document), Saved::Written);
        }
        type(QStringLiteral("mine"));
        const QString text = memotext::textOf(document);
        const auto appendToA = [this] {
            QFile file(folder->file("a.txt"));
            QVERIFY(file.open(QIODevice::Append));
            file.write("from elsewhere\n");
        };
        if (before == "append to a.txt")
            appendToA();
        if (before.contains(QStringLiteral("change")))
            changeAttributesOnly(folder->file("a.txt"));
        if (before == "rewrite a.txt, time put back")
            rewriteKeepingTime(folder->file("a.txt"), "TEXT OF A\n");
        if (before.contains(QStringLiteral("touch"))) {
            QFile file(folder->file("a.txt"));
            QVERIFY(file.open(QIODevice::Append));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        }
        if (before == "put a copy of a.txt in its place") {
            writeBytes(folder->file("copy.txt"), readBytes(folder->file("a.txt")));
            QVERIFY(QFile::remove(folder->file("a.txt")));
            QVERIFY(QFile::rename(folder->file("copy.txt"), folder->file("a.txt")));
        }
        if (before == "rewrite a.txt at its size")
            writeBytes(folder->file("a.txt"), "TEXT OF A\n");

        SaveRun saving;
        saving.answers = answers;
        int appendedWhileAsked = 0;
        if (before == "append to a.txt, while asked") {
            appendToA();
            saving.whileAsked = [&](Question) {
                appendToA();
                ++appendedWhileAsked;
            };
        } else if (before == "forget while asked") {
            saving.whileAsked = [&](Question) { shown->forget(); };
        } else if (before == "forget while copied") {
            // A text of many slices: forgotten before its copy is done.
            type(QString(4 << 20, u'x'));
            connect(shown.get(), &ShownFile::saveStateChanged, memo.get(), [this](State state) {
                if (state == State::Working)
                    QTimer::singleShot(0, memo.get(), [this] { shown->forget(); });
            });
        }
        const QMap<QString, QByteArray> previous = {{"a.txt", readBytes(folder->file("a.txt"))},
                                                     {"b.txt", readBytes(folder->file("b.txt"))},
                                                     {"new.txt", readBytes(folder->file("new.txt"))}};
        QCOMPARE(saving.run(*shown, target, document), outcome);
        QCOMPARE(saving.asked, asked);
        QCOMPARE(saving.stateNames(), states);
        QVERIFY(!shown->isSaving());
        // A save dropped while it waits writes nothing, however the question
        // was answered.
        filework::waitForDone(QDeadlineTimer::Forever);
        for (const QString &name : previous.keys()) {
            QByteArray expected =
                outcome == Saved::Written && name == target ? text.toUtf8() : previous[name];
            if (name == "a.txt")
                expected += QByteArray("from elsewhere\n").repeated(appendedWhileAsked);
            QCOMPARE(readBytes(folder->file(name)), expected);
        }
        QCOMPARE(shown->source() ? QFileInfo(shown->source()->path).fileName() : QString(), belongsTo);
        QCOMPARE(document->isModified(), outcome != Saved::Written);
        if (outcome == Saved::Written) {
            // Its own file now: saved again without a question.
            type(QStringLiteral(" again"));
            SaveRun again;
            QCOMPARE(again.run(*shown, target, document), Saved::Written);
            QCOMPARE(again.asked, QList<Question>());
        }
    }

    // A save that failed part-way and put the file's text back leaves it
    // the text's own file, unchanged: the next save asks nothing. (Written
    // in place, as a file of several names is.)
    void failedSaveThatPutTheTextBackChangesNothing()
    {
        if (!WritesFailBeyond::canFailWrites())
            QSKIP("this system cannot make a write fail part-way");
        const QByteArray old = QByteArray("a line of the list the user keeps\n").repeated(2000);
        writeBytes(folder->file("list.txt"), old);
        std::filesystem::create_hard_link(folder->file("list.txt").toStdString(),
                                          folder->file("other name.txt").toStdString());
        QVERIFY(load(QStringLiteral("list.txt")));
        type(QString(old.size(), u'n'));
        SaveRun failing;
        {
            const WritesFailBeyond limit(old.size() + 4096);
            QCOMPARE(failing.run(*shown, QStringLiteral("list.txt"), document), Saved::Failed);
        }
        QCOMPARE(failing.stateNames(), QStringLiteral("Working Ended"));
        QCOMPARE(shown->error(), QStringLiteral("Stream write error. File too large. O arquivo \"%1\" não foi "
                                                "alterado.")
                                     .arg(folder->file("list.txt")));
        QCOMPARE(readBytes(folder->file("list.txt")), old);
        QVERIFY(document->isModified());

        SaveRun again;
        QCOMPARE(again.run(*shown, QStringLiteral("list.txt"), document), Saved::Written);
        QCOMPARE(again.asked, QList<Question>());
        QCOMPARE(readBytes(folder->file("other name.txt")), memotext::textOf(document).toUtf8());
    }

    // A save dropped while its question waits writes nothing, and the text
    // keeps the file it belongs to: saved there again, it asks nothing.
    void droppedSaveKeepsTheTextsFile()
    {
        writeBytes(folder->file("a.txt"), "text of a\n");
        writeBytes(folder->file("b.txt"), "text of b\n");
        QVERIFY(load(QStringLiteral("a.txt")));
        type(QStringLiteral("mine"));
        SaveRun dropping;
        dropping.answers = {true};
        dropping.whileAsked = [this](Question) { shown->dropSave(); };
        QCOMPARE(dropping.run(*shown, QStringLiteral("b.txt"), document), Saved::Dropped);
        filework::waitForDone(QDeadlineTimer::Forever);
        QCOMPARE(readBytes(folder->file("b.txt")), QByteArray("text of b\n"));
        QVERIFY(document->isModified());
        QCOMPARE(QFileInfo(shown->source()->path).fileName(), QStringLiteral("a.txt"));
        SaveRun again;
        QCOMPARE(again.run(*shown, QStringLiteral("a.txt"), document), Saved::Written);
        QCOMPARE(again.asked, QList<Question>());
    }

    // Finished within a deadline, as the session's end needs it: the text
    // written, or the question asked, before the call returns, with no
    // event loop run meanwhile; a large text is copied whole at once.
    void saveFinishedWithinADeadline_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<Question>>("asked");
        QTest::addColumn<bool>("ended");
        QTest::newRow("its own file") << "a.txt" << 0 << QList<Question>() << true;
        QTest::newRow("its own file, many slices") << "a.txt" << (4 << 20) << QList<Question>() << true;
        QTest::newRow("another file") << "b.txt" << 0 << QList<Question>{Question::ReplacesAnother} << false;
    }

    void saveFinishedWithinADeadline()
    {
        QFETCH(QString, target);
        QFETCH(int, size);
        QFETCH(QList<Question>, asked);
        QFETCH(bool, ended);
        writeBytes(folder->file("a.txt"), "text of a\n");
        writeBytes(folder->file("b.txt"), "text of b\n");
        QVERIFY(load(QStringLiteral("a.txt")));
        type(QString(size, u'x') + QStringLiteral("mine"));
        const QString text = memotext::textOf(document);
        std::optional<Saved> outcome;
        QList<Question> questions;
        connect(shown.get(), &ShownFile::saveEnded, memo.get(), [&](Saved saved) { outcome = saved; });
        connect(shown.get(), &ShownFile::saveAsks, memo.get(), [&](Question question) { questions << question; });
        shown->save(target, document);
        QVERIFY(shown->finishSaveWithin(QDeadlineTimer(60000)));
        QCOMPARE(questions, asked);
        QCOMPARE(outcome.has_value(), ended);
        QCOMPARE(shown->isSaving(), !ended);
        if (ended) {
            QCOMPARE(*outcome, Saved::Written);
            // Typed at the end of the file's last line: its LF break is kept
            // on every platform.
            QCOMPARE(readBytes(folder->file("a.txt")), text.toUtf8());
            QVERIFY(!document->isModified());
        } else {
            // Answered later, it goes on as any save.
            shown->answerSave(false);
            QTRY_COMPARE(outcome, std::optional(Saved::Declined));
            QCOMPARE(readBytes(folder->file("b.txt")), QByteArray("text of b\n"));
        }
    }

    // The questions name the files in full, as the system names them.
    void questionsNameTheFiles()
    {
        writeBytes(folder->file("a.txt"), "text of a\n");
        writeBytes(folder->file("b.txt"), "text of b\n");
        QVERIFY(load(QStringLiteral("a.txt")));
        SaveRun answering;
        QCOMPARE(answering.run(*shown, QStringLiteral("b.txt"), document), Saved::Declined);
        QCOMPARE(answering.texts,
                 QStringList(QStringLiteral("O arquivo \"%1\" já existe. Deseja substituí-lo pelo texto "
                                            "mostrado, que foi aberto de \"%2\"?")
                                 .arg(native(folder->file("b.txt")), native(folder->file("a.txt")))));
    }

    // A text whose bytes tell no encoding (new text, or a file of plain
    // ASCII) is stored as the system stores text for the script; what that
    // cannot hold is not lost: saving as UTF-8 is asked.
    void newTextEncoding_data()
    {
        QTest::addColumn<QByteArray>("file"); // "" for new text
        QTest::addColumn<QString>("typed");
        QTest::newRow("new text, accented") << QByteArray() << "ação";
        QTest::newRow("new text, Japanese") << QByteArray() << "日本";
        QTest::newRow("ASCII file, accented") << QByteArray("plain\n") << "ação";
        QTest::newRow("ASCII file, Cyrillic") << QByteArray("plain\n") << "мир";
        QTest::newRow("empty file, accented") << QByteArray("") << "café";
    }

    void newTextEncoding()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, typed);
        const QString path = folder->file("list.txt");
        if (!file.isNull()) {
            writeBytes(path, file);
            QVERIFY(load(QStringLiteral("list.txt")));
        }
        type(typed);
        const QString text = memotext::textOf(document);
        const std::optional<QByteArray> expected = inNewTextEncoding(text);
        SaveRun answering;
        answering.answers = {true};
        QCOMPARE(answering.run(*shown, QStringLiteral("list.txt"), document), Saved::Written);
        QCOMPARE(answering.asked, expected ? QList<Question>() : QList<Question>{Question::NeedsUtf8});
        // Asked as soon as a character does not fit; a "yes" makes the
        // bytes again, in UTF-8.
        QCOMPARE(answering.stateNames(), expected ? QStringLiteral("Working Ended")
                                                  : QStringLiteral("Working Asking Working Ended"));
        QCOMPARE(readBytes(path), expected ? *expected : text.toUtf8());
    }

    // The load: opened, then read; a file that cannot be opened is told;
    // a load overtaken by another is dropped.
    void load()
    {
        writeBytes(folder->file("a.txt"), "text of a\n");
        writeBytes(folder->file("b.txt"), "text of b\n");
        QSignalSpy opened(shown.get(), &ShownFile::opened);
        QSignalSpy failed(shown.get(), &ShownFile::loadFailed);
        QList<QTextDocument *> loaded;
        connect(shown.get(), &ShownFile::loaded, memo.get(), [&](QTextDocument *text) {
            text->setParent(memo.get());
            loaded << text;
        });

        shown->load(QStringLiteral("missing.txt"), {});
        QCOMPARE(shown->shows(), native(folder->file("missing.txt")));
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.front().front().toString(),
                 QStringLiteral("Cannot open file \"%1\". %2")
                     .arg(native(folder->file("missing.txt")), reasonFor(Failure::FileNotFound)));
        QVERIFY(shown->shows().isEmpty());
        QVERIFY(!shown->isLoading());

        shown->load(QStringLiteral("a.txt"), {});
        shown->load(QStringLiteral("b.txt"), {});
        QTRY_COMPARE(loaded.size(), 1);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(memotext::textOf(loaded.front()), QStringLiteral("text of b\n"));
        QCOMPARE(shown->source()->path, native(folder->file("b.txt")));
        QVERIFY(!shown->isLoading());
    }
};

TORVANE_TEST_MAIN(ShownFileTest)
#include "tst_shownfile.moc"
