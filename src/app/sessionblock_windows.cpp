#include "sessionblock.h"

#include <QWidget>

#include <windows.h>

namespace {

HWND handleOf(QWidget *window) { return reinterpret_cast<HWND>(window->window()->winId()); }

} // namespace

SessionEndBlock::SessionEndBlock(QWidget *window, const QString &reason) : m_window(window)
{
    m_blocked = ShutdownBlockReasonCreate(handleOf(window), reinterpret_cast<LPCWSTR>(reason.utf16())) != FALSE;
}

SessionEndBlock::~SessionEndBlock()
{
    if (m_blocked)
        ShutdownBlockReasonDestroy(handleOf(m_window));
}
