#include "failuretext.h"
#include "scripttext.h"

namespace script {

bool reachesScriptExactly(std::string_view) { return true; }

std::string argumentEncodingName() { return "UTF-8"; }

// Text that is not UTF-8 is read as listings are, and no console has a
// code page of its own.
TextReading thisSystemsReading() { return {nullptr, nullptr, Platform::Linux}; }

} // namespace script
