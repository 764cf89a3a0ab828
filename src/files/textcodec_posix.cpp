// Linux has no system code page for 8-bit text: files and listings that are
// not UTF-8 are read as the Western Windows code page, the one other code
// page the program knows.
#include "textcodec.h"

namespace files {

Encoding systemCodePage() { return Encoding::Windows1252; }

Encoding encodingForNewText() { return Encoding::Utf8; }

namespace codepage {

std::optional<std::string> decode(Encoding, std::string_view) { return std::nullopt; }

std::optional<std::string> encode(Encoding, std::string_view) { return std::nullopt; }

} // namespace codepage
} // namespace files
