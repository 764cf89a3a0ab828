// Mirrors the relay file into the output memos. A memo is given the file's
// text only when it differs from what the memo shows, so a finished listing
// keeps the place the user scrolled to, and a file that has not changed
// since it was last shown is not even read again.
#pragma once

#include "textfile.h"

#include <QHash>

#include <string>

class QPlainTextEdit;

class RelayMirror {
public:
    // Shows the file in memo. Throws files::FileError when the file cannot
    // be read (missing, or still being written); the memo then stays as it was.
    void showIn(QPlainTextEdit *memo, const std::string &path);

    // The memo's text was changed by other means; show the file afresh.
    void forget(const QPlainTextEdit *memo) { m_shown.remove(memo); }

private:
    struct Shown {
        files::Stamp stamp;
        size_t textHash;
    };
    QHash<const QPlainTextEdit *, Shown> m_shown;
};
