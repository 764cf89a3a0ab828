#include "memotext.h"

#include "textfile.h"

#include <QPlainTextEdit>
#include <QTextDocument>

namespace memotext {

QString textOf(const QPlainTextEdit *memo)
{
    QString text = memo->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

Text fromFile(const std::string &bytes)
{
    files::Decoded decoded = files::decode(bytes);
    QString text = QString::fromUtf8(decoded.utf8.data(), qsizetype(decoded.utf8.size()));
    if (files::kLineBreak != "\n")
        text.replace(QString::fromLatin1(files::kLineBreak.data(), qsizetype(files::kLineBreak.size())),
                     QStringLiteral("\n"));
    return {std::move(text), decoded.encoding};
}

std::string toFile(const QString &text, files::Encoding encoding)
{
    QString withBreaks = text;
    if (files::kLineBreak != "\n")
        withBreaks.replace(u'\n', QString::fromLatin1(files::kLineBreak.data(),
                                                      qsizetype(files::kLineBreak.size())));
    const QByteArray utf8 = withBreaks.toUtf8();
    return files::encode(std::string_view(utf8.constData(), std::size_t(utf8.size())), encoding);
}

} // namespace memotext
