// A file's bytes and the user's text: a file's bytes become the user's text
// losing no byte, and the text goes back in the file's form. Files keep
// their encoding, their byte-order mark and their line breaks: the user's
// text holds every line break as "\n", and a save gives each line the break
// it had in the file (CR LF, LF or a lone CR), so that a text saved
// unedited is the bytes it was read from. Line breaks are turned into "\n"
// and back as characters of the file's encoding, never as bytes.
#pragma once

#include "textcodec.h"
#include "textfile.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace filetext {

// A line break as a file holds it.
enum class Break : std::uint8_t { Lf, CrLf, Cr };

// The platform's own: CR LF on Windows, LF elsewhere.
Break platformBreak();

// The line breaks a file's lines end in.
//
// Most files end every line alike; then the kind is all there is to keep,
// and every line of the text, typed or read, is saved with it. A file of
// mixed breaks keeps, for each of its lines, a hash of the line's text and
// the break after it, four bytes a line, so that a save can tell the lines
// it read (kept with their breaks) from those the user typed or changed
// (given the file's most common break).
struct Breaks {
    // What most lines end in; nothing while the text has no line break (a
    // save then gives the lines the platform's).
    std::optional<Break> dominant;
    // Only where the lines end in breaks of more than one kind: for each
    // line in order, its hash and its break packed in one number (see
    // filetext.cpp); the last line has none.
    std::shared_ptr<const std::vector<std::uint32_t>> lines;

    // What a save gives a line that is not one read from the file.
    Break forNewLines() const { return dominant.value_or(platformBreak()); }
};

// How a file's text was stored, so that a save writes it back the same way.
struct FileForm {
    files::Encoding encoding = files::Encoding::Utf8;
    bool byteOrderMark = false;
    // The text stands for the file's bytes one for one (files::Decoded::
    // asBytes): its line breaks stay as they are, a CR of its own included,
    // rather than become "\n".
    bool asBytes = false;
    // False while the file's bytes tell no encoding (it is empty, or plain
    // ASCII, which every encoding stores alike): a save then stores the
    // text as new text is stored.
    bool settled = true;
    Breaks breaks;
};

struct Text {
    QString text;
    FileForm form;
};

// A file's bytes as read into the user's text, in the one encoding the
// whole file fits, every line break one "\n". The bytes are let go of as
// soon as they have been read.
Text fromFile(std::string bytes);

// The user's text made into a file's bytes in the file's form, given a part
// at a time, so that a text of many megabytes is never held twice: only its
// bytes are, in parts (files::Parts) that are written one after the other.
//
// A file of mixed line breaks needs the text twice: once to learn which of
// its lines are those read, then again to make the bytes. So the text is
// given from its start until end(), and again from its start as long as
// done() is false.
class Encoder {
public:
    explicit Encoder(const FileForm &form);

    // The next part of the user's text, where the last one ended. A part
    // may end between the two halves of a character.
    void add(QStringView part);
    // The text given since its start is all of it.
    void end();
    // No more text is wanted: the bytes are made.
    bool done() const { return m_pass == Pass::Done; }
    // Every character given so far could be stored exactly in the form's
    // encoding; one that could not is stored as "?" (files::encode), so a
    // caller that would rather ask first may stop giving text at once.
    bool fits() const { return m_fits; }

    // The bytes made, once done().
    files::Parts takeBytes();
    // The form of the bytes made: the file's, with the line breaks they
    // hold.
    FileForm writtenForm() const;

private:
    enum class Pass { Lines, Bytes, Done };

    void addLines(QStringView part);
    void addBytes(QStringView part);
    void append(QStringView text);
    void appendBytes(const char *data, std::size_t size);
    Break breakOfLine(std::size_t line) const;

    FileForm m_form;
    Pass m_pass;
    bool m_fits = true;
    // A high surrogate at the end of the part before, waiting for its half.
    QString m_carry;

    // The lines of the text: their hashes while they are counted, then
    // each with the break it is given, packed as Breaks::lines.
    std::vector<std::uint32_t> m_lines;
    std::uint64_t m_lineHash;
    std::size_t m_line = 0;
    std::uint64_t m_breaksWritten = 0;

    files::Parts m_bytes;
};

// The user's text into file content in the file's form, all at once.
std::string toFile(const QString &text, const FileForm &form = {});

// Whether every character of text can be stored in the encoding.
bool fits(const QString &text, files::Encoding encoding);

} // namespace filetext
