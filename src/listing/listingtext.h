// A listing's output as the memos show it: read for display only, never
// saved, so that no byte of it garbles the text around it.
#pragma once

#include "memotext.h"

#include <QString>

#include <memory>
#include <string>
#include <string_view>

class QTextDocument;

namespace listingtext {

// Listing output into memo text, for display only: valid UTF-8 as such and
// each stray byte on its own, so one bad byte garbles nothing around it.
QString fromListing(const std::string &bytes);

// A memo's document of a listing's bytes, read as fromListing() reads them
// a slice at a time, so that only the bytes and the document are ever whole
// in memory. Throws Stopped once stop is set.
std::unique_ptr<QTextDocument> listingDocument(std::string_view bytes, const memotext::Look &look,
                                               const memotext::StopFlag *stop = nullptr);

} // namespace listingtext
