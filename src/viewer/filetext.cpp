#include "filetext.h"

#include "memoblocks.h"
#include "textfile.h"

#include <QStringDecoder>

namespace filetext {

using memotext::unifyLineBreaks;

Text fromFile(const std::string &bytes)
{
    Text loaded;
    files::Decoded decoded = files::decode(bytes);
    loaded.form.encoding = decoded.encoding;
    loaded.form.byteOrderMark = decoded.byteOrderMark;
    loaded.form.asBytes = decoded.asBytes;
    loaded.form.settled = decoded.byteOrderMark || decoded.asBytes || !files::isAscii(bytes);
    // A byte-order mark after the file's own is a character of the text
    // (QString::fromUtf8 would drop it).
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    loaded.text = utf8(QByteArrayView(decoded.utf8.data(), qsizetype(decoded.utf8.size())));
    decoded.utf8 = std::string();
    if (!loaded.form.asBytes)
        unifyLineBreaks(loaded.text);
    return loaded;
}

std::string toFile(const QString &text, const FileForm &form)
{
    QByteArray utf8;
    if (form.asBytes || files::kLineBreak == "\n") {
        utf8 = text.toUtf8();
    } else {
        const QString lineBreak =
            QString::fromLatin1(files::kLineBreak.data(), qsizetype(files::kLineBreak.size()));
        utf8 = QString(text).replace(u'\n', lineBreak).toUtf8();
    }
    std::string bytes = files::encode(std::string_view(utf8.constData(), std::size_t(utf8.size())), form.encoding);
    if (form.byteOrderMark)
        bytes.insert(0, files::byteOrderMark(form.encoding));
    return bytes;
}

bool fits(const QString &text, files::Encoding encoding)
{
    if (encoding == files::Encoding::Utf8)
        return true;
    const QByteArray utf8 = text.toUtf8();
    return files::fits(std::string_view(utf8.constData(), std::size_t(utf8.size())), encoding);
}

} // namespace filetext
