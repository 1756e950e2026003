/*
 * Shows a project's repository as a scrollable pane whose content is rebuilt from scratch after
 * each change. RepoPanelState holds the data and runs the actions; the panel gives it callbacks
 * for questions and dialogs, then listens for its changed and message signals. On changed,
 * _rebuild picks one of four screens (error, loading, no repository, or the full view) and the
 * card methods read the state to fill it. Those methods dereference state->repo() and so may run
 * only from the full view branch. The fold flags and the history widget live in the panel itself,
 * which is how they survive a rebuild.
 */
#include "ui/repo_sync/repo_panel.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/error_notice.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/pull_refresh.h"
#include "ui/common/scroll_content.h"
#include "ui/common/snack_bar.h"
#include "ui/common/elided_label.h"
#include "ui/common/status_colours.h"
#include "ui/repo_sync/git_access_dialog.h"
#include "ui/repo_sync/merge_request_dialog.h"
#include "ui/repo_sync/repo_card.h"
#include "ui/repo_sync/repo_connect_card.h"
#include "ui/repo_sync/repo_history.h"
#include "ui/repo_sync/repo_merge_section.h"
#include "ui/repo_sync/repo_panel_state.h"

#include <QDesktopServices>
#include <QDialog>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <type_traits>

namespace {

// Equal stretches above and below share the spare height, which keeps the inner widget in the
// middle. Adding it to the layout also makes the holder its parent, whatever parent it was created
// with.
QWidget *centred(QWidget *inner, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    column->addStretch(1);
    column->addWidget(inner, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return holder;
}

const QString noRepository = QStringLiteral("Репозитория ещё нет. Он появится при входе проекта в разработку, а если код уже написан и ворота "
                                            "этапов выключены — кнопкой «Создать репозиторий» в ИИ-мастере.");

// The yes/no question of the panel's actions.
QCoro::Task<bool> askRepoConfirm(QPointer<Navigator> navigator, QString title, QString question)
{
    // The guard turns null if the navigator is destroyed before the question is asked. The answer
    // is then no, so the action that asked does not go ahead without a confirmation.
    if (!navigator)
        co_return false;
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("repo-confirm"));
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    auto *heading = repocard::text(title, dialog, 16);
    setStyleRole(heading, "role", QStringLiteral("title"));
    column->addWidget(heading);
    auto *body = repocard::text(question, dialog);
    body->setFixedWidth(440);
    column->addWidget(body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    auto *yes = new QPushButton(QStringLiteral("Да"), dialog);
    setStyleRole(yes, "variant", QStringLiteral("filled"));
    buttons->addWidget(cancel);
    buttons->addWidget(yes);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(yes, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("repo-confirm.yes"), [dialog] { dialog->accept(); }));
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("repo-confirm")));
    const int answer = co_await std::move(showing);
    // Only the yes button accepts the dialog. Cancelling or dismissing it with Escape gives a
    // different result code and counts as no.
    co_return answer == QDialog::Accepted;
}

} // namespace

// A null navigator falls back to the application's own. The state object is a child of the panel
// and is destroyed with it, which is why the callbacks below hold guarded pointers or are tied to
// the panel as context.
RepoPanel::RepoPanel(Project project, std::function<QCoro::Task<void>()> onSync, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _state(new RepoPanelState(std::move(project), std::move(onSync), this)),
      _navigator(navigator ? navigator : appNavigator()), _scroll(fillWithScroll(this))
{
    setObjectName(QStringLiteral("repo-") + _state->project().id);
    new PullRefresh(_scroll, QStringLiteral("repo.pull-refresh"), [this] { runDetached(_state->load(), "repository panel pull refresh"); });
    // The callbacks capture this guarded pointer and neither the panel nor a raw navigator. A
    // coroutine that asks its question late then sees null instead of a dangling address, and
    // askRepoConfirm tests for exactly that.
    QPointer<Navigator> navigatorGuard = _navigator;
    _state->setConfirmer([navigatorGuard](QString title, QString question) { return askRepoConfirm(navigatorGuard, std::move(title), std::move(question)); });
    _state->setTextAsker([navigatorGuard](RepoTextQuestion question) { return askRepoText(navigatorGuard, std::move(question)); });
    _state->lead().setPicker([navigatorGuard](RepoPickQuestion question) { return askRepoPick(navigatorGuard, std::move(question)); });
    _state->lead().setOriginSwitcher([navigatorGuard](GitForeignOrigin foreign, QString folder) {
        return confirmSwitchOrigin(navigatorGuard, std::move(foreign), std::move(folder));
    });
    // A copy taken at construction. The merge request dialog gets this project even if the state's
    // own copy changes later.
    const Project opened = _state->project();
    _state->setRequestShower([navigatorGuard, opened](int number, bool canLead) {
        return showMergeRequestDialog(navigatorGuard, opened, number, canLead);
    });
    // Both signals are connected before the first load starts, so no change or message from that
    // load can be missed.
    connect(_state, &RepoPanelState::changed, this, &RepoPanel::_rebuild);
    connect(_state, &RepoPanelState::message, this, [this](const QString &note) {
        // Notes that arrive while the panel is hidden are dropped, not queued, so coming back to
        // the panel does not replay old messages.
        if (isVisible() && !note.isEmpty())
            showSnackBar(this, note);
    });
    // The first build runs before the load, so the pane has content at once. Without repository
    // data or an error that content is the loading bar, and the load replaces it through the
    // changed signal.
    _rebuild();
    runDetached(_state->load(), "repository panel");
}

void RepoPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Icons and several style sheets have palette colours written into them, so a theme change
    // needs new content. The flag ignores palette events raised while content is being built,
    // which could otherwise schedule one rebuild after another. The zero timer waits until the
    // current event is finished, and with the panel as context it does nothing once the panel is
    // gone.
    if (event->type() == QEvent::PaletteChange && !_rebuilding)
        QTimer::singleShot(0, this, &RepoPanel::_rebuild);
}

void RepoPanel::_rebuild()
{
    _rebuilding = true;
    // The new content is put together next to the old one, which stays in place until show() at
    // the end. All the card methods receive this content widget as their parent.
    ScrollContent fresh(_scroll);
    QWidget *content = fresh.widget();
    QVBoxLayout *column = fresh.column();
    RepoPanelState *state = _state;
    // The order of these tests matters. An error wins even when older repository data is still
    // held; then missing data means loading; then "exists" tells a project without a repository
    // from one with it. Only the last branch may read the repository's other fields.
    if (!state->error().isEmpty()) {
        auto *notice = new ErrorNotice(content);
        notice->setObjectName(QStringLiteral("repo.error"));
        notice->setCompact(true);
        notice->setError(ErrorSubject::fromText(state->error()));
        notice->setOnRetry(repocard::onState(state, &RepoPanelState::load, "repository panel"));
        column->addWidget(notice);
        column->addStretch(1);
    } else if (!state->repo()) {
        auto *spinner = new QProgressBar(content);
        spinner->setObjectName(QStringLiteral("repo.loading"));
        // A range of 0 to 0 turns the progress bar into a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(160, 4);
        column->addWidget(centred(spinner, content), 1);
    } else if (!json::boolean(*state->repo(), "exists")) {
        auto *none = repocard::muted(noRepository, content, 14);
        none->setObjectName(QStringLiteral("repo.none"));
        none->setAlignment(Qt::AlignCenter);
        column->addStretch(1);
        column->addWidget(none);
        column->addStretch(1);
    } else {
        column->addWidget(_header(content));
        column->addWidget(_viewSwitch(content));
        // View 0 is the overview made of cards, and every other value goes to the history. Each
        // optional card is tested here and not inside its own method, so a card method can take
        // its preconditions as met.
        if (state->view() == 0) {
            column->addWidget(_syncCard(content));
            // The fold flag belongs to the panel because the card itself is deleted by each
            // rebuild. The callback is started from inside that card, so the rebuild waits for the
            // next turn of the event loop; running it directly would delete the card while its own
            // click is still being handled.
            if (state->connect())
                column->addWidget(new RepoConnectCard(state, _connectOpen, [this] {
                    _connectOpen = !_connectOpen;
                    QTimer::singleShot(0, this, &RepoPanel::_rebuild);
                }, this, content));
            // The offer needs all four conditions: not on Gitea yet, Gitea available, merge data
            // loaded, and the user allowed to lead. The pointer test comes before the dereference,
            // since merge data may be absent.
            if (!state->gitea() && json::boolean(*state->repo(), "gitea_available") && state->merge() && json::boolean(*state->merge(), "can_lead"))
                column->addWidget(_moveCard(content));
            // Local changes are described relative to a branch, so the card needs both a chosen
            // folder and a known branch in it.
            if (!state->dir().isEmpty() && !state->branches().branch().isEmpty())
                column->addWidget(_changesCard(content));
            column->addWidget(_branchCard(content));
            if (state->lead().flow() && json::boolean(*state->lead().flow(), "can_move"))
                column->addWidget(_leadCard(content));
            // As with the connect card, the flag is flipped in the panel and the rebuild is
            // deferred, because the toggle button that was clicked lives in the content about to
            // be replaced.
            column->addWidget(new RepoMergeSection(state, _finishedOpen, [this] {
                _finishedOpen = !_finishedOpen;
                QTimer::singleShot(0, this, &RepoPanel::_rebuild);
            }, this, content));
            column->addStretch(1);
        } else {
            // The list takes the height the pane has.
            column->addWidget(_historyView(), 1);
        }
    }
    // The history outlives the old content, which goes with setWidget.
    if (_history && _history->parentWidget() != content) {
        // The parent differs from the new content when this build did not place the history, for
        // example after going from view 1 back to view 0. It is then still inside the old content
        // and would be deleted with it, leaving a later _historyView to start afresh. Hiding it
        // and taking it under the panel keeps it for the next visit.
        _history->hide();
        _history->setParent(this);
    }
    // The swap has to come after the history was moved out, since this is the point where the old
    // content is given up.
    fresh.show();
    _rebuilding = false;
}

QWidget *RepoPanel::_viewSwitch(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("repo.view"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The position in this list is the view number that goes to setView. _rebuild treats 0 as the
    // overview and _historyView treats 2 as pushes, so reordering or inserting titles means
    // changing those tests too.
    const QStringList titles{QStringLiteral("Обзор"), QStringLiteral("Коммиты"), QStringLiteral("Пуши")};
    QPointer<RepoPanelState> guard = _state;
    for (int view = 0; view < titles.size(); ++view) {
        auto *segment = new QPushButton(titles[view], box);
        segment->setObjectName(QStringLiteral("repo.view.%1").arg(view));
        segment->setCheckable(true);
        segment->setChecked(view == _state->view());
        segment->setProperty("segment", QStringLiteral("true"));
        // The three buttons look like one pill: only the outer ends are rounded, and every segment
        // after the first drops its left border so that neighbours share a single dividing line.
        if (view == 0)
            segment->setStyleSheet(QStringLiteral("border-top-left-radius: 16px; border-bottom-left-radius: 16px;"));
        else if (view == titles.size() - 1)
            segment->setStyleSheet(QStringLiteral("border-top-right-radius: 16px; border-bottom-right-radius: 16px; border-left: none;"));
        else
            segment->setStyleSheet(QStringLiteral("border-left: none;"));
        connect(segment, &QPushButton::clicked, segment, [guard, segment, view] {
            Telemetry::tap(QStringLiteral("repo.view"));
            segment->setChecked(true); // a second click on the shown view keeps it
            // The state is reached through a guarded pointer, so a click handled after it was
            // destroyed changes nothing. setView comes last and the handler touches nothing after
            // it, as a view change may lead to new content.
            if (guard)
                guard->setView(view);
        });
        row->addWidget(segment);
    }
    row->addStretch(1);
    return box;
}

// Views 1 and 2: the history of the panel's folder, commits or pushes.
QWidget *RepoPanel::_historyView()
{
    // The parameters are collected anew on each rebuild, so an existing history widget follows
    // changes of folder, branch or view. Views 1 and 2 share that one widget and differ only in
    // the pushes flag.
    RepoHistoryParams params;
    params.projectId = _state->project().id;
    params.project = _state->project();
    params.folder = _state->dir();
    params.folderBranch = _state->branches().branch();
    params.unpushed = _state->branches().changes().unpushed;
    params.pushes = _state->view() == 2;
    // After the history reports a switch, the whole state is loaded again, because the folder's
    // branch and its local changes shown elsewhere in the panel may no longer hold.
    params.onSwitched = repocard::onState(_state, &RepoPanelState::load, "repository panel after a switch");
    if (_history) {
        _history->setParams(std::move(params));
    } else {
        // Created once, without a parent; the layout in _rebuild gives it one. Later calls take
        // the branch above and only update its parameters.
        _history = new RepoHistory(std::move(params), _navigator);
        _history->setObjectName(QStringLiteral("history-") + _state->project().id);
    }
    // Needed for a reused widget: _rebuild hides it explicitly when it is set aside, and a widget
    // hidden that way stays hidden when its new parent is shown.
    _history->show();
    return _history;
}

QWidget *RepoPanel::_header(QWidget *parent)
{
    RepoPanelState *state = _state;
    const Json &repo = *state->repo();
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel *icon = repocard::mark(TrelkIcon::Dns, 22, TrelkTokens::of(palette()).accent(), row, this);
    layout->addWidget(icon);
    auto *title = repocard::text(QStringLiteral("Репозиторий"), row, 16, false);
    title->setFont(sectionHeadingFont(title->font()));
    layout->addWidget(title);
    QString subtitle;
    const QString webUrl = json::string(repo, "web_url");
    // Gitea is tested first, then an external repository, and what remains is the platform's
    // built-in git. An external one shows its web address, or its clone address when there is no
    // web address.
    if (state->gitea())
        subtitle = QStringLiteral("ветки local → dev → prod");
    else if (state->external())
        subtitle = QStringLiteral("внешний репозиторий · ") + (!webUrl.isEmpty() ? webUrl : json::string(repo, "clone_url"));
    else
        subtitle = QStringLiteral("встроенный git платформы");
    // Cut to the width the row gives it, not to a fixed one: a wide panel shows the whole address.
    auto *sub = new ElidedLabel(row);
    sub->setObjectName(QStringLiteral("repo.subtitle"));
    QFont subFont = sub->font();
    subFont.setPixelSize(13);
    sub->setFont(subFont);
    setStyleRole(sub, "role", QStringLiteral("muted"));
    // The small minimum lets the subtitle give up its width first in a narrow pane, so that the
    // title and the buttons stay whole.
    sub->setMinimumWidth(40);
    sub->setFullText(subtitle);
    layout->addWidget(sub, 1);
    // While an action runs, the state is not idle and its busy text appears next to a small
    // indicator. The same idle value disables the action buttons throughout the panel, so a second
    // action cannot be started from them meanwhile.
    if (!state->idle()) {
        auto *ring = new QProgressBar(row);
        ring->setRange(0, 0);
        ring->setTextVisible(false);
        ring->setFixedSize(40, 4);
        layout->addWidget(ring);
        auto *label = repocard::muted(state->busy(), row, 12);
        label->setObjectName(QStringLiteral("repo.busy"));
        label->setWordWrap(false);
        layout->addWidget(label);
    }
    // The button appears only for addresses that start with http, which includes https. An
    // external repository known just by an SSH clone address gets none, as a browser could not
    // open it. The address is captured by value because the handler outlives this method.
    if (state->external() && webUrl.startsWith(QStringLiteral("http")))
        layout->addWidget(repocard::iconButton(TrelkIcon::OpenLink, QStringLiteral("Открыть внешний репозиторий в браузере"), QStringLiteral("repo.open-web"),
                                     [webUrl] { QDesktopServices::openUrl(QUrl(webUrl)); }, true, row));
    auto *refresh = repocard::iconButton(TrelkIcon::Renew, QStringLiteral("Обновить"), QStringLiteral("repo.refresh"),
                               repocard::onState(state, &RepoPanelState::load, "repository panel"), state->idle(), row);
    refresh->setObjectName(QStringLiteral("repo.refresh"));
    layout->addWidget(refresh);
    return row;
}

QWidget *RepoPanel::_syncCard(QWidget *parent)
{
    RepoPanelState *state = _state;
    QFrame *frame = repocard::cardFrame(parent, QStringLiteral("repoSyncCard"));
    auto *layout = repocard::cardLayout<QHBoxLayout>(frame, 12);
    QLabel *icon = repocard::mark(TrelkIcon::Renew, 22, TrelkTokens::of(palette()).accent(), frame, this);
    layout->addWidget(icon, 0, Qt::AlignTop);
    // The button under the text, as in the other cards: beside it, the two did not fit a narrow pane.
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(repocard::text(QStringLiteral("Лучший способ сохранить все документы и проект — кнопка «Синхронизация»: она отправляет ваши файлы в "
                                          "репозиторий и подтягивает оттуда файлы проекта и свежие документы."),
                           frame, 13));
    // Available whenever the state is idle, even without a chosen folder, since the branch card
    // tells the user that synchronizing will set one up.
    auto *sync = repocard::actionButton(QStringLiteral("Синхронизация"), QStringLiteral("repo.sync"),
                              repocard::onState(state, &RepoPanelState::syncNow, "repository sync"), state->idle(), frame, QStringLiteral("tonal"));
    sync->setObjectName(QStringLiteral("repo.sync"));
    column->addWidget(sync, 0, Qt::AlignLeft);
    layout->addLayout(column, 1);
    return frame;
}

QWidget *RepoPanel::_branchCard(QWidget *parent)
{
    RepoPanelState *state = _state;
    QFrame *frame = repocard::cardFrame(parent, QStringLiteral("repoBranchCard"));
    auto *column = repocard::cardLayout<QVBoxLayout>(frame, 6);
    const QString folder = state->dir();
    const QString branch = state->branches().branch();
    // There are three cases: no folder, a folder whose branch is known, and a folder with an
    // unknown branch, which shows a dash in place of the name.
    auto *where = repocard::text(folder.isEmpty() ? QStringLiteral("Папка проекта не выбрана — синхронизация заведёт её")
                                        : QStringLiteral("В папке открыта ветка: ") + (branch.isEmpty() ? QStringLiteral("—") : branch),
                       frame, 14);
    where->setObjectName(QStringLiteral("repo.branch.where"));
    setStyleRole(where, "role", QStringLiteral("title"));
    column->addWidget(where);
    // The user's own branch decides the wording. Without one they write directly to the shared
    // branch, named local on Gitea and main elsewhere.
    const QString mine = state->myBranch();
    auto *work = repocard::muted(!mine.isEmpty() ? QStringLiteral("Ваша рабочая ветка — ") + mine + QStringLiteral(": в local код попадает запросом на слияние.")
                                       : QStringLiteral("Вы пишете прямо в ") + (state->gitea() ? QStringLiteral("local") : QStringLiteral("main"))
                                             + QStringLiteral("."),
                       frame, 13);
    work->setObjectName(QStringLiteral("repo.branch.work"));
    column->addWidget(work);
    QList<QPushButton *> buttons;
    const bool idle = state->idle();
    const QString target = state->workBranch();
    // Offered only when the folder is on some other branch than the work branch. With the folder
    // on dev and the work branch local, the button offers local; once they match, it disappears.
    // An empty branch name is excluded because it says nothing about where the folder stands.
    if (!folder.isEmpty() && !branch.isEmpty() && branch != target) {
        auto *toWork = repocard::actionButton(QStringLiteral("Перейти в ") + target, QStringLiteral("repo.branch.to-work"),
                                    repocard::onState(state, &RepoPanelState::branches, &RepoBranches::switchTo, "repo switch", target), idle, frame, QStringLiteral("tonal"),
                                    std::nullopt, QStringLiteral("Перейти в рабочую ветку"));
        buttons << toWork;
    }
    // Every fixed branch gets a button, so the row keeps its shape. The button is disabled instead
    // of left out when there is no folder or when that branch is the one open in the folder.
    for (const QString &fixed : state->branches().fixedBranches()) {
        auto *pull = repocard::actionButton(QStringLiteral("Забрать ") + fixed, QStringLiteral("repo.branch.pull"),
                                  repocard::onState(state, &RepoPanelState::branches, &RepoBranches::pull, "repo pull", fixed), idle && !folder.isEmpty() && fixed != branch,
                                  frame, QString(), std::nullopt, QStringLiteral("Забрать ветку"));
        buttons << pull;
    }
    auto *fresh = repocard::actionButton(QStringLiteral("Новая ветка"), QStringLiteral("repo.branch.new"),
                               repocard::onState(state, &RepoPanelState::branches, &RepoBranches::newBranch, "repo new branch"), idle && !folder.isEmpty(), frame);
    fresh->setObjectName(QStringLiteral("repo.branch.new"));
    buttons << fresh;
    // The buttons go into a row that wraps, as their number and widths depend on the branch names
    // and a narrow pane may not hold them on one line.
    QWidget *row = flowRow(buttons, frame, 4);
    row->setObjectName(QStringLiteral("repo.branch.buttons"));
    column->addWidget(row);
    QStringList names;
    // Entries are expected to be plain strings. Anything else is printed as its JSON text, so an
    // object such as {"name":"dev"} appears literally and does not get lost.
    for (const Json &name : json::array(*state->repo(), "branches"))
        names << (name.is_string() ? json::toQString(name) : QString::fromUtf8(json::dump(name)));
    if (!names.isEmpty()) {
        auto *listed = repocard::muted(QStringLiteral("Ветки в репозитории: ") + names.join(QStringLiteral(", ")), frame, 12);
        listed->setObjectName(QStringLiteral("repo.branch.list"));
        column->addWidget(listed);
    }
    return frame;
}

QWidget *RepoPanel::_changesCard(QWidget *parent)
{
    RepoPanelState *state = _state;
    // A reference into the state, used only while this card is being built. The buttons do not
    // capture it and go through the state when clicked.
    const LocalChanges &changes = state->branches().changes();
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QFrame *frame = repocard::cardFrame(parent, QStringLiteral("repoChangesCard"));
    auto *column = repocard::cardLayout<QVBoxLayout>(frame, 6);
    auto *heading = repocard::text(QStringLiteral("Изменения в папке"), frame, 14);
    setStyleRole(heading, "role", QStringLiteral("title"));
    column->addWidget(heading);
    QString summary;
    // When not everything is sent, up to three reasons are joined with a dot. Three changed files
    // and two unpushed commits on a branch the repository already has give two parts, one with 3
    // and one with 2; a branch that is new to the repository adds a third part with its name.
    if (state->branches().allSent()) {
        summary = QStringLiteral("Всё отправлено: в папке нет изменений, которых нет в репозитории.");
    } else {
        QStringList parts;
        if (changes.dirty())
            parts << QStringLiteral("не закоммичено файлов: ") + QString::number(changes.files.size());
        if (changes.unpushed > 0)
            parts << QStringLiteral("не отправлено коммитов: ") + QString::number(changes.unpushed);
        if (!changes.onRemote)
            parts << QStringLiteral("ветки ") + state->branches().branch() + QStringLiteral(" ещё нет в репозитории");
        summary = parts.join(QStringLiteral(" · "));
    }
    auto *summaryLabel = repocard::muted(summary, frame, 13);
    summaryLabel->setObjectName(QStringLiteral("repo.changes.summary"));
    column->addWidget(summaryLabel);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    // The list stops at eight names to keep the card short, and the line after it counts the rest.
    // With 11 changed files, eight are listed and the extra line says 3; with exactly eight there
    // is no such line.
    for (qsizetype at = 0; at < changes.files.size() && at < 8; ++at) {
        auto *file = new ElidedLabel(frame);
        file->setObjectName(QStringLiteral("repo.changes.file"));
        file->setFont(mono);
        file->setFullText(changes.files.at(at));
        column->addWidget(file);
    }
    if (changes.files.size() > 8) {
        auto *more = repocard::muted(QStringLiteral("…и ещё ") + QString::number(changes.files.size() - 8), frame, 12);
        more->setObjectName(QStringLiteral("repo.changes.more"));
        column->addWidget(more);
    }
    if (state->readOnly()) {
        auto *note = repocard::text(QStringLiteral("У вас в проекте роль аналитика: репозиторий только для чтения, отправить код не выйдет. Писать код дают роль "
                                         "разработчика или ведущего, назначенный компонент или права администратора проекта."),
                          frame, 13);
        note->setObjectName(QStringLiteral("repo.changes.read-only"));
        // The amber is passed through legible() before use, as are the status colours of the merge
        // requests, so the note's text colour is fitted to the current theme.
        note->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.legible(statuscolour::amber).name()));
        column->addWidget(note);
    }
    const bool idle = state->idle();
    // A commit needs changed files, so the button is disabled when the folder has none, even if
    // earlier commits still wait to be sent.
    auto *commit = repocard::actionButton(QStringLiteral("Создать коммит"), QStringLiteral("repo.commit"),
                                repocard::onState(state, &RepoPanelState::branches, &RepoBranches::commit, "repo commit"), idle && changes.dirty(), frame, QString(), TrelkIcon::DoneAll);
    commit->setObjectName(QStringLiteral("repo.commit"));
    // The label tells the user whether a commit is part of sending. The button depends on
    // allSent() and not on changed files, so a folder with two unpushed commits and no changed
    // files can still be sent, under the shorter label.
    auto *send = repocard::actionButton(changes.dirty() ? QStringLiteral("Закоммитить и отправить") : QStringLiteral("Отправить в репозиторий"),
                              QStringLiteral("repo.push"), repocard::onState(state, &RepoPanelState::branches, &RepoBranches::send, "repo send"), idle && !state->branches().allSent(),
                              frame, QStringLiteral("filled"), TrelkIcon::Rocket);
    send->setObjectName(QStringLiteral("repo.push"));
    column->addWidget(flowRow({commit, send}, frame, 4));
    return frame;
}

// The lead's card: what waits to go local → dev and dev → prod, with the two moves.
QWidget *RepoPanel::_leadCard(QWidget *parent)
{
    RepoPanelState *state = _state;
    const TrelkTokens tokens = TrelkTokens::of(palette());
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("repoLeadCard"));
    // The selector names this frame, so the background and border do not spread to the labels and
    // buttons inside it.
    frame->setStyleSheet(QStringLiteral("QFrame#repoLeadCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                             .arg(tokens.accentSoft().name(), tokens.border().name()));
    auto *column = repocard::cardLayout<QVBoxLayout>(frame, 8);
    auto *heading = repocard::text(QStringLiteral("Ведущему"), frame, 14);
    setStyleRole(heading, "role", QStringLiteral("title"));
    column->addWidget(heading);
    const bool idle = state->idle();
    // Places one line of text with its button on the right. It captures the local variables by
    // reference and must therefore be called only within this method, not stored or connected to a
    // signal.
    auto addRow = [&](const QString &name, const QString &said, QPushButton *button) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *label = repocard::text(said, frame, 13);
        label->setObjectName(name);
        row->addWidget(label, 1);
        row->addWidget(button, 0, Qt::AlignVCenter);
        column->addLayout(row);
    };
    const int toDev = state->lead().toDevCount();
    // The first element is read only when the count is above zero, because at(0) on an empty array
    // would throw. The text presents this entry as the latest commit, so the list has to arrive
    // with the newest one first.
    const QString latest = toDev > 0 ? json::string(json::array(*state->lead().flow(), "to_dev").at(0), "message") : QString();
    // Moving to dev needs something to move: with a count of 0 the button is disabled and the text
    // says there is nothing new.
    auto *promote = repocard::actionButton(QStringLiteral("Выложить в dev"), QStringLiteral("repo.promote-dev"),
                                 repocard::onState(state, &RepoPanelState::lead, &RepoLeadFlow::promote, "repo promote"), idle && toDev > 0, frame, QStringLiteral("tonal"),
                                 TrelkIcon::Upload);
    promote->setObjectName(QStringLiteral("repo.promote-dev"));
    addRow(QStringLiteral("repo.lead.dev"),
           toDev == 0 ? QStringLiteral("local → dev: нового нет")
                      : QStringLiteral("local → dev: новых коммитов ") + QString::number(toDev) + QStringLiteral(" (последний — «") + latest
                            + QStringLiteral("»)"),
           promote);
    const int toProd = state->lead().toProdCount();
    // Unlike the button above, this one depends on idle alone. The count toProd changes only the
    // text beside it.
    auto *release = repocard::actionButton(QStringLiteral("Выпустить релиз"), QStringLiteral("repo.release"),
                                 repocard::onState(state, &RepoPanelState::lead, &RepoLeadFlow::ship, "repo release"), idle, frame, QStringLiteral("filled"), TrelkIcon::Rocket);
    release->setObjectName(QStringLiteral("repo.release"));
    addRow(QStringLiteral("repo.lead.prod"),
           toProd == 0 ? QStringLiteral("dev → prod: всё выпущено") : QStringLiteral("dev → prod: коммитов ждут выпуска ") + QString::number(toProd),
           release);
    return frame;
}

// Offered to the lead of a project whose repository is not on the platform's Gitea yet.
QWidget *RepoPanel::_moveCard(QWidget *parent)
{
    RepoPanelState *state = _state;
    const Json &repo = *state->repo();
    QFrame *frame = repocard::cardFrame(parent, QStringLiteral("repoMoveCard"));
    auto *row = repocard::cardLayout<QHBoxLayout>(frame, 12);
    QLabel *icon = repocard::mark(TrelkIcon::FolderMove, 22, TrelkTokens::of(palette()).accent(), frame, this);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    // The web address is preferred because a person can open it; the clone address stands in when
    // it is empty. The result is used only in the title of an external repository, as the built-in
    // git has a fixed title.
    QString where = json::string(repo, "web_url");
    if (where.isEmpty())
        where = json::string(repo, "clone_url");
    // An address does not wrap: a long one is cut, whole in the tool tip.
    auto *title = new ElidedLabel(frame);
    QFont font = title->font();
    font.setPixelSize(14);
    title->setFont(font);
    title->setFullText(state->external() ? QStringLiteral("Внешний репозиторий · ") + where : QStringLiteral("Репозиторий во встроенном git платформы"));
    title->setObjectName(QStringLiteral("repo.move.title"));
    setStyleRole(title, "role", QStringLiteral("title"));
    titles->addWidget(title);
    auto *subtitle = repocard::muted(QStringLiteral("В Gitea у проекта будут ветки local → dev → prod, запросы на слияние и выпуски"), frame, 12);
    subtitle->setObjectName(QStringLiteral("repo.move.subtitle"));
    titles->addWidget(subtitle);
    row->addLayout(titles, 1);
    // Disabled while another action runs. The card itself goes away with the next rebuild once the
    // state reports that the project is on Gitea, since _rebuild then no longer adds it.
    auto *move = repocard::actionButton(QStringLiteral("Перенести в Gitea"), QStringLiteral("repo.migrate-gitea"),
                              repocard::onState(state, &RepoPanelState::lead, &RepoLeadFlow::migrate, "repo move to gitea"), state->idle(), frame, QStringLiteral("tonal"));
    move->setObjectName(QStringLiteral("repo.migrate-gitea"));
    row->addWidget(move, 0, Qt::AlignVCenter);
    return frame;
}
