#include "ui/files/files_screen.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/error_notice.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/pull_refresh.h"
#include "ui/common/snack_bar.h"
#include "ui/files/document_list.h"
#include "ui/files/files_screen_state.h"
#include "ui/files/folder_tree.h"
#include "ui/local_run/run_panel_parts.h"
#include "ui/repo_sync/repo_panel.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QPushButton *filesButton(const QString &title, TrelkIcon icon, const QString &action, std::function<void()> onClick, QWidget *parent,
                         const char *variant)
{
    QPushButton *button = runparts::button(title, action, std::move(onClick), parent, variant);
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    button->setIcon(trelkIcon(icon, QString::fromLatin1(variant) == QLatin1String("filled") ? tokens.onAccent() : tokens.accent(), 18));
    button->setIconSize(QSize(18, 18));
    return button;
}

} // namespace

FilesScreen::FilesScreen(Project project, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _state(new FilesScreenState(std::move(project), this)), _navigator(navigator ? navigator : appNavigator())
{
    setObjectName(QStringLiteral("filesScreen"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *documents = new QWidget(this);
    documents->setObjectName(QStringLiteral("documentsPane"));
    auto *documentsColumn = new QVBoxLayout(documents);
    documentsColumn->setContentsMargins(16, 16, 16, 0);
    documentsColumn->setSpacing(12);
    documentsColumn->addWidget(_viewSwitch());
    _pane = new QStackedWidget(documents);
    documentsColumn->addWidget(_pane, 1);

    _bodyPages = new QStackedWidget(_pane);
    _errorNotice = new ErrorNotice(_bodyPages);
    _errorNotice->setObjectName(QStringLiteral("filesError"));
    QPointer<FilesScreenState> guard = _state;
    _errorNotice->setOnRetry([guard] {
        if (guard)
            runDetached(guard->load(), "project documents retry");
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
    new PullRefresh(_list, QStringLiteral("files.pull-refresh"), [guard] {
        if (guard)
            runDetached(guard->load(), "project documents pull refresh");
    });
    bodyColumn->addWidget(_list, 1);
    _empty = plainLabel(QStringLiteral("Файлов пока нет"), 14, _body);
    _empty->setObjectName(QStringLiteral("filesEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    bodyColumn->addWidget(_empty, 1);
    _bodyPages->addWidget(_body);
    _pane->addWidget(_bodyPages);
    row->addWidget(documents, 3);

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
    _refresh();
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
            guard->setRepoView(repo);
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
    const bool repo = _state->repoView();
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
                    return guard->startSync();
                return []() -> QCoro::Task<void> { co_return; }();
            }, _navigator, _pane);
            _pane->addWidget(_repoPanel);
        }
        _pane->setCurrentWidget(_repoPanel);
    } else {
        _pane->setCurrentWidget(_bodyPages);
    }

    if (!_state->error().isEmpty()) {
        _errorNotice->setError(_state->errorSubject());
        _bodyPages->setCurrentWidget(_errorNotice);
    } else if (!_state->docs()) {
        _bodyPages->setCurrentIndex(1);
    } else {
        _bodyPages->setCurrentWidget(_body);
        _fillTop();
        _model->setDocuments(*_state->docs());
        const bool empty = _state->docs()->isEmpty();
        _list->setVisible(!empty);
        _empty->setVisible(empty);
        _empty->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.muted().name()));
    }
    _body->setAcceptDrops(!_state->importing() && !_state->client());
    const QColor accent = tokens.accent();
    _body->setStyleSheet(_state->dragging() ? QStringLiteral("QWidget#documentsBody { border: 2px solid %1; border-radius: 8px; "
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
    const QString key = folder + QLatin1Char('#') + QString::number(_state->treeRevision());
    QPointer<FilesScreenState> guard = _state;
    std::function<void()> sync;
    if (!_state->busy())
        sync = [guard] {
            if (guard)
                runDetached(guard->startSync(), "folder sync from the folder tree");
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

void FilesScreen::_fillTop()
{
    runparts::clear(_top);
    QWidget *parent = _top->parentWidget();
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const bool busy = _state->busy();
    QPointer<FilesScreenState> guard = _state;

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
    QPushButton *upload = filesButton(_state->uploadLabel().isEmpty() ? QStringLiteral("Загрузить файлы") : _state->uploadLabel(),
                                      TrelkIcon::Upload, QStringLiteral("files.upload"), {}, parent, "filled");
    upload->setObjectName(QStringLiteral("files.upload"));
    buttons << upload;
    const bool staged = busy && !_state->syncStage().isEmpty();
    QPushButton *sync = filesButton(_state->syncStage().isEmpty() ? QStringLiteral("Синхронизация") : _state->syncStage(), TrelkIcon::Renew,
                                    QStringLiteral("files.sync"),
                                    busy ? std::function<void()>()
                                         : std::function<void()>([guard] {
                                               if (guard)
                                                   runDetached(guard->startSync(), "folder sync");
                                           }),
                                    parent, "outlined");
    sync->setObjectName(QStringLiteral("files.sync"));
    if (staged)
        runparts::spinIcon(sync, tokens.accent());
    buttons << sync;
    _top->addWidget(flowRow(buttons, parent));

    const QString folder = _state->syncDir();
    if (!folder.isEmpty()) {
        const QString name = QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(folder))).fileName();
        QPushButton *chip = runparts::button(QStringLiteral("📁 ") + (name.isEmpty() ? folder : name), QStringLiteral("files.sync-folder"), {},
                                             parent, "text");
        chip->setObjectName(QStringLiteral("files.sync-folder"));
        chip->setToolTip(QDir::toNativeSeparators(folder));
        chip->setFont(sizedFont(chip->font(), 12));
        auto *folderRow = new QHBoxLayout;
        folderRow->addStretch(1);
        folderRow->addWidget(chip);
        _top->addLayout(folderRow);
    }
}

bool FilesScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _body)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *entering = static_cast<QDragEnterEvent *>(event);
        if (!entering->mimeData()->hasUrls() || _state->importing() || _state->client())
            return false;
        entering->acceptProposedAction();
        _state->setDragging(true);
        return true;
    }
    case QEvent::DragLeave:
        _state->setDragging(false);
        return true;
    case QEvent::Drop: {
        auto *dropped = static_cast<QDropEvent *>(event);
        _state->setDragging(false);
        QStringList paths;
        for (const QUrl &url : dropped->mimeData()->urls())
            if (url.isLocalFile())
                paths << QDir::toNativeSeparators(url.toLocalFile());
        dropped->acceptProposedAction();
        if (!paths.isEmpty())
            runDetached(_state->importPaths(paths), "import of dropped files");
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}
