/*
 * Builds the settings page as one scrolling column and keeps its widgets in step with state held
 * elsewhere. The constructor makes the SettingsState, then the build methods create the widgets
 * and wire their actions, mostly through telemetry wrappers and detached coroutines. Results come
 * back the other way: a change notice from the state or from BenchReveal runs refresh(), which
 * rewrites texts, marks and visibility from the current values. It therefore needs the widgets to
 * exist before its first run. The meetings blocks are added apart, when the page is shown and
 * their hook is installed.
 */
#include "ui/shell/settings_screen.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/bench_reveal.h"
#include "services/shell/notices.h"
#include "services/shell/self_update.h"
#include "services/shell/side_panels.h"
#include "services/shell/update_checker.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_text.h"
#include "ui/common/snack_bar.h"
#include "ui/shell/login_screen.h"
#include "ui/shell/settings_host.h"
#include "ui/shell/settings_state.h"
#include "ui/shell/tool_paths_settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The text is taken as plain, so characters that look like markup are shown as they are.
QLabel *smallText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

// A control's click through its telemetry wrapper; without a callback the control stays disabled.
void bindClick(QAbstractButton *button, std::function<void()> wrapped)
{
    button->setEnabled(bool(wrapped));
    if (wrapped)
        QObject::connect(button, &QAbstractButton::clicked, button, [wrapped] { wrapped(); });
}

// The panel's navigator: dialogs of the settings screen stay inside the panel.
Navigator *panelNavigator(QWidget *screen)
{
    // Climbs from the screen itself through its parents at each call, so the place where the
    // screen sits at that moment counts. Outside a SettingsHost the dialog goes to the app's
    // navigator.
    for (QWidget *up = screen; up; up = up->parentWidget())
        if (auto *host = qobject_cast<SettingsHost *>(up))
            return &host->settingsNavigator();
    return appNavigator();
}

} // namespace

SettingsScreen::Hooks &SettingsScreen::hooks()
{
    // Created on first use, so a subsystem can install its hooks before any settings screen
    // exists.
    static Hooks installed;
    return installed;
}

SettingsScreen::SettingsScreen(QWidget *parent) : QWidget(parent)
{
    // The callbacks hold this guarded pointer and not a bare `this`. Should one run after the
    // screen is gone, no snack bar is shown and the dialog gets a null navigator.
    QPointer<SettingsScreen> self(this);
    SettingsState::Ui ui;
    // Not a coroutine itself: it hands on the task that showConfirmDialog() returns, so nothing
    // reads the lambda's captures after it has returned.
    ui.confirm = [self](QString name, QString title, QString text, QString yes) -> QCoro::Task<bool> {
        return showConfirmDialog(self ? panelNavigator(self) : nullptr, name, title, text, yes);
    };
    ui.snack = [self](QString text) {
        if (self)
            showSnackBar(self, text);
    };
    ui.showLogin = [] {
        // Goes to the app's root navigator and not the panel's, as the login screen replaces the
        // pages of the whole window.
        if (Navigator *root = appNavigator())
            root->replaceAll(new LoginScreen, QStringLiteral("login"));
    };
    // A child of the screen, so it is deleted with it. The handlers below read _state at the time
    // of the click, and refresh() at the end of the constructor needs it already set.
    _state = new SettingsState(std::move(ui), SettingsState::Services::global(), this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(20, 12, 12, 12);
    auto *title = new QLabel(QStringLiteral("Настройки"), this);
    setStyleRole(title, "role", QStringLiteral("title"));
    auto *close = new QToolButton(this);
    close->setText(QStringLiteral("✕"));
    setPlainToolTip(close, QStringLiteral("Закрыть"));
    // Closes the panel and not this widget: SettingsHost hears the change and slides the slot
    // shut, while the screen stays alive with its state for the next opening.
    bindClick(close, Telemetry::on(QStringLiteral("settings.close"), [] { SettingsPanel::instance().close(); }));
    titleBar->addWidget(title, 1);
    titleBar->addWidget(close);
    outer->addLayout(titleBar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page takes the panel's width: texts wrap and rows of buttons flow onto new lines.
    auto *page = new QWidget(scroll->viewport());
    scroll->setWidget(page);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(20, 0, 20, 24);
    column->setSpacing(8);
    buildPlatform(column);
    buildNotifications(column);
    buildProjectFolder(column);
    buildAi(column);
    buildUpdates(column);
    // Their subsystem installs them at start-up, which may come after this screen is made.
    _meetings = new QVBoxLayout;
    _meetings->setContentsMargins(0, 0, 0, 0);
    _meetings->setSpacing(8);
    // Added while still empty, to hold the place between updates and account. Blocks that come
    // later land here and not below the stretch at the end.
    column->addLayout(_meetings);
    buildAccount(column);
    column->addStretch(1);
    outer->addWidget(scroll, 1);

    // Has to follow buildNotifications() and buildAccount(), which make the two buttons it puts
    // icons on.
    refreshIcons();
    connect(_state, &Notifier::changed, this, &SettingsScreen::refresh);
    connect(&BenchReveal::instance(), &Notifier::changed, this, &SettingsScreen::refresh);
    // The first fill is made by hand, since the connections above bring only later changes.
    refresh();
}

void SettingsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    buildMeetings();
}

void SettingsScreen::buildMeetings()
{
    // While the hook is missing this returns with the flag unset, so the next show tries again.
    // Once the blocks are built, further shows add nothing.
    if (_meetingsBuilt || !hooks().meetingsBlock.installed())
        return;
    _meetingsBuilt = true;
    const std::pair<MeetingsBlock, QString> blocks[] = {{MeetingsBlock::recogniser, QStringLiteral("Локальный Whisper")},
                                                        {MeetingsBlock::recording, QStringLiteral("Запись")}};
    for (const auto &[block, title] : blocks)
        if (QWidget *shown = hooks().meetingsBlock(block, this)) {
            // The heading is added only after the hook has returned a widget, so a null block
            // leaves no empty section behind.
            section(_meetings, title);
            _meetings->addWidget(shown);
        }
}

// Appends the heading at the present end of the given column; the caller adds the section's
// content right after it, as the order of adding is the order on the page. The same helper serves
// the main column and the meetings layout.
QWidget *SettingsScreen::section(QVBoxLayout *column, const QString &title)
{
    column->addSpacing(14);
    auto *heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(sectionHeadingFont(heading->font()));
    column->addWidget(heading);
    return heading;
}

void SettingsScreen::buildPlatform(QVBoxLayout *column)
{
    section(column, QStringLiteral("Платформа"));
    _server = new QLabel(this);
    _server->setTextFormat(Qt::PlainText);
    _server->setWordWrap(true);
    _server->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _account = smallText({}, this);
    column->addWidget(_server);
    column->addWidget(_account);

    // Holds the segments and the address field together, so refresh() can show or hide the whole
    // choice with one call.
    _benchChoice = new QWidget(this);
    auto *choice = new QVBoxLayout(_benchChoice);
    choice->setContentsMargins(0, 6, 0, 0);
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    _backends = new QButtonGroup(this);
    const auto chooseBackend = Telemetry::onValue<QString>(QStringLiteral("settings.backend"), [this](QString id) {
        for (const Backend &entry : backendChoices())
            if (entry.id == id)
                runDetached(_state->switchBackend(entry), "server change");
        // The click has already checked the pressed segment. This puts the mark on the backend the
        // state reports as current, so a switch that has not taken effect leaves the mark where it
        // was.
        refresh();
    });
    for (const Backend &entry : backendChoices()) {
        auto *segment = new QPushButton(entry.label, _benchChoice);
        segment->setCheckable(true);
        // refresh() finds the segment of the current backend by this id, so it must be the same id
        // the state reports.
        segment->setProperty("backendId", entry.id);
        setStyleRole(segment, "segment", QStringLiteral("true"));
        _backends->addButton(segment);
        segments->addWidget(segment);
        connect(segment, &QPushButton::clicked, this, [chooseBackend, id = entry.id] {
            if (chooseBackend)
                chooseBackend(id);
        });
    }
    segments->addStretch(1);
    choice->addLayout(segments);

    auto *field = new QHBoxLayout;
    // The stored address is read once, here. refresh() leaves this field alone, so a change notice
    // that arrives while the user is typing doesn't wipe the text.
    _benchUrl = new QLineEdit(AppSettings::instance()->benchUrl(), _benchChoice);
    _benchUrl->setPlaceholderText(QStringLiteral("http://192.168.1.20:8080"));
    _benchUrl->setAccessibleName(QStringLiteral("Адрес тестового стенда"));
    auto *apply = new QPushButton(QStringLiteral("Применить"), _benchChoice);
    setStyleRole(apply, "variant", QStringLiteral("text"));
    bindClick(apply, Telemetry::on(QStringLiteral("settings.bench-url.apply"), [this] { applyBenchUrl(); }));
    // Enter shares the telemetry key of the button. The handler ignores the text it is given,
    // because applyBenchUrl() reads the field itself.
    const auto onEnter = Telemetry::onArg<QString>(QStringLiteral("settings.bench-url.apply"), [this](QString) { applyBenchUrl(); });
    connect(_benchUrl, &QLineEdit::returnPressed, this, [this, onEnter] { onEnter(_benchUrl->text()); });
    field->addWidget(_benchUrl, 1);
    field->addWidget(apply);
    choice->addWidget(new QLabel(QStringLiteral("Адрес тестового стенда"), _benchChoice));
    choice->addLayout(field);
    choice->addWidget(smallText(QStringLiteral("Свой стенд в локальной сети: пропишите адрес и нажмите «Применить». Скрыть выбор обратно — Cmd/Ctrl + Shift + B"),
                                _benchChoice));
    column->addWidget(_benchChoice);
}

void SettingsScreen::applyBenchUrl()
{
    QPointer<SettingsScreen> self(this);
    // The screen and the text are passed as parameters, not captured: a coroutine copies its
    // parameters into its own frame, while captures live in the lambda object, which is gone after
    // this statement.
    runDetached(
        [](QPointer<SettingsScreen> screen, QString typed) -> QCoro::Task<void> {
            // QCoro runs the body at once up to its first wait, so the screen is still there on
            // this line. After the co_await it may not be, hence the check before the field is
            // written.
            auto applying = screen->_state->applyBenchUrl(typed);
            // The state answers with the address to show, which may differ from what was typed;
            // the field takes that answer.
            const QString shown = co_await std::move(applying);
            if (screen)
                screen->_benchUrl->setText(shown);
        }(self, _benchUrl->text()),
        "bench address");
}

void SettingsScreen::buildNotifications(QVBoxLayout *column)
{
    section(column, QStringLiteral("Уведомления"));
    _notificationsOff = new QCheckBox(QStringLiteral("Выключить все уведомления"), this);
    const auto switchOff = Telemetry::onValue<bool>(QStringLiteral("settings.notifications.off"),
                                                    [this](bool off) { runDetached(_state->setNotificationsOff(off), "notifications switch"); });
    // Listens to clicked and not to toggled: refresh() calls setChecked(), which emits toggled,
    // and would otherwise send the value it has just read back to the settings. The auto sync box
    // below follows the same rule.
    connect(_notificationsOff, &QCheckBox::clicked, this, [switchOff](bool checked) { switchOff(checked); });
    column->addWidget(_notificationsOff);
    column->addWidget(smallText(
        QStringLiteral("Ни всплывающих окон, ни счётчиков — во всех проектах. По видам их включают в «Управлении» каждого проекта."), this));
    auto *row = new FlowLayout(nullptr, 10);
    _resetCounters = new QPushButton(QStringLiteral("Сбросить все счётчики уведомлений"), this);
    const auto reset = Telemetry::on(QStringLiteral("settings.notifications.reset"),
                                     [this] { runDetached(_state->resetCounters(), "notice counters reset"); });
    connect(_resetCounters, &QPushButton::clicked, this, [reset] { reset(); });
    _unread = smallText({}, this);
    // Turns off the wrapping that smallText() sets, so the flow layout moves the counter as one
    // line: beside the button if it fits, else below it.
    _unread->setWordWrap(false);
    // As high as the button, so that the label's vertically centred text lines up with the
    // button's caption.
    _unread->setMinimumHeight(_resetCounters->sizeHint().height());
    row->addWidget(_resetCounters);
    row->addWidget(_unread);
    column->addLayout(row);
}

void SettingsScreen::buildProjectFolder(QVBoxLayout *column)
{
    section(column, QStringLiteral("Папка проекта"));
    _autoSync = new QCheckBox(QStringLiteral("Синхронизировать папку автоматически"), this);
    const auto toggle = Telemetry::onValue<bool>(QStringLiteral("settings.autosync"),
                                                 [this](bool on) { runDetached(_state->setAutoSync(on), "auto sync switch"); });
    // Here too clicked, so that only the user's own press starts a write.
    connect(_autoSync, &QCheckBox::clicked, this, [toggle](bool checked) { toggle(checked); });
    column->addWidget(_autoSync);
    column->addWidget(smallText(QStringLiteral("Изменения в папке уходят на сервер, новое с сервера приезжает в папку — без кнопки. Нет сети — на значке «Файлы» жёлтый «!», попытка повторяется сама."),
                                this));
    column->addSpacing(8);
    column->addWidget(new ToolPathsSettings(this));
}

void SettingsScreen::buildAi(QVBoxLayout *column)
{
    section(column, QStringLiteral("Работа с ИИ"));
    // Asked once, while the page is being built: the summary appears only if its hook is installed
    // before the screen is made.
    if (hooks().aiSummary.installed())
        column->addWidget(hooks().aiSummary());

    auto *critic = new QToolButton(this);
    critic->setText(QStringLiteral("Независимый критик Codex"));
    critic->setCheckable(true);
    // The chevron before the title says that the section opens, and whether it is open.
    critic->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const auto marker = [critic](bool open) {
        critic->setIcon(trelkIcon(open ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, TrelkTokens::current().muted(), 18));
    };
    // toggled doesn't fire for the initial state, so the closed chevron is set by hand.
    marker(false);
    auto *criticBox = new QWidget(this);
    auto *criticLayout = new QVBoxLayout(criticBox);
    criticLayout->setContentsMargins(12, 0, 0, 0);
    criticLayout->addWidget(new QLabel(QStringLiteral("Модель критика на этом компьютере"), criticBox));
    auto *model = new QLineEdit(AppSettings::instance()->codeReviewerModel(), criticBox);
    model->setPlaceholderText(QStringLiteral("Пусто — стандартная модель Codex"));
    // textEdited fires for the user's typing only. Each edit is stored at once, without the spaces
    // around it, so a field with nothing but spaces is stored as an empty name.
    connect(model, &QLineEdit::textEdited, this,
            [](const QString &text) { runDetached(AppSettings::instance()->setCodeReviewerModel(text.trimmed()), "critic model"); });
    criticLayout->addWidget(model);
    // Starts hidden to match the unchecked button; from then on toggled drives the box and the
    // chevron together, and the two can't disagree.
    criticBox->setVisible(false);
    connect(critic, &QToolButton::toggled, criticBox, &QWidget::setVisible);
    connect(critic, &QToolButton::toggled, critic, marker);
    column->addWidget(critic);
    column->addWidget(criticBox);

    // Adds one row to the column: a title over a muted subtitle, which take the free width, and a
    // button centred beside them. An empty action would leave the button disabled, through
    // bindClick().
    auto line = [this, column](const QString &title, const QString &subtitle, const QString &button, std::function<void()> action) {
        auto *row = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        auto *heading = new QLabel(title, this);
        heading->setTextFormat(Qt::PlainText);
        heading->setWordWrap(true);
        texts->addWidget(heading);
        texts->addWidget(smallText(subtitle, this));
        row->addLayout(texts, 1);
        auto *press = new QPushButton(button, this);
        bindClick(press, std::move(action));
        row->addWidget(press, 0, Qt::AlignVCenter);
        column->addLayout(row);
    };
    line(QStringLiteral("Навыки разработчика"), QStringLiteral("Глобальные навыки Codex на компьютере и личная копия в Gitea."),
         QStringLiteral("Навыки"),
         [] {
             // The hook is looked up at the press and not when the row is built, so it may be
             // installed later than this screen; until then a press does nothing.
             if (hooks().showDeveloperSkills.installed())
                 hooks().showDeveloperSkills();
         });
    line(QStringLiteral("Журнал ИИ"),
         QStringLiteral("Что ушло модели и агентам и что они ответили — как есть, со временем. Сочетание: Cmd/Ctrl + Shift + L"),
         QStringLiteral("Открыть журнал"), [] { AiLogPanel::instance().open(); });
}

void SettingsScreen::buildUpdates(QVBoxLayout *column)
{
    section(column, QStringLiteral("Обновления"));
    auto *row = new QHBoxLayout;
    _version = new QLabel(this);
    _version->setTextFormat(Qt::PlainText);
    _check = new QPushButton(QStringLiteral("Проверить"), this);
    setStyleRole(_check, "variant", QStringLiteral("text"));
    bindClick(_check, Telemetry::on(QStringLiteral("settings.update.check"), [this] { runDetached(_state->checkUpdates(), "update check"); }));
    row->addWidget(_version, 1);
    row->addWidget(_check);
    column->addLayout(row);
    _updateResult = smallText({}, this);
    column->addWidget(_updateResult);

    _restart = new QPushButton(this);
    setStyleRole(_restart, "variant", QStringLiteral("filled"));
    bindClick(_restart, Telemetry::on(QStringLiteral("settings.update.restart"), [this] { runDetached(_state->restart(), "self-update apply"); }));
    _download = new QPushButton(this);
    setStyleRole(_download, "variant", QStringLiteral("filled"));
    bindClick(_download, Telemetry::on(QStringLiteral("settings.update.download"), [this] { _state->startDownload(); }));
    _manualDownload = smallText({}, this);
    // The address is part of plain text and can't be clicked, so it must at least be selectable
    // for copying.
    _manualDownload->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _progressText = new QLabel(this);
    _progressText->setTextFormat(Qt::PlainText);
    _progress = new QProgressBar(this);
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(6);
    _updateError = new QLabel(this);
    _updateError->setTextFormat(Qt::PlainText);
    _updateError->setWordWrap(true);
    _updateError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setStyleRole(_updateError, "role", QStringLiteral("danger"));
    // All six sit in the column from the start. refreshUpdates() decides which of them show, and
    // hidden widgets take no room in the layout.
    for (QWidget *widget : std::initializer_list<QWidget *>{_restart, _download, _manualDownload, _progressText, _progress, _updateError})
        column->addWidget(widget);
}

void SettingsScreen::buildAccount(QVBoxLayout *column)
{
    section(column, QStringLiteral("Аккаунт"));
    // Made without a caption: refresh() takes it from the state, as it can change while the screen
    // lives.
    _logout = new QPushButton(this);
    bindClick(_logout, Telemetry::on(QStringLiteral("settings.logout"), [this] { runDetached(_state->logout(), "logout"); },
                                QStringLiteral("Выйти")));
    auto *row = new QHBoxLayout;
    row->addWidget(_logout);
    row->addStretch(1);
    column->addLayout(row);
}

void SettingsScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
}

void SettingsScreen::refreshIcons()
{
    // The accent colour is drawn into the icons, so they have to be made again for each new
    // palette.
    const QColor accent = TrelkTokens::of(palette()).accent();
    _resetCounters->setIcon(trelkIcon(TrelkIcon::BellOff, accent));
    _logout->setIcon(trelkIcon(TrelkIcon::Logout, accent));
}

// Copies the current values into the widgets and starts no action, as setChecked() and setText()
// emit no clicked. It can thus run on every notice, however often they come.
void SettingsScreen::refresh()
{
    _server->setText(_state->serverAddress());
    const QString account = _state->accountLine();
    _account->setText(account);
    _account->setVisible(!account.isEmpty());
    _benchChoice->setVisible(BenchReveal::instance().visible());
    // The button group is exclusive: checking the matching segment clears the old one, while
    // setChecked(false) on the checked segment has no effect. If no id matches, the previous mark
    // therefore stays.
    for (QAbstractButton *segment : _backends->buttons())
        segment->setChecked(segment->property("backendId").toString() == _state->currentBackendId());

    const AppSettings &settings = *AppSettings::instance();
    _notificationsOff->setChecked(settings.notificationsOff());
    // With nothing unread there is nothing to reset, so the button is enabled from a count of 1
    // up.
    _resetCounters->setEnabled(_state->unreadCount() > 0);
    _unread->setText(_state->unreadLine());
    _autoSync->setChecked(settings.autoSync());
    _logout->setText(_state->logoutLabel());
    refreshUpdates();
}

// Works out the update controls from two sources: the checker says what is on offer, SelfUpdate
// how far this copy has got with it. With an offer exactly one of restart, download, manual
// address and progress is shown; without one none of them is, nor is the error.
void SettingsScreen::refreshUpdates()
{
    const UpdateChecker &checker = UpdateChecker::instance();
    const SelfUpdate &update = SelfUpdate::instance();
    _version->setText(_state->versionLine());
    _check->setText(checker.checking() ? QStringLiteral("Проверяю…") : QStringLiteral("Проверить"));
    // Disabled for as long as a check runs, so a second one can't be started from here meanwhile.
    _check->setEnabled(!checker.checking());
    _updateResult->setText(_state->updateResult());
    _updateResult->setVisible(!_state->updateResult().isEmpty());

    // Also asks for latest() itself, because the lines below read its fields; whatever depends on
    // it hangs on this flag.
    const bool offered = checker.available() && checker.latest();
    const QString version = offered ? checker.latest()->version : QString();
    // Failed doesn't count as busy. After a failure the download button or the manual address thus
    // comes back beside the error, unless the offered version is ready to restart into.
    const bool busy = update.phase() == UpdatePhase::Downloading || update.phase() == UpdatePhase::Unpacking;
    const bool ready = offered && update.isReadyFor(version);
    _restart->setVisible(ready);
    _restart->setText(QStringLiteral("Перезапустить с версией ") + version);
    _download->setVisible(offered && !ready && !busy && update.supported());
    _download->setText(QStringLiteral("Скачать и установить ") + version);
    _manualDownload->setVisible(offered && !ready && !busy && !update.supported());
    if (offered) {
        // The installer's own address comes first; the release's general url stands in when there
        // is none.
        const QString address = checker.latest()->installerUrl.isEmpty() ? checker.latest()->url : checker.latest()->installerUrl;
        _manualDownload->setText(QStringLiteral("Эта копия запущена не из установленного приложения — скачайте новую версию сами: ") + address);
    }
    const bool showProgress = offered && !ready && busy;
    _progressText->setVisible(showProgress);
    _progress->setVisible(showProgress);
    if (showProgress) {
        if (update.phase() == UpdatePhase::Unpacking)
            _progressText->setText(QStringLiteral("Распаковка…"));
        else
            _progressText->setText(update.progress() < 0 ? QStringLiteral("Скачивание ")
                                                          : QStringLiteral("Скачивание ") + QString::number(qRound(update.progress() * 100)) + QStringLiteral("%"));
        // Negative progress means no known share: the text then has no number, and the range 0 to
        // 0 makes QProgressBar show its moving busy state. Otherwise progress is a fraction: 0.426
        // gives 43 in both the bar and the text.
        _progress->setRange(0, update.progress() < 0 ? 0 : 100);
        _progress->setValue(update.progress() < 0 ? 0 : qRound(update.progress() * 100));
    }
    const bool failed = offered && update.phase() == UpdatePhase::Failed;
    _updateError->setVisible(failed);
    // Written on every run, even without a failure; the visibility set above keeps it from showing
    // then.
    _updateError->setText(QStringLiteral("Обновление не встало: ") + update.error());
}
