#include "ui/coding_chats/whole_message.h"

#include "ui/common/snack_bar.h"

#include <QDesktopServices>
#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace wholemessage {

QString linkText(qsizetype total)
{
    return QStringLiteral("Сообщение обрезано — открыть целиком (%1 символов)").arg(QLocale(QLocale::Russian).toString(total));
}

QCoro::Task<> open(QWidget *from, QString text)
{
    QPointer<QWidget> self(from);
    // A message can be megabytes: it is written off the UI thread and opened by the system's viewer.
    QFuture<QString> writing = QtConcurrent::run([text = std::move(text)]() -> QString {
        const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("trelk-message-%1.txt").arg(qHash(text), 0, 16));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
            return {};
        return path;
    });
    const QString path = co_await writing;
    if (!self)
        co_return;
    if (path.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        showSnackBar(self, QStringLiteral("Не удалось открыть сообщение целиком: нет места во временной папке или программы для текстов."));
}

} // namespace wholemessage
