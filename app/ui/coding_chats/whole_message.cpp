/*
 * Gives the caption of the link under a cut message and opens the full text in the system's
 * viewer. The slow part, encoding and writing, runs on a worker; the opening and any error notice
 * come after the await.
 */
#include "ui/coding_chats/whole_message.h"

#include "core/files.h"
#include "core/plural.h"
#include "core/worker.h"
#include "ui/common/snack_bar.h"

#include <QDesktopServices>
#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace wholemessage {

QString linkText(qsizetype total)
{
    return QStringLiteral("Сообщение обрезано — открыть целиком (%1 %2)")
        .arg(QLocale(QLocale::Russian).toString(total),
             plural::form(total, QStringLiteral("символ"), QStringLiteral("символа"), QStringLiteral("символов")));
}

QCoro::Task<> open(QWidget *from, QString text)
{
    // The widget may be destroyed while the file is being written, so `from` itself is not used
    // after the await.
    QPointer<QWidget> self(from);
    // A message can be megabytes: it is written off the UI thread and opened by the system's viewer.
    auto writing = onWorker([text = std::move(text)]() -> QString {
        // The name comes from the text's hash, so opening the same message again replaces its file
        // instead of adding another.
        const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("trelk-message-%1.txt").arg(qHash(text), 0, 16));
        return files::replace(path, text.toUtf8()) ? path : QString();
    });
    const QString path = co_await std::move(writing);
    if (!self)
        co_return;
    // An empty path means the write failed; it is tested first so that it never reaches openUrl.
    if (path.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        showSnackBar(self, QStringLiteral("Не удалось открыть сообщение целиком: нет места во временной папке или программы для текстов."));
}

} // namespace wholemessage
