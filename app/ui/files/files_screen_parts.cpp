/*
 * Builds the header, action buttons, folder line and chips of the documents' page. Each builder
 * reads the state once and fixes texts, colours and enabled flags from it, so a change shows when
 * the part is built again. Clicks go back through a guarded pointer to the state's own parts,
 * where longer work runs as detached tasks. While the state is busy, the action buttons and the
 * folder chip get an empty handler and are disabled.
 */
#include "ui/files/files_screen.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/files/files_banners.h"
#include "ui/files/files_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

// The parts of the documents' page that a refresh makes again only when what they show changed.

namespace {

// An empty `onClick` is how a caller asks for a disabled button. The icon takes the colour meant
// for use on the accent when the variant is "filled", and the accent itself for the others.
QPushButton *filesButton(const QString &title, TrelkIcon icon, const QString &action, std::function<void()> onClick, QWidget *parent,
                         const char *variant)
{
    // Must be read before the handler is moved away on the next line; a moved-from function can no
    // longer tell whether it held anything.
    const bool enabled = bool(onClick);
    QPushButton *button = runparts::button(title, action, std::move(onClick), enabled, parent, variant);
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    button->setIcon(trelkIcon(icon, QString::fromLatin1(variant) == QLatin1String("filled") ? tokens.onAccent() : tokens.accent(), 18));
    button->setIconSize(QSize(18, 18));
    return button;
}

} // namespace

// The colours come from the palette at the moment of building, so a palette change needs a new
// header.
QWidget *FilesScreen::_topHeader()
{
    QWidget *parent = new QWidget(_top->parentWidget());
    const TrelkTokens tokens = TrelkTokens::of(palette());
    auto *header = new QHBoxLayout(parent);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    header->addWidget(runparts::iconLabel(TrelkIcon::Document, tokens.mainText(), parent, 20));
    QLabel *title = plainLabel(QStringLiteral("Документы проекта"), 16, parent, false);
    title->setObjectName(QStringLiteral("filesTitle"));
    title->setFont(sizedFont(title->font(), 16, QFont::DemiBold));
    // Zero minimum width and an ignored size hint let the title shrink in a narrow window, while
    // the stretch below gives it the spare space. The note beside it keeps its natural width.
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(title, 1);
    QLabel *basis = plainLabel(QStringLiteral("основание для ворот этапов"), 12, parent, false);
    basis->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.muted().name()));
    header->addWidget(basis);
    return parent;
}

// Upload and sync are present in each row built here; generate and receive join when the state
// allows them. The buttons are handed to `flowRow` in the order they were appended, so that order
// is the one to change for a new layout.
QWidget *FilesScreen::_topButtons()
{
    QWidget *parent = _top->parentWidget();
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const bool busy = _state->busy();
    // Handlers hold this guard and not `this`, so a click can't reach a state that has been
    // destroyed.
    QPointer<FilesScreenState> guard = _state;
    // Turns a handler into an empty function while work is running, which `filesButton` reads as
    // disabled. `busy` is captured by value, so the buttons become usable again when the row is
    // rebuilt.
    const auto whenIdle = [busy](std::function<void()> act) { return busy ? std::function<void()>() : act; };
    QList<QPushButton *> buttons;
    // A label from the uploads part replaces the standard text when it isn't empty, so the button
    // itself can tell what the upload is doing.
    QPushButton *upload = filesButton(_state->uploads().uploadLabel().isEmpty() ? QStringLiteral("Загрузить файлы") : _state->uploads().uploadLabel(),
                                      TrelkIcon::Upload, QStringLiteral("files.upload"), whenIdle([guard] {
                                          if (guard)
                                              runDetached(guard->uploads().upload(), "document upload");
                                      }),
                                      parent, "filled");
    upload->setObjectName(QStringLiteral("files.upload"));
    buttons << upload;
    if (_state->uploads().canGenerate()) {
        QPushButton *generate = filesButton(QStringLiteral("Собрать документ с ИИ"), TrelkIcon::Sparkle, QStringLiteral("files.generate"),
                                            whenIdle([guard] {
                                                if (guard)
                                                    runDetached(guard->uploads().generate(), "document generation");
                                            }),
                                            parent, "outlined");
        generate->setObjectName(QStringLiteral("files.generate"));
        buttons << generate;
    }
    // Being busy isn't enough for the spinning icon: during an upload with an empty stage the sync
    // button is disabled but keeps its usual text and a still icon. With a stage set, it shows the
    // stage and spins.
    const bool staged = busy && !_state->syncStage().isEmpty();
    QPushButton *sync = filesButton(_state->syncStage().isEmpty() ? QStringLiteral("Синхронизация") : _state->syncStage(), TrelkIcon::Renew,
                                    QStringLiteral("files.sync"), whenIdle([guard] {
                                        if (guard)
                                            runDetached(guard->folderSync().sync(), "folder sync");
                                    }),
                                    parent, "outlined");
    sync->setObjectName(QStringLiteral("files.sync"));
    if (staged)
        runparts::spinIcon(sync, tokens.accent());
    buttons << sync;
    if (_state->receive().canReceiveCode()) {
        QPushButton *receive = filesButton(QStringLiteral("Развернуть на этой машине"), TrelkIcon::Computer, QStringLiteral("files.receive"),
                                           whenIdle([guard] {
                                               if (guard)
                                                   runDetached(guard->receive().receiveCode(), "version code onto this computer");
                                           }),
                                           parent, "outlined");
        receive->setObjectName(QStringLiteral("files.receive"));
        buttons << receive;
    }
    return flowRow(buttons, parent);
}

// Puts the auto-sync message on the left, where it takes the spare width and is elided, and the
// folder chip on the right.
QWidget *FilesScreen::_topFolder()
{
    QWidget *parent = new QWidget(_top->parentWidget());
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const bool busy = _state->busy();
    QPointer<FilesScreenState> guard = _state;
    const auto whenIdle = [busy](std::function<void()> act) { return busy ? std::function<void()>() : act; };
    const QString folder = _state->syncDir();
    auto *folderRow = new QHBoxLayout(parent);
    folderRow->setContentsMargins(0, 0, 0, 0);
    folderRow->setSpacing(8);
    const AutoSyncLine said = _state->folderSync().autoSyncLine();
    auto *line = new ElidedLabel(parent);
    line->setObjectName(QStringLiteral("files.auto-sync"));
    line->setFont(sizedFont(line->font(), 12));
    line->setFullText(said.text);
    // Roles other than error, warning and accent stay muted. The warning colour is a fixed one, so
    // it passes through `legible` to suit the current theme.
    QColor colour = tokens.muted();
    if (said.role == DocStatusRole::error)
        colour = tokens.dangerText();
    else if (said.role == DocStatusRole::warning)
        colour = tokens.legible(TrelkTokens::warning());
    else if (said.role == DocStatusRole::accent)
        colour = tokens.accent();
    line->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    setPlainToolTip(line, QStringLiteral("Изменения в папке уходят на сервер, а новое с сервера приезжает в папку само. Нет сети — попытка "
                                    "повторится через минуту."));
    folderRow->addWidget(line, 1);
    // `cleanPath` drops a trailing slash, which would otherwise make the file name empty:
    // "/work/demo/" becomes "/work/demo" and the chip shows "demo". A root such as "/" has no last
    // part, so the chip falls back to the whole path.
    const QString name = QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(folder))).fileName();
    QPushButton *chip = runparts::button(QStringLiteral("📁 ") + (name.isEmpty() ? folder : name), QStringLiteral("files.sync-folder"),
                                         whenIdle([guard] {
                                             if (guard)
                                                 runDetached(guard->folderSync().changeSyncDir(), "sync folder change");
                                         }),
                                         parent, "text");
    chip->setObjectName(QStringLiteral("files.sync-folder"));
    // This form of `button` is given no enabled flag, so the busy state is set on the chip
    // explicitly.
    chip->setEnabled(!busy);
    // The chip shows just the last part of the path; the tooltip gives it in full, with the
    // platform's separators.
    setPlainToolTip(chip, QDir::toNativeSeparators(folder));
    chip->setFont(sizedFont(chip->font(), 12));
    folderRow->addWidget(chip);
    return parent;
}

// Lays out the "all files" chip, one chip per folder in the listing's order, then the archive and
// materials chips when they apply. Folder and archive chips change marks in the state and don't
// filter anything themselves.
QWidget *FilesScreen::_chipsRow(const DocListing &listing, bool hasMaterials)
{
    QWidget *parent = _chips->parentWidget();
    QPointer<FilesScreenState> guard = _state;
    QList<QPushButton *> chips;
    // The helper captures by reference since it is called within this method alone. The click
    // handler inside it lives longer, so it copies the guard and the folder.
    const auto folderChip = [&](const QString &label, const QString &folder) {
        QPushButton *chip = runparts::button(label, QStringLiteral("files.folder"), [guard, folder] {
            if (guard)
                guard->marks().chooseFolder(folder);
        }, parent, "chip");
        chip->setObjectName(QStringLiteral("files.folder"));
        chip->setCheckable(true);
        // No button group ties the chips together; the check mark follows from comparing each
        // chip's folder with the chosen one when the row is built.
        chip->setChecked(_state->marks().folder() == folder);
        chip->setFont(sizedFont(chip->font(), 12));
        chips << chip;
    };
    // An empty folder name stands for no folder filter. A null and an empty QString compare equal,
    // so this chip is checked in both cases.
    folderChip(QStringLiteral("Все файлы"), QString());
    for (const QString &folder : listing.folders)
        folderChip(QStringLiteral("📁 ") + folder, folder);
    // With nothing archived there is no chip at all; with four archived documents the label ends
    // in "(4)".
    if (listing.archived > 0) {
        const bool on = _state->marks().showArchive();
        QPushButton *archive = new QPushButton(QStringLiteral("🗄 Архив материалов (") + QString::number(listing.archived) + QLatin1Char(')'), parent);
        setStyleRole(archive, "variant", QStringLiteral("chip"));
        archive->setObjectName(QStringLiteral("files.archive"));
        archive->setCheckable(true);
        archive->setChecked(on);
        archive->setFont(sizedFont(archive->font(), 12));
        setPlainToolTip(archive, QStringLiteral("Разобранные исходники: лежат на платформе, в модель не идут — их выжимки в «Своде материалов»"));
        const auto toggle = Telemetry::onValue<bool>(QStringLiteral("files.archive"), [guard](bool show) {
            if (guard)
                guard->marks().setShowArchive(show);
        });
        // The new value is worked out from the one the chip was built with, not from the button's
        // own checked flag. A chip built with the archive hidden asks to show it.
        connect(archive, &QPushButton::clicked, archive, [toggle, on] { toggle(!on); });
        chips << archive;
    }
    // Needs both materials to look through and a state that isn't in client mode; the caller
    // decides the first.
    if (hasMaterials && !_state->client()) {
        QPushButton *review = runparts::button(QStringLiteral("Разбор материалов"), QStringLiteral("files.materials"), [guard] {
            if (guard)
                runDetached(guard->uploads().openMaterials(), "materials review");
        }, parent, "chip");
        review->setObjectName(QStringLiteral("files.materials"));
        review->setIcon(trelkIcon(TrelkIcon::Sparkle, TrelkTokens::of(palette()).accent(), 14));
        review->setFont(sizedFont(review->font(), 12));
        chips << review;
    }
    return flowRow(chips, parent);
}

