// Unsaved edits kept when the program must end before the user could save
// them (SIGTERM, SIGHUP, a session that ends without asking): written into
// a copy of their own (files::keepRecovery), never over the file they
// belong to, in the first folder of several that takes it.
//
// Each folder is tried on a thread of its own, and a folder that does not
// answer within its patience (a disk that stopped, a network share that
// hangs) is left to the next one; the caller waits for none of them beyond
// the deadline it gives, so that the end is never held up by a disk.
//
// Also here: the bytes a copy holds, and what the viewer says of the
// copies it finds when it shows a file (files::kept::find()), with the
// other words of keeping edits.
#pragma once

#include "filetext.h"
#include "keptcopies.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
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

// The edits of file (in full; empty for a text of no file, kept as
// files::kept::kUnnamedText) kept as keep() keeps them: beside the file
// first, else in the home or temporary folder of places, where a record in
// the state folder tells whose copy it is, so that showing the file again
// finds it (files::kept::find()). The record is written within the copy's
// turn; a record that cannot be written leaves the copy kept all the same.
// besideTheFile false leaves out the file's own folder, as when its disk
// is the one that does not answer.
Kept keepAtEnd(const std::string &bytes, const std::string &file, const files::kept::Places &places,
               std::chrono::milliseconds perFolder, std::chrono::milliseconds within, bool besideTheFile = true);

// The text as the bytes of its file, as a save would write them, or in
// UTF-8 where the file's encoding cannot hold every character: a copy
// keeps everything the user typed.
std::string bytesOf(const QString &text, filetext::FileForm form);

// When a copy was made, for the user: "hoje às 14:05", "ontem às 09:12",
// "em 03/02/2025 às 18:40" (local time; now is the time it is told).
QString whenMade(std::int64_t madeAt, const QDateTime &now);

// What the viewer says when it shows a file of which copies were found
// (newest first, as find() gives them): each copy named, when it was made,
// whether the file was written since and whether it can be read; and the
// copy it offers to open, the newest that can be read.
struct Offer {
    QString text;
    QString copyToOpen; // in full; empty: nothing can be opened, only told
};
Offer offerFor(const QString &file, const std::vector<files::kept::Copy> &copies, const QDateTime &now);

// The edits could not be written to their copy in the background, or
// their copy could not be removed once it had nothing left to keep.
QString keepFailedText(const QString &reason);
QString removeFailedText(const QString &copy);

} // namespace recovery
