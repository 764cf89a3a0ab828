// The thread pool that file work runs on: loads, saves, the relay file's
// reads and writes. A disk that stops answering holds up the threads that
// wait on it, never the window, and never the work of Qt's own pool (the
// memos' documents are built and taken apart there). File threads mostly
// wait rather than compute, so the pool lets many run at once: a stuck
// disk may hold several without a load elsewhere waiting its turn.
//
// Nothing ever waits for a file thread to end: the program's end waits
// for the work, as long as it may, never for a thread stuck on a disk, and
// the pool belongs to no object whose teardown would wait for its threads
// (a QThreadPool's destruction waits for them without end).
#pragma once

#include <QDeadlineTimer>

#include <atomic>
#include <memory>

class QThreadPool;

namespace filework {

QThreadPool &pool();

// File work the user may give up while it waits on a disk that does not
// answer, such as a save they chose not to wait for: once given up, the
// program's end waits no longer for it, only for the rest. Copies share one
// piece of work: the work holds one and tells when it has ended, the GUI
// thread holds another and gives it up.
class GiveUp {
public:
    GiveUp();
    // On the work's thread, as the work ends, whether or not given up.
    void ended();
    // Should the work still run, nothing waits for it any more.
    void giveUp();

private:
    enum State { Running, GivenUp, Ended };
    std::shared_ptr<std::atomic<int>> m_state;
};

// Waits until the file work and Qt's own pool have nothing to do but work
// given up, or the deadline has passed: whether they have. Their threads
// are left as they are.
bool waitForDone(QDeadlineTimer deadline);

// The program's end, before the application object goes: waits for the
// file work as long as the deadline lets it, and says whether it all
// finished. When it has, the file threads, idle, go now where a thread's
// end is sound to wait for (their fonts go with them, while the libraries
// that made them are still there); elsewhere they stay idle until the
// process ends (see processend.h).
bool end(QDeadlineTimer deadline);

// Implemented once per platform.
namespace platform {

// How long a file thread idles before it ends by itself; -1: never.
int threadExpiry();

// Lets the idle pool's threads end; should work have come meanwhile, it
// is waited for as long as the deadline lets, and the threads then stay.
void letThreadsGo(QThreadPool &pool, QDeadlineTimer deadline);

} // namespace platform

} // namespace filework
