// Mirrors the relay file into the output memos.
//
// A memo is given the file's text only when it differs from what the memo
// shows, so a finished listing keeps the place the user scrolled to; a file
// whose stamp has not changed since it was shown is not even read again.
// Reading the file and building the memo's document happen on a worker
// thread, so a listing of tens of megabytes does not freeze the window: the
// GUI thread only swaps the finished document in.
#pragma once

#include "memotext.h"
#include "textfile.h"

#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

class QPlainTextEdit;
class QTextDocument;

class RelayMirror : public QObject {
    Q_OBJECT

public:
    explicit RelayMirror(QObject *parent = nullptr);
    ~RelayMirror() override;

    // Starts bringing the file into memo, unless the memo already shows
    // this state of the file or a load is under way. A file that cannot be
    // read (missing, or still being written) leaves the memo as it was.
    void showIn(QPlainTextEdit *memo, const std::string &path);

    bool isLoading() const { return m_busy; }

    struct Loaded {
        std::optional<files::Stamp> stamp;
        size_t textHash = 0; // of the bytes the text is read from
        bool failed = false;
        // Only when the text differs from what the memo shows.
        std::shared_ptr<QTextDocument> document;
    };

private:
    struct Shown {
        files::Stamp stamp;
        size_t textHash;
    };

    void apply();

    QHash<const QPlainTextEdit *, Shown> m_shown;
    QFutureWatcher<Loaded> m_loading;
    QPointer<QPlainTextEdit> m_loadingFor;
    bool m_busy = false; // from the start of a load until its result is applied
    // Calls off the load under way.
    std::shared_ptr<memotext::StopFlag> m_stop = std::make_shared<memotext::StopFlag>(false);
};
