// What the file layer's tests share across their platform files.
#pragma once

#include "testsupport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A folder the tests save in, and what keeps it there (a mount) while it is
// used.
struct SavePlace {
    std::string name;
    std::shared_ptr<void> holder;
    std::string folder; // UTF-8
};

// The folders of the platform's file systems the tests can make, inside dir.
std::vector<SavePlace> placesToSave(const testsupport::TempDir &dir);

// Puts a time written back on a file, in the units of files::Stamp, to the
// last digit (as touch -r does; the standard library's setter on Windows
// keeps whole seconds only).
void setTimeWritten(const std::string &path, std::int64_t modified);

// Changes what the file's permissions or attributes say and nothing else,
// leaving it writable: others may no longer read it (Linux), it is hidden
// (Windows).
void changePermissions(const std::string &path);
