/*
 * Shows the commits of a branch, or the journal of pushes, from the data a RepoHistoryState holds.
 * The constructor builds the fixed widgets once; from then on the state's changed signal runs
 * refresh, which sets texts and visibility and leaves the chips to showChips and the rows to
 * showRows. Clicks go the other way, into the state or into a dialog, and the view follows when
 * the state signals. Loading starts with the first show. _pins, _menuShown and _rowKeys record
 * what is on screen, so they must change together with the widgets they describe.
 */
#include "ui/repo_sync/repo_history.h"

#include "core/detached.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/trelk_api.h"
#include "services/shell/error_info.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/error_notice.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_text.h"
#include "ui/common/snack_bar.h"
#include "ui/common/status_colours.h"
#include "ui/repo_sync/change_dialog.h"
#include "ui/repo_sync/commit_marks.h"
#include "ui/repo_sync/history_row_delegate.h"
#include "ui/repo_sync/repo_when.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMap>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// Plain text keeps branch names and other outside text from being read as markup.
QLabel *wrapped(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A checkable button flips its mark by itself on a click, before the handler runs. The handlers in
// showChips therefore set the mark back to what the state says.
QPushButton *chip(const QString &text, QWidget *parent)
{
    auto *made = new QPushButton(text, parent);
    made->setProperty("chip", QStringLiteral("true"));
    made->setCheckable(true);
    return made;
}

} // namespace

// The state is a child of this widget and is destroyed with it, so the raw pointer lasts as long
// as the view.
RepoHistory::RepoHistory(RepoHistoryParams params, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _state(new RepoHistoryState(std::move(params), this)), _navigator(navigator)
{
    setObjectName(QStringLiteral("repo-history"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _error = new ErrorNotice(this);
    _error->setCompact(true);
    // A retry runs the same init() as the first show, without touching _started.
    _error->setOnRetry([this] { runDetached(_state->init(), "history init"); });
    outer->addWidget(_error);

    _content = new QWidget(this);
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(8);
    outer->addWidget(_content, 1);

    _detached = new QFrame(_content);
    _detached->setObjectName(QStringLiteral("history.detached"));
    QColor soft = statuscolour::amber;
    soft.setAlphaF(0.14f);
    // The object name contains a dot, which in a style sheet selector would start a class name,
    // hence the escape. HexArgb keeps the 14% opacity; the plain colour name would drop it and
    // give a solid amber.
    _detached->setStyleSheet(QStringLiteral("#history\\.detached { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                 .arg(soft.name(QColor::HexArgb), statuscolour::amber.name()));
    auto *detachedColumn = new QVBoxLayout(_detached);
    detachedColumn->setContentsMargins(10, 8, 10, 8);
    auto *detachedLine = new QHBoxLayout;
    auto *historyIcon = new QLabel(_detached);
    historyIcon->setTextFormat(Qt::PlainText);
    historyIcon->setPixmap(trelkPixmap(TrelkIcon::History, 18, statuscolour::amber));
    historyIcon->setFixedSize(18, 18);
    detachedLine->addWidget(historyIcon, 0, Qt::AlignTop);
    _detachedText = wrapped(_detached);
    detachedLine->addWidget(_detachedText, 1);
    detachedColumn->addLayout(detachedLine);
    _backToBranch = new QPushButton(_detached);
    _backToBranch->setObjectName(QStringLiteral("history.back-to-branch"));
    detachedColumn->addWidget(_backToBranch, 0, Qt::AlignLeft);
    // The branch is read from the state at the click, so the button needs no new handler when the
    // work branch changes. The false marks the target as a branch, not a commit.
    connect(_backToBranch, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("history.back-to-branch"), [this] {
                switchTo(_state->workBranch(), false);
            }, QStringLiteral("Вернуть папку на рабочую ветку")));
    column->addWidget(_detached);

    _chips = new QWidget(_content);
    _chipsLayout = new FlowLayout(_chips);
    _chipsLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_chips);

    _switchBranch = new QPushButton(_content);
    _switchBranch->setObjectName(QStringLiteral("history.switch-branch"));
    connect(_switchBranch, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("history.switch-branch"), [this] {
                switchTo(_state->selected(), false);
            }, QStringLiteral("Переключить папку на ветку")));
    column->addWidget(_switchBranch, 0, Qt::AlignLeft);

    _unpushed = wrapped(_content);
    _unpushed->setStyleSheet(QStringLiteral("color: %1;").arg(statuscolour::amber.name()));
    column->addWidget(_unpushed);

    _progress = new QProgressBar(_content);
    // A range from 0 to 0 turns the bar into a busy indicator without a percentage.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(4);
    column->addWidget(_progress);

    _empty = wrapped(_content);
    _empty->setObjectName(QStringLiteral("history.empty"));
    setStyleRole(_empty, "role", QStringLiteral("muted"));
    column->addWidget(_empty);

    _model = new QStandardItemModel(this);
    _list = new QListView(_content);
    _list->setObjectName(QStringLiteral("history.list"));
    _list->setModel(_model);
    _list->setMouseTracking(true);
    // The view measures one row and uses that size for the rest, so the delegate has to give the
    // rows one height.
    _list->setUniformItemSizes(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Nothing is selected in the view itself; a press reaches this class through the delegate's
    // rowClicked and switchClicked signals.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    auto *delegate = new HistoryRowDelegate(_list);
    _list->setItemDelegate(delegate);
    column->addWidget(_list, 1);
    connect(delegate, &HistoryRowDelegate::rowClicked, this, &RepoHistory::openRow);
    // The row number is checked against the state's current list before use. Telemetry::on returns
    // a handler, and the trailing () runs it at once, since this is already inside a click.
    connect(delegate, &HistoryRowDelegate::switchClicked, this, [this](int row) {
        if (row < 0 || row >= _state->commits().size())
            return;
        const QString sha = json::string(_state->commits().at(row), "sha");
        Telemetry::on(QStringLiteral("history.switch-commit"), [this, sha] { switchTo(sha, true); })();
    });

    _more = new QPushButton(QStringLiteral("Показать ещё"), _content);
    _more->setObjectName(QStringLiteral("history.more"));
    connect(_more, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("history.more"), [this] {
                runDetached(_state->loadMore(), "history page");
            }));
    column->addWidget(_more, 0, Qt::AlignHCenter);

    // The state keeps these two callbacks and may call them at the end of a long operation, so
    // they hold a guarded pointer instead of `this`.
    const QPointer<RepoHistory> self(this);
    _state->showMessage = [self](QString text) {
        if (self)
            showSnackBar(self, text);
    };
    // With no view or no navigator there is nowhere to ask, and the answer is false, the same as a
    // refusal. The view is used only before the await, so it may go away while the question is
    // open.
    _state->confirmSwitch = [self](QString title, QString text) -> QCoro::Task<bool> {
        Navigator *shownOn = self ? self->navigator() : nullptr;
        if (!shownOn)
            co_return false;
        auto asking = showConfirmDialog(shownOn, QStringLiteral("switch-folder"), title, text, QStringLiteral("Переключить"));
        co_return co_await std::move(asking);
    };
    // One direct call settles what is visible before the state has signalled anything; otherwise
    // the widgets would first appear with empty texts.
    connect(_state, &RepoHistoryState::changed, this, &RepoHistory::refresh);
    refresh();
}

// Looked up at each use, so a dialog opens on the application's navigator when _navigator is null.
Navigator *RepoHistory::navigator() const { return _navigator ? _navigator.data() : appNavigator(); }

void RepoHistory::showEvent(QShowEvent *event)
{
    // Show events come again each time the view is hidden and shown, so _started lets only the
    // first one load.
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    runDetached(_state->init(), "history init");
}

void RepoHistory::refresh()
{
    const RepoHistoryParams &params = _state->params();
    const bool commitsView = !params.pushes;
    // An error takes over the whole view only when there is nothing to show. If commits or pushes
    // are already loaded, they stay on screen and the error notice stays hidden.
    const bool failedEmpty = !_state->error().isEmpty() && _state->commits().isEmpty() && _state->pushItems().isEmpty();
    _error->setVisible(failedEmpty);
    _content->setVisible(!failedEmpty);
    // The widgets in _content are hidden now, so they are left as they were; the next refresh
    // without this condition brings them up to date.
    if (failedEmpty) {
        _error->setError(ErrorSubject::fromText(_state->error()));
        return;
    }
    const LocalHead &head = _state->folderHead();
    // A head with a commit but no branch means a detached folder. When both are empty the head is
    // not known, and the notice stays hidden.
    _detached->setVisible(!params.folder.isEmpty() && head.branch.isEmpty() && !head.sha.isEmpty());
    _detachedText->setText(QStringLiteral("Папка открыта на коммите %1, не на ветке").arg(commitmarks::shortId(head.sha)));
    _backToBranch->setVisible(!_state->workBranch().isEmpty());
    _backToBranch->setText(QStringLiteral("Вернуть папку на ветку ") + _state->workBranch());

    _chips->setVisible(commitsView);
    if (commitsView)
        showChips();
    const QString &selected = _state->selected();
    // Offered only when it would change something: with the folder on "local", choosing "main"
    // shows the button and choosing "local" hides it. "prod" is never offered as a folder branch
    // here.
    _switchBranch->setVisible(commitsView && !params.folder.isEmpty() && !selected.isEmpty() && selected != head.branch
                              && selected != QLatin1String("prod"));
    _switchBranch->setText(QStringLiteral("Переключить папку на ветку ") + selected);
    // The count concerns the folder's own branch, so with 3 unpushed commits on "local" the line
    // shows while "local" is selected and hides for other branches.
    _unpushed->setVisible(commitsView && params.unpushed > 0 && selected == params.folderBranch);
    _unpushed->setText(QStringLiteral("В папке ещё не отправлено коммитов: %1 — их здесь пока нет").arg(params.unpushed));

    const bool loading = _state->loading();
    _progress->setVisible(loading);
    // The empty text waits until loading ends, so it does not claim that there is nothing while an
    // answer is still on its way.
    const bool empty = commitsView ? _state->commits().isEmpty() : _state->pushItems().isEmpty();
    _empty->setVisible(!loading && empty);
    _empty->setText(commitsView ? QStringLiteral("В ветке нет коммитов")
                                : QStringLiteral("Пушей пока нет: журнал ведётся с 28.10.2026 — с тех пор, как платформа стала их записывать."));
    _list->setVisible(!loading && !empty);
    _more->setVisible(!loading && commitsView && _state->more());
    // Rows are updated even while the list is hidden, so it is already current when it appears
    // again.
    showRows();
}

// The chips stay by branch name: a poll or a choice updates their texts and marks in place, and only a
// branch that came or went adds or removes its chip, so a press on a chip outlives any refresh.
void RepoHistory::showChips()
{
    const QStringList pinned = _state->pinnedNames();
    const QStringList others = _state->otherNames();
    const QString &folderBranch = _state->params().folderBranch;
    const QString &selected = _state->selected();
    QList<QPointer<QPushButton>> order;
    QHash<QString, QPointer<QPushButton>> pins;
    for (const QString &name : pinned) {
        // take() moves a chip that is still wanted out of _pins, so what remains after the loop is
        // what has to go. With chips main and old and pinned names main and new, main is reused,
        // new is made and old is left over.
        QPointer<QPushButton> pin = _pins.take(name);
        if (!pin) {
            pin = chip(name, _chips);
            pin->setObjectName(QStringLiteral("history.branch"));
            QPushButton *shown = pin;
            connect(shown, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("history.branch"), [this, shown, name] {
                        // The click has already flipped the mark, so it is put back first;
                        // pressing the chosen chip again must not uncheck it. The new choice is
                        // then marked by the refresh that follows the state's change.
                        shown->setChecked(name == _state->selected());
                        _state->select(name);
                    }, QStringLiteral("Ветка")));
        }
        const QString text = name == folderBranch ? name + QStringLiteral(" · в папке") : name;
        if (pin->text() != text)
            pin->setText(text);
        pin->setChecked(name == selected);
        pins.insert(name, pin);
        order << pin;
    }
    for (const QPointer<QPushButton> &gone : std::as_const(_pins))
        if (gone) {
            // The refresh may be running from this very chip's click, so the button is only
            // scheduled for deletion. Until then it is hidden and out of the layout, so it takes
            // up no place.
            _chipsLayout->removeWidget(gone);
            gone->hide();
            gone->deleteLater();
        }
    _pins = std::move(pins);

    // True when the selected branch has no chip of its own; the drop-down chip then carries its
    // name and mark.
    const bool chosen = others.contains(selected);
    if (others.isEmpty() && _drop) {
        _chipsLayout->removeWidget(_drop);
        _drop->hide();
        _drop->deleteLater();
        _drop.clear();
    } else if (!others.isEmpty()) {
        if (!_drop) {
            _drop = chip(QString(), _chips);
            _drop->setObjectName(QStringLiteral("history.other-branches"));
            setPlainToolTip(_drop.data(), QStringLiteral("Другие ветки"));
            auto *menu = new QMenu(_drop);
            menu->setObjectName(QStringLiteral("history.other-menu"));
            QPushButton *drop = _drop;
            // The press only opens the menu, so the mark goes back to whether one of the other
            // branches is selected at this moment.
            connect(drop, &QPushButton::clicked, this, [this, drop, menu] {
                drop->setChecked(_state->otherNames().contains(_state->selected()));
                menu->popup(drop->mapToGlobal(QPoint(0, drop->height())));
            });
            // A new menu has no entries. Without this reset an unchanged list would match the
            // remembered text and the menu would stay empty.
            _menuShown.clear();
        }
        const QString text = chosen ? selected : QStringLiteral("другие ветки (%1)").arg(others.size());
        if (_drop->text() != text)
            _drop->setText(text);
        _drop->setChecked(chosen);
        // The menu's entries are made again only when the other branches changed.
        const QString entries = others.join(QChar(1)) + QChar(2) + _state->localOnly().join(QChar(1));
        // For others a and b, with b only in the folder, the text is a, 1, b, 2, b, where 1 and 2
        // are control characters that git does not allow in branch names. The second part is
        // needed because the entry's suffix changes when a branch is pushed, even if the names
        // stay the same.
        if (entries != _menuShown) {
            _menuShown = entries;
            auto *menu = _drop->findChild<QMenu *>(QStringLiteral("history.other-menu"));
            // clear() also deletes the old entries, since they belong to the menu, and their
            // handlers go with them.
            menu->clear();
            for (const QString &name : others) {
                const QString entry = _state->localOnly().contains(name) ? name + QStringLiteral(" · только в папке") : name;
                menu->addAction(entry, this, Telemetry::on(QStringLiteral("history.branch"), [this, name] { _state->select(name); }, QStringLiteral("Ветка")));
            }
        }
        order << _drop;
    }
    // Only a changed order lays the chips out again.
    bool inOrder = _chipsLayout->count() == order.size();
    // Position by position, the layout must hold exactly the wanted widgets; the loop ends at the
    // first difference.
    for (int at = 0; inOrder && at < order.size(); ++at)
        inOrder = _chipsLayout->itemAt(at)->widget() == order[at];
    // addWidget puts a widget at the end, so all chips are taken out first and then added in the
    // wanted order. The buttons themselves live on, with their marks and handlers.
    if (!inOrder) {
        for (const QPointer<QPushButton> &shown : std::as_const(order))
            _chipsLayout->removeWidget(shown);
        for (const QPointer<QPushButton> &shown : std::as_const(order))
            _chipsLayout->addWidget(shown);
    }
}

// What one row of the list shows, by role.
QMap<int, QVariant> RepoHistory::rowData(const Json &item) const
{
    const RepoHistoryParams &params = _state->params();
    // Commits and pushes fill the same five roles. showRows writes only the roles found in this
    // map, so a role left out for some rows would keep its old value there.
    QMap<int, QVariant> data;
    if (!params.pushes) {
        QString subtitle = json::string(item, "short") + QStringLiteral(" · ") + json::string(item, "author") + QStringLiteral(" · ")
                           + repoWhen(json::string(item, "at"));
        // The change counts are added only when files is above 0. A commit with 3 files, 10
        // additions and 2 deletions gets "файлов 3 +10" and then the 2 behind the minus sign.
        if (const qint64 files = qint64(json::number(item, "files")); files > 0)
            subtitle += QStringLiteral(" · файлов %1 +%2 %3%4")
                            .arg(files)
                            .arg(qint64(json::number(item, "additions")))
                            .arg(commitmarks::minusSign)
                            .arg(qint64(json::number(item, "deletions")));
        data[HistoryRowDelegate::titleRole] = json::string(item, "subject");
        data[HistoryRowDelegate::subtitleRole] = subtitle;
        data[HistoryRowDelegate::iconRole] = int(TrelkIcon::Commit);
        // The second check matters when the folder's head is unknown: a commit without a sha would
        // otherwise equal the empty head and be marked as current.
        const bool here = json::string(item, "sha") == _state->folderHead().sha && !_state->folderHead().sha.isEmpty();
        // Without a folder there is nothing to switch; with one, the commit it stands on is marked
        // as current and the others offer the switch.
        data[HistoryRowDelegate::switchRole] =
            params.folder.isEmpty() ? HistoryRowDelegate::noSwitch : here ? HistoryRowDelegate::current : HistoryRowDelegate::switchable;
        data[HistoryRowDelegate::tappableRole] = true;
        return data;
    }
    const bool deleted = json::boolean(item, "deleted");
    const QString branch = json::string(item, "branch");
    // Deletion is tested first, so a push flagged both deleted and created reads as a deletion.
    const QString title = deleted                            ? QStringLiteral("Удалена ветка ") + branch
                          : json::boolean(item, "created") ? QStringLiteral("Новая ветка ") + branch
                                                             : QStringLiteral("%1: коммитов %2").arg(branch).arg(qint64(json::number(item, "commits")));
    const QString pusher = json::string(item, "pusher");
    data[HistoryRowDelegate::titleRole] = title;
    data[HistoryRowDelegate::subtitleRole] = QString((pusher.isEmpty() ? QStringLiteral("кто — неизвестно") : pusher) + QStringLiteral(" · ")
                                                     + repoWhen(json::string(item, "at")) + QStringLiteral(" · ") + commitmarks::shortId(json::string(item, "new")));
    data[HistoryRowDelegate::iconRole] = int(deleted ? TrelkIcon::Delete : TrelkIcon::Upload);
    data[HistoryRowDelegate::switchRole] = HistoryRowDelegate::noSwitch;
    // A deleted branch has no change to open; openRow makes the same check before it opens a
    // dialog.
    data[HistoryRowDelegate::tappableRole] = !deleted;
    return data;
}

// The rows by commit or push: gone ones are removed, new ones inserted where they stand, and a row
// whose data changed is set in place, so the scroll position and the hovered row stay.
void RepoHistory::showRows()
{
    const bool commitsView = !_state->params().pushes;
    const QList<Json> &items = commitsView ? _state->commits() : _state->pushItems();
    QStringList keys;
    keys.reserve(items.size());
    for (const Json &item : items) {
        // The id is taken in its JSON form, so a number and a string both give a key. The prefix c
        // or p keeps a commit's key apart from a push's.
        const Json *id = json::field(item, commitsView ? "sha" : "id");
        keys << (commitsView ? QStringLiteral("c") : QStringLiteral("p")) + (id ? QString::fromStdString(id->dump()) : QString());
    }
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    // Goes from the bottom up, so removing a row does not shift those still to be checked.
    for (int row = int(_rowKeys.size()) - 1; row >= 0; --row)
        if (!wanted.contains(_rowKeys[row])) {
            _model->removeRow(row);
            _rowKeys.removeAt(row);
        }
    // Before each step the rows above `row` already match. With rows a, b, c and new keys n, a, c,
    // the loop above drops b, n is inserted at 0, and a and c are found in place.
    for (int row = 0; row < keys.size(); ++row) {
        if (row >= _rowKeys.size() || _rowKeys[row] != keys[row]) {
            // The search starts at `row`, so it finds only rows further down; -1 means the key is
            // new. A found row is moved with its item and data, and _rowKeys makes the same move
            // to stay parallel to the model.
            const qsizetype there = _rowKeys.indexOf(keys[row], row);
            if (there > row) {
                _model->insertRow(row, _model->takeRow(int(there)));
                _rowKeys.move(there, row);
            } else {
                auto *made = new QStandardItem;
                made->setEditable(false);
                _model->insertRow(row, made);
                _rowKeys.insert(row, keys[row]);
            }
        }
        QStandardItem *shown = _model->item(row);
        const QMap<int, QVariant> data = rowData(items[row]);
        // Equal values are skipped, so a poll that brings nothing new leaves the row untouched.
        for (auto role = data.cbegin(); role != data.cend(); ++role)
            if (shown->data(role.key()) != role.value())
                shown->setData(role.value(), role.key());
    }
    // Handles repeated keys: with rows a, a and a single new key a, the removal above keeps both,
    // and the extra one is cut off here.
    while (_rowKeys.size() > keys.size()) {
        _model->removeRow(int(_rowKeys.size()) - 1);
        _rowKeys.removeLast();
    }
}

void RepoHistory::openRow(int row)
{
    const RepoHistoryParams &params = _state->params();
    if (params.pushes) {
        if (row < 0 || row >= _state->pushItems().size())
            return;
        // A copy, because the handler and the dialog's title must not depend on the state's list,
        // which a refresh may replace.
        const Json push = _state->pushItems().at(row);
        if (json::boolean(push, "deleted"))
            return;
        Telemetry::on(QStringLiteral("history.push"), [this, push] {
            const QString projectId = _state->params().projectId;
            const Json *id = json::field(push, "id");
            // A string id is used as it is, since dump() would put quotes round it; a number such
            // as 17 becomes "17".
            const QString pushId = id && id->is_string() ? json::string(push, "id") : id ? QString::fromStdString(id->dump()) : QString();
            // The loader holds the project and push ids by value, so it can run without this view.
            ChangeDialogParams dialog{projectId, [projectId, pushId] { return TrelkApi::repoPush(projectId, pushId); },
                                      QStringLiteral("Пуш в ") + json::string(push, "branch"), {}, {}};
            runDetached(showChangeDialog(navigator(), QStringLiteral("push"), std::move(dialog)), "push dialog");
        })();
        return;
    }
    if (row < 0 || row >= _state->commits().size())
        return;
    const QString sha = json::string(_state->commits().at(row), "sha");
    Telemetry::on(QStringLiteral("history.commit"), [this, sha] {
        const RepoHistoryParams &current = _state->params();
        const QPointer<RepoHistory> self(this);
        // Left empty when there is no folder, which tells the dialog that it has no switch to
        // offer. The guarded pointer is needed because the dialog can outlast this view.
        std::function<void()> onSwitch;
        if (!current.folder.isEmpty())
            onSwitch = [self, sha] {
                if (self)
                    self->switchTo(sha, true);
            };
        // A local history is read from the folder on disk, otherwise the commit is looked up by
        // project id.
        if (_state->isLocal())
            runDetached(showLocalCommit(navigator(), current.folder, sha, std::move(onSwitch)), "local commit dialog");
        else
            runDetached(showCommit(navigator(), current.projectId, sha, std::move(onSwitch)), "commit dialog");
    })();
}

// With `commit` true the target is a sha, otherwise a branch name. The work runs detached, so the
// caller returns at once and the result shows through the state's signals and callbacks.
void RepoHistory::switchTo(QString target, bool commit) { runDetached(_state->switchFolder(std::move(target), commit), "folder switch"); }
