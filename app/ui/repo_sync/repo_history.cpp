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
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

QLabel *wrapped(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton *chip(const QString &text, QWidget *parent)
{
    auto *made = new QPushButton(text, parent);
    made->setProperty("chip", QStringLiteral("true"));
    made->setCheckable(true);
    return made;
}

} // namespace

RepoHistory::RepoHistory(RepoHistoryParams params, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _state(new RepoHistoryState(std::move(params), this)), _navigator(navigator)
{
    setObjectName(QStringLiteral("repo-history"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _error = new ErrorNotice(this);
    _error->setCompact(true);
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
    _list->setUniformItemSizes(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    auto *delegate = new HistoryRowDelegate(_list);
    _list->setItemDelegate(delegate);
    column->addWidget(_list, 1);
    connect(delegate, &HistoryRowDelegate::rowClicked, this, &RepoHistory::openRow);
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

    const QPointer<RepoHistory> self(this);
    _state->showMessage = [self](QString text) {
        if (self)
            showSnackBar(self, text);
    };
    _state->confirmSwitch = [self](QString title, QString text) -> QCoro::Task<bool> {
        Navigator *shownOn = self ? self->navigator() : nullptr;
        if (!shownOn)
            co_return false;
        auto asking = showConfirmDialog(shownOn, QStringLiteral("switch-folder"), title, text, QStringLiteral("Переключить"));
        co_return co_await std::move(asking);
    };
    connect(_state, &RepoHistoryState::changed, this, &RepoHistory::refresh);
    refresh();
}

Navigator *RepoHistory::navigator() const { return _navigator ? _navigator.data() : appNavigator(); }

void RepoHistory::showEvent(QShowEvent *event)
{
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
    const bool failedEmpty = !_state->error().isEmpty() && _state->commits().isEmpty() && _state->pushItems().isEmpty();
    _error->setVisible(failedEmpty);
    _content->setVisible(!failedEmpty);
    if (failedEmpty) {
        _error->setError(ErrorSubject::fromText(_state->error()));
        return;
    }
    const LocalHead &head = _state->folderHead();
    _detached->setVisible(!params.folder.isEmpty() && head.branch.isEmpty() && !head.sha.isEmpty());
    _detachedText->setText(QStringLiteral("Папка открыта на коммите %1, не на ветке").arg(commitmarks::shortId(head.sha)));
    _backToBranch->setVisible(!_state->workBranch().isEmpty());
    _backToBranch->setText(QStringLiteral("Вернуть папку на ветку ") + _state->workBranch());

    _chips->setVisible(commitsView);
    if (commitsView)
        rebuildChips();
    const QString &selected = _state->selected();
    _switchBranch->setVisible(commitsView && !params.folder.isEmpty() && !selected.isEmpty() && selected != head.branch
                              && selected != QLatin1String("prod"));
    _switchBranch->setText(QStringLiteral("Переключить папку на ветку ") + selected);
    _unpushed->setVisible(commitsView && params.unpushed > 0 && selected == params.folderBranch);
    _unpushed->setText(QStringLiteral("В папке ещё не отправлено коммитов: %1 — их здесь пока нет").arg(params.unpushed));

    const bool loading = _state->loading();
    _progress->setVisible(loading);
    const bool empty = commitsView ? _state->commits().isEmpty() : _state->pushItems().isEmpty();
    _empty->setVisible(!loading && empty);
    _empty->setText(commitsView ? QStringLiteral("В ветке нет коммитов")
                                : QStringLiteral("Пушей пока нет: журнал ведётся с 28.10.2026 — с тех пор, как платформа стала их записывать."));
    _list->setVisible(!loading && !empty);
    _more->setVisible(!loading && commitsView && _state->more());
    rebuildRows();
}

void RepoHistory::rebuildChips()
{
    const QStringList pinned = _state->pinnedNames();
    const QStringList others = _state->otherNames();
    const QString &folderBranch = _state->params().folderBranch;
    const QString signature = pinned.join(QChar(1)) + QChar(2) + others.join(QChar(1)) + QChar(2) + _state->selected() + QChar(2) + folderBranch
                              + QChar(2) + _state->localOnly().join(QChar(1));
    if (signature == _chipsShown)
        return;
    _chipsShown = signature;
    while (QLayoutItem *item = _chipsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &name : pinned) {
        QPushButton *pin = chip(name == folderBranch ? name + QStringLiteral(" · в папке") : name, _chips);
        pin->setObjectName(QStringLiteral("history.branch"));
        pin->setChecked(name == _state->selected());
        connect(pin, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("history.branch"), [this, pin, name] {
                    pin->setChecked(name == _state->selected());
                    _state->select(name);
                }, QStringLiteral("Ветка")));
        _chipsLayout->addWidget(pin);
    }
    if (others.isEmpty())
        return;
    const bool chosen = others.contains(_state->selected());
    QPushButton *drop = chip(chosen ? _state->selected() : QStringLiteral("другие ветки (%1)").arg(others.size()), _chips);
    drop->setObjectName(QStringLiteral("history.other-branches"));
    setPlainToolTip(drop, QStringLiteral("Другие ветки"));
    drop->setChecked(chosen);
    auto *menu = new QMenu(drop);
    for (const QString &name : others) {
        const QString text = _state->localOnly().contains(name) ? name + QStringLiteral(" · только в папке") : name;
        menu->addAction(text, this, Telemetry::on(QStringLiteral("history.branch"), [this, name] { _state->select(name); }, QStringLiteral("Ветка")));
    }
    connect(drop, &QPushButton::clicked, this, [drop, menu, chosen] {
        drop->setChecked(chosen);
        menu->popup(drop->mapToGlobal(QPoint(0, drop->height())));
    });
    _chipsLayout->addWidget(drop);
}

void RepoHistory::rebuildRows()
{
    const RepoHistoryParams &params = _state->params();
    const bool commitsView = !params.pushes;
    // Rebuilt only when what the rows show changed.
    QString signature = commitsView ? QStringLiteral("c") : QStringLiteral("p");
    signature += QString::number(commitsView ? _state->commits().size() : _state->pushItems().size()) + _state->selected() + _state->folderHead().sha
                 + params.folder;
    const QList<Json> &items = commitsView ? _state->commits() : _state->pushItems();
    if (!items.isEmpty())
        signature += json::string(items.first(), commitsView ? "sha" : "id") + json::string(items.last(), commitsView ? "sha" : "id")
                     + QString::number(json::integer(items.first(), "id"));
    if (signature == _rowsShown)
        return;
    _rowsShown = signature;
    _model->clear();
    for (const Json &item : items) {
        auto *row = new QStandardItem;
        if (commitsView) {
            QString subtitle = json::string(item, "short") + QStringLiteral(" · ") + json::string(item, "author") + QStringLiteral(" · ")
                               + repoWhen(json::string(item, "at"));
            if (const qint64 files = qint64(json::number(item, "files")); files > 0)
                subtitle += QStringLiteral(" · файлов %1 +%2 %3%4")
                                .arg(files)
                                .arg(qint64(json::number(item, "additions")))
                                .arg(commitmarks::minusSign)
                                .arg(qint64(json::number(item, "deletions")));
            row->setData(json::string(item, "subject"), HistoryRowDelegate::titleRole);
            row->setData(subtitle, HistoryRowDelegate::subtitleRole);
            row->setData(int(TrelkIcon::Commit), HistoryRowDelegate::iconRole);
            const bool here = json::string(item, "sha") == _state->folderHead().sha && !_state->folderHead().sha.isEmpty();
            row->setData(params.folder.isEmpty() ? HistoryRowDelegate::noSwitch : here ? HistoryRowDelegate::current : HistoryRowDelegate::switchable,
                         HistoryRowDelegate::switchRole);
            row->setData(true, HistoryRowDelegate::tappableRole);
        } else {
            const bool deleted = json::boolean(item, "deleted");
            const QString branch = json::string(item, "branch");
            const QString title = deleted                             ? QStringLiteral("Удалена ветка ") + branch
                                  : json::boolean(item, "created") ? QStringLiteral("Новая ветка ") + branch
                                                                      : QStringLiteral("%1: коммитов %2").arg(branch).arg(qint64(json::number(item, "commits")));
            const QString pusher = json::string(item, "pusher");
            row->setData(title, HistoryRowDelegate::titleRole);
            const QString subtitle = (pusher.isEmpty() ? QStringLiteral("кто — неизвестно") : pusher) + QStringLiteral(" · ")
                                     + repoWhen(json::string(item, "at")) + QStringLiteral(" · ") + commitmarks::shortId(json::string(item, "new"));
            row->setData(subtitle, HistoryRowDelegate::subtitleRole);
            row->setData(int(deleted ? TrelkIcon::Delete : TrelkIcon::Upload), HistoryRowDelegate::iconRole);
            row->setData(HistoryRowDelegate::noSwitch, HistoryRowDelegate::switchRole);
            row->setData(!deleted, HistoryRowDelegate::tappableRole);
        }
        row->setEditable(false);
        _model->appendRow(row);
    }
}

void RepoHistory::openRow(int row)
{
    const RepoHistoryParams &params = _state->params();
    if (params.pushes) {
        if (row < 0 || row >= _state->pushItems().size())
            return;
        const Json push = _state->pushItems().at(row);
        if (json::boolean(push, "deleted"))
            return;
        Telemetry::on(QStringLiteral("history.push"), [this, push] {
            const QString projectId = _state->params().projectId;
            const Json *id = json::field(push, "id");
            const QString pushId = id && id->is_string() ? json::string(push, "id") : id ? QString::fromStdString(id->dump()) : QString();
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
        std::function<void()> onSwitch;
        if (!current.folder.isEmpty())
            onSwitch = [self, sha] {
                if (self)
                    self->switchTo(sha, true);
            };
        if (_state->isLocal())
            runDetached(showLocalCommit(navigator(), current.folder, sha, std::move(onSwitch)), "local commit dialog");
        else
            runDetached(showCommit(navigator(), current.projectId, sha, std::move(onSwitch)), "commit dialog");
    })();
}

void RepoHistory::switchTo(QString target, bool commit) { runDetached(_state->switchFolder(std::move(target), commit), "folder switch"); }
