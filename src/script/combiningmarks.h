// Combining marks: characters drawn on the one before them, which a long
// run of stacks above and below its line.
#pragma once

namespace script {

bool isCombiningMark(char32_t c);

} // namespace script
