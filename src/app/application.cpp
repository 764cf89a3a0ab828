#include "application.h"

#include "memorypolicy.h"
#include "messages.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QIcon>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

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
    const QString folders[] = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
    };
    auto *translator = new QTranslator(qApp);
    for (const QString &folder : folders) {
        if (translator->load(QStringLiteral("qtbase_pt_BR"), folder))
            return QCoreApplication::installTranslator(translator);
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
