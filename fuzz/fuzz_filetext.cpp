// Any bytes a file may hold, read into the user's text and saved: saved as
// read, they come back byte for byte, however the text reaches the save;
// with a line typed in, the file is the bytes read with that line and the
// file's most common break put in after the line it follows, every other
// line keeping its own break.
#include "filetext.h"
#include "require.h"
#include "textcodec.h"

#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <cstdint>
#include <string>

namespace {

std::string joined(const files::Parts &parts)
{
    std::string bytes;
    for (const std::string &part : parts)
        bytes += part;
    return bytes;
}

QString breakText(filetext::Break kind)
{
    switch (kind) {
    case filetext::Break::CrLf:
        return QStringLiteral("\r\n");
    case filetext::Break::Cr:
        return QStringLiteral("\r");
    case filetext::Break::Lf:
        break;
    }
    return QStringLiteral("\n");
}

// Where the line after the one numbered line begins in text whose line
// breaks are as the file has them; its end when there is none.
qsizetype startOfLineAfter(const QString &text, qsizetype line)
{
    qsizetype at = 0;
    for (qsizetype seen = 0; seen <= line; ++seen) {
        const qsizetype next = text.indexOf(QChar(u'\n'), at);
        const qsizetype cr = text.indexOf(QChar(u'\r'), at);
        if (next < 0 && cr < 0)
            return -1;
        if (cr >= 0 && (next < 0 || cr < next))
            at = cr + (cr + 1 < text.size() && text[cr + 1] == u'\n' ? 2 : 1);
        else
            at = next + 1;
    }
    return at;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const filetext::Text loaded = filetext::fromFile(bytes);
    require(filetext::toFile(loaded.text, loaded.form) == bytes);

    // Given a few characters at a time, halves of characters apart, as
    // the input's own bytes say.
    filetext::Encoder encoder(loaded.form);
    for (std::size_t turn = 0; !encoder.done(); ++turn) {
        std::size_t k = turn;
        for (qsizetype at = 0; at < loaded.text.size(); ++k) {
            const qsizetype length =
                std::min<qsizetype>(1 + (size ? data[k % size] % 7 : 0), loaded.text.size() - at);
            encoder.add(QStringView(loaded.text).sliced(at, length));
            at += length;
        }
        encoder.end();
    }
    const filetext::FileForm written = encoder.writtenForm();
    require(joined(encoder.takeBytes()) == bytes);
    require(filetext::toFile(loaded.text, written) == bytes);

    if (loaded.form.asBytes || size == 0)
        return 0;
    // A line typed after the line the first byte picks, unlike any there.
    QStringList lines = loaded.text.split(u'\n');
    QString typed = QStringLiteral("novo");
    while (lines.contains(typed))
        typed += u'o';
    const qsizetype after = data[0] % lines.size();
    lines.insert(after + 1, typed);
    const QString edited = lines.join(u'\n');

    // The file's own text, its line breaks as they are, with the line put in.
    files::Decoded decoded = files::decode(bytes);
    QStringDecoder toText(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = toText(QByteArrayView(decoded.utf8.data(), qsizetype(decoded.utf8.size())));
    const QString newBreak = breakText(loaded.form.breaks.forNewLines());
    const qsizetype at = startOfLineAfter(text, after);
    if (at < 0)
        text += newBreak + typed;
    else
        text.insert(at, typed + newBreak);
    const QByteArray utf8 = text.toUtf8();
    std::string expected(loaded.form.byteOrderMark ? files::byteOrderMark(loaded.form.encoding) : "");
    expected += files::encode(std::string_view(utf8.constData(), std::size_t(utf8.size())), loaded.form.encoding);
    require(filetext::toFile(edited, loaded.form) == expected);
    return 0;
}
