// The thread pool that file work runs on: loads, saves, the relay file's
// reads and writes. A disk that stops answering holds up the threads that
// wait on it, never the window, and never the work of Qt's own pool (the
// memos' documents are built and taken apart there). File threads mostly
// wait rather than compute, so the pool lets many run at once: a stuck
// disk may hold several without a load elsewhere waiting its turn. It
// belongs to the application object and goes with it.
#pragma once

#include <QDeadlineTimer>

class QThreadPool;

namespace filework {

QThreadPool &pool();

// Waits until the file work and Qt's own pool have finished, or the
// deadline has passed: whether they finished.
bool waitForDone(QDeadlineTimer deadline);

} // namespace filework
