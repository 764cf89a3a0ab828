#include "application.h"

#include "memorypolicy.h"
#include "messages.h"

#include <QApplication>
#include <QIcon>

// The icons live in this static library; without this the linker may drop them.
static void initIcons() { Q_INIT_RESOURCE(icons); }

namespace application {

void prepare()
{
    memorypolicy::returnLargeBlocks();
    initIcons();
    QApplication::setApplicationName(messages::kApplicationTitle);
    QIcon icon;
    // Sizes for title bars and task bars; menus and launchers take the
    // installed theme icon. Each file is decoded at start-up, so no more.
    for (const int size : {16, 32, 48, 64})
        icon.addFile(QStringLiteral(":/icons/torvane-gui-%1.png").arg(size));
    QApplication::setWindowIcon(icon);
}

} // namespace application
