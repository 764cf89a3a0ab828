#include "failuretext.h"
#include "scripttext.h"

#include "textcodec.h"

#include <windows.h>

namespace script {

namespace {

files::Encoding argumentEncoding()
{
    const UINT codePage = GetACP();
    return codePage == CP_UTF8 ? files::Encoding::Utf8 : files::Encoding(codePage);
}

TextReading::CodePage reader(UINT codePage)
{
    if (codePage == CP_UTF8)
        return nullptr;
    return [codePage](std::string_view bytes) { return files::codepage::decode(files::Encoding(codePage), bytes); };
}

} // namespace

bool reachesScriptExactly(std::string_view utf8) { return files::fits(utf8, argumentEncoding()); }

std::string argumentEncodingName() { return files::nameOf(argumentEncoding()); }

// Programs write 8-bit text in the ANSI code page; console programs, and
// cmd.exe itself, in the OEM code page.
TextReading thisSystemsReading()
{
    const UINT ansi = GetACP();
    const UINT oem = GetOEMCP();
    return {reader(ansi), oem == ansi ? nullptr : reader(oem), Platform::Windows};
}

} // namespace script
