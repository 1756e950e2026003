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
#include <QFile>
#include <QPainter>
#include <QWidget>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

void cloak(WindowId, bool) {}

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
    // The system's lock on a file in the profile, which it frees with a crashed copy. Unlike a lock file
    // (QLockFile), nothing is written and synced to the disk, which cost the start 14-20 ms.
    static int held = -1;
    if (held >= 0)
        return true;
    const QByteArray path = QFile::encodeName(QDir(QString::fromStdU16String(profileFolder)).filePath(QStringLiteral("trelk_helper.lock")));
    // Closed on exec: a child the program starts must not keep the profile after the program ends.
    const int file = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0)
        return true; // without the system's help, one copy too many beats none
    if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(file);
        return !taken;
    }
    held = file; // kept open until the process ends
    return true;
}

void yieldForeground() {}

} // namespace nativeshell
