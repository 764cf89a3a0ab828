// What the file layer's tests share across their platform files.
#pragma once

#include "testsupport.h"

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
