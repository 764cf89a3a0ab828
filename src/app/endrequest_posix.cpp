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

extern "C" void onEndSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(requestPipe[1], &byte, 1);
    errno = saved;
}

bool listen()
{
    if (::pipe2(requestPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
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
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        bool asked = false;
        while (::read(requestPipe[0], bytes, sizeof bytes) > 0)
            asked = true;
        if (asked)
            Q_EMIT requested();
    });
}
