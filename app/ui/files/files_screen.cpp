/*
 * Shows the files section: documents or the repository panel on the left, the local folder's tree
 * on the right. The frame is built once by the constructor; afterwards a change of
 * FilesScreenState schedules _refresh(), which reads the state and fills the frame. The parts that
 * vary go through _showParts(), which compares digests, so whatever a part displays has to be in
 * its digest or it goes stale. Clicks go back to the state, mostly as detached coroutines behind a
 * QPointer guard, and their effect returns through the same change signal.
 */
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

// A null navigator falls back to the application's one. The same navigator goes to the state's
// links, the repository panel and the folder tree, so their dialogs open through one place.
FilesScreen::FilesScreen(Project project, Navigator *navigator, QWidget *parent, FilesScreenState::Services services)
    : QWidget(parent), _state(new FilesScreenState(std::move(project), services, this)), _navigator(navigator ? navigator : appNavigator())
{
    setObjectName(QStringLiteral("filesScreen"));
    _state->links().setNavigator(_navigator);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The stretches 3 and 2 divide what the 1-pixel divider leaves: of 1001 pixels the documents
    // get 600 and the tree 400, as long as minimum sizes allow it.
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
    // A message that arrives while the screen is hidden is dropped, not kept for later; the same
    // holds for messages with an action below.
    connect(_state, &FilesScreenState::message, this, [this](const QString &text) {
        if (isVisible() && !text.isEmpty())
            showSnackBar(this, text);
    });
    connect(_state, &FilesScreenState::actionMessage, this,
            [this](const QString &text, const QString &actionText, const QString &actionName, std::function<void()> act) {
                if (isVisible() && !text.isEmpty())
                    showActionSnackBar(this, text, actionText, actionName, std::move(act));
            });
    // Has to come last: it touches the segments, the pages and the layout of _treePane, which must
    // exist by now. It runs directly, so the screen has its first content before it is shown.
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
    _updatedRows = KeyedRows(_updated);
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
    // The order of the pages matters: the notice is 0, the waiting page 1 and the body 2, and
    // _refresh() picks the waiting page by its number.
    _bodyPages->addWidget(_errorNotice);
    auto *waiting = new QWidget(_bodyPages);
    auto *centre = new QVBoxLayout(waiting);
    _loading = new QProgressBar(waiting);
    _loading->setObjectName(QStringLiteral("filesLoading"));
    // An equal minimum and maximum turn the bar into a moving indicator without a percentage.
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
    // Lets a plain QWidget paint the border and background that _refresh() sets by style sheet
    // during a drag.
    _body->setAttribute(Qt::WA_StyledBackground);
    _body->setAcceptDrops(true);
    // Drag and drop events go to the body, and the screen sees them first as its event filter.
    _body->installEventFilter(this);
    auto *bodyColumn = new QVBoxLayout(_body);
    bodyColumn->setContentsMargins(4, 4, 4, 0);
    bodyColumn->setSpacing(10);
    auto *top = new QWidget(_body);
    _top = new QVBoxLayout(top);
    _top->setContentsMargins(0, 0, 0, 0);
    _top->setSpacing(10);
    _topRows = KeyedRows(_top);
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
    _offerRows = KeyedRows(_offer);
    bodyColumn->addLayout(_offer);
    auto *chips = new QWidget(_body);
    _chips = new QVBoxLayout(chips);
    _chips->setContentsMargins(0, 0, 0, 0);
    _chipRows = KeyedRows(_chips);
    bodyColumn->addWidget(chips);
    bodyColumn->addWidget(_buildList(), 1);
    // The list and this label have the same stretch and take turns: _refresh() shows one and hides
    // the other, so the visible one fills the space.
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
    // The view measures one row and uses its size for the rest, so the delegate has to give every
    // row the same height.
    _list->setUniformItemSizes(true);
    _list->setFrameShape(QFrame::NoFrame);
    // Without tracking, mouse moves would arrive only while a button is held, and a row could not
    // react to the pointer over it.
    _list->setMouseTracking(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The viewport would otherwise paint its own base colour over the body, and the tint shown
    // during a drag would not be seen behind the rows.
    _list->viewport()->setAutoFillBackground(false);
    _list->viewport()->installEventFilter(this);
    // Fires once, when a press has lasted longPressMs, and acts on the row kept in _pressedRow.
    // The flag is raised before longPressRow() is called, so code reached from there already sees
    // the press as a long one.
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
    // A click just passes the choice to the state's marks. Which segment is checked and which icon
    // takes the accent colour is set by _refresh() from repoView(), so the state stays the one
    // source for the view.
    const auto choose = Telemetry::onValue<bool>(QStringLiteral("files.view"), [guard](bool repo) {
        if (guard)
            guard->marks().setRepoView(repo);
    });
    for (const bool repo : {false, true}) {
        auto *segment = new QPushButton(repo ? QStringLiteral("Репозиторий") : QStringLiteral("Документы"), box);
        segment->setObjectName(repo ? QStringLiteral("files.view.repo") : QStringLiteral("files.view.docs"));
        segment->setCheckable(true);
        segment->setProperty("segment", QStringLiteral("true"));
        // The outer corners are rounded and the right segment has no left border, so the two meet
        // at a single line and look like one control.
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

// Digests hold no colours, so after a theme change they would still match and the old parts would
// stay. Clearing the rows first makes the scheduled refresh build them again.
void FilesScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The parts take their colours when made: a new theme makes them again.
        for (KeyedRows *rows : {&_topRows, &_chipRows, &_updatedRows, &_offerRows})
            rows->clear();
        _schedule();
    }
}

void FilesScreen::_schedule()
{
    // Not at once: the change may come from a click on a button that the refresh replaces.
    runparts::callSoon(this, _pending, [this] { _refresh(); });
}

// Brings the whole screen in line with the state and can run at any time, any number of times. The
// view switch, the updated files, the drop setting and the tree are handled on each run; the top,
// offer, chips and list are filled only when the documents' body is to be shown.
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
        // Made on the first switch to the repository view and kept afterwards, so going back and
        // forth does not build it again.
        if (!_repoPanel) {
            QPointer<FilesScreenState> guard = _state;
            _repoPanel = new RepoPanel(_state->project(), [guard]() -> QCoro::Task<void> {
                if (guard)
                    return guard->folderSync().startSync();
                // The caller gets a task to await even when the state is gone, here one that
                // finishes at once. The inner lambda captures nothing, so its coroutine does not
                // depend on the temporary closure.
                return []() -> QCoro::Task<void> { co_return; }();
            }, _navigator, _pane);
            _pane->addWidget(_repoPanel);
        }
        _pane->setCurrentWidget(_repoPanel);
    } else {
        _pane->setCurrentWidget(_bodyPages);
    }
    _fillUpdated();

    // An error wins over documents loaded earlier. Unset documents mean that there is nothing to
    // show yet, while an empty list is an answer and goes on to the body with its empty label.
    if (!_state->loads().error().isEmpty()) {
        _errorNotice->setError(_state->loads().errorSubject());
        _bodyPages->setCurrentWidget(_errorNotice);
    } else if (!_state->loads().docs()) {
        _bodyPages->setCurrentIndex(1);
    } else {
        _bodyPages->setCurrentWidget(_body);
        _fillTop();
        _fillOffer();
        // Taken once for both the chips and the rows, so that the counts and the list come from
        // the same moment.
        const DocListing listing = _state->listing();
        _fillChips(listing);
        // A document whose cache state is not known yet gets no entry, which keeps "unknown" apart
        // from "not cached" for the delegate.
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
    // Drops are refused during an import, so a second one cannot start from here, and for clients.
    _body->setAcceptDrops(!_state->offers().importing() && !_state->client());
    const QColor accent = tokens.accent();
    // The selector names the body, so the border does not spread to the widgets inside it. An
    // accent of #336699 gives rgba(51, 102, 153, 15), a tint of about 6 percent, as alpha runs to
    // 255.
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
    // The folder and the revision together identify a tree: "/home/me/app" at revision 3 gives
    // "/home/me/app#3", and a treeMoved() makes it "#4" and so a new tree.
    const QString key = folder + QLatin1Char('#') + QString::number(_state->folderSync().treeRevision());
    QPointer<FilesScreenState> guard = _state;
    std::function<void()> sync;
    // While the section is busy the function stays empty. An unchanged tree still receives it
    // below, because the busy mark is not part of the key and replacing the tree would close its
    // open folders.
    if (!_state->busy())
        sync = [guard] {
            if (guard)
                runDetached(guard->folderSync().startSync(), "folder sync from the folder tree");
        };
    if (_tree && key == _treeKey) {
        _tree->setOnSync(std::move(sync));
        return;
    }
    // Deletion waits for the event loop, as one of the tree's own handlers may still be running.
    // Hiding it now keeps the old tree from standing beside the new one until then.
    if (_tree) {
        _tree->hide();
        _tree->deleteLater();
    }
    _treeKey = key;
    _tree = new FolderTree(folder, std::move(sync), _navigator, _treePane);
    _treePane->layout()->addWidget(_tree);
}

// Each part of the documents' page under a key, made again only when its digest changed: a poll, a
// sync step or a busy mark leaves every other part (and a press on its buttons) alone.
void FilesScreen::_showParts(KeyedRows &rows, const QList<FilesScreen::Part> &parts)
{
    QList<KeyedRows::Item> items;
    items.reserve(parts.size());
    for (const Part &part : parts)
        items << KeyedRows::Item{part.key, part.digest.toUtf8()};
    // The parts are captured by reference and belong to the caller, in _fillOffer() even to a
    // temporary, so this function must not be kept beyond the call.
    rows.show(items, [&parts](int index) { return parts[index].make(); });
}

// A part that may have nothing to show: a holder, hidden while empty.
QWidget *FilesScreen::_holder(QWidget *parent, QWidget *content)
{
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    // With null content, such as no offer, the part still has a widget to stand in its row, and
    // the hidden holder takes no space.
    if (content) {
        content->setParent(holder);
        column->addWidget(content);
    }
    holder->setVisible(content != nullptr);
    return holder;
}

// In the repository view, or with no recent changes, the list of parts stays empty and the banner
// goes away.
void FilesScreen::_fillUpdated()
{
    QList<Part> parts;
    if (!_state->marks().repoView() && !_state->folderSync().recentChanges().isEmpty()) {
        // The separator keeps neighbouring fields apart: "ab" and "c" do not give the same digest
        // as "a" and "bc".
        QStringList digest;
        for (const DocChange &change : _state->folderSync().recentChanges())
            digest << change.path << change.title << change.docId << QString::number(change.fromVersion) << QString::number(change.toVersion) << change.keptAs;
        parts << Part{QStringLiteral("updated"), digest.join(QChar(0x1f)), [this]() -> QWidget * {
                          QPointer<FilesScreenState> guard = _state;
                          return updatedBanner(
                              _state->folderSync().recentChanges(),
                              [guard] {
                                  if (guard)
                                      guard->folderSync().hideUpdated();
                              },
                              [guard](DocChange change) {
                                  if (guard)
                                      runDetached(guard->uploads().showChanges(change), "document changes");
                              },
                              _pane->parentWidget());
                      }};
    }
    _showParts(_updatedRows, parts);
}

// The parts appear in the order they are added here. The busy mark is in the digests of the
// buttons and the folder line, so both are made again when a long action starts or ends.
void FilesScreen::_fillTop()
{
    const bool busy = _state->busy();
    QList<Part> parts;
    // An empty digest never changes, so the header is made once and again only after the rows are
    // cleared.
    parts << Part{QStringLiteral("header"), QString(), [this] { return _topHeader(); }};
    parts << Part{QStringLiteral("buttons"),
                  QStringList{_state->uploads().uploadLabel(), _state->uploads().canGenerate() ? QStringLiteral("generate") : QString(), _state->syncStage(),
                              busy ? QStringLiteral("busy") : QString(), _state->receive().canReceiveCode() ? QStringLiteral("receive") : QString()}
                      .join(QChar(0x1f)),
                  [this] { return _topButtons(); }};
    const QString folder = _state->syncDir();
    if (!folder.isEmpty()) {
        const AutoSyncLine said = _state->folderSync().autoSyncLine();
        parts << Part{QStringLiteral("folder"), QStringList{folder, said.text, QString::number(int(said.role)), busy ? QStringLiteral("busy") : QString()}.join(QChar(0x1f)),
                      [this] { return _topFolder(); }};
    }
    if (!_state->client()) {
        const std::optional<Json> &materials = _state->loads().materials();
        // The digest is the whole JSON text, so any change in the materials makes the banner
        // again. Materials not loaded yet give an empty digest.
        parts << Part{QStringLiteral("materials"), materials ? QString::fromStdString(materials->dump()) : QString(), [this] {
                          QPointer<FilesScreenState> guard = _state;
                          QWidget *parent = _top->parentWidget();
                          return _holder(parent, materialsBanner(_state->loads().materials(), [guard] {
                              if (guard)
                                  runDetached(guard->uploads().openMaterials(), "materials review");
                          }, parent));
                      }};
    }
    _showParts(_topRows, parts);
}

// Fields that do not apply stay as empty strings, so each keeps its position: the code
// documentation offer while busy, without a repository import, gives "2", "busy" and an empty
// field. The card's own choices depend on these same three values.
void FilesScreen::_fillOffer()
{
    const QString digest = QStringList{QString::number(int(_state->offers().offer())), _state->busy() ? QStringLiteral("busy") : QString(),
                                       _state->offers().canImportRepo() ? QStringLiteral("repo") : QString()}
                               .join(QChar(0x1f));
    _showParts(_offerRows, {Part{QStringLiteral("offer"), digest, [this] { return _holder(_body, filesOfferCard(_state, _body)); }}});
}

void FilesScreen::_fillChips(const DocListing &listing)
{
    const std::optional<Json> &materials = _state->loads().materials();
    // Loaded materials with an empty list count as none, so they do not bring up the chips on
    // their own.
    const bool hasMaterials = materials && !json::array(*materials, "materials").empty();
    QList<Part> parts;
    if (!listing.folders.isEmpty() || listing.archived > 0 || hasMaterials) {
        // Folder names are joined with a different character from the fields, so a folder cannot
        // be mistaken for the count after it. The chosen folder and the archive mark are included
        // because a click on a chip changes them without changing the lists.
        const QString digest = QStringList{listing.folders.join(QChar(1)), QString::number(listing.archived), _state->marks().folder(),
                                           _state->marks().showArchive() ? QStringLiteral("archive") : QString(), hasMaterials ? QStringLiteral("materials") : QString(),
                                           _state->client() ? QStringLiteral("client") : QString()}
                                   .join(QChar(0x1f));
        // The listing is captured by value. Its rows are not in the digest, so a change to the
        // documents alone leaves the chips as they are.
        parts << Part{QStringLiteral("chips"), digest, [this, listing, hasMaterials] { return _chipsRow(listing, hasMaterials); }};
    }
    _showParts(_chipRows, parts);
}
