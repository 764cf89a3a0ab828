// Any bytes a file or a listing may hold: shown as valid text and saved back
// byte for byte, a byte-order mark included, line breaks turned into the
// platform's own once and for all.
#include "require.h"
#include "textcodec.h"
#include "textfile.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    // The viewer's file: every byte comes back as it was, a byte-order mark
    // before the text; bytes that only begin as UTF-16 does are bytes.
    const files::Decoded decoded = files::decode(bytes);
    require(files::isValidUtf8(decoded.utf8));
    require(files::fits(decoded.utf8, decoded.encoding));
    const std::string_view mark = decoded.byteOrderMark ? files::byteOrderMark(decoded.encoding) : "";
    require(std::string(mark) + files::encode(decoded.utf8, decoded.encoding) == bytes);
    require(!decoded.asBytes || (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xff\xfe" ||
                                                       bytes.substr(0, 2) == "\xfe\xff")));

    // A listing: valid text whatever the bytes, and the file's own reading
    // where the whole is UTF-8, a mark as a character of its own.
    const std::string shown = files::decodeEachSequence(bytes);
    require(files::isValidUtf8(shown));
    require(decoded.encoding != files::Encoding::Utf8 || shown == std::string(mark) + decoded.utf8);

    // Text typed into a file: what fits its encoding comes back unchanged.
    if (files::isValidUtf8(bytes) && files::fits(bytes, files::Encoding::Windows1252)) {
        const std::string stored = files::encode(bytes, files::Encoding::Windows1252);
        require(files::encode(files::decode(stored).utf8, files::decode(stored).encoding) == stored);
    }

    // Line breaks: one pass turns every one into the platform's own.
    for (const std::string_view lineBreak : {std::string_view("\n"), std::string_view("\r\n")}) {
        const std::string once = files::normalizeLineBreaks(bytes, lineBreak);
        require(files::normalizeLineBreaks(once, lineBreak) == once);
        require(lineBreak.size() == 2 || once.find('\r') == std::string::npos);
    }
    return 0;
}
