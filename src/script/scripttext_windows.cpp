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

} // namespace

bool reachesScriptExactly(std::string_view utf8) { return files::fits(utf8, argumentEncoding()); }

std::string argumentEncodingName() { return files::nameOf(argumentEncoding()); }

} // namespace script
