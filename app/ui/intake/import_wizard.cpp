/*
 * Lets the user gather documents, follows their upload and returns what went up, for the next step
 * to work on. ImportWizardState holds all the data: the drop zone, the system pickers and the list
 * feed it, and every changed signal runs _refresh, which sets the widgets from it anew and ends in
 * _paint for the colours. One page is for picking and one for the upload, and the state decides
 * which is on view. _build has to run before the first _refresh, which uses the widgets without
 * testing them. showImportWizard ties the state's lifetime to the dialog and waits for the result.
 */
#include "ui/intake/import_wizard.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/icons.h"
#include "ui/common/native_picker.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/intake/import_wizard_list.h"
#include "ui/intake/import_wizard_state.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

// Base colours. _paint passes them through the tokens' legible for the current palette, except for
// the zone's border under a drag, which takes the blue as it is.
constexpr QRgb importBlue = 0xFF1B56CA;
constexpr QRgb importMuted = 0xFF626A75;
constexpr QRgb importRed = 0xFFBE222A;

QStringList importDropped(const QMimeData *mime)
{
    // Entries that are not local files, such as a link dragged from a browser, are left out, so a
    // mixed drop keeps just its files. Missing data gives an empty list, which the callers take as
    // nothing to add.
    QStringList paths;
    if (mime)
        for (const QUrl &url : mime->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
    return paths;
}

QCoro::Task<void> importPickFiles(QPointer<ImportWizardState> state)
{
    auto picking = NativePicker::pickFiles();
    const QStringList picked = co_await std::move(picking);
    // The wizard may have been closed while the system dialog was open, which leaves the pointer
    // null. A cancelled choice comes back empty and changes nothing.
    if (state && !picked.isEmpty())
        state->add(picked);
}

QCoro::Task<void> importPickFolder(QPointer<ImportWizardState> state)
{
    auto picking = NativePicker::pickDirectory();
    const std::optional<QString> picked = co_await std::move(picking);
    // No value and an empty path both count as no choice. A folder goes in through the same add as
    // files do, as a list of one.
    if (state && picked && !picked->isEmpty())
        state->add({*picked});
}

} // namespace

QCoro::Task<QStringList> showImportWizard(Navigator *navigator, QString projectId, QStringList paths)
{
    // Without a navigator the answer is an empty list, the same as after a cancel.
    if (!navigator)
        co_return {};
    // Made before the dialog, whose constructor connects to it and reads it, then given to the
    // dialog as a child so that both are destroyed together.
    auto *state = new ImportWizardState(projectId);
    auto *dialog = new ImportWizard(state);
    state->setParent(dialog);
    // Shared with the handlers below, so the list can still be read after the wait, whatever has
    // become of the dialog.
    auto result = std::make_shared<QStringList>();
    QObject::connect(state, &ImportWizardState::finished, dialog, [dialog, result](const QStringList &ids) {
        *result = ids;
        // Comes after the result is stored: accept emits accepted, and the handler below fills the
        // list only if it is still empty.
        dialog->accept();
    });
    // "К разбору" hands over what went up.
    QObject::connect(dialog, &QDialog::accepted, dialog, [state, result] {
        // This is the path of the review button, which accepts without a finished signal. The ids
        // are then taken from the state as it stands.
        if (result->isEmpty())
            *result = state->uploaded();
    });
    // Added once the dialog is connected to the state, so the changes this causes reach its
    // widgets.
    if (!paths.isEmpty())
        state->add(paths);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("import")));
    co_await std::move(showing);
    // Filled only when the dialog was accepted. Leaving through "Закрыть" is a reject and returns
    // an empty list, even if files went up.
    co_return *result;
}

ImportDropZone::ImportDropZone(ImportWizardState *state, QWidget *parent) : QFrame(parent), _state(state)
{
    setObjectName(QStringLiteral("importDropZone"));
    // Widgets refuse drags by default; without this none of the three handlers below would be
    // called.
    setAcceptDrops(true);
    setFixedHeight(130);
}

void ImportDropZone::dragEnterEvent(QDragEnterEvent *event)
{
    // An enter event that is not accepted brings no drop later, so dragged text or a web link is
    // refused from the start and the zone is not highlighted.
    if (importDropped(event->mimeData()).isEmpty())
        return;
    event->acceptProposedAction();
    _state->setDragOver(true);
}

void ImportDropZone::dragLeaveEvent(QDragLeaveEvent *event)
{
    QFrame::dragLeaveEvent(event);
    // Takes the highlight off when the drag goes away without a drop.
    _state->setDragOver(false);
}

void ImportDropZone::dropEvent(QDropEvent *event)
{
    const QStringList paths = importDropped(event->mimeData());
    // A drop is not followed by a leave event, so the highlight must be cleared here too, and
    // before the early return, or it would stay on after a drop with no local files.
    _state->setDragOver(false);
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    _state->add(paths);
}

ImportWizard::ImportWizard(ImportWizardState *state, QWidget *parent) : QDialog(parent), _state(state)
{
    setModal(true);
    _build();
    connect(_state, &Notifier::changed, this, &ImportWizard::_refresh);
    // The signal reports later changes only, so the first state, which may already hold something,
    // is shown by hand.
    _refresh();
    _paint();
}

void ImportWizard::_build()
{
    QVBoxLayout *outer = dialogColumn(this, QStringLiteral("importWizard"), QStringLiteral("📥 Перенос документов в Trelk"), 12);
    _pages = new QStackedWidget(this);
    // One size for both pages, so the dialog does not jump when the upload starts.
    _pages->setFixedSize(820, 580);

    // The order matters: _refresh selects pages by index, 0 for picking and 1 for the upload.
    _pages->addWidget(_buildPick());
    _pages->addWidget(_buildUpload());
    outer->addWidget(_pages, 1);
    outer->addLayout(_buildActions());
}

// What to bring, the drop zone, and the list of what was picked.
QWidget *ImportWizard::_buildPick()
{
    auto *pick = new QWidget(_pages);
    auto *column = new QVBoxLayout(pick);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(plainLabel(QStringLiteral("Документы, которые уже есть у вас, — в проект: файлы и папки целиком. Дальше Trelk разберёт каждый "
                                                "документ, покажет, что из него взять, и соберёт недостающие BRD и ФТ, а то, чего в документах нет, "
                                                "спросит в интервью. В основные документы ничего не запишется без вашего подтверждения."),
                                 13, pick));
    column->addWidget(_buildZone(pick));
    auto *hint = plainLabel(QStringLiteral("Word, PDF, Markdown, текст, HTML, Excel, CSV — до 100 МБ файл. Служебные папки (.git, node_modules, "
                                           "сборки) пропускаются."),
                            12, pick);
    setStyleRole(hint, "role", QStringLiteral("muted"));
    column->addWidget(hint);
    _error = plainLabel(QString(), 12, pick);
    _error->setObjectName(QStringLiteral("importError"));
    // Selectable, so the message can be copied.
    _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_error);
    // The spinner and the list below share this part of the page: _refresh hides the list while a
    // scan runs and shows the spinner instead.
    _spinner = new SmallSpinner(pick, 24);
    column->addWidget(_spinner, 0, Qt::AlignHCenter);
    column->addWidget(_buildList(pick), 1);
    return pick;
}

// Drop files or a folder here, or pick them.
QWidget *ImportWizard::_buildZone(QWidget *pick)
{
    // The zone reports drops straight to the state; the wizard learns of them through changed, as
    // it does for the pickers.
    _zone = new ImportDropZone(_state, pick);
    auto *zoneColumn = new QVBoxLayout(_zone);
    zoneColumn->setContentsMargins(16, 12, 16, 12);
    zoneColumn->setSpacing(8);
    _zoneIcon = new QLabel(_zone);
    _zoneIcon->setTextFormat(Qt::PlainText);
    _zoneIcon->setFixedSize(30, 30);
    zoneColumn->addWidget(_zoneIcon, 0, Qt::AlignHCenter);
    auto *zoneText = plainLabel(QStringLiteral("Перетащите сюда файлы или папку целиком"), 13, _zone, false);
    zoneColumn->addWidget(zoneText, 0, Qt::AlignHCenter);
    auto *zoneButtons = new QHBoxLayout;
    zoneButtons->setSpacing(8);
    zoneButtons->addStretch(1);
    _pickFolder = new QPushButton(QStringLiteral("Выбрать папку"), _zone);
    _pickFolder->setObjectName(QStringLiteral("import.pickFolder"));
    // The picker is a coroutine: it is started detached, so the click handler returns at once
    // while the system dialog is open. It gets a guarded pointer to the state, not the wizard.
    connect(_pickFolder, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("import.pick-folder"), [this] {
                runDetached(importPickFolder(_state), "import folder pick");
            }));
    _pickFiles = new QPushButton(QStringLiteral("Выбрать файлы"), _zone);
    _pickFiles->setObjectName(QStringLiteral("import.pickFiles"));
    connect(_pickFiles, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("import.pick-files"), [this] {
                runDetached(importPickFiles(_state), "import files pick");
            }));
    zoneButtons->addWidget(_pickFolder);
    zoneButtons->addWidget(_pickFiles);
    zoneButtons->addStretch(1);
    zoneColumn->addLayout(zoneButtons);
    return _zone;
}

QListView *ImportWizard::_buildList(QWidget *pick)
{
    _list = new QListView(pick);
    _list->setObjectName(QStringLiteral("importList"));
    _list->setFrameShape(QFrame::NoFrame);
    // Without tracking, the view would get mouse moves only while a button is held, which is too
    // little for anything that follows the pointer.
    _list->setMouseTracking(true);
    // Rows may differ in height. With uniform sizes the view would measure one row and use its
    // height for all.
    _list->setUniformItemSizes(false);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows are never selected; a click acts through the model's activate instead.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    // The model and the delegate are children of the list and go with it. The view does not take
    // ownership of either by itself.
    _model = new ImportListModel(_state, _list);
    _list->setModel(_model);
    _list->setItemDelegate(new ImportListDelegate(_list));
    connect(_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        // Only clicks on file rows are counted, while every click is passed on to activate,
        // whatever the kind of row.
        if (ImportListModel::Kind(index.data(ImportListModel::kindRole).toInt()) == ImportListModel::Kind::file)
            Telemetry::tap(QStringLiteral("import.pick"));
        _model->activate(index);
    });
    return _list;
}

// The upload's progress, what is done and what failed.
QWidget *ImportWizard::_buildUpload()
{
    auto *upload = new QWidget(_pages);
    auto *progress = new QVBoxLayout(upload);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(10);
    _progressTitle = plainLabel(QString(), 14, upload);
    setStyleRole(_progressTitle, "role", QStringLiteral("title"));
    progress->addWidget(_progressTitle);
    _progress = new QProgressBar(upload);
    _progress->setObjectName(QStringLiteral("importProgress"));
    _progress->setTextVisible(false);
    _progress->setFixedHeight(6);
    progress->addWidget(_progress);
    _current = plainLabel(QString(), 12, upload);
    setStyleRole(_current, "role", QStringLiteral("muted"));
    _current->setObjectName(QStringLiteral("importCurrent"));
    progress->addWidget(_current);
    _done = plainLabel(QString(), 13, upload);
    _done->setObjectName(QStringLiteral("importDone"));
    progress->addWidget(_done);
    _failedTitle = plainLabel(QString(), 13, upload);
    _failedTitle->setObjectName(QStringLiteral("importFailedTitle"));
    progress->addWidget(_failedTitle);
    // A text field rather than a label: a long list of failures scrolls inside it and can be
    // selected for copying.
    _failed = new QPlainTextEdit(upload);
    _failed->setObjectName(QStringLiteral("importFailed"));
    _failed->setReadOnly(true);
    _failed->setFont(sizedFont(font(), 12));
    progress->addWidget(_failed, 1);
    // With a factor of 0 this gives way to the failure list while that is visible. When the list
    // is hidden, it takes the free height and keeps the labels at the top.
    progress->addStretch(0);
    return upload;
}

QHBoxLayout *ImportWizard::_buildActions()
{
    // All four buttons are made here and _refresh shows them in pairs: cancel and start before the
    // upload, close and review after it. While files go up, none is visible.
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("Отмена"), this);
    _cancel->setObjectName(QStringLiteral("import.cancel"));
    setStyleRole(_cancel, "variant", QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Made without a text, because its label carries the number of chosen files and is set on
    // every refresh. The review button works the same way.
    _start = new QPushButton(this);
    _start->setObjectName(QStringLiteral("import.start"));
    setStyleRole(_start, "variant", QStringLiteral("filled"));
    connect(_start, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("import.start"), [this] { _state->start(); }));
    _close = new QPushButton(QStringLiteral("Закрыть"), this);
    _close->setObjectName(QStringLiteral("import.close"));
    setStyleRole(_close, "variant", QStringLiteral("text"));
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    _review = new QPushButton(this);
    _review->setObjectName(QStringLiteral("import.review"));
    setStyleRole(_review, "variant", QStringLiteral("filled"));
    // accept leads to the accepted handler in showImportWizard, which collects the uploaded ids.
    connect(_review, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("import.to-review"), [this] { accept(); }));
    for (QPushButton *button : {_cancel, _start, _close, _review})
        actions->addWidget(button);
    return actions;
}

void ImportWizard::reject()
{
    // Esc and the window's close button come through here as well as the two buttons, so the
    // dialog can't be dismissed while files are going up. Once the uploads are finished it closes
    // as usual.
    if (_state->uploading() && !_state->finishedUploads())
        return;
    QDialog::reject();
}

void ImportWizard::_refresh()
{
    // Sets everything from the state on each call instead of tracking what changed, so it may be
    // called at any time and any number of times.
    const ImportWizardState &state = *_state;
    Telemetry::wizardStep(_state, QStringLiteral("import"), state.step());
    const bool uploading = state.uploading();
    const bool finished = state.finishedUploads();
    _pages->setCurrentIndex(uploading ? 1 : 0);

    // Both pickers are locked while a scan runs.
    _pickFolder->setEnabled(!state.scanning());
    _pickFiles->setEnabled(!state.scanning());
    _error->setText(state.error());
    _error->setVisible(!state.error().isEmpty());
    _spinner->setVisible(state.scanning());
    // The list needs a finished scan: it is hidden before the first one and during a new one.
    _list->setVisible(!state.scanning() && state.scan());
    _model->follow();

    const int total = state.total();
    // The file under way is the handled ones plus one: with 3 of 10 handled it reads "Загружаю 4
    // из 10". The cap at the total keeps the moment after the last file from reading "11 из 10".
    _progressTitle->setText(finished ? QStringLiteral("Загрузка закончилась")
                                     : QStringLiteral("Загружаю %1 из %2").arg(std::min(state.handled() + 1, std::max(total, 1))).arg(total));
    // A range of 0 to 0 makes Qt show a busy bar, which suits a total that is not known yet.
    _progress->setRange(0, total > 0 ? total : 0);
    _progress->setValue(state.handled());
    _current->setText(state.current());
    _current->setVisible(!state.current().isEmpty());
    _done->setText(QStringLiteral("Загружено: %1 из %2").arg(state.uploaded().size()).arg(total));
    _done->setVisible(finished);
    _failedTitle->setText(QStringLiteral("Не загрузилось (%1)").arg(state.failed().size()));
    _failedTitle->setVisible(!state.failed().isEmpty());
    const QString lines = state.failed().join(QLatin1Char('\n'));
    // Setting the text again would reset the scroll position and the selection, so a refresh
    // without new failures leaves the field alone.
    if (_failed->toPlainText() != lines)
        _failed->setPlainText(lines);
    _failed->setVisible(!state.failed().isEmpty());

    _cancel->setVisible(!uploading);
    _start->setVisible(!uploading);
    _start->setText(QStringLiteral("Перенести (%1)").arg(state.chosen().size()));
    _start->setEnabled(state.canStart());
    _close->setVisible(finished);
    _review->setVisible(finished);
    _review->setText(QStringLiteral("К разбору (%1)").arg(state.uploaded().size()));
    // With nothing uploaded there is nothing to hand over, so only closing remains.
    _review->setEnabled(!state.uploaded().isEmpty());
    // Comes last because the colour of the start button's icon depends on whether the button is
    // enabled, which was set just above.
    _paint();
}

void ImportWizard::_paint()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const bool over = _state->dragOver();
    const QColor blue = tokens.legible(QColor::fromRgba(importBlue));
    // The selector names the zone. QLabel is a QFrame too, so a plain QFrame rule would also draw
    // the border around the labels inside.
    const QString zone = over ? QStringLiteral("QFrame#importDropZone { border: 2px solid %1; border-radius: 10px; background: %2; }")
                                    .arg(QColor::fromRgba(importBlue).name(), QStringLiteral("rgba(27, 86, 202, 0.06)"))
                              : QStringLiteral("QFrame#importDropZone { border: 1px solid %1; border-radius: 10px; }")
                                    .arg(tokens.isDark ? QStringLiteral("#2a3543") : QStringLiteral("#dbdee3"));
    // Setting a style sheet makes Qt work out the widget's style again, and this runs on every
    // refresh, so an unchanged sheet is skipped.
    if (_zone->styleSheet() != zone)
        _zone->setStyleSheet(zone);
    // The device pixel ratio keeps the icon sharp on dense screens. It is drawn anew on each call,
    // as its colour depends on both the drag and the palette.
    _zoneIcon->setPixmap(trelkPixmap(TrelkIcon::FolderUpload, 30, over ? blue : tokens.legible(QColor::fromRgba(importMuted)), devicePixelRatioF()));
    _pickFolder->setIcon(trelkIcon(TrelkIcon::Folder, tokens.accent(), 18));
    _pickFiles->setIcon(trelkIcon(TrelkIcon::Document, tokens.accent(), 18));
    _start->setIcon(trelkIcon(TrelkIcon::Upload, _start->isEnabled() ? tokens.onAccent() : tokens.muted(), 18));
    const QString red = QStringLiteral("color: %1;").arg(tokens.legible(QColor::fromRgba(importRed)).name());
    // The error label stands for both: the two sheets are set together and nowhere else, so
    // comparing one is enough. The failure title gets the same red and a bolder weight.
    if (_error->styleSheet() != red) {
        _error->setStyleSheet(red);
        _failedTitle->setStyleSheet(red + QStringLiteral(" font-weight: 600;"));
    }
}

void ImportWizard::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The colours are worked out from the palette and fixed in icons and style sheets, so a switch
    // between light and dark needs a repaint by hand. The test of _zone is for a palette change
    // that comes before the zone is built.
    if (event->type() == QEvent::PaletteChange && _zone)
        _paint();
}
