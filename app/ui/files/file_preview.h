#pragma once

#include "ui/common/icons.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Navigator;
class QPushButton;

struct PreviewLead {
    TrelkIcon icon = TrelkIcon::OpenLink;
    QString label;
    std::function<void()> run;
};

struct PreviewAction {
    QString label;
    std::function<void()> run;
};

// What the preview shows and offers.
struct FilePreviewOptions {
    QString file;                    // a local file
    std::optional<QString> markdown; // shown in place of the file's content when given
    QString audioUrl;                // the platform path of the recording behind the markdown
    QString audioStamp;              // the document's stamp, so that a new recording is fetched anew
    int audioSeconds = 0;            // the recording's length when known
    std::optional<PreviewLead> lead;
    QString subtitle;
    std::function<void()> onDownload;
    QList<PreviewAction> actions;
};

// The one preview dialog: a header of the caller's actions, the content, and further actions below.
class FilePreviewDialog : public QDialog {
    Q_OBJECT
public:
    FilePreviewDialog(const QString &title, const FilePreviewOptions &options, QWidget *content, QWidget *host);

protected:
    void changeEvent(QEvent *event) override;

private:
    void _paint();

    QPushButton *_close = nullptr;
    QPushButton *_open = nullptr;
    QPushButton *_download = nullptr;
};

// The content for a preview, read before the dialog opens; null when no dialog is to be shown.
QCoro::Task<QWidget *> filePreviewContent(QString title, FilePreviewOptions options);

// Shows the preview over the navigator; completes when it closes, or at once when there is nothing
// to show. Programs, scripts and shortcuts are never handed to the system: a kind the preview does
// not show gets a warning and a way to its folder.
QCoro::Task<void> showFilePreview(Navigator *navigator, QString title, FilePreviewOptions options);
