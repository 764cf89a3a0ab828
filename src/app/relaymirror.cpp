#include "relaymirror.h"

#include "memotext.h"

#include <QPlainTextEdit>

void RelayMirror::showIn(QPlainTextEdit *memo, const std::string &path)
{
    const std::optional<files::Stamp> stamp = files::stampOf(path);
    const auto shown = m_shown.constFind(memo);
    if (stamp && shown != m_shown.cend() && shown->stamp == *stamp)
        return;

    // Taken before reading: should the file change meanwhile, the next
    // tick sees a new stamp and reads it again.
    const QString text = memotext::fromFile(files::loadText(path)).text;
    const size_t hash = qHash(text);
    if (shown == m_shown.cend() || shown->textHash != hash)
        memo->setPlainText(text);
    else
        memo->viewport()->update();
    if (stamp)
        m_shown.insert(memo, {*stamp, hash});
}
