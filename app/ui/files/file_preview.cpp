/*
 * Builds a widget that previews a file or a piece of markdown and shows it in a large dialog.
 * showFilePreview() first awaits filePreviewContent(), which picks a view by the kind of file and
 * does its reading and decoding through onWorker(), and only then creates the dialog around the
 * finished widget. Until the dialog adopts it, that widget has no parent and belongs to whoever
 * holds the pointer. A null widget means there is nothing to preview, and no dialog opens; a file
 * that cannot be read still gets a widget, one that shows the error.
 */
#include "ui/files/file_preview.h"

#include "core/app_error.h"
#include "core/files.h"
#include "core/trelk_tokens.h"
#include "core/worker.h"
#include "services/files/audio_cache.h"
#include "services/files/file_kinds.h"
#include "services/meetings/audio_playback.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/divider.h"
#include "ui/common/markdown_view.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/files/image_view.h"
#include "ui/files/large_dialog.h"
#include "ui/files/system_opener.h"
#include "ui/local_run/run_panel_parts.h"
#include "ui/meetings/audio_player_bar.h"

#include <QBuffer>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// Callers tell failure by a non-empty error, not by empty text, so an empty file is shown as an
// empty view.
struct ReadText {
    QString text;
    QString error;
};

// A preview shows the start of a file of any size: what one view lays out at once.
constexpr qint64 previewBytes = 256 * 1024;

// The division is done in double to keep the fraction: 1572864 bytes give "1.5 МБ".
QString megabytes(qint64 bytes) { return QString::number(double(bytes) / (1024 * 1024), 'f', 1) + QStringLiteral(" МБ"); }

QCoro::Task<ReadText> readPreviewText(QString path)
{
    // The worker's lambda holds the path by value and the result by shared pointer, so it refers
    // to nothing in the coroutine's frame.
    auto read = std::make_shared<ReadText>();
    auto reading = onWorker([path, read] {
        try {
            const files::Start start = files::readStart(path, previewBytes);
            // A character cut in two at the end is dropped rather than shown as a broken one.
            QString text = QString::fromUtf8(start.bytes);
            if (start.cut) {
                if (text.endsWith(QChar::ReplacementCharacter))
                    text.chop(1);
                // For a file of 3145728 bytes the note reads 3.0 МБ in all and 256 КБ shown, the
                // latter taken from previewBytes so the two cannot drift apart.
                text += QStringLiteral("\n\n… Файл большой (") + megabytes(start.size) + QStringLiteral("): показано начало, ")
                        + QString::number(previewBytes / 1024) + QStringLiteral(" КБ.");
            }
            read->text = text;
        } catch (const FileError &error) {
            read->error = error.text();
        }
    });
    co_await std::move(reading);
    co_return *read;
}

// Wraps a widget in a vertical scroller and returns it without a parent. The box follows the width
// of the viewport, so with the horizontal bar off the inner widget has to wrap or shrink to fit.
// The stretch below keeps short content at the top.
QWidget *scrolling(QWidget *inner, int margin)
{
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("previewScroll"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(0);
    column->addWidget(inner);
    column->addStretch(1);
    area->setWidget(box);
    return area;
}

QWidget *unreadable(const QString &error)
{
    QLabel *text = plainLabel(QStringLiteral("Файл не прочитался: ") + error, 14, nullptr);
    text->setObjectName(QStringLiteral("previewUnreadable"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return scrolling(text, 16);
}

// QPlainTextEdit scrolls by itself, so it gets only a margin box; inside scrolling() there would
// be two nested scrollers.
QWidget *plainTextView(const QString &text)
{
    auto *view = new QPlainTextEdit;
    view->setObjectName(QStringLiteral("previewText"));
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    view->setFont(mono);
    view->setFrameShape(QFrame::NoFrame);
    view->setPlainText(text);
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(view);
    return box;
}

// A kind that is neither shown here nor safe to hand to the system.
QWidget *notShown(const QString &path)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("previewNotShown"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    QLabel *warning = plainLabel(QStringLiteral("Такой файл здесь не показывается, и сам Trelk Helper его не запускает: "
                                                "программы, скрипты и ярлыки открываются только вами. Откройте папку файла и решите сами."),
                                 14, box);
    warning->setObjectName(QStringLiteral("previewWarning"));
    warning->setAlignment(Qt::AlignCenter);
    column->addWidget(warning);
    const QString shown = path;
    QPushButton *folder = runparts::button(QStringLiteral("Показать в папке"), QStringLiteral("file-preview.show-folder"),
                                           [shown] { SystemOpener::showInFolder(shown); }, box, "tonal");
    folder->setObjectName(QStringLiteral("file-preview.show-folder"));
    column->addWidget(folder, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

} // namespace

// Markdown wins over a file when both are given, and the recording is looked at only in that case.
// The parameters are taken by value because the coroutine still reads them after its awaits, when
// the caller's originals may be gone.
QCoro::Task<QWidget *> filePreviewContent(QString title, FilePreviewOptions options)
{
    if (options.markdown) {
        auto *column = new QWidget;
        auto *rows = new QVBoxLayout(column);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        if (!options.audioUrl.isEmpty()) {
            auto fetching = AudioCache::fetch(options.audioUrl, options.audioStamp);
            const std::optional<QString> recording = co_await std::move(fetching);
            // Without a recording the text is still shown, just without the player bar.
            if (recording) {
                // The bar takes milliseconds: 90 seconds become 90000. A length below 1 counts as
                // unknown and is measured from the recording itself.
                qint64 duration = qint64(options.audioSeconds) * 1000;
                if (options.audioSeconds < 1) {
                    auto measuring = AudioPlayback::instance().durationOf(*recording);
                    duration = co_await std::move(measuring);
                }
                rows->addWidget(new AudioPlayerBar(*recording, duration, QStringLiteral("Запись, из которой собран текст"), column));
                rows->addSpacing(16);
            }
        }
        rows->addWidget(new MarkdownView(*options.markdown, column));
        co_return scrolling(column, 16);
    }
    if (options.file.isEmpty())
        co_return nullptr;
    const QString path = options.file;
    switch (previewKind(path)) {
    case PreviewKind::image: {
        // Decoding goes to a QImage, which may be used outside the GUI thread, unlike a QPixmap. A
        // failed read and a failed decode both leave the image null with the reason in error, so
        // one check after the await covers the two.
        auto image = std::make_shared<QImage>();
        auto error = std::make_shared<QString>();
        auto decoding = onWorker([path, image, error] {
            // The bytes come through the file layer: a link or a pipe named like a picture is refused.
            QByteArray bytes;
            try {
                bytes = files::read(path, files::Cap::document);
            } catch (const FileError &failure) {
                *error = failure.text();
                return;
            }
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer);
            // Applies the orientation stored in the picture's metadata, so a photo taken sideways
            // is shown upright.
            reader.setAutoTransform(true);
            *image = reader.read();
            if (image->isNull())
                *error = reader.errorString();
        });
        co_await std::move(decoding);
        if (image->isNull())
            co_return unreadable(*error);
        co_return new ImageView(*image);
    }
    case PreviewKind::markdown: {
        auto reading = readPreviewText(path);
        const ReadText read = co_await std::move(reading);
        if (!read.error.isEmpty())
            co_return unreadable(read.error);
        co_return scrolling(new MarkdownView(read.text), 16);
    }
    case PreviewKind::audio: {
        // The duration is awaited before any widget exists, since the bar needs it in its
        // constructor.
        auto measuring = AudioPlayback::instance().durationOf(path);
        const qint64 duration = co_await std::move(measuring);
        auto *box = new QWidget;
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(24, 24, 24, 24);
        column->addStretch(1);
        auto *bar = new AudioPlayerBar(path, duration, title, box);
        bar->setMaximumWidth(520);
        column->addWidget(bar, 0, Qt::AlignHCenter);
        column->addStretch(1);
        // Together with the maximum above, this keeps the centred bar between 320 and 520 pixels
        // wide.
        bar->setMinimumWidth(320);
        co_return box;
    }
    case PreviewKind::text: {
        auto reading = readPreviewText(path);
        const ReadText read = co_await std::move(reading);
        if (!read.error.isEmpty())
            co_return unreadable(read.error);
        co_return plainTextView(read.text);
    }
    case PreviewKind::other:
        co_return notShown(path);
    }
    // Reached only by a value outside the cases above; the caller treats it like having nothing to
    // preview.
    co_return nullptr;
}

// Takes over content, which must not be null, and lays out the header, the content and an optional
// row of actions. The download and system buttons exist only when the options call for them.
FilePreviewDialog::FilePreviewDialog(const QString &title, const FilePreviewOptions &options, QWidget *content, QWidget *host)
{
    setObjectName(QStringLiteral("file-preview"));
    setWindowTitle(title);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    QLabel *heading = plainLabel(options.subtitle.isEmpty() ? title : title + QStringLiteral("   ") + options.subtitle, 16, this, false);
    heading->setObjectName(QStringLiteral("previewTitle"));
    // The label switches to rich text to give title and subtitle different styles, so both must be
    // escaped: "a<b>.txt" would otherwise lose "<b>" as a tag. Colour and subtitle go into one
    // arg() call, so a "%1" inside the subtitle is not taken for a placeholder.
    heading->setTextFormat(Qt::RichText);
    heading->setText(QStringLiteral("<span style=\"font-weight:600\">%1</span>").arg(title.toHtmlEscaped())
                     + (options.subtitle.isEmpty() ? QString()
                                                   : QStringLiteral("&nbsp;&nbsp;&nbsp;<span style=\"font-size:12px; color:%1\">%2</span>")
                                                         .arg(tokens.accent().name(), options.subtitle.toHtmlEscaped())));
    // With the width hint ignored, a long title is cut off instead of widening the dialog or
    // pushing the buttons out.
    heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(heading, 1);
    QPointer<FilePreviewDialog> self = this;
    if (options.lead) {
        // A click closes the dialog before the action runs, so the action must not count on the
        // preview still being open. An empty run makes the button merely close it.
        const std::function<void()> run = options.lead->run;
        QPushButton *lead = runparts::button(options.lead->label, QStringLiteral("file-preview.action"), [self, run] {
            if (self)
                self->accept();
            if (run)
                run();
        }, this, "tonal");
        lead->setObjectName(QStringLiteral("file-preview.lead"));
        lead->setIcon(trelkIcon(options.lead->icon, tokens.accent(), 18));
        header->addWidget(lead);
    }
    if (options.onDownload) {
        // Unlike the lead action, downloading leaves the dialog open.
        QPushButton *download = runparts::iconButton(TrelkIcon::Download, QStringLiteral("Скачать к себе"), QStringLiteral("file-preview.download"),
                                                     options.onDownload, this);
        download->setObjectName(QStringLiteral("file-preview.download"));
        _download = download;
        header->addWidget(download);
    }
    if (!options.file.isEmpty() && SystemOpener::mayOpen(options.file)) {
        const QString file = options.file;
        QPushButton *open = runparts::iconButton(TrelkIcon::OpenLink, QStringLiteral("Открыть в системе"), QStringLiteral("file-preview.open-system"),
                                                 [file] { SystemOpener::open(file); }, this);
        open->setObjectName(QStringLiteral("file-preview.open-system"));
        _open = open;
        header->addWidget(open);
    }
    auto *close = new QPushButton(this);
    _close = close;
    close->setObjectName(QStringLiteral("file-preview.close"));
    setStyleRole(close, "variant", QStringLiteral("text"));
    close->setIconSize(QSize(18, 18));
    setPlainToolTip(close, QStringLiteral("Закрыть"));
    close->setAccessibleName(QStringLiteral("Закрыть"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(new Divider(Qt::Horizontal, this));
    // From here the dialog owns the content and deletes it with itself.
    content->setParent(this);
    column->addWidget(content, 1);
    if (!options.actions.isEmpty()) {
        column->addWidget(new Divider(Qt::Horizontal, this));
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        for (const PreviewAction &action : options.actions) {
            const std::function<void()> run = action.run;
            QPushButton *button = runparts::button(action.label, QStringLiteral("file-preview.action"), [self, run] {
                if (self)
                    self->accept();
                if (run)
                    run();
            }, this, "tonal");
            row->addWidget(button);
        }
        column->addLayout(row);
    }
    fitLargeDialog(this, host);
    // Sets the icons of the close, download and system buttons, so it has to follow their
    // creation: _paint() uses _close without a check.
    _paint();
}

// The repaint waits for the next turn of the event loop, after the palette change has been
// handled. With the dialog as the timer's context, the call is dropped if the dialog is destroyed
// first.
void FilePreviewDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        QTimer::singleShot(0, this, &FilePreviewDialog::_paint);
}

void FilePreviewDialog::_paint()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    _close->setIcon(trelkIcon(TrelkIcon::Close, tokens.mainText(), 18));
    // The shared blue is adjusted through the current tokens, so it has to be worked out again for
    // each palette.
    const QColor blue = tokens.legible(runparts::blue);
    if (_open)
        _open->setIcon(trelkIcon(TrelkIcon::OpenLink, blue, 16));
    if (_download)
        _download->setIcon(trelkIcon(TrelkIcon::Download, blue, 16));
}

QCoro::Task<void> showFilePreview(Navigator *navigator, QString title, FilePreviewOptions options)
{
    // Preparing the content can take a while, and the navigator may be destroyed meanwhile; the
    // guard is checked again after the await.
    QPointer<Navigator> guard = navigator;
    if (!guard)
        co_return;
    auto preparing = filePreviewContent(title, options);
    QWidget *content = co_await std::move(preparing);
    if (!content)
        co_return;
    // No dialog has adopted the content yet, so it must be deleted by hand or it would leak.
    if (!guard) {
        delete content;
        co_return;
    }
    auto *dialog = new FilePreviewDialog(title, options, content, hostWindow(guard));
    auto showing = guard->showDialog(dialog, Telemetry::dialog(QStringLiteral("file-preview")));
    co_await std::move(showing);
}
