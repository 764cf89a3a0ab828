// 8-bit text on Windows is in the system's ANSI code page, converted by the
// system itself.
#include "textcodec.h"

#include "wintext.h"

#include <windows.h>

namespace files {

Encoding systemCodePage()
{
    // A system whose ANSI code page is UTF-8 has no 8-bit code page of its
    // own; other bytes are taken as Windows-1252, as elsewhere.
    const UINT codePage = GetACP();
    return codePage == CP_UTF8 ? Encoding::Windows1252 : Encoding(codePage);
}

Encoding encodingForNewText() { return systemCodePage(); }

namespace codepage {

std::optional<std::string> decode(Encoding codePage, std::string_view bytes)
{
    if (bytes.empty())
        return std::string();
    const UINT number = UINT(codePage);
    const int length =
        MultiByteToWideChar(number, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring text(std::size_t(length), L'\0');
    MultiByteToWideChar(number, 0, bytes.data(), int(bytes.size()), text.data(), length);
    std::string utf8 = wintext::utf8(text);
    // Only what saves back byte for byte is read this way.
    const std::optional<std::string> back = encode(codePage, utf8);
    if (!back || *back != bytes)
        return std::nullopt;
    return utf8;
}

std::optional<std::string> encode(Encoding codePage, std::string_view utf8)
{
    if (utf8.empty())
        return std::string();
    const std::wstring text = wintext::wide(utf8);
    const UINT number = UINT(codePage);
    // No best fit: a character without a place of its own is not stored
    // as a look-alike.
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(number, WC_NO_BEST_FIT_CHARS, text.data(), int(text.size()),
                                           nullptr, 0, nullptr, &usedDefault);
    if (length <= 0 || usedDefault)
        return std::nullopt;
    std::string bytes(std::size_t(length), '\0');
    WideCharToMultiByte(number, WC_NO_BEST_FIT_CHARS, text.data(), int(text.size()), bytes.data(), length,
                        nullptr, nullptr);
    return bytes;
}

} // namespace codepage
} // namespace files
