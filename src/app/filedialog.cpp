#include "filedialog.h"

#include "textfile.h"
#include "utf8.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPromise>

#include <thread>

namespace {

// How long a folder may take to answer before the dialog goes elsewhere:
// one that answers takes milliseconds.
constexpr int kFolderPatience = 1000;

QString shown(const QString &folder) { return QDir::toNativeSeparators(folder); }

} // namespace

FileDialog::FileDialog(Kind kind, QObject *parent)
    : QObject(parent), m_kind(kind), m_runner(filedialog::runSystemDialog), m_probe(filedialog::lookAtFolder)
{
    m_patience.setSingleShot(true);
    m_patience.setInterval(kFolderPatience);
    connect(&m_patience, &QTimer::timeout, this, &FileDialog::waited);
    connect(&m_wantedAnswer, &QFutureWatcher<void>::finished, this, [this] { answered(m_wanted); });
    connect(&m_homeAnswer, &QFutureWatcher<void>::finished, this, [this] {
        if (m_state == State::LookingAtHome)
            answered(QDir::homePath());
    });
    connect(&m_putBack, &QFutureWatcher<void>::finished, this, &FileDialog::release);
}

std::string FileDialog::workingFolder() const { return m_heldFolder ? *m_heldFolder : files::currentFolder(); }

// Where the remembered name lies, else the working folder. Worked out from
// the names alone: nothing here looks at the disk.
QString FileDialog::openingFolder() const
{
    const QString working = QDir::cleanPath(QDir::fromNativeSeparators(utf8::toQString(workingFolder())));
    if (fileName.isEmpty())
        return working;
    return QFileInfo(QDir(working).absoluteFilePath(QDir::fromNativeSeparators(fileName))).absolutePath();
}

void FileDialog::open(QWidget *parent)
{
    if (isOpen())
        return;
    m_parent = parent;
    hold();
    m_wanted = openingFolder();
    m_state = State::LookingAtFolder;
    m_patience.start();
    look(m_wantedAnswer, m_wanted);
}

void FileDialog::look(QFutureWatcher<void> &watcher, const QString &folder)
{
    watcher.setFuture(m_probe(folder));
}

void FileDialog::answered(const QString &folder)
{
    if (m_state != State::LookingAtFolder && m_state != State::LookingAtHome)
        return;
    if (m_note && m_note->isVisible()) {
        m_patience.stop();
        m_state = State::AfterNote;
        m_answered = folder;
        return;
    }
    show(folder);
}

void FileDialog::openAfter(QWidget *note)
{
    m_note = note;
    if (!note)
        return;
    // Gone however it goes: answered, or taken back by the one who showed it.
    connect(note, &QObject::destroyed, this, [this] {
        if (m_state == State::AfterNote)
            show(m_answered);
    });
}

void FileDialog::waited()
{
    const QString home = QDir::homePath();
    if (m_state == State::LookingAtFolder && QDir::cleanPath(home) != QDir::cleanPath(m_wanted)) {
        m_state = State::LookingAtHome;
        Q_EMIT folderWaits(QStringLiteral("A pasta \"%1\" não responde; a caixa de arquivos abre na pasta pessoal.")
                               .arg(shown(m_wanted)));
        m_patience.start();
        look(m_homeAnswer, home);
    } else if (m_state == State::LookingAtFolder || m_state == State::LookingAtHome) {
        Q_EMIT folderWaits(
            QStringLiteral("A pasta \"%1\" não responde, nem a pasta pessoal; a caixa de arquivos não foi aberta.")
                .arg(shown(m_wanted)));
        close(false);
    }
}

void FileDialog::show(const QString &folder)
{
    m_patience.stop();
    m_state = State::Showing;
    // Elsewhere than the folder of the remembered name, the name alone:
    // with its folder, the system's dialog would go there after all.
    if (folder != m_wanted)
        fileName = QFileInfo(QDir::fromNativeSeparators(fileName)).fileName();
    m_folder = folder;
    close(run(m_parent));
}

void FileDialog::close(bool chosen)
{
    m_patience.stop();
    m_state = State::Closed;
    release();
    Q_EMIT finished(chosen);
}

bool FileDialog::execute(QWidget *parent)
{
    hold();
    m_folder = openingFolder();
    m_state = State::Showing;
    const bool chosen = run(parent);
    m_state = State::Closed;
    release();
    return chosen;
}

// Held from the first dialog on, until the folder has been put back.
void FileDialog::hold()
{
    if (!m_heldFolder)
        m_heldFolder = files::currentFolder();
}

void FileDialog::release()
{
    if (m_state == State::Closed && !m_putBack.isRunning())
        m_heldFolder.reset();
}

bool FileDialog::run(QWidget *parent)
{
    // "script.pl" and "output.txt" are looked for in the working directory:
    // whatever the system's dialog does to it (Windows' Open dialog moves it
    // to the folder a file was picked in) is undone.
    const QString folder = utf8::toQString(*m_heldFolder);
    const bool chosen = m_runner(*this, parent);
    if (QDir::currentPath() != QDir::fromNativeSeparators(folder) && !m_putBack.isRunning())
        m_putBack.setFuture(filedialog::changeFolder(folder));
    // As the system writes paths, whoever answered.
    if (chosen)
        fileName = QDir::toNativeSeparators(fileName);
    return chosen;
}

namespace filedialog {

QFuture<void> lookAtFolder(const QString &folder)
{
    QPromise<void> promise;
    QFuture<void> answer = promise.future();
    promise.start();
    std::thread([folder, promise = std::move(promise)]() mutable {
        // Its first entry read, as the dialog reads them.
        QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        entries.hasNext();
        promise.finish();
    }).detach();
    return answer;
}

QFuture<void> changeFolder(const QString &folder)
{
    QPromise<void> promise;
    QFuture<void> changed = promise.future();
    promise.start();
    std::thread([folder, promise = std::move(promise)]() mutable {
        QDir::setCurrent(folder);
        promise.finish();
    }).detach();
    return changed;
}

} // namespace filedialog
