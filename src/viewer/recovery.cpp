#include "recovery.h"

#include "textfile.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace recovery {
namespace {

// What the threads tell the caller; shared, so that a thread that outlives
// the wait writes into nothing the caller has let go of.
struct Board {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::string> path;
    std::vector<std::string> failures;
    std::vector<bool> answered; // by each folder started
    int finished = 0;
};

} // namespace

Kept keep(const std::string &bytes, const std::string &fileName, const std::vector<std::string> &folders,
          std::chrono::milliseconds perFolder, std::chrono::milliseconds within)
{
    const auto board = std::make_shared<Board>();
    const auto text = std::make_shared<const std::string>(bytes);
    const auto deadline = std::chrono::steady_clock::now() + within;
    int started = 0;
    std::unique_lock<std::mutex> lock(board->mutex);
    for (const std::string &folder : folders) {
        if (board->path)
            break;
        const std::size_t index = board->answered.size();
        board->answered.push_back(false);
        ++started;
        std::thread([board, text, folder, fileName, index] {
            std::optional<std::string> path;
            std::string failure;
            try {
                path = files::keepRecovery(folder, fileName, *text);
            } catch (const std::exception &error) {
                failure = error.what();
            }
            const std::lock_guard<std::mutex> told(board->mutex);
            ++board->finished;
            board->answered[index] = true;
            if (path && !board->path)
                board->path = std::move(path);
            else if (!path)
                board->failures.push_back(std::move(failure));
            board->changed.notify_all();
        }).detach();
        // This folder's turn: until it has answered, or its patience is over.
        const int before = board->finished;
        const auto turnEnds = std::min(deadline, std::chrono::steady_clock::now() + perFolder);
        board->changed.wait_until(lock, turnEnds, [&] { return board->path || board->finished > before; });
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    // The folders still at work may yet answer, until the deadline.
    board->changed.wait_until(lock, deadline, [&] { return board->path || board->finished == started; });
    Kept kept{board->path, board->failures};
    for (std::size_t index = 0; index < board->answered.size(); ++index) {
        if (!board->answered[index])
            kept.failures.push_back("\"" + files::fullPath(folders[index]) + "\" não respondeu a tempo");
    }
    return kept;
}

std::string report(const Kept &kept)
{
    if (kept.path)
        return "Torvane GUI: as alterações não salvas foram guardadas em \"" + *kept.path + "\".\n";
    std::string report = "Torvane GUI: as alterações não salvas não puderam ser guardadas";
    for (const std::string &failure : kept.failures)
        report += "\n  " + failure;
    return report + "\n";
}

} // namespace recovery
