// The data-files card: the environment's /data volume folder by folder, each file's size and download
// control, and with edit rights the upload into the folder shown and removal.
#include "ui/infra/infra_files_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/elided_label.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"
#include "ui/infra/infra_glyphs.h"
#include "ui/infra/infra_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

using namespace runparts;

// A small ring filled to the share of a download received.
class DownloadRing : public QWidget {
public:
    // The size is fixed at 18 by 18, so a new share calls for a repaint and never for a new
    // layout.
    DownloadRing(double share, QWidget *parent) : QWidget(parent), _share(share) { setFixedSize(18, 18); }
    void setShare(double share)
    {
        // An unchanged share costs no repaint.
        if (share != _share) {
            _share = share;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen is 2.5 wide and half of that, 1.25, falls outside the outline. The inset of 2 on
        // each side leaves a box of 14 by 14 and keeps the stroke from being clipped.
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        const TrelkTokens tokens = TrelkTokens::of(palette());
        painter.setPen(QPen(tokens.border(), 2.5));
        painter.drawEllipse(box);
        painter.setPen(QPen(tokens.legible(blue), 2.5, Qt::SolidLine, Qt::FlatCap));
        // Qt counts arc angles in sixteenths of a degree from three o'clock, counterclockwise. The
        // start, 90 * 16 = 1440, is therefore the top, and a negative span runs clockwise: a share
        // of 0.25 gives -1440, a quarter ending at three o'clock.
        painter.drawArc(box, 90 * 16, -int(_share * 360 * 16));
    }

private:
    double _share;
};

// A folder row opens the folder when clicked anywhere but on its buttons.
class FolderRow : public QWidget {
public:
    // The handler is called without a test for emptiness, so it must be a real function.
    FolderRow(std::function<void()> open, QWidget *parent) : QWidget(parent), _open(std::move(open)) { setCursor(Qt::PointingHandCursor); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The widget keeps receiving the mouse after a press, even outside its bounds; the check
        // of the position lets the user cancel by dragging off the row. A button in the row
        // accepts its own left click, which therefore does not get here.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _open();
    }

private:
    std::function<void()> _open;
};

// What a download control shows: its kind, then what its tooltip and fill depend on.
QString shownOf(const std::optional<PodDownload> &download)
{
    if (!download)
        return {};
    if (download->running()) {
        // Filled in by downloadProgressText; a negative value means the share is unknown, and the
        // control is a spinner instead of a ring.
        double share = 0;
        const QString tip = InfraFiles::downloadProgressText(*download, &share);
        // The number is written with six significant digits, so smaller steps do not count as a
        // change: 0.1234567 and 0.1234568 both end in "0.123457".
        return (share < 0 ? QStringLiteral("spin|") : QStringLiteral("ring|")) + tip + QLatin1Char('|') + QString::number(share);
    }
    // The order running, error, done is the same as in _downloadControl. The two must agree, or
    // the stored text would describe a different control from the one on screen.
    if (!download->error.isEmpty())
        return QStringLiteral("error|") + download->error;
    return download->done ? QStringLiteral("done|") + download->localPath : QString();
}

} // namespace

// Builds the card for the folder the state currently shows: head, path line, then a row per entry
// or the reason there is none. The list itself is not refreshed here; what changes later is the
// download controls, which _followDownloads updates in place through _rows on each
// downloadsChanged. That way a download's progress does not rebuild a long list.
InfraFilesCard::InfraFilesCard(InfraScreenState *state, QWidget *parent)
    : InfraCardFrame(parent), _state(state)
{
    const bool available = _state->files().filesAvailable();
    QPushButton *upload = nullptr;
    // Uploading takes both edit rights and a reachable volume; otherwise the head has no button.
    if (_state->canEdit() && available) {
        upload = button(QStringLiteral("Загрузить"), QStringLiteral("infra.files.upload"), [this] { runDetached(_state->files().uploadFile(), "data file upload"); },
                        this, "text");
        upload->setObjectName(QStringLiteral("infraFilesUpload"));
        upload->setIcon(trelkIcon(TrelkIcon::Upload, TrelkTokens::of(palette()).legible(blue)));
    }
    setHead(QStringLiteral("Файлы тома данных · ") + _state->env(),
            available ? QStringLiteral("То, что скрипты положили в /data: базы, выгрузки, справочники.")
                      : QStringLiteral("Том данных не включён в манифесте или ещё поднимается."),
            upload);

    auto *pathLine = new QWidget(this);
    auto *path = new QHBoxLayout(pathLine);
    path->setContentsMargins(0, 0, 0, 0);
    path->setSpacing(6);
    QPushButton *up = iconButton(TrelkIcon::ChevronUp, QStringLiteral("Наверх"), QStringLiteral("infra.files.up"),
                                 [this] { runDetached(_state->files().goUp(), "data files up"); }, pathLine);
    up->setObjectName(QStringLiteral("infraFilesUp"));
    // An empty path is the volume's root, above which there is nowhere to go.
    up->setEnabled(!_state->files().filesPath().isEmpty());
    path->addWidget(up);
    // The state's path is relative to the volume: an empty one shows "/data/", and "a/b" shows
    // "/data/a/b".
    QLabel *shown = label(QStringLiteral("/data/") + _state->files().filesPath(), pathLine, 13);
    shown->setObjectName(QStringLiteral("infraFilesPath"));
    shown->setFont(infraMonoFont(shown->font(), 13));
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->addWidget(shown, 1);
    body()->addWidget(pathLine);

    if (available) {
        // The largest download control: a button (a ring or a bar is smaller).
        const std::unique_ptr<QPushButton> probe(iconButton(TrelkIcon::Download, QStringLiteral("Скачать"), QStringLiteral("infra.files.download"), [] {}, this));
        // Has to be set before the first _fileRow call, which sizes its cell by it. The minimum of
        // 28 by 18 leaves room for the ring. The probe is there just to be measured and is deleted
        // at the end of this block, although it has a parent.
        _cellSize = probe->sizeHint().expandedTo(QSize(28, 18));
        const QList<Json> entries = _state->files().fileEntries();
        for (const Json &entry : entries)
            body()->addWidget(_fileRow(entry, this));
        if (entries.isEmpty())
            body()->addWidget(label(QStringLiteral("Пусто"), this, 14, &grey));
    } else {
        QLabel *why = label(_state->files().filesError(), this, 14, &grey);
        why->setObjectName(QStringLiteral("infraFilesError"));
        body()->addWidget(why);
    }
    // The card is the receiver, so the connection ends when the card is destroyed.
    connect(_state, &InfraScreenState::downloadsChanged, this, &InfraFilesCard::_followDownloads);
    if (_state->files().filesTruncated()) {
        QLabel *part = note(QStringLiteral("…показана часть списка"), this);
        part->setObjectName(QStringLiteral("infraFilesTruncated"));
        body()->addWidget(part);
    }
}

// Folders and files share the icon, the name and the remove button. A file also gets its size and
// a download control, and is entered in _rows and _names so that later progress can find it.
QWidget *InfraFilesCard::_fileRow(const Json &entry, QWidget *parent)
{
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    const QString name = json::scalarText(entry, "name");
    const bool folder = json::string(entry, "type") == QLatin1String("dir");
    // Both kinds are plain widgets to the rest of the method; only the folder row reacts to a
    // click.
    QWidget *line = folder ? new FolderRow(Telemetry::on(QStringLiteral("infra.files.open"),
                                                         [this, name] { runDetached(_state->files().openFolder(name), "data folder open"); }),
                                           parent)
                           : new QWidget(parent);
    line->setObjectName(folder ? QStringLiteral("infraFolderRow") : QStringLiteral("infraFileRow"));
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    layout->addWidget(iconLabel(folder ? TrelkIcon::Folder : TrelkIcon::Document, tokens.muted(), line, 18));
    auto *title = new ElidedLabel(line);
    title->setObjectName(QStringLiteral("infraFileName"));
    title->setFullText(name);
    layout->addWidget(title, 1);
    if (!folder) {
        QLabel *size = note(InfraFiles::sizeText(json::integer(entry, "size")), line);
        size->setObjectName(QStringLiteral("infraFileSize"));
        size->setWordWrap(false);
        layout->addWidget(size);
        // The control sits in a cell of fixed size: a control swapped in it lays out nothing around it
        // (a row that asked for a new layout of the card laid out all its rows again).
        auto *cell = new QWidget(line);
        cell->setObjectName(QStringLiteral("infraFileDownloadCell"));
        auto *cellLayout = new QHBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        QWidget *control = _downloadControl(name, cell);
        cellLayout->addWidget(control, 0, Qt::AlignCenter);
        // The first control may be larger than the probe, in which case the cell grows to fit it.
        // After that the size stays, whatever control is swapped in.
        cell->setFixedSize(_cellSize.expandedTo(control->sizeHint()));
        layout->addWidget(cell);
        const QString path = _state->files().filePath(name);
        // The key is the full path, since that is what _followDownloads gets from a download.
        // Storing the present state beside it means a first signal that changes nothing replaces
        // nothing.
        _rows.insert(path, {cellLayout, control, shownOf(_state->files().downloadOf(name))});
        // Leads back from the path to the name, which _downloadControl takes.
        _names.insert(path, name);
    }
    if (_state->canEdit()) {
        QPushButton *remove = iconButton(TrelkIcon::Delete, QStringLiteral("Удалить"), QStringLiteral("infra.files.remove"),
                                         [this, name] { runDetached(_state->files().removeFile(name), "data file removal"); }, line);
        remove->setObjectName(QStringLiteral("infraFileRemove"));
        layout->addWidget(remove);
    }
    return line;
}

// Goes through the downloads rather than the rows, and compares what each control should show with
// what it shows now. Unchanged ones are left alone, a ring is refilled, and the rest are replaced
// within their cell.
void InfraFilesCard::_followDownloads()
{
    // The registry holds a few downloads; the card may list thousands of files.
    for (const PodDownload &download : _state->files().downloadsHere()) {
        const auto row = _rows.find(download.path);
        // A download whose file has no row on this card is passed over.
        if (row == _rows.end())
            continue;
        const QString shown = shownOf(download);
        if (shown == row->shown)
            continue;
        // A ring that fills further is the same ring; any other change takes a new control.
        auto *ring = dynamic_cast<DownloadRing *>(row->control);
        // Both the old and the new state must be a ring. When a ring's download finishes, fails or
        // loses its known share, the prefix differs and a new control is made.
        if (ring && shown.startsWith(QLatin1String("ring|")) && row->shown.startsWith(QLatin1String("ring|"))) {
            double share = 0;
            setPlainToolTip(ring, InfraFiles::downloadProgressText(download, &share));
            ring->setShare(share);
        } else {
            // The old control's parent is the cell, so the new one lands in the same cell and the
            // row's layout stays as it was.
            QWidget *control = _downloadControl(_names.value(download.path), row->control->parentWidget());
            row->layout->replaceWidget(row->control, control);
            // Hidden at once because deleteLater waits for the event loop, and until then the old
            // control would show together with the new one. Deleting it outright would be unsafe
            // if the signal arrives while that very button's click is still being handled.
            row->control->hide();
            row->control->deleteLater();
            row->control = control;
        }
        // Kept in step with the control; a stale text here would make the next signal compare
        // against a state no longer shown.
        row->shown = shown;
    }
}

// Serves both the first build of a row and the later swaps. It looks the download up anew by name,
// so the result reflects the state at the time of the call, and the control belongs to the parent
// given.
QWidget *InfraFilesCard::_downloadControl(const QString &name, QWidget *parent)
{
    const std::optional<PodDownload> download = _state->files().downloadOf(name);
    // Shared by the first download, the retry and the repeat, which differ in icon and tooltip but
    // start the same action.
    const auto start = [this, name] { runDetached(_state->files().downloadFile(name), "data file download"); };
    QWidget *control = nullptr;
    if (download && download->running()) {
        double share = 0;
        const QString tip = InfraFiles::downloadProgressText(*download, &share);
        // The same test as in shownOf: a negative share gives a spinner, zero or more a ring.
        control = share < 0 ? spinner(parent) : new DownloadRing(share, parent);
        setPlainToolTip(control, tip);
    } else if (download && !download->error.isEmpty()) {
        QPushButton *retry = iconButton(TrelkIcon::Renew, {}, QStringLiteral("infra.files.download"), start, parent);
        // Puts a tinted icon in place of the one iconButton was given; the tooltip, passed empty
        // there, is set on the next line.
        retry->setIcon(trelkIcon(TrelkIcon::Renew, TrelkTokens::of(parent->palette()).legible(red), 16));
        setPlainToolTip(retry, QStringLiteral("Не скачалось: ") + download->error + QStringLiteral("\nНажмите, чтобы повторить"));
        control = retry;
    } else if (download && download->done) {
        QPushButton *again = iconButton(TrelkIcon::CheckCircle, {}, QStringLiteral("infra.files.download"), start, parent);
        again->setIcon(trelkIcon(TrelkIcon::CheckCircle, TrelkTokens::of(parent->palette()).legible(green), 16));
        setPlainToolTip(again, QStringLiteral("Скачано: ") + download->localPath + QStringLiteral("\nНажмите, чтобы скачать заново"));
        control = again;
    } else {
        control = iconButton(TrelkIcon::Download, QStringLiteral("Скачать"), QStringLiteral("infra.files.download"), start, parent);
    }
    // The name is the same in every state, so the control can be found by it whichever kind it is.
    control->setObjectName(QStringLiteral("infraFileDownload"));
    return control;
}
