// A memo's text as the bytes of a file and back, losing no byte: files keep
// their encoding and their line breaks are the platform's own.
#pragma once

#include "textcodec.h"

#include <QString>

#include <string>

class QPlainTextEdit;

namespace memotext {

struct Text {
    QString text;
    files::Encoding encoding = files::Encoding::Utf8;
};

// The memo's text exactly as it holds it; unlike toPlainText(), no-break
// spaces stay what they are.
QString textOf(const QPlainTextEdit *memo);

// File content as loaded (line breaks already the platform's) into memo text.
Text fromFile(const std::string &bytes);

// Memo text into file content in the given encoding, lines separated by the
// platform's line break.
std::string toFile(const QString &text, files::Encoding encoding = files::Encoding::Utf8);

} // namespace memotext
