/*
 * Draws a project's local environment as a column of cards and wires their buttons to the panel
 * state. Data runs in a circle: the state announces a change, `_rebuild` reads it and builds fresh
 * widgets, and a button that runs something starts a detached coroutine on the state, which
 * announces the next change. Card functions read the state at build time, so what a button's
 * lambda captured, such as a name or whether a Dockerfile exists, is as old as the last rebuild.
 * Long commands go through `state->console`, which opens them in the process console installed by
 * the constructor.
 */
#include "ui/local_run/local_env_panel.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/trelk_tokens.h"
#include "services/local_run/docker_names.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/message_banner.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_text.h"
#include "ui/common/scroll_content.h"
#include "ui/local_run/local_env_panel_state.h"
#include "ui/local_run/process_console.h"
#include "ui/local_run/run_panel_parts.h"
#include "ui/local_run_card/local_run_card.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

using namespace runparts;

// A card: its title with an optional control at the right, a grey hint and the content below.
struct Card {
    // Belongs to the parent given to `card`; adding it to a layout later moves it to that layout's
    // widget.
    QFrame *frame;
    // The frame's own layout, which already holds the header and the hint, so whatever a caller
    // adds lands below them.
    QVBoxLayout *content;
};

// Fills the frame from the top and returns its layout still open for more. `control` may be null,
// and then the title has the header to itself.
Card card(const QString &title, const QString &hint, QWidget *control, QWidget *parent)
{
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("localEnvCard"));
    // The rule is tied to the object name because QLabel is itself a QFrame: a bare `QFrame`
    // selector would draw the border and background around every label inside the card too.
    frame->setStyleSheet(QStringLiteral("QFrame#localEnvCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                             .arg(tokens.raised().name(), tokens.border().name()));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    auto *header = new QHBoxLayout;
    QLabel *heading = label(title, frame, 16);
    heading->setFont(sectionHeadingFont(heading->font()));
    // The stretch gives the title all the spare width, which is what pushes the control to the
    // right edge.
    header->addWidget(heading, 1);
    if (control)
        header->addWidget(control, 0, Qt::AlignTop);
    layout->addLayout(header);
    layout->addWidget(label(hint, frame, 12, &grey));
    return {frame, layout};
}

// A card over a list of the manifest; with nothing in it, the card says `none`.
Card listCard(const QString &title, const QString &hint, const QList<Json> &items, const QString &none, QWidget *parent)
{
    Card box = card(title, hint, nullptr, parent);
    // The card is returned in either case and carries no sign of being empty, so callers test the
    // list again and return before adding rows.
    if (items.isEmpty())
        box.content->addWidget(label(none, box.frame));
    return box;
}

// The live state of a row's container.
QPair<QString, QColor> liveState(const std::optional<LocalContainer> &container)
{
    // No container at all is a different state from a stopped one: it means nothing has been
    // created for this row yet.
    if (!container)
        return {QStringLiteral("не поднят"), grey};
    if (container->running())
        return {QStringLiteral("работает"), green};
    if (container->state == QLatin1String("exited"))
        return {QStringLiteral("остановлен"), amber};
    // Any other Docker state, for example `paused` or `restarting`, is shown as Docker words it,
    // in amber because it is not running.
    return {container->state, amber};
}

// What one row shows. Callers fill it by position, so the order of the fields is part of its
// contract: `subtitle` and `title` are both strings, and swapping them would still compile.
struct RowContent {
    // Created by the caller under some other parent; `row` moves them into the line it builds.
    QList<QPushButton *> buttons;
    TrelkIcon icon = TrelkIcon::Dns;
    QString subtitle;
    QString title;
    // Turns the state word on. When false, `state` is ignored, which keeps build and job rows from
    // reading as not started.
    bool live = false;
    // When set, the whole subtitle becomes a link that calls it; when empty, the subtitle stays
    // plain grey text.
    std::function<void()> onSubtitleTap;
    std::optional<LocalContainer> state;
};

// Places the icon, a stretching column of texts and then the buttons from left to right. An empty
// subtitle gets no label, so such a row is one line high.
QWidget *row(const RowContent &content, QWidget *parent)
{
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(10);
    layout->addWidget(iconLabel(content.icon, tokens.muted(), line, 20), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    QLabel *title = label(content.title, line);
    title->setWordWrap(false);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    // With the width hint ignored, a long name is cut instead of widening the row and pushing the
    // buttons out of view; the tooltip still gives it in full.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setMinimumWidth(40);
    setPlainToolTip(title, content.title);
    top->addWidget(title, 1);
    if (content.live) {
        const auto [word, colour] = liveState(content.state);
        QLabel *state = label(word, line, 12, &colour);
        state->setWordWrap(false);
        top->addWidget(state);
    }
    texts->addLayout(top);
    if (!content.subtitle.isEmpty()) {
        QLabel *subtitle = label(content.subtitle, line, 12, content.onSubtitleTap ? &blue : &grey);
        // Caps the subtitle at two lines plus 2 pixels of slack: with a line spacing of 15 that is
        // 32 pixels. Longer text, such as a job's command, is clipped there.
        subtitle->setMaximumHeight(subtitle->fontMetrics().lineSpacing() * 2 + 2);
        if (content.onSubtitleTap) {
            subtitle->setCursor(Qt::PointingHandCursor);
            subtitle->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
            // Copied because `content` is a reference, usually to a temporary in the caller, and
            // is gone by the time the link is clicked.
            auto tap = content.onSubtitleTap;
            // The text becomes HTML here, so it is escaped first; otherwise a `<` or `&` in a
            // status would be read as markup. The `#` target is only a placeholder, as the click
            // is handled by the signal below.
            subtitle->setText(QStringLiteral("<a href=\"#\" style=\"color:%1; text-decoration:none\">%2</a>")
                                  .arg(tokens.legible(blue).name(), content.subtitle.toHtmlEscaped()));
            subtitle->setTextFormat(Qt::RichText);
            QObject::connect(subtitle, &QLabel::linkActivated, subtitle, [tap] { tap(); });
        }
        texts->addWidget(subtitle);
    }
    layout->addLayout(texts, 1);
    for (QPushButton *pushed : content.buttons) {
        // From here the line owns the button and deletes it with the rest of the row.
        pushed->setParent(line);
        layout->addWidget(pushed, 0, Qt::AlignVCenter);
    }
    return line;
}

// One line of the environment checklist. `warning` counts only when `ok` is false: it softens red
// to amber while the icon stays the error one, so an amber row still reads as something to attend
// to.
QWidget *stateRow(const QString &name, bool ok, const QString &value, QWidget *parent, bool warning = false)
{
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    layout->addWidget(iconLabel(ok ? TrelkIcon::DoneAll : TrelkIcon::Error, tokens.legible(ok ? green : (warning ? amber : red)), line),
                      0, Qt::AlignTop);
    QLabel *caption = label(name, line);
    caption->setWordWrap(false);
    // A fixed caption width lines the values up in one column across separate rows, since each row
    // has a layout of its own.
    caption->setFixedWidth(150);
    layout->addWidget(caption, 0, Qt::AlignTop);
    QLabel *detail = label(value, line, 14, &grey);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(detail, 1);
    return line;
}

// Goes by the target's name alone. The three listed names are refused and any other passes, so
// `android` gets an enabled build button while `ios` gets a disabled one and a note on where it is
// built.
bool buildableHere(const QString &target)
{
    return target != QLatin1String("macos") && target != QLatin1String("ios") && target != QLatin1String("linux");
}

// Joins the parts that are not blank, so a missing one leaves no stray separator: `{"a", " ",
// "b"}` gives `a · b`. Parts that are kept are not trimmed.
QString joinParts(const QStringList &parts)
{
    QStringList kept;
    for (const QString &part : parts)
        if (!part.trimmed().isEmpty())
            kept << part;
    return kept.join(QStringLiteral(" · "));
}

} // namespace

// The order matters: the console callback and the change signal are connected before `reload`
// starts, so nothing it announces is missed. The `_rebuild` in between puts up the busy bar to
// look at while the load runs.
LocalEnvPanel::LocalEnvPanel(Project project, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _state(new LocalEnvPanelState(std::move(project), this)),
      _navigator(navigator ? navigator : appNavigator()), _scroll(fillWithScroll(this))
{
    setObjectName(QStringLiteral("localEnvPanel"));
    // The callback holds a weak pointer to the navigator and not the panel, so it never reaches
    // back into a panel that has been destroyed.
    QPointer<Navigator> context = _navigator;
    _state->setConsole([context](QString title, ProcessStarter starter, QString hint) -> QCoro::Task<void> {
        auto showing = ProcessConsole::show(context, std::move(title), std::move(starter), std::move(hint));
        co_await std::move(showing);
    });
    connect(_state, &LocalEnvPanelState::changed, this, &LocalEnvPanel::_rebuild);
    _rebuild();
    runDetached(_state->reload(), "local environment");
}

// The state is a child object and is deleted only after this body, so the Docker watch is stopped
// here first, while the panel is still whole.
LocalEnvPanel::~LocalEnvPanel() { _state->dispose(); }

// Card colours are written into style sheets and label colours when the widgets are built, so a
// new palette shows up only after a rebuild.
void LocalEnvPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The rebuild waits for the event loop, as replacing child widgets while Qt is still
    // delivering the event to them would pull them from under it. Palette events raised by a
    // rebuild itself are skipped, or each rebuild could schedule another. With `this` as context,
    // the timer dies with the panel.
    if (event->type() == QEvent::PaletteChange && !_rebuilding)
        QTimer::singleShot(0, this, &LocalEnvPanel::_rebuild);
}

// Builds the complete content from the state every time; no widget is updated in place, so a card
// function never has to undo what an earlier state showed.
void LocalEnvPanel::_rebuild()
{
    _rebuilding = true;
    ScrollContent fresh(_scroll);
    QWidget *content = fresh.widget();
    QVBoxLayout *column = fresh.column();
    // Before the first load there is no manifest to draw, and empty cards would wrongly say that
    // the project has no components or databases.
    if (!_state->loaded()) {
        column->addStretch(1);
        QWidget *loading = busyBar(content);
        loading->setFixedWidth(160);
        column->addWidget(loading, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else {
        // The error and the note are independent, so both banners can stand above the cards at
        // once.
        if (!_state->error().isEmpty())
            column->addWidget(messageBanner(_state->error(), red, content, "banner"));
        if (!_state->note().isEmpty())
            column->addWidget(messageBanner(QStringLiteral("✓ ") + _state->note(), green, content, "banner"));
        if (_state->hasDir()) {
            // The card keeps this callback and may call it later, so it holds the state weakly and
            // does nothing once the state is gone.
            QPointer<LocalEnvPanelState> state = _state;
            column->addWidget(new LocalRunCard(_state->project(), _state->projectDir(), _state->devEnv(), [state] {
                if (state)
                    runDetached(state->reload(), "local environment");
            }));
        }
        column->addWidget(_environmentCard());
        column->addWidget(_dependenciesCard());
        column->addWidget(_buildsCard());
        column->addWidget(_componentsCard());
        column->addWidget(_jobsCard());
        column->addWidget(_servicesCard());
        column->addWidget(_filesCard());
        column->addStretch(1);
    }
    fresh.show();
    _content = content;
    _rebuilding = false;
}

// Shows what has to be in place before anything can run (folder, Docker, environment files) and
// the actions on the environment as a whole.
QWidget *LocalEnvPanel::_environmentCard()
{
    LocalEnvPanelState *state = _state;
    // An action in progress keeps its name in `busy`. Disabling the buttons while it is set stops
    // a second action from starting over the first.
    const bool idle = state->busy().isEmpty();
    const bool prepared = state->prepared();
    // Needs the folder and a running Docker but not prepared files, because `up` prepares them
    // itself as its first step.
    auto *upButton = button(QStringLiteral("Поднять всё"), QStringLiteral("local.up"),
                            [state] { runDetached(state->up(), "local up"); }, state->canRun() && idle, _content, "filled");
    Card box = card(QStringLiteral("Локальное окружение"),
                    QStringLiteral("То же, что dev и prod, — на этой машине: компоненты собираются из исходников папки, базы — "
                                   "стандартными образами, задачи — тем же списком. Состав правится в dev/prod (манифест общий); "
                                   "файлы окружения — в .trelk/dev/, в git не идут."),
                    upButton, _content);
    const QString dir = state->projectDir();
    box.content->addWidget(stateRow(QStringLiteral("Папка проекта"), state->hasDir(),
                                    state->hasDir() ? dir : QStringLiteral("не выбрана — вкладка «Файлы» → «Синхронизация»"), box.frame));
    QString dockerText;
    // Three cases: running, not installed, and anything else, which is treated as installed but
    // not answering. The detail from Docker is added where there is one, on its own line in the
    // last case.
    if (state->docker().state() == QLatin1String("running"))
        dockerText = QStringLiteral("запущен") + (state->docker().detail().isEmpty() ? QString() : QStringLiteral(" · ") + state->docker().detail());
    else if (state->docker().state() == QLatin1String("missing"))
        dockerText = QStringLiteral("не установлен — команда установки ниже, в «Зависимостях»");
    else
        dockerText = QStringLiteral("не отвечает — откройте Docker Desktop (или запустите демон); проверяю каждые 5 секунд")
                     + (state->docker().detail().isEmpty() ? QString() : QStringLiteral("\ndocker: ") + state->docker().detail());
    box.content->addWidget(stateRow(QStringLiteral("Docker"), state->docker().state() == QLatin1String("running"), dockerText, box.frame));
    box.content->addWidget(stateRow(QStringLiteral("Файлы окружения"), prepared,
                                    prepared ? state->env().composeFile()
                                             : QStringLiteral("ещё не готовы — «Подготовить» или «Поднять всё»"),
                                    box.frame));
    // Amber, not red: a trouble with the secrets is reported here but does not disable any button
    // on this card.
    if (prepared && !state->files().failure.isEmpty())
        box.content->addWidget(stateRow(QStringLiteral("Секреты"), false, state->files().failure, box.frame, true));
    if (prepared) {
        // Names of secrets that have no value yet, listed so the user knows which to fill in; only
        // the names are shown.
        const QStringList secrets = state->files().emptySecrets;
        if (!secrets.isEmpty())
            box.content->addWidget(stateRow(QStringLiteral("Секреты"), false,
                                            QStringLiteral("не вписаны: ") + secrets.join(QStringLiteral(", "))
                                                + QStringLiteral(" — откройте .trelk/dev/.env"),
                                            box.frame, true));
    }
    // Notes come with the environment description, so they appear even with no folder chosen or
    // Docker stopped.
    for (const Json &note : json::array(state->devEnv(), "notes")) {
        box.content->addWidget(label(json::textForm(note), box.frame, 12, &grey));
    }
    // Preparing writes files and needs only the folder, while stopping also needs a running Docker
    // and files that are already prepared.
    QList<QPushButton *> buttons{
        button(QStringLiteral("Подготовить"), QStringLiteral("local.prepare"),
               [state] { runDetached(state->prepareFiles(), "local prepare"); }, state->hasDir() && idle, box.frame),
        button(QStringLiteral("Остановить всё"), QStringLiteral("local.stop-all"),
               [state] { runDetached(state->downAll(), "local down"); }, state->canRun() && prepared && idle, box.frame)};
    if (prepared) {
        // The path is copied into the lambda, so the button opens the folder this card was drawn
        // for.
        const QString devDir = state->env().devDir();
        buttons << button(QStringLiteral("Папка окружения"), QStringLiteral("local.reveal"), [devDir] { LocalEnv::reveal(devDir); },
                          true, box.frame);
    }
    box.content->addWidget(flowRow(buttons, box.frame, 4));
    if (!idle)
        box.content->addWidget(busyBar(box.frame));
    return box.frame;
}

// Shows the result of the workplace check. Both the check and the terminal are hooks that may not
// be installed, and the card then does without them.
QWidget *LocalEnvPanel::_dependenciesCard()
{
    LocalEnvPanelState *state = _state;
    // Counts only required items that failed, so a failed optional one still shows its row without
    // changing the hint to a warning.
    const int missing = state->missingChecks();
    auto *checkButton = button(QStringLiteral("Проверить"), QStringLiteral("local.check"),
                               [state] { runDetached(state->check(), "workplace check"); }, !state->checking(), _content, "text");
    Card box = card(QStringLiteral("Зависимости"),
                    missing ? QStringLiteral("Не хватает: %1. Команду установки скопируйте в системный терминал — права "
                                             "администратора и пароли только там.").arg(missing)
                            : QStringLiteral("Что нужно проекту на этой машине: по его репозиторию, компонентам и инфраструктуре."),
                    checkButton, _content);
    // Busy while a check runs, and also before the first result. With no check installed a result
    // would never come, so the bar is left out rather than turning forever.
    if ((!state->checks() && LocalEnvPanelState::hooks().checkWorkplace.installed()) || state->checking())
        box.content->addWidget(busyBar(box.frame));
    // Each item carries a function that makes its row, not a widget, because every rebuild needs a
    // new one. Both a missing function and a null result are skipped.
    if (state->checks())
        for (const LocalEnvPanelState::WorkplaceCheckItem &check : *state->checks())
            if (check.row)
                if (QWidget *line = check.row())
                    box.content->addWidget(line);
    const QString dir = state->projectDir();
    // The button is enabled only when the hook is installed, so the lambda never calls an empty
    // one.
    box.content->addWidget(flowRow({button(QStringLiteral("Открыть терминал"), QStringLiteral("local.terminal"),
                                           [dir] { LocalEnvPanelState::hooks().openTerminal(dir); },
                                           LocalEnvPanelState::hooks().openTerminal.installed(), box.frame)},
                                   box.frame, 4));
    return box.frame;
}

// Lists two kinds of build: components whose source is `build`, made into images by Docker, and
// platform builds, with one row for every target.
QWidget *LocalEnvPanel::_buildsCard()
{
    LocalEnvPanelState *state = _state;
    Card box = card(QStringLiteral("Сборки · локально"),
                    QStringLiteral("Образы компонентов — тем же Dockerfile, что в CI; приложения и библиотеки — скриптами scripts/ci/ "
                                   "репозитория, результат в dist/."),
                    nullptr, _content);
    // A copy, which the lambdas below capture by value: a command already under way keeps its own
    // project and folder even after a rebuild has replaced this card.
    const LocalEnv env = state->env();
    QList<Json> built;
    for (const Json &component : state->list("components"))
        if (json::text(component, "source") == QLatin1String("build"))
            built << component;
    const QList<Json> platforms = state->list("platform_builds");
    // Only when both lists are empty is there nothing to build; either one alone is enough to draw
    // rows.
    if (built.isEmpty() && platforms.isEmpty()) {
        box.content->addWidget(label(QStringLiteral("Собирать нечего: компоненты берутся готовыми образами"), box.frame));
        return box.frame;
    }
    // These conditions are for image builds. Platform builds run the repository's scripts, so
    // their buttons ask only for the folder and a suitable target.
    const bool canBuild = state->hasDir() && state->docker().state() == QLatin1String("running") && state->prepared();
    for (const Json &component : built) {
        const QString name = json::text(component, "name");
        const QString path = json::text(component, "path", QStringLiteral("."));
        const bool hasDockerfile = env.hasDockerfile(component);
        QString subtitle = QStringLiteral("образ из ") + path;
        // A Dockerfile that began as a starter is pointed out, since it probably needs adapting to
        // the project. With no folder chosen neither message applies, and the plain path stays.
        if (state->hasDir() && hasDockerfile) {
            const QString starter = state->files().starters.value(name);
            if (!starter.isEmpty())
                subtitle = QStringLiteral("заготовка Dockerfile от платформы (") + starter + QStringLiteral(") — поправьте под проект");
        } else if (state->hasDir()) {
            subtitle = QStringLiteral("нет Dockerfile в ") + path + QStringLiteral(" — «Собрать» предложит заготовку");
        }
        // The button stays useful without a Dockerfile: it then leads to `_noDockerfile` instead
        // of starting a build that would have nothing to work from.
        auto *build = button(QStringLiteral("Собрать"), QStringLiteral("local.component.build"), [this, state, component, name, hasDockerfile, env] {
            if (!hasDockerfile) {
                _noDockerfile(component);
                return;
            }
            // The command is passed as a starter, not run here, so the console decides when it
            // begins and can show its output from the start.
            runDetached(state->console(QStringLiteral("Сборка ") + name,
                                       [env, name] { return env.start(QStringList{QStringLiteral("build")} + namesAfterOptions({name})); }),
                        "component build");
        }, canBuild, box.frame);
        box.content->addWidget(row({{build}, TrelkIcon::Dns, subtitle, name}, box.frame));
    }
    for (const Json &platform : platforms) {
        const QString name = json::text(platform, "name");
        for (const QString &target : json::stringList(platform, "targets")) {
            // Left empty without a folder, which also makes `builtAlready` false, so no button can
            // open a result that is not there.
            const QString dist = state->hasDir() ? env.distOf(platform, target) : QString();
            const bool builtAlready = !dist.isEmpty() && QFileInfo(dist).isDir();
            QString subtitle;
            // For target `android` the subtitle is `собрано: dist/android` once that folder exists
            // and `scripts/ci/build-android.sh` before. A target that is not buildable names the
            // system it needs instead.
            if (buildableHere(target))
                subtitle = builtAlready ? QString(QStringLiteral("собрано: dist/") + target) : QStringLiteral("scripts/ci/build-") + target + QStringLiteral(".sh");
            else
                subtitle = QStringLiteral("собирается на ") + (target == QLatin1String("linux") ? QStringLiteral("Linux") : QStringLiteral("Mac"));
            QList<QPushButton *> buttons;
            if (builtAlready)
                buttons << button(QStringLiteral("dist"), QStringLiteral("local.dist.reveal"), [dist] { LocalEnv::reveal(dist); }, true, box.frame);
            // All the platform builds are passed along with the chosen one, because `buildTarget`
            // takes the full list as well.
            buttons << button(QStringLiteral("Собрать"), QStringLiteral("local.build.run"), [state, env, platform, platforms, target, name, dist] {
                runDetached(state->console(QStringLiteral("Сборка ") + name + QStringLiteral(" · ") + target,
                                           [env, platform, target, platforms] { return env.buildTarget(platform, target, platforms); },
                                           QStringLiteral("Результат — ") + dist),
                            "platform build");
            }, buildableHere(target) && state->hasDir(), box.frame);
            box.content->addWidget(row({buttons, TrelkIcon::Terminal, subtitle, name + QStringLiteral(" · ") + target}, box.frame));
        }
    }
    return box.frame;
}

// One row per component, with its address and Docker status as the subtitle. Which buttons appear
// depends on the container: logs are in every row, then either restart and stop or start.
QWidget *LocalEnvPanel::_componentsCard()
{
    LocalEnvPanelState *state = _state;
    const QList<Json> components = state->list("components");
    Card box = listCard(QStringLiteral("Компоненты · локально"),
                        QStringLiteral("Сайты и воркеры проекта в контейнерах этой машины; веб — на localhost, базы и Redis — по тем же "
                                       "переменным, что в кластере."),
                        components, QStringLiteral("Компонентов нет — добавьте их в dev/prod"), _content);
    if (components.isEmpty())
        return box.frame;
    const LocalEnv env = state->env();
    const bool idle = state->busy().isEmpty();
    for (const Json &component : components) {
        const QString name = json::text(component, "name");
        const std::optional<LocalContainer> container = state->container(name);
        const std::optional<int> port = state->hostPort(name, int(json::integer(component, "port")));
        const bool hasDockerfile = env.hasDockerfile(component);
        QStringList parts;
        if (port)
            parts << QStringLiteral("http://localhost:%1").arg(*port);
        if (container && !container->status.isEmpty())
            parts << container->status;
        // Said only when there is no container: one that exists has a status of its own to show.
        if (!container && state->hasDir() && !hasDockerfile)
            parts << QStringLiteral("нет Dockerfile — не запустить");
        std::function<void()> open;
        // The address is built into the lambda, so a click opens the port that was shown. Without
        // a port `open` stays empty and the row draws its subtitle as plain text.
        if (port)
            open = [address = QStringLiteral("http://localhost:%1").arg(*port)] { QDesktopServices::openUrl(QUrl(address)); };
        // Follows the log from its last 200 lines. A stopped container still has a log, so the
        // button needs only that the container exists.
        QList<QPushButton *> buttons{button(QStringLiteral("Логи"), QStringLiteral("local.logs"), [state, env, name] {
            runDetached(state->console(QStringLiteral("Логи ") + name, [env, name] {
                return env.start(QStringList{QStringLiteral("logs"), QStringLiteral("-f"), QStringLiteral("--tail"), QStringLiteral("200"),
                                             QStringLiteral("--no-color")}
                                 + namesAfterOptions({name}));
            }), "component logs");
        }, container.has_value(), box.frame)};
        // Restart and stop go through `cards()` and wait for idle. Start, in the other branch,
        // opens the console, so its output can be watched.
        if (container && container->running()) {
            buttons << button(QStringLiteral("Перезапустить"), QStringLiteral("local.restart"),
                              [state, name] { runDetached(state->cards().restart(name), "component restart"); }, idle, box.frame)
                    << button(QStringLiteral("Остановить"), QStringLiteral("local.stop"),
                              [state, name] { runDetached(state->cards().stop(name), "component stop"); }, idle, box.frame);
        } else {
            // `--build` makes Docker build the image as part of starting, so a changed source is
            // picked up without pressing build first.
            buttons << button(QStringLiteral("Запустить"), QStringLiteral("local.component.start"), [this, state, env, component, name, hasDockerfile] {
                if (!hasDockerfile) {
                    _noDockerfile(component);
                    return;
                }
                runDetached(state->console(QStringLiteral("Запуск ") + name, [env, name] {
                    return env.start(QStringList{QStringLiteral("up"), QStringLiteral("-d"), QStringLiteral("--build")}
                                     + namesAfterOptions({name}));
                }), "component start");
            }, state->canRun() && state->prepared(), box.frame);
        }
        const bool worker = json::text(component, "kind") == QLatin1String("worker");
        box.content->addWidget(row({buttons, worker ? TrelkIcon::Settings : TrelkIcon::Explore, parts.join(QStringLiteral(" · ")), name,
                                    true, open, container},
                                   box.frame));
    }
    return box.frame;
}

// One row per declared job. A job runs in a new container of its component, so that component does
// not have to be running.
QWidget *LocalEnvPanel::_jobsCard()
{
    LocalEnvPanelState *state = _state;
    const QList<Json> jobs = state->list("jobs");
    Card box = listCard(QStringLiteral("Разовые задачи · локально"),
                        QStringLiteral("Тот же белый список, что в кластере: миграции, импорт, перепарсинг — в контейнере компонента рядом с "
                                       "локальными базами."),
                        jobs, QStringLiteral("Задач не объявлено"), _content);
    if (jobs.isEmpty())
        return box.frame;
    const LocalEnv env = state->env();
    const bool canRun = state->hasDir() && state->docker().state() == QLatin1String("running") && env.prepared();
    for (const Json &job : jobs) {
        const QString name = json::text(job, "name");
        const QString service = json::text(job, "component");
        // The command is kept as separate arguments and is never joined into one string for
        // running, so an argument with spaces stays whole. Only the subtitle joins it, for
        // display.
        QStringList command;
        for (const Json &item : json::array(job, "command"))
            command << json::textForm(item);
        auto *start = button(QStringLiteral("Запустить"), QStringLiteral("local.task.run"), [state, env, name, service, command] {
            runDetached(state->console(QStringLiteral("Задача ") + name + QStringLiteral(" · локально"), [env, service, command] {
                // `--rm` removes the one-off container when the job ends. The command goes after
                // the service name, because Docker Compose takes everything there as the command
                // to run inside: `run --rm`, then `web`, then `python manage.py migrate`.
                return env.start(QStringList{QStringLiteral("run"), QStringLiteral("--rm")} + namesAfterOptions({service}) + command);
            }), "job run");
        }, canRun, box.frame);
        box.content->addWidget(row({{start}, TrelkIcon::Bolt,
                                    joinParts({QStringLiteral("компонент ") + service, command.join(QLatin1Char(' '))}), name},
                                   box.frame));
    }
    return box.frame;
}

// One row per database or store. The buttons follow what exists: copy needs a connection URL, dump
// a running PostgreSQL, and reset a container in whatever state.
QWidget *LocalEnvPanel::_servicesCard()
{
    LocalEnvPanelState *state = _state;
    const QList<Json> services = state->list("services");
    Card box = listCard(QStringLiteral("Базы и хранилища · локально"),
                        QStringLiteral("PostgreSQL и Redis из манифеста — свои на этой машине, с данными в томах docker. Код получает их адреса "
                                       "теми же переменными, что в кластере."),
                        services, QStringLiteral("Баз нет — их заказывают в dev/prod"), _content);
    if (services.isEmpty())
        return box.frame;
    const bool idle = state->busy().isEmpty();
    QPointer<Navigator> navigator = _navigator;
    for (const Json &service : services) {
        const QString name = json::text(service, "name");
        // There are two cases here: `postgres`, and everything else, which is drawn as Redis.
        const bool postgres = json::text(service, "kind") == QLatin1String("postgres");
        const std::optional<LocalContainer> container = state->container(name);
        const QString url = state->cards().connectionUrl(service);
        QList<QPushButton *> buttons;
        if (!url.isEmpty())
            buttons << button(QStringLiteral("Скопировать"), QStringLiteral("local.url.copy"), [state, url] {
                // The clipboard gets the full URL, since it is meant to be used; the row itself
                // shows only the masked form.
                QGuiApplication::clipboard()->setText(url);
                state->cards().noteCopied();
            }, true, box.frame);
        // A dump is read from the live server, so unlike reset it is not offered for a stopped
        // container.
        if (postgres && container && container->running())
            buttons << button(QStringLiteral("Снять дамп"), QStringLiteral("local.db.dump"),
                              [state, service] { runDetached(state->cards().dump(service), "database dump"); }, idle, box.frame);
        if (container)
            buttons << button(QStringLiteral("Сбросить"), QStringLiteral("local.db.reset"), [state, navigator, name] {
                // The pointers and the name are passed as parameters, not captured: a coroutine
                // keeps its parameters in its own frame, while this temporary lambda and its
                // captures are gone as soon as the call returns, long before the dialog is
                // answered.
                runDetached([](QPointer<LocalEnvPanelState> state, QPointer<Navigator> navigator, QString name) -> QCoro::Task<void> {
                    auto asking = showConfirmDialog(navigator, QStringLiteral("db-reset"), QStringLiteral("Сбросить «") + name + QStringLiteral("»?"),
                                                    QStringLiteral("Локальные данные этой базы удалятся, она поднимется пустой. На dev и prod "
                                                                   "это не влияет."),
                                                    QStringLiteral("Сбросить"));
                    const bool yes = co_await std::move(asking);
                    // The panel may have been closed while the dialog was open, so the weak
                    // pointer is tested again before any data is deleted.
                    if (yes && state) {
                        auto resetting = state->cards().reset(name);
                        co_await std::move(resetting);
                    }
                }(state, navigator, name), "database reset");
            }, idle, box.frame, "danger");
        // An empty URL means there is nothing to connect to yet, so the subtitle says so and the
        // copy button above is left out as well.
        box.content->addWidget(row({buttons, postgres ? TrelkIcon::Dns : TrelkIcon::Bolt,
                                    url.isEmpty() ? QStringLiteral("не поднята") : LocalEnvCards::maskedUrl(url),
                                    name + QStringLiteral(" · ") + (postgres ? QStringLiteral("PostgreSQL") : QStringLiteral("Redis")), true, {},
                                    container},
                                   box.frame));
    }
    return box.frame;
}

// One row per component for copying its `/data` out. There is no subtitle, so the container's
// state stands beside the name alone.
QWidget *LocalEnvPanel::_filesCard()
{
    LocalEnvPanelState *state = _state;
    const QList<Json> components = state->list("components");
    Card box = listCard(QStringLiteral("Файлы тома данных · локально"),
                        QStringLiteral("То, что компоненты положили в /data на этой машине: выгрузка — копией в .trelk/dev/data/<компонент>."),
                        components, QStringLiteral("Компонентов нет"), _content);
    if (components.isEmpty())
        return box.frame;
    const bool idle = state->busy().isEmpty();
    for (const Json &component : components) {
        const QString name = json::text(component, "name");
        const std::optional<LocalContainer> container = state->container(name);
        // Needs a container but not a running one, and waits for idle like the other actions that
        // go through `cards()`.
        auto *copy = button(QStringLiteral("Выгрузить"), QStringLiteral("local.db.files"),
                            [state, name] { runDetached(state->cards().copyFiles(name), "volume copy"); }, container && idle, box.frame);
        box.content->addWidget(row({{copy}, TrelkIcon::Document, QString(), name + QStringLiteral(":/data"), true, {}, container}, box.frame));
    }
    return box.frame;
}

