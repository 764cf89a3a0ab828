// Prints start-up time, memory and launch time of the program, each as a
// median of repeated runs and as a ratio against a floor measured in the
// same run: a minimal Qt Widgets program for the first two, perl started
// directly with posix_spawn for the launch.
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>

#include <algorithm>
#include <fcntl.h>
#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Shown {
    double milliseconds;
    long long residentKb;
    int width;
    int height;
};

// Starts a probe and waits for its "shown" line.
Shown runProbe(const std::vector<std::string> &command)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char *> argv;
    for (const std::string &arg : command)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        std::exit(1);
    ::close(pipeFds[1]);
    std::string line;
    char c;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
        line += c;
    Shown shown{millisecondsSince(start), 0, 0, 0};
    std::sscanf(line.c_str(), "shown %lld %d %d", &shown.residentKb, &shown.width, &shown.height);
    ::close(pipeFds[0]);
    ::waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
    return shown;
}

void waitForFile(const QString &path)
{
    while (!QFile::exists(path))
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Waits until the started listing has written its last line and ended.
void waitForListing(const QString &relay)
{
    while (true) {
        QFile file(relay);
        if (file.open(QIODevice::ReadOnly) && file.readAll().endsWith("end of listing\n"))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void printRatio(const char *what, double value, double floor, const char *unit, double target)
{
    std::printf("  %-9s %9.1f %s   floor %9.1f %s   ratio %.2f (target <= %.1f)\n", what, value, unit,
                floor, unit, value / floor, target);
}

} // namespace

// torvane_bench [EARLIER-STARTUP-PROBE]: with the start-up probe of an
// earlier build, that build's start-up is measured in the same runs too.
int main(int argc, char *argv[])
{
    constexpr int kRuns = 25;
    const std::string earlierProbe = argc > 1 ? argv[1] : "";
    std::printf("start-up and memory (median of %d runs each)\n", kRuns);
    QTemporaryDir probeFolder; // the program writes its relay file there
    ::chdir(QFile::encodeName(probeFolder.path()).constData());
    std::vector<double> appTimes, appMemory, minimalTimes, minimalMemory, textTimes, textMemory;
    std::vector<double> earlierTimes, earlierMemory;
    Shown app{};
    for (int run = 0; run < kRuns; ++run) {
        app = runProbe({TORVANE_STARTUP_PROBE});
        appTimes.push_back(app.milliseconds);
        appMemory.push_back(double(app.residentKb) / 1024.0);
        if (!earlierProbe.empty()) {
            const Shown earlier = runProbe({earlierProbe});
            earlierTimes.push_back(earlier.milliseconds);
            earlierMemory.push_back(double(earlier.residentKb) / 1024.0);
        }
        const Shown minimal = runProbe({TORVANE_MINIMAL_PROBE, std::to_string(app.width),
                                        std::to_string(app.height)});
        minimalTimes.push_back(minimal.milliseconds);
        minimalMemory.push_back(double(minimal.residentKb) / 1024.0);
        const Shown text = runProbe({TORVANE_MINIMAL_PROBE, std::to_string(app.width),
                                     std::to_string(app.height), "text"});
        textTimes.push_back(text.milliseconds);
        textMemory.push_back(double(text.residentKb) / 1024.0);
    }
    std::printf(" against an empty window:\n");
    printRatio("start-up", median(appTimes), median(minimalTimes), "ms", 1.2);
    printRatio("memory", median(appMemory), median(minimalMemory), "MB", 1.2);
    std::printf(" against a window with one line of text (for reference):\n");
    printRatio("start-up", median(appTimes), median(textTimes), "ms", 1.2);
    printRatio("memory", median(appMemory), median(textMemory), "MB", 1.2);
    if (!earlierProbe.empty()) {
        std::printf(" the earlier build (%s), in the same runs:\n", earlierProbe.c_str());
        printRatio("start-up", median(earlierTimes), median(minimalTimes), "ms", 1.2);
        printRatio("memory", median(earlierMemory), median(minimalMemory), "MB", 1.2);
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    QFile::copy(QStringLiteral(TORVANE_FIXTURES "/script.pl"), folder.filePath("script.pl"));
    const QString started = folder.filePath(QStringLiteral("started"));
    const QString relay = folder.filePath(QStringLiteral("output.txt"));
    qputenv("TORVANE_FIXTURE_ARGS", QFile::encodeName(started));

    TForm1 form;
    std::vector<double> launches, direct;
    for (int run = 0; run < 2 * kRuns; ++run) {
        QFile::remove(started);
        Clock::time_point start = Clock::now();
        QMetaObject::invokeMethod(&form, "Button7Click");
        waitForFile(started);
        launches.push_back(millisecondsSince(start));
        waitForListing(relay);

        QFile::remove(started);
        char perl[] = "perl";
        char script[] = "script.pl";
        char *args[] = {perl, script, nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        start = Clock::now();
        pid_t pid = 0;
        posix_spawnp(&pid, "perl", &quiet, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&quiet);
        waitForFile(started);
        direct.push_back(millisecondsSince(start));
        ::waitpid(pid, nullptr, 0);
    }
    std::printf("launch: \"Recente\" until the script has started (median of %d)\n", 2 * kRuns);
    printRatio("launch", median(launches), median(direct), "ms", 1.5);
    return 0;
}
