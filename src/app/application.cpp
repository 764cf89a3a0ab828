#include "application.h"

#include "memorypolicy.h"
#include "messages.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include <utility>

// The icons live in this static library; without this the linker may drop them.
static void initIcons() { Q_INIT_RESOURCE(icons); }

namespace application {
namespace {

// Gives the windows their icon once the main window has first been
// painted, as the next thing the event loop does.
class IconAfterFirstPaint : public QObject {
public:
    explicit IconAfterFirstPaint(QWidget *window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, qApp, giveIcon);
            deleteLater();
        }
        return false;
    }
};

// The few words of Qt's own that its Brazilian Portuguese translation of
// Qt 6.4 leaves in English: kinds of entries in Qt's file dialog.
class QtTranslationGaps : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *source, const char *, int) const override
    {
        static constexpr std::pair<const char *, const char *> kWords[] = {
            {"Folder", "Pasta"}, {"Drive", "Unidade"}, {"Unknown", "Desconhecido"}};
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        for (const auto &[english, portuguese] : kWords) {
            if (qstrcmp(source, english) == 0)
                return QString::fromUtf8(portuguese);
        }
        return {};
    }
};

} // namespace

void prepare()
{
    memorypolicy::returnLargeBlocks();
    initIcons();
    QApplication::setApplicationName(messages::kApplicationTitle);
    translateQt();
}

bool translateQt()
{
    // Qt's words that come from the locale rather than a translation (the
    // kinds of files in its file dialog) follow it.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const QString folders[] = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
    };
    auto *translator = new QTranslator(qApp);
    for (const QString &folder : folders) {
        if (translator->load(QStringLiteral("qtbase_pt_BR"), folder)) {
            QCoreApplication::installTranslator(translator);
            // Asked first, it answers only what the translation lacks.
            QCoreApplication::installTranslator(new QtTranslationGaps(qApp));
            return true;
        }
    }
    translator->deleteLater();
    return false;
}

void giveIcon()
{
    QIcon icon;
    // Sizes for title bars and task bars; menus and launchers take the
    // installed theme icon. Each file is decoded here, so no more.
    for (const int size : {16, 32, 48, 64})
        icon.addFile(QStringLiteral(":/icons/torvane-gui-%1.png").arg(size));
    QApplication::setWindowIcon(icon);
}

StartUp::StartUp() = default;

std::unique_ptr<Windows> StartUp::makeWindows()
{
    m_fonts.continueWithApplication();
    prepare();
    auto windows = std::make_unique<Windows>();
    m_fonts.finish();
    new IconAfterFirstPaint(&windows->main);
    return windows;
}

} // namespace application
