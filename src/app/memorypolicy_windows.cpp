// Windows' heap gives blocks of more than half a megabyte back to the
// system when they are freed; nothing to set.
#include "memorypolicy.h"

namespace memorypolicy {

void returnLargeBlocks() {}

} // namespace memorypolicy
