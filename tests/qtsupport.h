// Helpers for the window tests: a working directory of the test's own, a
// launcher that records commands instead of starting them, and a catcher
// that answers the message boxes the program opens and remembers them.
#pragma once

#include "Unit1.h"
#include "command.h"
#include "launch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace qtsupport {

// Makes a fresh temporary folder the working directory for its lifetime.
class WorkingFolder {
public:
    WorkingFolder() : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(m_dir.path());
    }
    ~WorkingFolder() { QDir::setCurrent(m_previous); }
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;

    QString path() const { return QDir(m_dir.path()).canonicalPath(); }
    QString file(const QString &name) const { return path() + u'/' + name; }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

// Makes another folder the working directory for its lifetime.
class InFolder {
public:
    explicit InFolder(const QString &folder) : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(folder);
    }
    ~InFolder() { QDir::setCurrent(m_previous); }
    InFolder(const InFolder &) = delete;
    InFolder &operator=(const InFolder &) = delete;

private:
    QString m_previous;
};

// Sets an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_previous;
};

// Stands in for the launch: records each command and the folder it was to
// run in, and answers with result.
struct RecordingLauncher {
    std::vector<script::Command> commands;
    std::vector<std::string> folders;
    script::LaunchResult result;

    TForm1::Launcher launcher()
    {
        return [this](const script::Command &command, const script::LaunchPlace &place) {
            commands.push_back(command);
            folders.push_back(place.folder);
            script::LaunchResult answer;
            answer.perlMissing = result.perlMissing;
            answer.scriptMissing = result.scriptMissing;
            answer.terminalMissing = result.terminalMissing;
            answer.relayFailure = result.relayFailure;
            answer.failure = result.failure;
            answer.folder = result.folder;
            return answer;
        };
    }
    QStringList texts() const
    {
        QStringList list;
        for (const script::Command &command : commands)
            list << QString::fromStdString(script::parameterText(command));
        return list;
    }
};

struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    int buttonCount;
    bool okIsDefault;
    bool okIsEscape;
    QStringList buttons;
};

// While alive, answers every message box the program opens by pressing a
// key on it (Enter unless told otherwise) and records what it showed.
// Questions are answered by clicking the buttons named in `clicks`, one per
// question, in order.
class MessageBoxCatcher : public QObject {
public:
    explicit MessageBoxCatcher(Qt::Key answer = Qt::Key_Return) : m_answer(answer)
    {
        connect(&m_poll, &QTimer::timeout, this, &MessageBoxCatcher::answer);
        m_poll.start(5);
    }

    std::vector<ShownBox> boxes;
    QStringList clicks;
    // Called with the box open, before it is answered.
    std::function<void(QMessageBox *)> whileOpen;

    QStringList texts() const
    {
        QStringList list;
        for (const ShownBox &box : boxes)
            list << box.text;
        return list;
    }

private:
    void answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == m_answering)
            return;
        m_answering = box;
        const auto *ok = box->button(QMessageBox::Ok);
        QStringList buttons;
        for (const QAbstractButton *button : box->buttons())
            buttons << button->text();
        boxes.push_back({box->windowTitle(), box->text(), box->icon(),
                         int(box->buttons().size()), box->defaultButton() == ok,
                         box->escapeButton() == ok, buttons});
        if (whileOpen)
            whileOpen(box);
        if (box->icon() == QMessageBox::Question && !clicks.isEmpty()) {
            const QString wanted = clicks.takeFirst();
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == wanted) {
                    button->click();
                    return;
                }
            }
            qFatal("no button %s", qPrintable(wanted));
        }
        QTest::keyClick(box, m_answer);
    }

    Qt::Key m_answer;
    QTimer m_poll;
    QPointer<QMessageBox> m_answering;
};

// Whatever the window asked of the relay file has been done: it is done
// beside the window, in the order asked.
inline bool relayIdle(const QObject *form)
{
    const auto *mirror = form->findChild<RelayMirror *>(QStringLiteral("RelayMirror"));
    return mirror && !mirror->isBusy();
}

// A file's bytes, or "<missing>" when it cannot be read.
inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

template <typename T>
T *control(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

} // namespace qtsupport
