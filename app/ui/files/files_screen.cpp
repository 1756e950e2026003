#include "ui/files/files_screen.h"

#include "core/detached.h"
#include "services/code_docs/code_docs_runs.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/error_notice.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/pull_refresh.h"
#include "ui/common/snack_bar.h"
#include "ui/code_docs/code_docs_banner.h"
#include "ui/common/elided_label.h"
#include "ui/files/files_banners.h"
#include "ui/files/files_offer_cards.h"
#include "ui/files/document_list.h"
#include "ui/files/files_screen_state.h"
#include "ui/files/folder_tree.h"
#include "ui/local_run/run_panel_parts.h"
#include "ui/repo_sync/repo_panel.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QPushButton *filesButton(const QString &title, TrelkIcon icon, const QString &action, std::function<void()> onClick, QWidget *parent,
                         const char *variant)
{
    const bool enabled = bool(onClick);
    QPushButton *button = runparts::button(title, action, std::move(onClick), enabled, parent, variant);
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    button->setIcon(trelkIcon(icon, QString::fromLatin1(variant) == QLatin1String("filled") ? tokens.onAccent() : tokens.accent(), 18));
    button->setIconSize(QSize(18, 18));
    return button;
}

} // namespace

FilesScreen::FilesScreen(Project project, Navigator *navigator, QWidget *parent, FilesScreenState::Services services)
    : QWidget(parent), _state(new FilesScreenState(std::move(project), services, this)), _navigator(navigator ? navigator : appNavigator())
{
    setObjectName(QStringLiteral("filesScreen"));
    _state->links().setNavigator(_navigator);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    row->addWidget(_buildDocuments(), 3);

    auto *divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("filesDivider"));
    divider->setFixedWidth(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    row->addWidget(divider);
    _treePane = new QWidget(this);
    _treePane->setObjectName(QStringLiteral("treePane"));
    auto *treeColumn = new QVBoxLayout(_treePane);
    treeColumn->setContentsMargins(0, 0, 0, 0);
    row->addWidget(_treePane, 2);

    connect(_state, &Notifier::changed, this, &FilesScreen::_schedule);
    connect(_state, &FilesScreenState::message, this, [this](const QString &text) {
        if (isVisible() && !text.isEmpty())
            showSnackBar(this, text);
    });
    connect(_state, &FilesScreenState::actionMessage, this,
            [this](const QString &text, const QString &actionText, const QString &actionName, std::function<void()> act) {
                if (isVisible() && !text.isEmpty())
                    showActionSnackBar(this, text, actionText, actionName, std::move(act));
            });
    _refresh();
}

// The documents' side: the view switch, the updated files, and the pages of the list.
QWidget *FilesScreen::_buildDocuments()
{
    auto *documents = new QWidget(this);
    documents->setObjectName(QStringLiteral("documentsPane"));
    auto *documentsColumn = new QVBoxLayout(documents);
    documentsColumn->setContentsMargins(16, 16, 16, 0);
    documentsColumn->setSpacing(12);
    documentsColumn->addWidget(_viewSwitch());
    _updated = new QVBoxLayout;
    _updated->setContentsMargins(0, 0, 0, 0);
    documentsColumn->addLayout(_updated);
    _pane = new QStackedWidget(documents);
    documentsColumn->addWidget(_pane, 1);

    _pane->addWidget(_buildBodyPages());
    return documents;
}

// The error, the loading bar and the documents' body.
QStackedWidget *FilesScreen::_buildBodyPages()
{
    _bodyPages = new QStackedWidget(_pane);
    _errorNotice = new ErrorNotice(_bodyPages);
    _errorNotice->setObjectName(QStringLiteral("filesError"));
    QPointer<FilesScreenState> guard = _state;
    _errorNotice->setOnRetry([guard] {
        if (guard)
            runDetached(guard->loads().load(), "project documents retry");
    });
    _bodyPages->addWidget(_errorNotice);
    auto *waiting = new QWidget(_bodyPages);
    auto *centre = new QVBoxLayout(waiting);
    _loading = new QProgressBar(waiting);
    _loading->setObjectName(QStringLiteral("filesLoading"));
    _loading->setRange(0, 0);
    _loading->setTextVisible(false);
    _loading->setFixedWidth(160);
    centre->addWidget(_loading, 0, Qt::AlignCenter);
    _bodyPages->addWidget(waiting);

    _bodyPages->addWidget(_buildBody());
    return _bodyPages;
}

// The banners and offers over the chips and the list, or "Файлов пока нет".
QWidget *FilesScreen::_buildBody()
{
    QPointer<FilesScreenState> guard = _state;
    _body = new QWidget(_bodyPages);
    _body->setObjectName(QStringLiteral("documentsBody"));
    _body->setAttribute(Qt::WA_StyledBackground);
    _body->setAcceptDrops(true);
    _body->installEventFilter(this);
    auto *bodyColumn = new QVBoxLayout(_body);
    bodyColumn->setContentsMargins(4, 4, 4, 0);
    bodyColumn->setSpacing(10);
    auto *top = new QWidget(_body);
    _top = new QVBoxLayout(top);
    _top->setContentsMargins(0, 0, 0, 0);
    _top->setSpacing(10);
    bodyColumn->addWidget(top);
    const QString projectId = _state->project().id;
    // Clients never see the code documentation.
    if (!_state->client()) {
        _codeDocsBanner = new CodeDocsBanner(&CodeDocsRuns::of(projectId), [guard] {
            if (guard)
                runDetached(guard->offers().codeDocs(), "code documentation wizard from the banner");
        }, _body);
        bodyColumn->addWidget(_codeDocsBanner);
    }
    _offer = new QVBoxLayout;
    _offer->setContentsMargins(0, 0, 0, 0);
    bodyColumn->addLayout(_offer);
    auto *chips = new QWidget(_body);
    _chips = new QVBoxLayout(chips);
    _chips->setContentsMargins(0, 0, 0, 0);
    bodyColumn->addWidget(chips);
    bodyColumn->addWidget(_buildList(), 1);
    _empty = plainLabel(QStringLiteral("Файлов пока нет"), 14, _body);
    _empty->setObjectName(QStringLiteral("filesEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    bodyColumn->addWidget(_empty, 1);
    return _body;
}

// The documents' list: rows painted by a delegate, a long press and a pull to refresh.
QListView *FilesScreen::_buildList()
{
    QPointer<FilesScreenState> guard = _state;
    _model = new DocumentListModel(this);
    _list = new QListView(_body);
    _list->setObjectName(QStringLiteral("documentsList"));
    _list->setModel(_model);
    _list->setItemDelegate(new DocumentRowDelegate(_list));
    _list->setUniformItemSizes(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setMouseTracking(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->viewport()->setAutoFillBackground(false);
    _list->viewport()->installEventFilter(this);
    _pressTimer = new QTimer(this);
    _pressTimer->setSingleShot(true);
    _pressTimer->setInterval(longPressMs);
    connect(_pressTimer, &QTimer::timeout, this, [this] {
        _longPressed = true;
        longPressRow(_pressedRow);
    });
    new PullRefresh(_list, QStringLiteral("files.pull-refresh"), [guard] {
        if (guard)
            runDetached(guard->loads().load(), "project documents pull refresh");
    });
    return _list;
}

QWidget *FilesScreen::_viewSwitch()
{
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("files.view"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QPointer<FilesScreenState> guard = _state;
    const auto choose = Telemetry::onValue<bool>(QStringLiteral("files.view"), [guard](bool repo) {
        if (guard)
            guard->marks().setRepoView(repo);
    });
    for (const bool repo : {false, true}) {
        auto *segment = new QPushButton(repo ? QStringLiteral("Репозиторий") : QStringLiteral("Документы"), box);
        segment->setObjectName(repo ? QStringLiteral("files.view.repo") : QStringLiteral("files.view.docs"));
        segment->setCheckable(true);
        segment->setProperty("segment", QStringLiteral("true"));
        segment->setStyleSheet(repo ? QStringLiteral("border-top-right-radius: 16px; border-bottom-right-radius: 16px; border-left: none;")
                                    : QStringLiteral("border-top-left-radius: 16px; border-bottom-left-radius: 16px;"));
        segment->setIconSize(QSize(16, 16));
        connect(segment, &QPushButton::clicked, segment, [choose, repo] { choose(repo); });
        row->addWidget(segment);
        (repo ? _repoSegment : _docsSegment) = segment;
    }
    row->addStretch(1);
    return box;
}

void FilesScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        _schedule();
}

void FilesScreen::_schedule()
{
    // Not at once: the change may come from a click on a button that the refresh replaces.
    runparts::callSoon(this, _pending, [this] { _refresh(); });
}

void FilesScreen::_refresh()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const bool repo = _state->marks().repoView();
    Telemetry::screenOf(this, repo ? QStringLiteral("project/files/repo") : QStringLiteral("project/files/docs"), _state->project().id);
    _docsSegment->setChecked(!repo);
    _repoSegment->setChecked(repo);
    _docsSegment->setIcon(trelkIcon(TrelkIcon::Document, repo ? tokens.mainText() : tokens.accent(), 16));
    _repoSegment->setIcon(trelkIcon(TrelkIcon::Hub, repo ? tokens.accent() : tokens.mainText(), 16));
    if (repo) {
        if (!_repoPanel) {
            QPointer<FilesScreenState> guard = _state;
            _repoPanel = new RepoPanel(_state->project(), [guard]() -> QCoro::Task<void> {
                if (guard)
                    return guard->folderSync().startSync();
                return []() -> QCoro::Task<void> { co_return; }();
            }, _navigator, _pane);
            _pane->addWidget(_repoPanel);
        }
        _pane->setCurrentWidget(_repoPanel);
    } else {
        _pane->setCurrentWidget(_bodyPages);
    }
    _fillUpdated();

    if (!_state->loads().error().isEmpty()) {
        _errorNotice->setError(_state->loads().errorSubject());
        _bodyPages->setCurrentWidget(_errorNotice);
    } else if (!_state->loads().docs()) {
        _bodyPages->setCurrentIndex(1);
    } else {
        _bodyPages->setCurrentWidget(_body);
        _fillTop();
        _fillOffer();
        const DocListing listing = _state->listing();
        _fillChips(listing);
        DocumentRowContext context;
        for (const Json &doc : listing.rows)
            if (const std::optional<bool> cached = _state->loads().cached(docIdOf(doc)))
                context.cached.insert(docIdOf(doc), *cached);
        context.client = _state->client();
        context.busy = _state->busy();
        context.folderFiltered = !_state->marks().folder().isEmpty();
        _model->setDocuments(listing.rows, context);
        const bool empty = listing.rows.isEmpty();
        _list->setVisible(!empty);
        _empty->setVisible(empty);
        _empty->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.muted().name()));
    }
    _body->setAcceptDrops(!_state->offers().importing() && !_state->client());
    const QColor accent = tokens.accent();
    _body->setStyleSheet(_state->marks().dragging() ? QStringLiteral("QWidget#documentsBody { border: 2px solid %1; border-radius: 8px; "
                                                             "background: rgba(%2, %3, %4, 15); }")
                                                  .arg(accent.name())
                                                  .arg(accent.red())
                                                  .arg(accent.green())
                                                  .arg(accent.blue())
                                            : QString());
    if (QWidget *divider = findChild<QWidget *>(QStringLiteral("filesDivider")))
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(tokens.border().name()));
    _placeTree();
}

// A new folder or tree revision makes a new tree, read afresh with every folder closed.
void FilesScreen::_placeTree()
{
    const QString folder = _state->syncDir();
    const QString key = folder + QLatin1Char('#') + QString::number(_state->folderSync().treeRevision());
    QPointer<FilesScreenState> guard = _state;
    std::function<void()> sync;
    if (!_state->busy())
        sync = [guard] {
            if (guard)
                runDetached(guard->folderSync().startSync(), "folder sync from the folder tree");
        };
    if (_tree && key == _treeKey) {
        _tree->setOnSync(std::move(sync));
        return;
    }
    if (_tree) {
        _tree->hide();
        _tree->deleteLater();
    }
    _treeKey = key;
    _tree = new FolderTree(folder, std::move(sync), _navigator, _treePane);
    _treePane->layout()->addWidget(_tree);
}

void FilesScreen::_fillUpdated()
{
    runparts::clear(_updated);
    if (_state->marks().repoView() || _state->folderSync().recentChanges().isEmpty())
        return;
    QPointer<FilesScreenState> guard = _state;
    QWidget *parent = _pane->parentWidget();
    _updated->addWidget(updatedBanner(
        _state->folderSync().recentChanges(),
        [guard] {
            if (guard)
                guard->folderSync().hideUpdated();
        },
        [guard](DocChange change) {
            if (guard)
                runDetached(guard->uploads().showChanges(change), "document changes");
        },
        parent));
}

void FilesScreen::_fillTop()
{
    runparts::clear(_top);
    QWidget *parent = _top->parentWidget();
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const bool busy = _state->busy();
    QPointer<FilesScreenState> guard = _state;
    const auto whenIdle = [busy](std::function<void()> act) { return busy ? std::function<void()>() : act; };

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(runparts::iconLabel(TrelkIcon::Document, tokens.mainText(), parent, 20));
    QLabel *title = plainLabel(QStringLiteral("Документы проекта"), 16, parent, false);
    title->setObjectName(QStringLiteral("filesTitle"));
    title->setFont(sizedFont(title->font(), 16, QFont::DemiBold));
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(title, 1);
    QLabel *basis = plainLabel(QStringLiteral("основание для ворот этапов"), 12, parent, false);
    basis->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.muted().name()));
    header->addWidget(basis);
    _top->addLayout(header);

    QList<QPushButton *> buttons;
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
    _top->addWidget(flowRow(buttons, parent));

    const QString folder = _state->syncDir();
    if (!folder.isEmpty()) {
        auto *folderRow = new QHBoxLayout;
        folderRow->setSpacing(8);
        const AutoSyncLine said = _state->folderSync().autoSyncLine();
        auto *line = new ElidedLabel(parent);
        line->setObjectName(QStringLiteral("files.auto-sync"));
        line->setFont(sizedFont(line->font(), 12));
        line->setFullText(said.text);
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
        const QString name = QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(folder))).fileName();
        QPushButton *chip = runparts::button(QStringLiteral("📁 ") + (name.isEmpty() ? folder : name), QStringLiteral("files.sync-folder"),
                                             whenIdle([guard] {
                                                 if (guard)
                                                     runDetached(guard->folderSync().changeSyncDir(), "sync folder change");
                                             }),
                                             parent, "text");
        chip->setObjectName(QStringLiteral("files.sync-folder"));
        chip->setEnabled(!busy);
        setPlainToolTip(chip, QDir::toNativeSeparators(folder));
        chip->setFont(sizedFont(chip->font(), 12));
        folderRow->addWidget(chip);
        _top->addLayout(folderRow);
    }

    if (!_state->client())
        if (QWidget *banner = materialsBanner(_state->loads().materials(), [guard] {
                if (guard)
                    runDetached(guard->uploads().openMaterials(), "materials review");
            }, parent))
            _top->addWidget(banner);
}

void FilesScreen::_fillOffer()
{
    runparts::clear(_offer);
    if (QWidget *card = filesOfferCard(_state, _body))
        _offer->addWidget(card);
}

void FilesScreen::_fillChips(const DocListing &listing)
{
    runparts::clear(_chips);
    const std::optional<Json> &materials = _state->loads().materials();
    const bool hasMaterials = materials && !json::array(*materials, "materials").empty();
    if (listing.folders.isEmpty() && listing.archived == 0 && !hasMaterials)
        return;
    QWidget *parent = _chips->parentWidget();
    QPointer<FilesScreenState> guard = _state;
    QList<QPushButton *> chips;
    const auto folderChip = [&](const QString &label, const QString &folder) {
        QPushButton *chip = runparts::button(label, QStringLiteral("files.folder"), [guard, folder] {
            if (guard)
                guard->marks().chooseFolder(folder);
        }, parent, "chip");
        chip->setObjectName(QStringLiteral("files.folder"));
        chip->setCheckable(true);
        chip->setChecked(_state->marks().folder() == folder);
        chip->setFont(sizedFont(chip->font(), 12));
        chips << chip;
    };
    folderChip(QStringLiteral("Все файлы"), QString());
    for (const QString &folder : listing.folders)
        folderChip(QStringLiteral("📁 ") + folder, folder);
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
        connect(archive, &QPushButton::clicked, archive, [toggle, on] { toggle(!on); });
        chips << archive;
    }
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
    _chips->addWidget(flowRow(chips, parent));
}

