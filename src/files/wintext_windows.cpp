/*
 * Converts between UTF-8 and UTF-16 by calling Windows twice, to measure and then to fill, and
 * passes the system's error text through the same conversion.
 */
#include "wintext.h"

#include <windows.h>

namespace files::wintext {

std::wstring wide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    // The explicit size leaves out any terminator: the two bytes of "é" give 1.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring result(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), result.data(), length);
    return result;
}

std::string utf8(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string result(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), result.data(), length, nullptr, nullptr);
    return result;
}

std::string systemReason(unsigned long error)
{
    wchar_t *text = nullptr;
    // Windows allocates the buffer and stores its address in text, hence the cast.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string result = length ? utf8(std::wstring_view(text, length)) : "Erro " + std::to_string(error);
    // Freed only once result holds its own copy; null, as after a failure, is accepted.
    LocalFree(text);
    return result;
}

} // namespace files::wintext
