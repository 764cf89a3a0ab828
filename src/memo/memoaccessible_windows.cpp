#include "memoaccessibleplatform.h"

namespace memoaccessible {

// Windows' bridge hands an assistive program's text on as it comes.
void keepInsertionsWhole() {}

} // namespace memoaccessible
