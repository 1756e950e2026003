#include "ui/repo_sync/repo_panel.h"
#include "ui/common/plain_label.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/error_notice.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/scroll_content.h"
#include "ui/common/snack_bar.h"
#include "ui/common/elided_label.h"
#include "ui/common/status_colours.h"
#include "ui/repo_sync/git_access_dialog.h"
#include "ui/repo_sync/merge_request_dialog.h"
#include "ui/repo_sync/repo_history.h"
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
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <type_traits>

namespace {


QLabel *text(const QString &value, QWidget *parent, int pixels = 14, bool wrap = true) { return plainLabel(value, pixels, parent, wrap); }

QLabel *muted(const QString &value, QWidget *parent, int pixels = 13)
{
    QLabel *label = text(value, parent, pixels);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

// An action control: a disabled one gets no handler at all.
QPushButton *actionButton(const QString &title, const QString &action, std::function<void()> onClick, bool enabled, QWidget *parent,
                          const QString &variant = {}, std::optional<TrelkIcon> icon = std::nullopt, const QString &label = {})
{
    auto *pushed = new QPushButton(title, parent);
    if (!variant.isEmpty())
        setStyleRole(pushed, "variant", variant);
    if (icon) {
        const TrelkTokens tokens = TrelkTokens::of(parent->palette());
        pushed->setIcon(trelkIcon(*icon, variant == QStringLiteral("filled") ? tokens.onAccent() : tokens.accent(), 18));
    }
    pushed->setEnabled(enabled);
    if (enabled)
        QObject::connect(pushed, &QPushButton::clicked, pushed, Telemetry::on(action, std::move(onClick), label));
    return pushed;
}

QToolButton *iconButton(TrelkIcon icon, const QString &tip, const QString &action, std::function<void()> onClick, bool enabled, QWidget *parent)
{
    auto *pushed = new QToolButton(parent);
    pushed->setAutoRaise(true);
    pushed->setIcon(trelkIcon(icon, TrelkTokens::of(parent->palette()).muted(), 20));
    pushed->setToolTip(tip);
    pushed->setAccessibleName(tip);
    pushed->setEnabled(enabled);
    if (enabled)
        QObject::connect(pushed, &QToolButton::clicked, pushed, Telemetry::on(action, std::move(onClick)));
    return pushed;
}

QFrame *cardFrame(QWidget *parent, const QString &name)
{
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
                             .arg(name, tokens.raised().name(), tokens.border().name()));
    return frame;
}

// The layout of a card's frame, in the cards' margins.
template <typename Layout>
Layout *cardLayout(QFrame *frame, int spacing)
{
    auto *layout = new Layout(frame);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(spacing);
    return layout;
}

QWidget *centred(QWidget *inner, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    column->addStretch(1);
    column->addWidget(inner, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return holder;
}

// An icon drawn for the screen the panel is on (its new content is not in the window yet).
QLabel *mark(TrelkIcon icon, int size, const QColor &colour, QWidget *parent, const QWidget *panel)
{
    auto *shown = new QLabel(parent);
    shown->setPixmap(trelkPixmap(icon, size, colour, panel->devicePixelRatioF()));
    shown->setFixedSize(size, size);
    return shown;
}

// A click handler that starts the state's action while the state is there.
template <typename... Args>
std::function<void()> onState(RepoPanelState *state, QCoro::Task<void> (RepoPanelState::*action)(Args...), const char *what,
                              std::type_identity_t<Args>... args)
{
    QPointer<RepoPanelState> guard = state;
    return [guard, action, what, args...] {
        if (guard)
            runDetached((guard.data()->*action)(args...), what);
    };
}

// A button whose face is the layout inside it, so it is as tall as its rows.
class TileButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint(); }
};

const QString noRepository = QStringLiteral("Репозитория ещё нет. Он появится при входе проекта в разработку, а если код уже написан и ворота "
                                            "этапов выключены — кнопкой «Создать репозиторий» в ИИ-мастере.");

// The yes/no question of the panel's actions.
QCoro::Task<bool> askRepoConfirm(QPointer<Navigator> navigator, QString title, QString question)
{
    if (!navigator)
        co_return false;
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("repo-confirm"));
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    auto *heading = text(title, dialog, 16);
    setStyleRole(heading, "role", QStringLiteral("title"));
    column->addWidget(heading);
    auto *body = text(question, dialog);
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
    co_return answer == QDialog::Accepted;
}

} // namespace

RepoPanel::RepoPanel(Project project, std::function<QCoro::Task<void>()> onSync, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _state(new RepoPanelState(std::move(project), std::move(onSync), this)),
      _navigator(navigator ? navigator : appNavigator()), _scroll(fillWithScroll(this))
{
    setObjectName(QStringLiteral("repo-") + _state->project().id);
    _scroll->viewport()->installEventFilter(this);
    QPointer<Navigator> navigatorGuard = _navigator;
    _state->setConfirmer([navigatorGuard](QString title, QString question) { return askRepoConfirm(navigatorGuard, std::move(title), std::move(question)); });
    _state->setTextAsker([navigatorGuard](RepoTextQuestion question) { return askRepoText(navigatorGuard, std::move(question)); });
    _state->setPicker([navigatorGuard](RepoPickQuestion question) { return askRepoPick(navigatorGuard, std::move(question)); });
    _state->setOriginSwitcher([navigatorGuard](GitForeignOrigin foreign, QString folder) {
        return confirmSwitchOrigin(navigatorGuard, std::move(foreign), std::move(folder));
    });
    const Project opened = _state->project();
    _state->setRequestShower([navigatorGuard, opened](int number, bool canLead) {
        return showMergeRequestDialog(navigatorGuard, opened, number, canLead);
    });
    connect(_state, &RepoPanelState::changed, this, &RepoPanel::_rebuild);
    connect(_state, &RepoPanelState::message, this, [this](const QString &note) {
        if (isVisible() && !note.isEmpty())
            showSnackBar(this, note);
    });
    _rebuild();
    runDetached(_state->load(), "repository panel");
}

bool RepoPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _scroll->viewport() && event->type() == QEvent::Wheel) {
        const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        QScrollBar *bar = _scroll->verticalScrollBar();
        if (delta <= 0 || bar->value() > bar->minimum()) {
            _pulled = 0;
            return QWidget::eventFilter(watched, event);
        }
        // A pause between turns starts the pull afresh.
        if (!_lastPull.isValid() || _lastPull.elapsed() > 800)
            _pulled = 0;
        _lastPull.start();
        _pulled += delta;
        if (_pulled >= pullToRefresh) {
            _pulled = 0;
            Telemetry::tap(QStringLiteral("repo.pull-refresh"));
            runDetached(_state->load(), "repository panel pull refresh");
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void RepoPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !_rebuilding)
        QTimer::singleShot(0, this, &RepoPanel::_rebuild);
}

void RepoPanel::_rebuild()
{
    _rebuilding = true;
    ScrollContent fresh(_scroll);
    QWidget *content = fresh.widget();
    QVBoxLayout *column = fresh.column();
    RepoPanelState *state = _state;
    if (!state->error().isEmpty()) {
        auto *notice = new ErrorNotice(content);
        notice->setObjectName(QStringLiteral("repo.error"));
        notice->setCompact(true);
        notice->setError(ErrorSubject::fromText(state->error()));
        notice->setOnRetry(onState(state, &RepoPanelState::load, "repository panel"));
        column->addWidget(notice);
        column->addStretch(1);
    } else if (!state->repo()) {
        auto *spinner = new QProgressBar(content);
        spinner->setObjectName(QStringLiteral("repo.loading"));
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(160, 4);
        column->addWidget(centred(spinner, content), 1);
    } else if (!json::boolean(*state->repo(), "exists")) {
        auto *none = muted(noRepository, content, 14);
        none->setObjectName(QStringLiteral("repo.none"));
        none->setAlignment(Qt::AlignCenter);
        column->addStretch(1);
        column->addWidget(none);
        column->addStretch(1);
    } else {
        column->addWidget(_header(content));
        column->addWidget(_viewSwitch(content));
        if (state->view() == 0) {
            column->addWidget(_syncCard(content));
            if (state->connect())
                column->addWidget(_connectCard(content));
            if (!state->gitea() && json::boolean(*state->repo(), "gitea_available") && state->merge() && json::boolean(*state->merge(), "can_lead"))
                column->addWidget(_moveCard(content));
            if (!state->dir().isEmpty() && !state->branch().isEmpty())
                column->addWidget(_changesCard(content));
            column->addWidget(_branchCard(content));
            if (state->flow() && json::boolean(*state->flow(), "can_move"))
                column->addWidget(_leadCard(content));
            column->addWidget(_mergeSection(content));
        } else {
            column->addWidget(_historyView());
        }
        column->addStretch(1);
    }
    // The history outlives the old content, which goes with setWidget.
    if (_history && _history->parentWidget() != content) {
        _history->hide();
        _history->setParent(this);
    }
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
    const QStringList titles{QStringLiteral("Обзор"), QStringLiteral("Коммиты"), QStringLiteral("Пуши")};
    QPointer<RepoPanelState> guard = _state;
    for (int view = 0; view < titles.size(); ++view) {
        auto *segment = new QPushButton(titles[view], box);
        segment->setObjectName(QStringLiteral("repo.view.%1").arg(view));
        segment->setCheckable(true);
        segment->setChecked(view == _state->view());
        segment->setProperty("segment", QStringLiteral("true"));
        if (view == 0)
            segment->setStyleSheet(QStringLiteral("border-top-left-radius: 16px; border-bottom-left-radius: 16px;"));
        else if (view == titles.size() - 1)
            segment->setStyleSheet(QStringLiteral("border-top-right-radius: 16px; border-bottom-right-radius: 16px; border-left: none;"));
        else
            segment->setStyleSheet(QStringLiteral("border-left: none;"));
        connect(segment, &QPushButton::clicked, segment, [guard, segment, view] {
            Telemetry::tap(QStringLiteral("repo.view"));
            segment->setChecked(true); // a second click on the shown view keeps it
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
    RepoHistoryParams params;
    params.projectId = _state->project().id;
    params.project = _state->project();
    params.folder = _state->dir();
    params.folderBranch = _state->branch();
    params.unpushed = _state->changes().unpushed;
    params.pushes = _state->view() == 2;
    params.onSwitched = onState(_state, &RepoPanelState::load, "repository panel after a switch");
    if (_history) {
        _history->setParams(std::move(params));
    } else {
        _history = new RepoHistory(std::move(params), _navigator);
        _history->setObjectName(QStringLiteral("history-") + _state->project().id);
    }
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
    QLabel *icon = mark(TrelkIcon::Dns, 22, TrelkTokens::of(palette()).accent(), row, this);
    layout->addWidget(icon);
    auto *title = text(QStringLiteral("Репозиторий"), row, 16, false);
    title->setFont(sectionHeadingFont(title->font()));
    layout->addWidget(title);
    QString subtitle;
    const QString webUrl = json::string(repo, "web_url");
    if (state->gitea())
        subtitle = QStringLiteral("ветки local → dev → prod");
    else if (state->external())
        subtitle = QStringLiteral("внешний репозиторий · ") + (!webUrl.isEmpty() ? webUrl : json::string(repo, "clone_url"));
    else
        subtitle = QStringLiteral("встроенный git платформы");
    auto *sub = muted(QString(), row, 13);
    sub->setObjectName(QStringLiteral("repo.subtitle"));
    sub->setWordWrap(false);
    sub->setToolTip(subtitle);
    sub->setMinimumWidth(40);
    sub->setText(sub->fontMetrics().elidedText(subtitle, Qt::ElideRight, 260));
    layout->addWidget(sub, 1);
    if (!state->idle()) {
        auto *ring = new QProgressBar(row);
        ring->setRange(0, 0);
        ring->setTextVisible(false);
        ring->setFixedSize(40, 4);
        layout->addWidget(ring);
        auto *label = muted(state->busy(), row, 12);
        label->setObjectName(QStringLiteral("repo.busy"));
        label->setWordWrap(false);
        layout->addWidget(label);
    }
    if (state->external() && webUrl.startsWith(QStringLiteral("http")))
        layout->addWidget(iconButton(TrelkIcon::OpenLink, QStringLiteral("Открыть внешний репозиторий в браузере"), QStringLiteral("repo.open-web"),
                                     [webUrl] { QDesktopServices::openUrl(QUrl(webUrl)); }, true, row));
    auto *refresh = iconButton(TrelkIcon::Renew, QStringLiteral("Обновить"), QStringLiteral("repo.refresh"),
                               onState(state, &RepoPanelState::load, "repository panel"), state->idle(), row);
    refresh->setObjectName(QStringLiteral("repo.refresh"));
    layout->addWidget(refresh);
    return row;
}

QWidget *RepoPanel::_syncCard(QWidget *parent)
{
    RepoPanelState *state = _state;
    QFrame *frame = cardFrame(parent, QStringLiteral("repoSyncCard"));
    auto *layout = cardLayout<QHBoxLayout>(frame, 12);
    QLabel *icon = mark(TrelkIcon::Renew, 22, TrelkTokens::of(palette()).accent(), frame, this);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(text(QStringLiteral("Лучший способ сохранить все документы и проект — кнопка «Синхронизация»: она отправляет ваши файлы в "
                                          "репозиторий и подтягивает оттуда файлы проекта и свежие документы."),
                           frame, 13),
                      1);
    auto *sync = actionButton(QStringLiteral("Синхронизация"), QStringLiteral("repo.sync"),
                              onState(state, &RepoPanelState::syncNow, "repository sync"), state->idle(), frame, QStringLiteral("tonal"));
    sync->setObjectName(QStringLiteral("repo.sync"));
    layout->addWidget(sync, 0, Qt::AlignVCenter);
    return frame;
}

QWidget *RepoPanel::_connectCard(QWidget *parent)
{
    RepoPanelState *state = _state;
    const Json &connect = *state->connect();
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QFrame *frame = cardFrame(parent, QStringLiteral("repoConnectCard"));
    auto *column = cardLayout<QVBoxLayout>(frame, 8);

    auto *head = new TileButton(frame);
    head->setObjectName(QStringLiteral("repo-connect"));
    head->setFlat(true);
    head->setStyleSheet(QStringLiteral("QPushButton#repo-connect { border: none; padding: 0; text-align: left; background: transparent; }"));
    auto *headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(12);
    QLabel *icon = mark(TrelkIcon::Key, 22, tokens.accent(), head, this);
    headRow->addWidget(icon, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = text(QStringLiteral("Подключиться через git"), head, 14);
    setStyleRole(title, "role", QStringLiteral("title"));
    titles->addWidget(title);
    titles->addWidget(muted(QStringLiteral("Склонировать проект на другой компьютер или работать в своём редакторе"), head, 12));
    headRow->addLayout(titles, 1);
    QLabel *chevron = mark(_connectOpen ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, 20, tokens.muted(), head, this);
    headRow->addWidget(chevron, 0, Qt::AlignVCenter);
    for (QLabel *label : head->findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    head->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    column->addWidget(head);
    QObject::connect(head, &QPushButton::clicked, this, [this] {
        _connectOpen = !_connectOpen;
        QTimer::singleShot(0, this, &RepoPanel::_rebuild);
    });
    if (!_connectOpen)
        return frame;

    const QString key = json::string(connect, "key");
    const QFont mono = [&] {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(13);
        return font;
    }();
    auto line = [&](const QString &caption, const QString &value, QWidget *trailing) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *name = muted(caption, frame, 13);
        name->setWordWrap(false);
        name->setFixedWidth(64);
        row->addWidget(name);
        auto *shown = new QLabel(value, frame);
        shown->setTextFormat(Qt::PlainText);
        shown->setFont(mono);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown->setObjectName(QStringLiteral("repo-connect.") + caption);
        shown->setMinimumWidth(40);
        shown->setToolTip(value);
        shown->setText(value);
        row->addWidget(shown, 1);
        if (trailing)
            row->addWidget(trailing);
        column->addLayout(row);
        return shown;
    };
    line(QStringLiteral("Адрес"), json::string(connect, "clone_url"), nullptr);
    line(QStringLiteral("Логин"), json::string(connect, "login"), nullptr);
    QToolButton *eye = nullptr;
    if (!key.isEmpty()) {
        QPointer<RepoPanelState> guard = state;
        eye = iconButton(state->showKey() ? TrelkIcon::KeyOff : TrelkIcon::Key,
                         state->showKey() ? QStringLiteral("Скрыть ключ") : QStringLiteral("Показать ключ"), QStringLiteral("repo.key.show"),
                         [guard] {
                             if (guard)
                                 guard->toggleShowKey();
                         },
                         true, frame);
        eye->setObjectName(QStringLiteral("repo.key.show"));
    }
    line(QStringLiteral("Ключ"), key.isEmpty() ? QStringLiteral("—") : state->showKey() ? key : QString(16, QChar(0x2022)), eye);
    if (json::boolean(connect, "legacy")) {
        auto *note = text(QStringLiteral("Ключ выпускали раньше, и платформа его не сохранила — показать его нельзя. Выпустите новый: прежний "
                                         "перестанет работать."),
                          frame, 13);
        note->setObjectName(QStringLiteral("repo-connect.legacy"));
        note->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.legible(statuscolour::amber).name()));
        column->addWidget(note);
    }
    const QString command = json::string(connect, "clone_command");
    auto *copyCommand = actionButton(QStringLiteral("Скопировать команду клонирования"), QStringLiteral("repo.clone.copy"),
                                     onState(state, &RepoPanelState::copy, "repo copy", command,
                                             QStringLiteral("Команда скопирована — выполните её в терминале, в папке для проектов")),
                                     !key.isEmpty(), frame, QStringLiteral("filled"), TrelkIcon::Copy);
    copyCommand->setObjectName(QStringLiteral("repo.clone.copy"));
    auto *copyKey = actionButton(QStringLiteral("Скопировать ключ"), QStringLiteral("repo.key.copy"),
                                 onState(state, &RepoPanelState::copy, "repo copy", key, QStringLiteral("Ключ скопирован")), !key.isEmpty(),
                                 frame, QString(), TrelkIcon::Key);
    copyKey->setObjectName(QStringLiteral("repo.key.copy"));
    auto *rotate = actionButton(QStringLiteral("Выпустить новый ключ"), QStringLiteral("repo.key.rotate"),
                                onState(state, &RepoPanelState::rotateKey, "repo key rotate"), state->idle(), frame, QStringLiteral("text"),
                                TrelkIcon::Renew);
    rotate->setObjectName(QStringLiteral("repo.key.rotate"));
    column->addWidget(flowRow({copyCommand, copyKey, rotate}, frame, 4));
    QString branch = json::string(connect, "branch");
    if (branch.isEmpty())
        branch = QStringLiteral("local");
    auto *note = muted(QStringLiteral("Ключ один на все ваши компьютеры: откройте проект на другом — здесь будет тот же ключ. Логин и ключ уже в "
                                      "команде; git спросит их, только если клонировать по голому адресу. Свою работу отправляйте в ветку ")
                           + branch + QStringLiteral("."),
                       frame, 12);
    note->setObjectName(QStringLiteral("repo-connect.note"));
    column->addWidget(note);
    return frame;
}

QWidget *RepoPanel::_mergeSection(QWidget *parent)
{
    RepoPanelState *state = _state;
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("repo.merge-requests"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(6);
    auto *heading = new QHBoxLayout;
    auto *title = text(QStringLiteral("Запросы на слияние"), section, 15, false);
    title->setFont(sectionHeadingFont(title->font()));
    heading->addWidget(title, 1);
    const QString mine = state->myBranch();
    if (!mine.isEmpty()) {
        auto *openNew = actionButton(QStringLiteral("Открыть запрос на слияние"), QStringLiteral("repo.merge-request.new"),
                                     onState(state, &RepoPanelState::openRequest, "merge request open"), state->idle(), section, QStringLiteral("tonal"));
        openNew->setObjectName(QStringLiteral("repo.merge-request.new"));
        heading->addWidget(openNew);
    }
    column->addLayout(heading);
    const QList<Json> open = state->openRequests();
    const QList<Json> finished = state->finishedRequests();
    if (open.isEmpty() && finished.isEmpty()) {
        const QString empty = !mine.isEmpty()
                                  ? QStringLiteral("Запросов нет. Работа идёт в ") + mine
                                        + QStringLiteral(" — когда будет готово, откройте запрос, его посмотрит ведущий.")
                                  : QStringLiteral("Запросов нет. Вы работаете прямо в ") + (state->gitea() ? QStringLiteral("local") : QStringLiteral("main"))
                                        + QStringLiteral(" — запросы открывают разработчики из своих веток.");
        auto *none = muted(empty, section, 13);
        none->setObjectName(QStringLiteral("repo.merge-requests.empty"));
        column->addWidget(none);
    }
    for (const Json &request : open)
        column->addWidget(_requestTile(request, section));
    if (!finished.isEmpty()) {
        auto *toggle = new QPushButton(QStringLiteral("Закрытые и слитые (") + QString::number(finished.size()) + QStringLiteral(")"), section);
        toggle->setObjectName(QStringLiteral("repo.merge-requests.finished"));
        setStyleRole(toggle, "variant", QStringLiteral("text"));
        toggle->setIcon(trelkIcon(_finishedOpen ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, TrelkTokens::of(palette()).accent(), 18));
        QObject::connect(toggle, &QPushButton::clicked, this, [this] {
            _finishedOpen = !_finishedOpen;
            QTimer::singleShot(0, this, &RepoPanel::_rebuild);
        });
        column->addWidget(toggle, 0, Qt::AlignLeft);
        if (_finishedOpen)
            for (qsizetype at = 0; at < finished.size() && at < 30; ++at)
                column->addWidget(_requestTile(finished.at(at), section));
    }
    return section;
}

QWidget *RepoPanel::_requestTile(const Json &request, QWidget *parent)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const Json *numberField = json::field(request, "number");
    const int number = numberField && numberField->is_number() ? numberField->get<int>() : json::string(request, "number").toInt();
    auto *tile = new TileButton(parent);
    tile->setObjectName(QStringLiteral("repo.merge-request"));
    tile->setProperty("number", number);
    tile->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border-radius: 10px; padding: 0; background: %1; border: 1px solid %2; }"
                                       "QPushButton:hover { border-color: %3; }")
                            .arg(tokens.raised().name(), tokens.border().name(), tokens.accent().name()));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    QLabel *icon = mark(TrelkIcon::Kanban, 18, tokens.muted(), tile, this);
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new ElidedLabel(tile);
    title->setFullText(QStringLiteral("!") + QString::number(number) + QLatin1Char(' ') + json::string(request, "title"));
    title->setObjectName(QStringLiteral("repo.merge-request.title"));
    texts->addWidget(title);
    const QString verdict = json::string(json::object(request, "review"), "verdict");
    auto *subtitle = new ElidedLabel(tile);
    subtitle->setObjectName(QStringLiteral("repo.merge-request.subtitle"));
    setStyleRole(subtitle, "role", QStringLiteral("muted"));
    subtitle->setFullText(json::string(request, "source_branch") + QStringLiteral(" → ") + json::string(request, "target_branch") + QStringLiteral(" · ")
                          + json::string(request, "author") + (verdict.isEmpty() ? QString() : QStringLiteral(" · ИИ: ") + verdictLabel(verdict)));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    const QString status = json::string(request, "status");
    auto *label = text(mergeStatusLabel(status), tile, 13, false);
    label->setObjectName(QStringLiteral("repo.merge-request.status"));
    QFont bold = label->font();
    bold.setWeight(QFont::DemiBold);
    label->setFont(bold);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.legible(mergeStatusColour(status)).name()));
    row->addWidget(label);
    for (QLabel *inner : tile->findChildren<QLabel *>())
        inner->setAttribute(Qt::WA_TransparentForMouseEvents);
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    QObject::connect(tile, &QPushButton::clicked, tile,
                     Telemetry::on(QStringLiteral("repo.merge-request.open"), onState(_state, &RepoPanelState::showRequest, "merge request", number)));
    return tile;
}

QWidget *RepoPanel::_branchCard(QWidget *parent)
{
    RepoPanelState *state = _state;
    QFrame *frame = cardFrame(parent, QStringLiteral("repoBranchCard"));
    auto *column = cardLayout<QVBoxLayout>(frame, 6);
    const QString folder = state->dir();
    const QString branch = state->branch();
    auto *where = text(folder.isEmpty() ? QStringLiteral("Папка проекта не выбрана — синхронизация заведёт её")
                                        : QStringLiteral("В папке открыта ветка: ") + (branch.isEmpty() ? QStringLiteral("—") : branch),
                       frame, 14);
    where->setObjectName(QStringLiteral("repo.branch.where"));
    setStyleRole(where, "role", QStringLiteral("title"));
    column->addWidget(where);
    const QString mine = state->myBranch();
    auto *work = muted(!mine.isEmpty() ? QStringLiteral("Ваша рабочая ветка — ") + mine + QStringLiteral(": в local код попадает запросом на слияние.")
                                       : QStringLiteral("Вы пишете прямо в ") + (state->gitea() ? QStringLiteral("local") : QStringLiteral("main"))
                                             + QStringLiteral("."),
                       frame, 13);
    work->setObjectName(QStringLiteral("repo.branch.work"));
    column->addWidget(work);
    QList<QPushButton *> buttons;
    const bool idle = state->idle();
    const QString target = state->workBranch();
    if (!folder.isEmpty() && !branch.isEmpty() && branch != target) {
        auto *toWork = actionButton(QStringLiteral("Перейти в ") + target, QStringLiteral("repo.branch.to-work"),
                                    onState(state, &RepoPanelState::switchTo, "repo switch", target), idle, frame, QStringLiteral("tonal"),
                                    std::nullopt, QStringLiteral("Перейти в рабочую ветку"));
        buttons << toWork;
    }
    for (const QString &fixed : state->fixedBranches()) {
        auto *pull = actionButton(QStringLiteral("Забрать ") + fixed, QStringLiteral("repo.branch.pull"),
                                  onState(state, &RepoPanelState::pull, "repo pull", fixed), idle && !folder.isEmpty() && fixed != branch,
                                  frame, QString(), std::nullopt, QStringLiteral("Забрать ветку"));
        buttons << pull;
    }
    auto *fresh = actionButton(QStringLiteral("Новая ветка"), QStringLiteral("repo.branch.new"),
                               onState(state, &RepoPanelState::newBranch, "repo new branch"), idle && !folder.isEmpty(), frame);
    fresh->setObjectName(QStringLiteral("repo.branch.new"));
    buttons << fresh;
    QWidget *row = flowRow(buttons, frame, 4);
    row->setObjectName(QStringLiteral("repo.branch.buttons"));
    column->addWidget(row);
    QStringList names;
    for (const Json &name : json::array(*state->repo(), "branches"))
        names << (name.is_string() ? json::toQString(name) : QString::fromUtf8(json::dump(name)));
    if (!names.isEmpty()) {
        auto *listed = muted(QStringLiteral("Ветки в репозитории: ") + names.join(QStringLiteral(", ")), frame, 12);
        listed->setObjectName(QStringLiteral("repo.branch.list"));
        column->addWidget(listed);
    }
    return frame;
}

QWidget *RepoPanel::_changesCard(QWidget *parent)
{
    RepoPanelState *state = _state;
    const LocalChanges &changes = state->changes();
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QFrame *frame = cardFrame(parent, QStringLiteral("repoChangesCard"));
    auto *column = cardLayout<QVBoxLayout>(frame, 6);
    auto *heading = text(QStringLiteral("Изменения в папке"), frame, 14);
    setStyleRole(heading, "role", QStringLiteral("title"));
    column->addWidget(heading);
    QString summary;
    if (state->allSent()) {
        summary = QStringLiteral("Всё отправлено: в папке нет изменений, которых нет в репозитории.");
    } else {
        QStringList parts;
        if (changes.dirty())
            parts << QStringLiteral("не закоммичено файлов: ") + QString::number(changes.files.size());
        if (changes.unpushed > 0)
            parts << QStringLiteral("не отправлено коммитов: ") + QString::number(changes.unpushed);
        if (!changes.onRemote)
            parts << QStringLiteral("ветки ") + state->branch() + QStringLiteral(" ещё нет в репозитории");
        summary = parts.join(QStringLiteral(" · "));
    }
    auto *summaryLabel = muted(summary, frame, 13);
    summaryLabel->setObjectName(QStringLiteral("repo.changes.summary"));
    column->addWidget(summaryLabel);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    for (qsizetype at = 0; at < changes.files.size() && at < 8; ++at) {
        auto *file = new ElidedLabel(frame);
        file->setObjectName(QStringLiteral("repo.changes.file"));
        file->setFont(mono);
        file->setFullText(changes.files.at(at));
        column->addWidget(file);
    }
    if (changes.files.size() > 8) {
        auto *more = muted(QStringLiteral("…и ещё ") + QString::number(changes.files.size() - 8), frame, 12);
        more->setObjectName(QStringLiteral("repo.changes.more"));
        column->addWidget(more);
    }
    if (state->readOnly()) {
        auto *note = text(QStringLiteral("У вас в проекте роль аналитика: репозиторий только для чтения, отправить код не выйдет. Писать код дают роль "
                                         "разработчика или ведущего, назначенный компонент или права администратора проекта."),
                          frame, 13);
        note->setObjectName(QStringLiteral("repo.changes.read-only"));
        note->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.legible(statuscolour::amber).name()));
        column->addWidget(note);
    }
    const bool idle = state->idle();
    auto *commit = actionButton(QStringLiteral("Создать коммит"), QStringLiteral("repo.commit"),
                                onState(state, &RepoPanelState::commit, "repo commit"), idle && changes.dirty(), frame, QString(), TrelkIcon::DoneAll);
    commit->setObjectName(QStringLiteral("repo.commit"));
    auto *send = actionButton(changes.dirty() ? QStringLiteral("Закоммитить и отправить") : QStringLiteral("Отправить в репозиторий"),
                              QStringLiteral("repo.push"), onState(state, &RepoPanelState::send, "repo send"), idle && !state->allSent(),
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
    frame->setStyleSheet(QStringLiteral("QFrame#repoLeadCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                             .arg(tokens.accentSoft().name(), tokens.border().name()));
    auto *column = cardLayout<QVBoxLayout>(frame, 8);
    auto *heading = text(QStringLiteral("Ведущему"), frame, 14);
    setStyleRole(heading, "role", QStringLiteral("title"));
    column->addWidget(heading);
    const bool idle = state->idle();
    auto addRow = [&](const QString &name, const QString &said, QPushButton *button) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *label = text(said, frame, 13);
        label->setObjectName(name);
        row->addWidget(label, 1);
        row->addWidget(button, 0, Qt::AlignVCenter);
        column->addLayout(row);
    };
    const int toDev = state->toDevCount();
    const QString latest = toDev > 0 ? json::string(json::array(*state->flow(), "to_dev").at(0), "message") : QString();
    auto *promote = actionButton(QStringLiteral("Выложить в dev"), QStringLiteral("repo.promote-dev"),
                                 onState(state, &RepoPanelState::promote, "repo promote"), idle && toDev > 0, frame, QStringLiteral("tonal"),
                                 TrelkIcon::Upload);
    promote->setObjectName(QStringLiteral("repo.promote-dev"));
    addRow(QStringLiteral("repo.lead.dev"),
           toDev == 0 ? QStringLiteral("local → dev: нового нет")
                      : QStringLiteral("local → dev: новых коммитов ") + QString::number(toDev) + QStringLiteral(" (последний — «") + latest
                            + QStringLiteral("»)"),
           promote);
    const int toProd = state->toProdCount();
    auto *release = actionButton(QStringLiteral("Выпустить релиз"), QStringLiteral("repo.release"),
                                 onState(state, &RepoPanelState::ship, "repo release"), idle, frame, QStringLiteral("filled"), TrelkIcon::Rocket);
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
    QFrame *frame = cardFrame(parent, QStringLiteral("repoMoveCard"));
    auto *row = cardLayout<QHBoxLayout>(frame, 12);
    QLabel *icon = mark(TrelkIcon::FolderMove, 22, TrelkTokens::of(palette()).accent(), frame, this);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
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
    auto *subtitle = muted(QStringLiteral("В Gitea у проекта будут ветки local → dev → prod, запросы на слияние и выпуски"), frame, 12);
    subtitle->setObjectName(QStringLiteral("repo.move.subtitle"));
    titles->addWidget(subtitle);
    row->addLayout(titles, 1);
    auto *move = actionButton(QStringLiteral("Перенести в Gitea"), QStringLiteral("repo.migrate-gitea"),
                              onState(state, &RepoPanelState::migrate, "repo move to gitea"), state->idle(), frame, QStringLiteral("tonal"));
    move->setObjectName(QStringLiteral("repo.migrate-gitea"));
    row->addWidget(move, 0, Qt::AlignVCenter);
    return frame;
}
