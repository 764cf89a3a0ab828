// Times start-up as a user meets it: from exec until the program's first
// window is mapped on the X display, watched from outside by another X
// client, so that nothing of the program's own (a probe, its reading of its
// clock) is in the figure. The window is then closed as a user closes it
// (the window manager's delete request) and the program is waited for.
// The programs are started in turn, run after run, so that a slow moment
// of the machine weighs on each alike; the figures are medians.
//
//   startup_watch RUNS NAME COMMAND [ARGUMENT...] [-- NAME COMMAND [ARGUMENT...]]...
//
// Prints each program's median, fastest and slowest time, and the first
// program's median over each other's; then the processor time the process
// had used, all its threads, when its window was seen mapped: a figure a
// busy machine changes far less than the time, which says how much of a
// difference is work of the program's own and how much is waiting (for
// the X server, the disk, the processor). A window counts as the program's when
// its _NET_WM_PID is the started process's (Qt and Wine both set it); a
// window manager's frame counts through the window it holds.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Program {
    std::string name;
    std::vector<std::string> command;
    std::vector<double> times;
    std::vector<double> processorTimes;
};

struct Start {
    double time = 0;          // milliseconds from exec until mapped
    double processorTime = 0; // milliseconds its threads had run by then
};

struct Free {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

class Display {
public:
    Display()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            std::fprintf(stderr, "startup_watch: no X display\n");
            std::exit(2);
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_pidAtom = atom("_NET_WM_PID");
        m_protocols = atom("WM_PROTOCOLS");
        m_delete = atom("WM_DELETE_WINDOW");
        // Every window mapped as a child of the root is told, whether the
        // program's own or a window manager's frame around it.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~Display() { xcb_disconnect(m_connection); }
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    int fd() const { return xcb_get_file_descriptor(m_connection); }

    // Whether a top-level window of the process pid was mapped among the
    // events that have come; which one, to close it later.
    std::optional<xcb_window_t> mappedOf(pid_t pid)
    {
        std::optional<xcb_window_t> found;
        while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)}) {
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY || found)
                continue;
            const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event.get());
            found = windowOf(map->window, pid, 2);
        }
        return found;
    }

    // Asks the window to close, as its close button does.
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_protocols;
        message.data.data32[0] = m_delete;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, false, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(m_connection);
    }

    void drain() { mappedOf(0); }

private:
    xcb_atom_t atom(const char *name)
    {
        Reply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, false, std::strlen(name), name), nullptr)};
        return reply ? reply->atom : XCB_ATOM_NONE;
    }

    std::optional<pid_t> pidOf(xcb_window_t window)
    {
        Reply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, false, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr)};
        if (!reply || xcb_get_property_value_length(reply.get()) != 4)
            return std::nullopt;
        return pid_t(*static_cast<const uint32_t *>(xcb_get_property_value(reply.get())));
    }

    // The window itself, or one it holds down to depth levels, that is pid's.
    std::optional<xcb_window_t> windowOf(xcb_window_t window, pid_t pid, int depth)
    {
        if (const std::optional<pid_t> owner = pidOf(window); owner && *owner == pid)
            return window;
        if (depth == 0)
            return std::nullopt;
        Reply<xcb_query_tree_reply_t> tree{
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr)};
        if (!tree)
            return std::nullopt;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            if (const std::optional<xcb_window_t> found = windowOf(children[i], pid, depth - 1))
                return found;
        return std::nullopt;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    xcb_atom_t m_protocols = XCB_ATOM_NONE;
    xcb_atom_t m_delete = XCB_ATOM_NONE;
};

// Milliseconds that the threads of the process have run so far, as the
// scheduler counts them (the first figure of each thread's schedstat).
double processorTimeOf(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::unique_ptr<DIR, int (*)(DIR *)> folder{::opendir(tasks.c_str()), ::closedir};
    if (!folder)
        return 0;
    double total = 0;
    while (const dirent *task = ::readdir(folder.get())) {
        if (task->d_name[0] == '.')
            continue;
        const std::string path = tasks + "/" + task->d_name + "/schedstat";
        std::unique_ptr<FILE, int (*)(FILE *)> file{std::fopen(path.c_str(), "r"), std::fclose};
        unsigned long long nanoseconds = 0;
        if (file && std::fscanf(file.get(), "%llu", &nanoseconds) == 1)
            total += double(nanoseconds) / 1e6;
    }
    return total;
}

// Waits for the process's end, at most the time given; true when it ended.
bool endedWithin(pid_t pid, std::chrono::milliseconds time)
{
    const Clock::time_point deadline = Clock::now() + time;
    while (Clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// One run: from exec until the window is mapped; nothing when the program
// showed no window in time.
std::optional<Start> timeStart(Display &display, const Program &program)
{
    std::vector<char *> argv;
    for (const std::string &argument : program.command)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    display.drain();
    const Clock::time_point start = Clock::now();
    // What a probe prints of itself is not this program's to show.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        std::fprintf(stderr, "startup_watch: cannot start %s\n", argv[0]);
        std::exit(2);
    }
    std::optional<Start> shown;
    std::optional<xcb_window_t> window;
    const Clock::time_point deadline = start + std::chrono::seconds(60);
    while (!window && Clock::now() < deadline) {
        pollfd wait{display.fd(), POLLIN, 0};
        ::poll(&wait, 1, 50);
        window = display.mappedOf(pid);
        if (window)
            shown = Start{std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                          processorTimeOf(pid)};
    }
    if (window)
        display.close(*window);
    if (!endedWithin(pid, std::chrono::seconds(15))) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return shown;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: startup_watch RUNS NAME COMMAND [ARGUMENT...] [-- NAME COMMAND...]...\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    std::vector<Program> programs(1);
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            programs.emplace_back();
            continue;
        }
        Program &program = programs.back();
        if (program.name.empty())
            program.name = argv[i];
        else
            program.command.emplace_back(argv[i]);
    }
    for (const Program &program : programs)
        if (program.command.empty()) {
            std::fprintf(stderr, "startup_watch: %s has no command\n", program.name.c_str());
            return 2;
        }

    // The probes among the programs keep their windows until closed.
    ::setenv("TORVANE_PROBE_STAYS", "1", 1);
    Display display;
    // Once each, unmeasured: the first start of anything fills the caches.
    for (const Program &program : programs)
        timeStart(display, program);
    for (int run = 0; run < runs; ++run)
        for (Program &program : programs) {
            const std::optional<Start> time = timeStart(display, program);
            if (!time) {
                std::fprintf(stderr, "startup_watch: %s showed no window within a minute\n",
                             program.name.c_str());
                return 1;
            }
            program.times.push_back(time->time);
            program.processorTimes.push_back(time->processorTime);
        }

    std::printf("start-up from outside: exec until the window is mapped (median of %d runs each, "
                "in turn)\n",
                runs);
    for (const Program &program : programs)
        std::printf("  %-28s %8.1f ms   (%.1f to %.1f)\n", program.name.c_str(), median(program.times),
                    *std::min_element(program.times.begin(), program.times.end()),
                    *std::max_element(program.times.begin(), program.times.end()));
    const double first = median(programs.front().times);
    for (size_t i = 1; i < programs.size(); ++i)
        std::printf("  %s against %s: ratio %.2f\n", programs.front().name.c_str(),
                    programs[i].name.c_str(), first / median(programs[i].times));
    std::printf("processor time the process had used by then (median, all its threads)\n");
    for (const Program &program : programs)
        std::printf("  %-28s %8.1f ms\n", program.name.c_str(), median(program.processorTimes));
    const double firstWork = median(programs.front().processorTimes);
    for (size_t i = 1; i < programs.size(); ++i)
        std::printf("  %s against %s: ratio %.2f, %+.1f ms\n", programs.front().name.c_str(),
                    programs[i].name.c_str(), firstWork / median(programs[i].processorTimes),
                    firstWork - median(programs[i].processorTimes));
    return 0;
}
