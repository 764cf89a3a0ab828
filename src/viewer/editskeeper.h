// The viewer's unsaved edits kept in the background, as editors keep swap
// files: a few seconds after the user stops typing, the text is written on
// a file thread to a copy of its own in the user's state folder
// (files::kept::keep()), which each newer write replaces; the copy goes
// once the edits are saved or let go. After a crash, SIGKILL or a power
// cut at most the last few seconds of typing are lost, and showing the
// file again finds the copy (find()).
//
// When to write is files::KeepSchedule's to say; this only tells it the
// time, asks it when it is due and runs its steps on the file threads,
// one at a time. The text is taken when a write is due, through the
// function given, and made into the file's bytes on the file thread. A
// text in a document is read out of it a slice at a time, so that a text
// of many megabytes holds the window up for no slice long; should the text
// change meanwhile, that write is given up and the next one is due as
// after any edit.
#pragma once

#include "filetext.h"
#include "keepschedule.h"
#include "keptcopies.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTextDocument;
class QThreadPool;

class EditsKeeper : public QObject {
    Q_OBJECT

public:
    // The edits as they are now.
    struct Edits {
        QString file;            // in full; empty for a text of no file
        QString text;            // the user's text, unless it is in document
        filetext::FileForm form; // how a save would store it
        // The memo's document whose text is the user's, read a slice at a
        // time; none where text is the user's text.
        QPointer<QTextDocument> document;
    };
    using EditsNow = std::function<Edits()>;

    EditsKeeper(const files::kept::Places &places, EditsNow editsNow, QThreadPool &pool,
                files::KeepSchedule::Timing timing = {}, QObject *parent = nullptr);

    // The text changed.
    void edited();
    // The text was saved; the user let the edits go ("Não" to keeping
    // them). Either way the copy has nothing left to keep and goes: its
    // removal starts at once on a file thread, or, while a write is under
    // way, the write removes what it made as it ends, so that an end of
    // the program right after leaves no copy of edits already settled.
    void saved();
    void dropped();

    // Looks for the copies of file (in full; empty for a text of no file)
    // on a file thread, and tells them in found(). The copy kept here is
    // not told back, and a look waits until a write or removal under way
    // here has ended, so that it never finds a copy about to go.
    void find(const QString &file);
    // Removes copies in the state folder written longer ago than maxAge,
    // on a file thread (at start); pruned() tells how many.
    void prune(std::chrono::hours maxAge = std::chrono::hours(30 * 24));

    // The copy the edits are kept in now, in full; empty when none.
    QString copy() const { return m_copy; }
    // A write or removal is under way.
    bool busy() const { return m_schedule.busy(); }

Q_SIGNALS:
    void found(const QString &file, const std::vector<files::kept::Copy> &copies);
    void kept(const QString &copy);
    void removed(const QString &copy);
    // A write or removal failed: what to tell the user.
    void failed(const QString &message);
    void pruned(int removed);

private:
    struct Written;
    void step();
    void write();
    void takeSlice();
    // A write whose text is being taken is given up: whether one was.
    bool giveUpTaking();
    void writeTaken(const Edits &edits);
    void remove();
    void ended(bool succeeded);
    void settleWrite();
    void startFind(const QString &file);

    files::kept::Places m_places;
    EditsNow m_editsNow;
    QThreadPool &m_pool;
    files::KeepSchedule m_schedule;
    QTimer m_wake;
    struct WriteState;
    std::shared_ptr<WriteState> m_write;
    QString m_copy;     // the copy written here last
    QString m_copyFile; // the file it belongs to
    QStringList m_waitingFinds;
    // The text of a write due, being read out of its document.
    struct Taking {
        Edits edits;
        int offset;
        QMetaObject::Connection changed;
    };
    std::optional<Taking> m_taking;
    QTimer m_take;
};

Q_DECLARE_METATYPE(std::vector<files::kept::Copy>)
