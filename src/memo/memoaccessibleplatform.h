// What the platform's accessibility bridge needs of the memos beyond Qt's
// own: one small part per platform.
#pragma once

namespace memoaccessible {

// Where the bridge would cut the text an assistive program puts in, it is
// taken whole. Call it whenever a memo's interface is made; it does its
// part once the bridge is there, and nothing after.
void keepInsertionsWhole();

} // namespace memoaccessible
