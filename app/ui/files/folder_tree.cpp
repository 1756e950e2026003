/*
 * Shows a folder as a flat list whose rows carry a depth, and switches between that list and pages
 * for the invitation, an error, loading and an empty folder. FolderTreeState holds the tree and
 * the set of open folders. A click on a folder goes through `tap` to the state, whose `toggled`
 * signal makes the model add or remove rows; `changed` makes the model take a new tree and the
 * widget refresh its header and page. The model keeps its own share of the tree, because its rows
 * are bare pointers into it.
 */
#include "ui/files/folder_tree.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/error_info.h"
#include "ui/common/app_style.h"
#include "ui/common/busy_button.h"
#include "ui/common/divider.h"
#include "ui/common/elided_label.h"
#include "ui/common/error_notice.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/files/file_preview.h"
#include "ui/files/folder_tree_state.h"

#include <QAbstractListModel>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int treeIndent = 12;
constexpr int treeLevel = 14;
constexpr int treeIcon = 15;
constexpr int treePadding = 4;
constexpr int treeGap = 8;
constexpr int treeFont = 13; // 12.5 logical pixels, to the whole pixel
// Rows laid out per turn of the event loop: a hundred thousand rows take 25 turns.
constexpr int folderTreeBatch = 4000;

// The shown rows: only the open parts of the tree. A folder opened or closed inserts or removes its
// part alone, so the list keeps its place.
class FolderTreeModel : public QAbstractListModel {
public:
    explicit FolderTreeModel(FolderTreeState *state, QObject *parent) : QAbstractListModel(parent), _state(state)
    {
        // Two signals, two costs: `changed` may bring another tree and reset the list, `toggled`
        // alters one folder's rows in place.
        connect(state, &Notifier::changed, this, [this] { follow(); });
        connect(state, &FolderTreeState::toggled, this, [this](const QString &path) { toggle(path); });
        follow();
    }
    // Goes through `release` because this may be the last share of the tree, and freeing many
    // nodes here would hold the UI thread.
    ~FolderTreeModel() override { FolderTreeState::release(_tree); }

    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(_rows.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= _rows.size())
            return {};
        const FolderTreeRow &row = _rows.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return row.node->name;
        case folderTreePathRole:
            return row.node->path;
        case folderTreeDepthRole:
            return row.depth;
        case folderTreeIsDirRole:
            return row.node->isDir;
        case folderTreeIconRole: {
            // The open or closed icon is worked out on each request and not stored in the row, so
            // `toggle` has to announce this role itself. The state may already be gone while the
            // view still asks; a folder then counts as closed.
            const TrelkIcon icon = row.node->isDir ? (_state && _state->expanded(row.node->path) ? TrelkIcon::FolderOpen : TrelkIcon::Folder)
                                                   : folderTreeFileIcon(row.node->name);
            return int(icon);
        }
        default:
            return {};
        }
    }

private:
    // `changed` also fires for toggles and for the start of a read, so an unchanged tree pointer
    // ends the call and the list keeps its scroll position. Otherwise the tree and the rows are
    // swapped inside one reset: the old rows point into the old tree, and the view must not ask
    // for them in between.
    void follow()
    {
        if (_state->tree() == _tree)
            return;
        beginResetModel();
        FolderTreeState::release(_tree);
        _tree = _state->tree();
        _rows = _state->rows();
        endResetModel();
    }

    // Runs after the state has flipped the folder, so `expanded` already gives the new condition.
    // If the state holds a tree the model has not taken yet, nothing is patched here: the row
    // pointers belong to the old tree, and `follow` builds the new rows with the open folders
    // included.
    void toggle(const QString &path)
    {
        if (_state->tree() != _tree)
            return;
        // The rows are compared by node, never read through: a pass over scattered nodes costs a frame.
        const TreeNode *node = _state->nodeAt(path);
        qsizetype at = -1;
        for (qsizetype i = 0; node && i < _rows.size(); ++i)
            if (_rows.at(i).node == node) {
                at = i;
                break;
            }
        // A path that is not in the tree, or that lies under a closed folder, has no row to
        // change. The state still remembers it as open.
        if (at < 0 || !node->isDir)
            return;
        const FolderTreeRow row = _rows.at(at);
        if (_state->expanded(path)) {
            // `rowsBelow` also brings back subfolders that were open before, so one click may
            // insert several depths. With the folder at row 2 and three rows below it, rows 3 to 5
            // are inserted.
            const QList<FolderTreeRow> below = _state->rowsBelow(*row.node, row.depth + 1);
            if (!below.isEmpty()) {
                beginInsertRows({}, int(at + 1), int(at + below.size()));
                _rows = _rows.first(at + 1) + below + _rows.sliced(at + 1);
                endInsertRows();
            }
        } else {
            // The folder's part is the run of deeper rows right after it. For a folder at row 2
            // with depth 0, followed by depths 1, 2, 1, 0, `end` stops at 6 and rows 3 to 5 go.
            qsizetype end = at + 1;
            while (end < _rows.size() && _rows.at(end).depth > row.depth)
                ++end;
            // An empty folder has no rows to remove, and Qt does not accept a range whose last row
            // comes before its first.
            if (end > at + 1) {
                beginRemoveRows({}, int(at + 1), int(end - 1));
                _rows.remove(at + 1, end - at - 1);
                endRemoveRows();
            }
        }
        // Rows were changed below the folder, so its own row number still holds. Just the icon
        // needs repainting.
        const QModelIndex changed = index(int(at));
        Q_EMIT dataChanged(changed, changed, {folderTreeIconRole});
    }

    // The state goes first when the tree is taken down.
    QPointer<FolderTreeState> _state;
    // Keeps alive the nodes that `_rows` points to, even after the state has moved on to a newer
    // tree.
    std::shared_ptr<const TreeNode> _tree;
    QList<FolderTreeRow> _rows;
};

// One row: the indent of its depth, the icon, the name on one line.
class FolderTreeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // The height fits the taller of icon and text: with a font 17 pixels high it is 4 * 2 + 17
        // = 25. It does not depend on the row, which `setUniformItemSizes` relies on.
        return {option.rect.width(), treePadding * 2 + std::max(treeIcon, QFontMetrics(rowFont(option.font)).height())};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const TrelkTokens tokens = TrelkTokens::of(option.palette);
        painter->save();
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, tokens.fill());
        const bool isDir = index.data(folderTreeIsDirRole).toBool();
        const int left = option.rect.left() + treeIndent + treeLevel * index.data(folderTreeDepthRole).toInt();
        const QColor colour = isDir ? tokens.accent() : tokens.muted();
        const TrelkIcon icon = TrelkIcon(index.data(folderTreeIconRole).toInt());
        // The pixmap is made for the pixel ratio of the device being painted, so icons stay sharp
        // on a scaled screen.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(left, option.rect.center().y() - treeIcon / 2, pixmap(icon, colour, ratio));
        const QFont font = rowFont(option.font);
        painter->setFont(font);
        painter->setPen(tokens.mainText());
        // The text takes what the indent and icon leave, less a margin on the right. In a row 300
        // wide from x = 0, depth 2 puts the icon at 12 + 14 * 2 = 40 and the text at 40 + 15 + 8 =
        // 63, with 299 - 12 - 63 = 224 pixels for the name.
        const QRect text(left + treeIcon + treeGap, option.rect.top(), option.rect.right() - treeIndent - (left + treeIcon + treeGap), option.rect.height());
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
        painter->restore();
    }

private:
    static QFont rowFont(const QFont &base) { return sizedFont(base, treeFont); }

    // Drawing an icon from its shape every frame would cost more than the rest of the row.
    const QPixmap &pixmap(TrelkIcon icon, const QColor &colour, qreal ratio) const
    {
        // Whatever changes the picture must be part of the key. The size is left out because it is
        // the constant `treeIcon`.
        const QString key = QString::number(int(icon)) + colour.name() + QString::number(ratio);
        auto found = _pixmaps.find(key);
        if (found == _pixmaps.end())
            found = _pixmaps.insert(key, trelkPixmap(icon, treeIcon, colour, ratio));
        // The reference points into the hash and holds until the next insert, so the caller draws
        // with it at once.
        return found.value();
    }

    mutable QHash<QString, QPixmap> _pixmaps;
};

// The last part of the root path.
QString folderTreeTitle(const QString &root)
{
    if (root.isEmpty())
        return QStringLiteral("Папка проекта");
    QString path = QDir::toNativeSeparators(root);
    // Trailing separators go first, or the part after the last one would be empty:
    // "/srv/work/site/" becomes "/srv/work/site" and gives "site".
    while (path.size() > 1 && path.endsWith(QDir::separator()))
        path.chop(1);
    return path.mid(path.lastIndexOf(QDir::separator()) + 1);
}

} // namespace

// The state is a child of the widget and is shared with the model. Every page is built before the
// first `refresh`, which touches the header, the sync button and the pages without null checks.
FolderTree::FolderTree(QString root, std::function<void()> onSync, Navigator *navigator, QWidget *parent)
    : QWidget(parent)
    , _state(new FolderTreeState(std::move(root), this))
    , _onSync(std::move(onSync))
    , _navigator(navigator)
{
    setObjectName(QStringLiteral("folderTree"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 8, 8);
    header->setSpacing(8);
    _headIcon = new QLabel(this);
    _headIcon->setTextFormat(Qt::PlainText);
    _headIcon->setFixedSize(18, 18);
    header->addWidget(_headIcon);
    _title = new ElidedLabel(this);
    _title->setObjectName(QStringLiteral("folderTreeTitle"));
    _title->setFont(sizedFont(font(), 14, QFont::DemiBold));
    header->addWidget(_title, 1);
    _reload = new BusyButton(QString(), this);
    _reload->setObjectName(QStringLiteral("tree.reload"));
    setPlainToolTip(_reload, QStringLiteral("Обновить содержимое папки"));
    setStyleRole(_reload, "variant", QStringLiteral("text"));
    _reload->setFixedSize(32, 32);
    QPointer<FolderTreeState> guard = _state;
    connect(_reload, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("tree.reload"), [guard] {
                if (guard)
                    runDetached(guard->reload(), "folder tree reload");
            }));
    header->addWidget(_reload);
    column->addLayout(header);
    column->addWidget(new Divider(Qt::Horizontal, this));

    _body = new QStackedWidget(this);
    column->addWidget(_body, 1);

    _invite = new QWidget(_body);
    auto *inviteColumn = new QVBoxLayout(_invite);
    inviteColumn->setContentsMargins(24, 24, 24, 24);
    inviteColumn->setSpacing(12);
    inviteColumn->addStretch(1);
    QLabel *inviteText = plainLabel(QStringLiteral("Папка проекта на этом компьютере не выбрана. Синхронизация склонирует репозиторий, и здесь "
                                                   "появится его содержимое: документы из docs/, код, файлы агента."),
                                    13, _invite);
    inviteText->setObjectName(QStringLiteral("folderTreeInvite"));
    inviteText->setAlignment(Qt::AlignCenter);
    setStyleRole(inviteText, "role", QStringLiteral("muted"));
    inviteColumn->addWidget(inviteText);
    _sync = new QPushButton(QStringLiteral("Синхронизация"), _invite);
    _sync->setObjectName(QStringLiteral("tree.sync"));
    setStyleRole(_sync, "variant", QStringLiteral("tonal"));
    // `_onSync` is looked up at the click, so a callback replaced through `setOnSync` takes effect
    // without a new connection.
    connect(_sync, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("tree.sync"), [this] {
                if (_onSync)
                    _onSync();
            }));
    inviteColumn->addWidget(_sync, 0, Qt::AlignHCenter);
    inviteColumn->addStretch(1);
    _body->addWidget(_invite);

    _error = new ErrorNotice(_body);
    _error->setCompact(true);
    _body->addWidget(_error);

    _loading = new QWidget(_body);
    auto *loadingColumn = new QVBoxLayout(_loading);
    auto *spinner = new QProgressBar(_loading);
    spinner->setObjectName(QStringLiteral("folderTreeLoading"));
    // An equal minimum and maximum of 0 turn the bar into a moving busy indicator with no
    // percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    _body->addWidget(_loading);

    _empty = plainLabel(QStringLiteral("Папка пуста"), 13, _body);
    _empty->setObjectName(QStringLiteral("folderTreeEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    setStyleRole(_empty, "role", QStringLiteral("muted"));
    _body->addWidget(_empty);

    _list = new QListView(_body);
    _list->setObjectName(QStringLiteral("folderTreeList"));
    _model = new FolderTreeModel(_state, _list);
    _list->setModel(_model);
    _list->setItemDelegate(new FolderTreeDelegate(_list));
    _list->setUniformItemSizes(true);
    // A list laid out in one pass asks the model for every row after each opened folder: with a
    // hundred thousand rows that is more than a frame, so the rows are laid out a batch per turn.
    _list->setLayoutMode(QListView::Batched);
    _list->setBatchSize(folderTreeBatch);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setMouseTracking(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFocusPolicy(Qt::NoFocus);
    _list->viewport()->setAutoFillBackground(false);
    // `Telemetry::on` returns a wrapped callable, which is called on the spot because the action
    // needs this click's index.
    connect(_list, &QListView::clicked, this, [this](const QModelIndex &index) { Telemetry::on(QStringLiteral("tree.item"), [this, index] { tap(index); })(); });
    _body->addWidget(_list);

    // The model connected to `changed` earlier, and Qt calls slots in connection order, so the
    // list has its new rows before `refresh` picks a page. The first read starts last, when both
    // are listening.
    connect(_state, &Notifier::changed, this, &FolderTree::refresh);
    refresh();
    runDetached(_state->reload(), "folder tree read");
}

void FolderTree::setRoot(QString root) { _state->setRoot(std::move(root)); }

void FolderTree::setOnSync(std::function<void()> onSync)
{
    // `refresh` shows or hides the sync button, depending on whether the new callback is empty.
    _onSync = std::move(onSync);
    refresh();
}

void FolderTree::changeEvent(QEvent *event)
{
    // The icons are pixmaps coloured from the palette when they were made, so a theme change must
    // draw them again.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void FolderTree::refresh()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    _headIcon->setPixmap(trelkPixmap(TrelkIcon::FolderOpen, 18, tokens.accent(), devicePixelRatioF()));
    _title->setFullText(folderTreeTitle(_state->root()));
    const bool loading = _state->loading();
    _reload->setBusy(loading);
    _reload->setIcon(loading ? QIcon() : trelkIcon(TrelkIcon::Renew, tokens.mainText(), 18));
    _sync->setIcon(trelkIcon(TrelkIcon::Sync, tokens.accent(), 18));
    _sync->setVisible(bool(_onSync));

    // The order of the checks decides the page. An empty root wins over everything, and an error
    // hides a tree read earlier. A reload clears the error first, so that earlier tree returns to
    // view while the button shows busy.
    if (_state->root().isEmpty())
        _body->setCurrentWidget(_invite);
    else if (!_state->error().isEmpty()) {
        _error->setError(ErrorSubject::fromText(_state->error()));
        _body->setCurrentWidget(_error);
    } else if (!_state->tree())
        _body->setCurrentWidget(_loading);
    else if (_state->tree()->children.isEmpty())
        _body->setCurrentWidget(_empty);
    else
        _body->setCurrentWidget(_list);
}

void FolderTree::tap(const QModelIndex &index)
{
    // Copied before the toggle, which inserts or removes rows while this click is being handled.
    const QString path = index.data(folderTreePathRole).toString();
    if (index.data(folderTreeIsDirRole).toBool()) {
        _state->toggle(path);
        return;
    }
    FilePreviewOptions options;
    // Node paths are relative to the root and use "/": root "/srv/site" and path "docs/a.md" give
    // "/srv/site/docs/a.md", then in the platform's separators.
    options.file = QDir::toNativeSeparators(_state->root() + QLatin1Char('/') + path);
    runDetached(showFilePreview(_navigator, index.data(Qt::DisplayRole).toString(), std::move(options)), "folder tree preview");
}
