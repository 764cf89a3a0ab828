#include "memoaccessibleplatform.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QPlainTextEdit>

namespace memoaccessible {
namespace {

// Where Qt's bridge to AT-SPI answers for every accessible object, and the
// bus connection it answers on.
const QString kObjects = QStringLiteral("/org/a11y/atspi/accessible");
const QString kConnection = QStringLiteral("a11y");

// Stands before Qt's bridge on the accessibility bus. Qt cuts the text of
// EditableText.InsertText to the length the program tells, counted as
// UTF-16 units, while programs count characters (or bytes): an emoji with
// its skin tone told as two characters loses its tone, one alone becomes
// half a character. A memo is given the text whole here; every other
// message goes on to Qt's bridge.
class WholeInsertions : public QDBusVirtualObject {
public:
    explicit WholeInsertions(QDBusVirtualObject *bridge) : QDBusVirtualObject(bridge), m_bridge(bridge) {}

    QString introspect(const QString &path) const override { return m_bridge->introspect(path); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String("org.a11y.atspi.EditableText") ||
            message.member() != QLatin1String("InsertText") || message.arguments().size() != 3)
            return m_bridge->handleMessage(message, connection);
        QAccessibleInterface *accessible =
            QAccessible::accessibleInterface(message.path().section(u'/', -1).toUInt());
        if (!accessible || !qobject_cast<QPlainTextEdit *>(accessible->object()) ||
            !accessible->editableTextInterface())
            return m_bridge->handleMessage(message, connection);
        QString text = message.arguments().at(1).toString();
        // A length shorter than the text in characters asks for part of it.
        const int length = message.arguments().at(2).toInt();
        const QList<uint> characters = text.toUcs4();
        if (length >= 0 && length < characters.size())
            text = QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()), length);
        accessible->editableTextInterface()->insertText(message.arguments().at(0).toInt(), text);
        connection.send(message.createReply(true));
        return true;
    }

private:
    QDBusVirtualObject *m_bridge;
};

} // namespace

void keepInsertionsWhole()
{
    QDBusConnection bus(kConnection);
    if (!bus.isConnected())
        return;
    auto *bridge = qobject_cast<QDBusVirtualObject *>(bus.objectRegisteredAt(kObjects));
    if (!bridge || dynamic_cast<WholeInsertions *>(bridge))
        return;
    auto *whole = new WholeInsertions(bridge); // the bridge's child
    bus.unregisterObject(kObjects);
    if (!bus.registerVirtualObject(kObjects, whole, QDBusConnection::SubPath)) {
        // Qt's bridge goes on as it was.
        bus.registerVirtualObject(kObjects, bridge, QDBusConnection::SubPath);
        delete whole;
    }
}

} // namespace memoaccessible
