// What screen readers and other assistive programs see of the memos, and
// what they may do to them.
//
// Qt's own accessible text area lets an assistive program insert and delete
// text even while the area is read-only. The memos' stands in for it: it
// reads and navigates the text as Qt's does (line breaks as "\n", lines as
// laid out on screen), and edits only what the user could edit by typing,
// so a memo that is read-only (an output memo, the viewer's while a file
// is being read or saved) keeps its text.
#pragma once

namespace memoaccessible {

// Makes every QPlainTextEdit of the program answer through it. Call it
// before the first memo is shown to an assistive program; calling it again
// changes nothing.
void install();

} // namespace memoaccessible
