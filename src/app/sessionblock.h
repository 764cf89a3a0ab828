// While the session's end waits for the viewer's text to be written, the
// system is told why, in the user's words: Windows shows it on the screen
// that lists the programs keeping the session from ending. Elsewhere the
// session manager has no such words, and nothing is done.
#pragma once

#include <QString>

class QWidget;

class SessionEndBlock {
public:
    // Blocks the end for reason, on behalf of window's top-level window,
    // until this goes.
    SessionEndBlock(QWidget *window, const QString &reason);
    ~SessionEndBlock();
    SessionEndBlock(const SessionEndBlock &) = delete;
    SessionEndBlock &operator=(const SessionEndBlock &) = delete;

private:
    QWidget *m_window;
    bool m_blocked = false;
};
