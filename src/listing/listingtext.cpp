#include "listingtext.h"

#include "memoblocks.h"
#include "textcodec.h"
#include "textfile.h"

#include <QTextDocument>

#include <algorithm>

namespace listingtext {
namespace {

// About this many bytes are read into the document at a time; between two
// slices the work looks whether it is still wanted.
constexpr std::size_t kSlice = std::size_t(1) << 18;

void checkStop(const memotext::StopFlag *stop)
{
    if (stop && stop->load(std::memory_order_relaxed))
        throw memotext::Stopped{};
}

// Hands a listing's bytes to part a slice at a time, read as fromListing()
// reads them, telling the last. A slice ends after a line break, or inside
// a line of at least half a slice before a byte below 128, which is no part
// of a sequence of several bytes nor of a run of stray ones, and which
// parts no CR LF.
template <typename Part>
void forEachListingPart(std::string_view bytes, const memotext::StopFlag *stop, Part &&part)
{
    const std::size_t slice = kSlice;
    std::size_t start = 0;
    while (start < bytes.size()) {
        checkStop(stop);
        std::size_t end = std::min(bytes.size(), start + slice);
        if (end < bytes.size()) {
            const std::size_t lineBreak = bytes.substr(start, end - start).rfind('\n');
            if (lineBreak != std::string_view::npos) {
                end = start + lineBreak + 1;
            } else {
                std::size_t at = end;
                while (at > start + slice / 2 && (static_cast<unsigned char>(bytes[at]) >= 0x80 ||
                                                  bytes[at - 1] == '\r'))
                    --at;
                end = at;
            }
        }
        const QString text = fromListing(std::string(bytes.substr(start, end - start)));
        part(QStringView(text), end == bytes.size());
        start = end;
    }
}

} // namespace

QString fromListing(const std::string &bytes)
{
    const std::string utf8 = files::decodeEachSequence(bytes);
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    if (files::kLineBreak != "\n")
        memotext::unifyLineBreaks(text);
    return text;
}

std::unique_ptr<QTextDocument> listingDocument(std::string_view bytes, const memotext::Look &look,
                                               const memotext::StopFlag *stop)
{
    // A listing is only shown: what it holds is taken as the document takes
    // it, a line separator as a line break.
    memotext::DocumentBuilder builder(look, stop, memotext::StandIns());
    forEachListingPart(bytes, stop, [&](QStringView part, bool last) { builder.add(part, last); });
    return builder.finish();
}

} // namespace listingtext
