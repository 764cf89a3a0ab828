// Text between Qt and the program's own libraries, which keep text, paths
// included, as UTF-8 on every platform.
#pragma once

#include <QString>

#include <string>

namespace utf8 {

inline std::string from(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

inline QString toQString(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace utf8
