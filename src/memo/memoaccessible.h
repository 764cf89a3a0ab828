// What screen readers and other assistive programs see of the memos, and
// what they may do to them.
//
// Qt's own accessible text area lets an assistive program insert and delete
// text even while the area is read-only, and reads the memo's document as
// it holds it. The memos' stands in for it: it reads and edits the user's
// text (memomap.h), counted in characters (code points) as assistive
// programs count them, a character beyond the first plane as one, line
// breaks as "\n", lines as laid out on screen; it edits only what the user could edit by typing, so
// a memo that is read-only (an output memo, the viewer's while a file is
// being read or saved) keeps its text. What it tells of a change, of the
// caret and of the selection is told in the same characters.
//
// Its replies travel on a message bus that ends the connection of a program
// whose message is too large (D-Bus: 128 MB by default), so no reply holds
// more than kLongestReply characters; a NUL, which would end the text on
// the bus, is read as the symbol for it (U+2400).
#pragma once

class QAccessibleEvent;

namespace memoaccessible {

inline constexpr int kLongestReply = 1 << 20;

// Makes every QPlainTextEdit of the program answer through it, and its
// events be told in the user's characters. Call it before the first memo is
// shown to an assistive program; calling it again changes nothing.
void install();

// What the platform is told of an event: one of a memo's, in the user's
// characters; any other as it is.
void notify(QAccessibleEvent *event);

} // namespace memoaccessible
