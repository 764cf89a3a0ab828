#include "endrequest.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// The signals are the process's, so their pipe is too: the handler writes
// a byte into it, and the event loop hears it.
int requestPipe[2] = {-1, -1};

// Set by the handler at the first request. The process ends only once, so
// it is never cleared.
volatile std::sig_atomic_t endAsked = 0;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Async-signal-safe throughout: it runs wherever the signal lands, also
// while the GUI thread waits in the end itself.
extern "C" void onEndSignal(int signal)
{
    const int saved = errno;
    // Asked again while the end is under way (a disk that does not answer
    // can hold it for seconds): the user or the system insists, and the
    // program ends at once, as that signal ends a program that does not
    // handle it, so that whoever sent it sees it end by that signal. A
    // hangup is no such insistence: session managers send one right after
    // their SIGTERM, and a closing terminal sends its own.
    if (endAsked && signal != SIGHUP) {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        ::sigaction(signal, &byDefault, nullptr);
        // Blocked while this handler runs, the signal is taken as it
        // returns, and then ends the process.
        ::raise(signal);
        errno = saved;
        return;
    }
    endAsked = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(requestPipe[1], &byte, 1);
    errno = saved;
}

// A signal the program was started with ignored stays ignored: whoever
// started it so (nohup, a service manager, a shell's background job that
// Ctrl+C must not reach) meant it to outlive that signal.
bool ignoredAtStart(int signal)
{
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
           current.sa_handler == SIG_IGN;
}

bool listen()
{
    if (::pipe2(requestPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kEndSignals) {
        if (!ignoredAtStart(signal))
            ::sigaction(signal, &action, nullptr);
    }
    return true;
}

} // namespace

EndRequest::EndRequest(QObject *parent) : QObject(parent)
{
    static std::once_flag once;
    static bool listening = false;
    std::call_once(once, [] { listening = listen(); });
    if (!listening)
        return;
    auto *notifier = new QSocketNotifier(requestPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
        char bytes[16];
        bool asked = false;
        while (::read(requestPipe[0], bytes, sizeof bytes) > 0)
            asked = true;
        if (!asked)
            return;
        // Told once: what follows the first request is the signal layer's.
        notifier->setEnabled(false);
        Q_EMIT requested();
    });
}
