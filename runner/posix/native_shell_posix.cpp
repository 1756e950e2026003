// Stand-ins for the desktop shell outside Windows: the overlay is drawn into the window icon, which
// the desktop's task list shows, and its count goes to the launcher entry that docks listen to;
// flashing is the desktop's attention hint.
#include "native_shell.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QLockFile>
#include <QPainter>
#include <QWidget>

namespace {

QIcon programIcon() { return QIcon(QStringLiteral(":/trelk_helper.svg")); }

// The launcher entry's count; nothing happens without a session bus.
void announceCount(qint64 count)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/com/trelk/helper"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    update << QStringLiteral("application://trelk_helper.desktop")
           << QVariantMap{{QStringLiteral("count"), count}, {QStringLiteral("count-visible"), count > 0}};
    bus.send(update);
}

} // namespace

namespace nativeshell {

void attachConsole() {}
void initThread() {}
void endThread() {}

void decorateWindow(WindowId window)
{
    if (QWidget *widget = QWidget::find(window))
        widget->setWindowIcon(programIcon());
}

bool isColourChange(const void *) { return false; }

void setOverlay(WindowId window, const std::uint32_t *pixels, int size, const std::u16string &description)
{
    // The description is the count in full digits.
    announceCount(QString::fromStdU16String(description).toLongLong());
    QWidget *widget = QWidget::find(window);
    if (!widget || !pixels)
        return;
    const QImage badge(reinterpret_cast<const uchar *>(pixels), size, size, QImage::Format_ARGB32);
    QPixmap picture = programIcon().pixmap(64, 64);
    if (picture.isNull()) {
        picture = QPixmap(64, 64);
        picture.fill(Qt::transparent);
    }
    QPainter painter(&picture);
    painter.drawImage(QRect(picture.width() - size, picture.height() - size, size, size), badge);
    painter.end();
    widget->setWindowIcon(QIcon(picture));
}

void clearOverlay(WindowId window)
{
    announceCount(0);
    decorateWindow(window);
}

void flash(WindowId window)
{
    if (QWidget *widget = QWidget::find(window))
        QApplication::alert(widget, 0);
}

bool holdProfile(const std::u16string &profileFolder)
{
    // A lock file in the profile; one whose owner is no longer running is taken over, however young.
    static QLockFile lock(QDir(QString::fromStdU16String(profileFolder)).filePath(QStringLiteral("trelk_helper.lock")));
    lock.setStaleLockTime(0);
    return lock.isLocked() || lock.tryLock(0);
}

void yieldForeground() {}

} // namespace nativeshell
