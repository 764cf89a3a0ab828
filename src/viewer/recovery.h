// Unsaved edits kept when the program must end before the user could save
// them (SIGTERM, SIGHUP, a session that ends without asking): written into
// a copy of their own (files::keepRecovery), never over the file they
// belong to, in the first folder of several that takes it.
//
// Each folder is tried on a thread of its own, and a folder that does not
// answer within its patience (a disk that stopped, a network share that
// hangs) is left to the next one; the caller waits for none of them beyond
// the deadline it gives, so that the end is never held up by a disk.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace recovery {

struct Kept {
    std::optional<std::string> path; // where the edits are, when anywhere
    std::vector<std::string> failures; // why each folder tried could not take them
};

// Writes bytes as a copy of the file named fileName into the first of
// folders that takes it, giving each folder up to perFolder before the next
// is tried, and waiting no longer than within in all.
Kept keep(const std::string &bytes, const std::string &fileName, const std::vector<std::string> &folders,
          std::chrono::milliseconds perFolder, std::chrono::milliseconds within);

// What the user is told on the error output.
std::string report(const Kept &kept);

} // namespace recovery
