// A file's bytes and the user's text: a file's bytes become the user's text
// losing no byte, and the text goes back in the file's form. Files keep
// their encoding and their byte-order mark and, once saved, have the
// platform's line breaks. Line breaks are turned into "\n" and back as
// characters of the file's encoding, never as bytes.
#pragma once

#include "textcodec.h"

#include <QString>

#include <string>

namespace filetext {

// How a file's text was stored, so that a save writes it back the same way.
struct FileForm {
    files::Encoding encoding = files::Encoding::Utf8;
    bool byteOrderMark = false;
    // The text stands for the file's bytes one for one (files::Decoded::
    // asBytes): its line breaks stay as they are, a CR of its own included,
    // rather than become the platform's.
    bool asBytes = false;
    // False while the file's bytes tell no encoding (it is empty, or plain
    // ASCII, which every encoding stores alike): a save then stores the
    // text as new text is stored.
    bool settled = true;
};

struct Text {
    QString text;
    FileForm form;
};

// A file's bytes as read into the user's text, in the one encoding the
// whole file fits, every line break one "\n".
Text fromFile(const std::string &bytes);

// The user's text into file content in the file's form, lines separated by
// the platform's line break.
std::string toFile(const QString &text, const FileForm &form = {});

// Whether every character of text can be stored in the encoding.
bool fits(const QString &text, files::Encoding encoding);

} // namespace filetext
