// How the process hands memory back to the system, implemented once per
// platform.
#pragma once

namespace memorypolicy {

// Large blocks (a listing's bytes, a document's text, each a few
// megabytes) go back to the system as soon as they are freed, not kept for
// reuse: a listing of tens of megabytes otherwise leaves the process that
// much larger after each load, as many times as worker threads did one.
void returnLargeBlocks();

} // namespace memorypolicy
