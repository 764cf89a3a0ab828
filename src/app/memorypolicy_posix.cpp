// The C library's allocator: blocks from 4 MiB up are mapped on their own
// and unmapped when freed. By default the allocator raises that threshold
// to the size of each large block freed (up to 32 MiB), after which blocks
// of that size are kept inside its arenas, one arena for each thread that
// freed them. Smaller blocks, the slices a listing is read in, stay in the
// arenas for reuse.
#include "memorypolicy.h"

#include <malloc.h>

namespace memorypolicy {

void returnLargeBlocks()
{
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
}

} // namespace memorypolicy
