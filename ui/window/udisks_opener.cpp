/*
 * Gets a file descriptor for a block device from udisks2 over the system bus, or over the bus at a
 * given address. The device path is first resolved to a udisks2 object, then that object is asked
 * to open itself, which may bring up polkit's password dialog. Both calls block the caller.
 * Failures come back as a refusal with a detail text, so the caller tells success by the
 * descriptor and the reason by the refusal. The descriptor handed out is a duplicate that the
 * caller owns.
 */
#include "ui/window/udisks_opener.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QThread>
#include <QUuid>
#include <QVariantMap>

#include <fcntl.h>

namespace salvora::ui {
namespace {

BackupOpenResult Refused(AccessRefusal why, const QString& detail) {
    BackupOpenResult r;
    r.refusal = why;
    r.detail = detail.toStdString();
    return r;
}

// Turns an error reply of either call into a refusal: the D-Bus error name selects the reason, the
// message is kept as the detail.
BackupOpenResult FromError(const QDBusMessage& reply) {
    return Refused(RefusalOfBusError(reply.errorName().toStdString()), reply.errorMessage());
}

}  // namespace

BackupOpenResult QtUdisksOpener::OpenForBackup(const std::string& devicePath) {
    // A connection of its own per call: the thread asking may be any.
    const QString name = QStringLiteral("salvora-udisks-") + QUuid::createUuid().toString(QUuid::Id128);
    QDBusConnection bus = address_.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)
                                             : QDBusConnection::connectToBus(address_, name);
    // Declared ahead of the connection check, so each return below, the failed connect included,
    // removes the named connection from Qt's registry.
    struct Disconnect {
        QString name;
        ~Disconnect() { QDBusConnection::disconnectFromBus(name); }
    } disconnect{name};
    if (!bus.isConnected()) return Refused(AccessRefusal::NoService, bus.lastError().message());

    // BlockWithGui runs an event loop during the call, so other window code can run before it
    // returns. Without an application object the plain blocking mode is used.
    const bool onWindowThread = QCoreApplication::instance() &&
                                QThread::currentThread() == QCoreApplication::instance()->thread();
    const QDBus::CallMode mode = onWindowThread ? QDBus::BlockWithGui : QDBus::Block;

    QDBusMessage resolve = QDBusMessage::createMethodCall(kUdisksService, kUdisksManagerPath,
                                                          kUdisksManagerInterface, QStringLiteral("ResolveDevice"));
    resolve << QVariantMap{{QStringLiteral("path"), QString::fromStdString(devicePath)}} << QVariantMap{};
    const QDBusMessage resolved = bus.call(resolve, mode);
    if (resolved.type() != QDBusMessage::ReplyMessage) return FromError(resolved);
    QList<QDBusObjectPath> objects;
    // A reply with no arguments leaves the list empty and ends in the same refusal as a device
    // udisks2 cannot find.
    if (!resolved.arguments().isEmpty()) objects = qdbus_cast<QList<QDBusObjectPath>>(resolved.arguments().first());
    if (objects.isEmpty())
        return Refused(AccessRefusal::Failed, QStringLiteral("udisks2 does not know the device ") +
                                                  QString::fromStdString(devicePath));

    // Polkit may ask for the password: the call allows it and waits.
    QDBusMessage open = QDBusMessage::createMethodCall(kUdisksService, objects.first().path(), kUdisksBlockInterface,
                                                       QStringLiteral("OpenForBackup"));
    open.setInteractiveAuthorizationAllowed(true);
    open << QVariantMap{};
    const QDBusMessage reply = bus.call(open, mode, kUdisksOpenTimeoutSeconds * 1000);
    if (reply.type() != QDBusMessage::ReplyMessage) return FromError(reply);
    if (reply.arguments().isEmpty()) return Refused(AccessRefusal::Failed, QStringLiteral("no descriptor"));
    const auto descriptor = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
    if (!descriptor.isValid()) return Refused(AccessRefusal::Failed, QStringLiteral("no descriptor"));
    // The descriptor object closes its own on destruction.
    BackupOpenResult ok;
    // The duplicate gets the lowest free number from 3 up, so it cannot take the place of a
    // standard stream, and it is closed on exec.
    ok.fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
    if (ok.fd < 0) return Refused(AccessRefusal::Failed, QStringLiteral("the descriptor could not be kept"));
    return ok;
}

}  // namespace salvora::ui
