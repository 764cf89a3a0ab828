#include "scripttext.h"

namespace script {

bool reachesScriptExactly(std::string_view) { return true; }

std::string argumentEncodingName() { return "UTF-8"; }

} // namespace script
