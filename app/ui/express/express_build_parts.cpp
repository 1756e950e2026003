/*
 * Builds the widgets of the build step from a snapshot of facts and the live screen state: small
 * shared pieces first, then the view of a build under way, the view shown before a plan is
 * prepared, and the choice between one agent and a team. The two views append to a column the
 * caller hands in and parent their widgets to the step, so Qt's parent chain owns the result.
 * Click handlers run long after the building code has returned, so they hold a QPointer to the
 * screen state and do nothing once it is gone. An action that can't be run at the moment is passed
 * to operationButton as an empty std::function.
 */
#include "ui/express/express_build_parts.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/express/express_build.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_sessions/claude_login_card.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/plain_text.h"
#include "ui/common/wrap_button.h"
#include "ui/express/express_build_facts.h"
#include "ui/express/express_screen_state.h"
#include "ui/express/express_step_parts.h"
#include "ui/express/express_versions_step.h"
#include "ui/local_run/run_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace buildparts {

namespace {

using expressversions::operationButton;

// A box tinted with the colour at 8 % behind its content, with a border of the theme.
class TintedBox : public QWidget {
public:
    // Takes the colour by value, so a caller may pass a temporary.
    TintedBox(QColor colour, QWidget *parent) : QWidget(parent), _colour(colour) {}

protected:
    // The border is read from the palette at paint time, so a theme change shows with the next
    // repaint. Child widgets are painted after this and lie on top.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Sets the alpha on a copy and leaves the stored colour as given. 0.08 replaces any alpha
        // the colour came with, so the parent's background shows through whatever the caller
        // passed.
        QColor fill = _colour;
        fill.setAlphaF(0.08);
        painter.setPen(QPen(TrelkTokens::of(palette()).border(), 1));
        painter.setBrush(fill);
        // A 1 px pen is centred on its path, so the rectangle is pulled in by half a pixel to keep
        // the whole stroke inside the widget. A 100 by 40 box is outlined from 0.5 to 99.5 and
        // from 0.5 to 39.5; without the inset, half of the border would be cut off at the edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QColor _colour;
};

// The grey comes from a style role on the label, not from a colour passed to runparts::label as in
// warningLine.
QLabel *mutedLine(const QString &text, QWidget *parent)
{
    QLabel *line = runparts::label(text, parent, 12);
    setStyleRole(line, "role", QStringLiteral("muted"));
    return line;
}

} // namespace

// Keeps TintedBox private to this file: callers get a plain QWidget, owned by the parent, and set
// their own layout on it as repairCard does.
QWidget *tintedBox(const QColor &colour, QWidget *parent) { return new TintedBox(colour, parent); }

QLabel *stepText(const QString &text, QWidget *parent) { return runparts::label(text, parent, 13); }

QLabel *warningLine(const QString &text, QWidget *parent)
{
    QLabel *line = runparts::label(text, parent, 12, &runparts::amber);
    // Lets the user copy the text, which often holds the reason a build can't go on.
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return line;
}

// Neither `trailing` nor `parent` may be null, as both are dereferenced. The row takes over the
// button, so a caller may create it under another widget first.
QWidget *listRow(TrelkIcon icon, const QString &tip, const QString &title, const QString &subtitle, QPushButton *trailing, QWidget *parent,
                 const char *name)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(name));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(12);
    // The icon colour is taken from the parent's palette once, so unlike the border of the tinted
    // box it does not follow a later palette change.
    QLabel *mark = runparts::iconLabel(icon, TrelkTokens::of(parent->palette()).muted(), row);
    setPlainToolTip(mark, tip);
    // The icon stays level with the title even when the subtitle runs over several lines, while
    // the trailing button is centred on the full height of the row.
    line->addWidget(mark, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *heading = runparts::label(title, row, 14);
    heading->setObjectName(QStringLiteral("express.build.rowTitle"));
    texts->addWidget(heading);
    QLabel *detail = runparts::note(subtitle, row);
    detail->setObjectName(QStringLiteral("express.build.rowSubtitle"));
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(detail);
    // Stretch 1 gives the texts the spare width; the icon and the button, with stretch 0, keep to
    // their own size.
    line->addLayout(texts, 1);
    // Hands the button over to the row, so that it is deleted along with it and not with the
    // widget it was created under.
    trailing->setParent(row);
    line->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

// Explains the repair and shows the resulting line, but holds no button: the repair is started by
// the main button of the approval view, which changes its label when a repair exists.
QWidget *repairCard(const QString &formatted, QWidget *parent)
{
    QWidget *card = tintedBox(runparts::blue, parent);
    card->setObjectName(QStringLiteral("express.plan.repairCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    column->addWidget(runparts::label(QStringLiteral("Исправление плана"), card, 14, nullptr, true));
    column->addWidget(stepText(QStringLiteral("В список контрактов попали пояснения, поэтому проверка не распознала имена. Helper приведёт "
                                              "строку к нужному формату и сохранит пояснения отдельно. Порядок задач, зависимости и код не "
                                              "изменятся."),
                               card));
    // The line gets its own selectable label, apart from the explanation, so it can be copied by
    // itself.
    QLabel *line = runparts::label(formatted, card, 12);
    line->setObjectName(QStringLiteral("express.plan.repairLine"));
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(line);
    return card;
}

void buildingView(ExpressScreenState *state, const ExpressBuildFacts &facts, QVBoxLayout *column, QWidget *step)
{
    const Json version = state->_version();
    const QString number = QString::number(state->_number());
    // One number holds both the mode and the count of helpers: 1 is a single agent, 2 or more is a
    // team.
    const bool team = state->buildActions().agentsPick() > 1;
    // With a single agent the reason from the lanes is dropped, so it can neither change the
    // headline nor bring up the retry button.
    const QString reason = team ? facts.blockedReason : QString();
    // A block can come from the build's status or from the team's lanes. It is tested before
    // `running` in the headline, so a build that runs but is blocked reads as blocked. If the
    // status says so without a reason, the headline points to the lines below.
    const bool blocked = json::string(facts.statusMap, "state") == QLatin1String("blocked") || !reason.isEmpty();
    // Null while the screen state is empty; the branch is then an empty string.
    const Json *express = state->state() ? &*state->state() : nullptr;
    const QString branch = express ? json::string(*express, "branch") : QString();

    QString headline;
    if (blocked)
        headline = QStringLiteral("Сборка заблокирована. ") + (reason.isEmpty() ? QStringLiteral("Причина указана ниже.") : reason);
    else if (facts.running)
        headline = QStringLiteral("Исполнитель на этой машине — ") + facts.agentLabel + QStringLiteral(". Код уходит в ветку «") + branch
                   + QStringLiteral("».");
    else
        headline = QStringLiteral("Сборка версии ") + number + QStringLiteral(" начата, но на этой машине за ней сейчас никто не следит.");
    QLabel *head = stepText(headline, step);
    head->setObjectName(QStringLiteral("express.build.headline"));
    column->addWidget(head);

    const int done = int(json::number(facts.statusMap, "done"));
    const int total = int(json::number(facts.statusMap, "total"));
    // With a total of 0 the bar is left out, because QProgressBar shows the range 0 to 0 as an
    // endless busy animation.
    if (total > 0) {
        auto *bar = new QProgressBar(step);
        bar->setObjectName(QStringLiteral("express.build.progress"));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        bar->setRange(0, total);
        // The bar is held within its range but the text below keeps the raw numbers: with done 7
        // and total 5 the bar is full at 5 and the label still reads 7 из 5.
        bar->setValue(std::clamp(done, 0, total));
        column->addWidget(bar);
        auto *row = new QWidget(step);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        QLabel *count = runparts::label((state->plan().scopeDifference() ? QStringLiteral("По рабочему плану сделано") : QStringLiteral("Сделано"))
                                            + QLatin1Char(' ') + QString::number(done) + QStringLiteral(" из ") + QString::number(total),
                                        row, 12);
        count->setObjectName(QStringLiteral("express.build.done"));
        // Keeps the count on one line; the line about the current work next to it takes the
        // remaining width.
        count->setWordWrap(false);
        line->addWidget(count, 0);
        // nowLine returns null when it has nothing to show. The stretch then fills its place and
        // holds the count at the left.
        if (QWidget *now = expresssteps::nowLine(state, row))
            line->addWidget(now, 1);
        else
            line->addStretch(1);
        column->addWidget(row);
    }
    if (QWidget *notice = expresssteps::scopeNotice(state, step))
        column->addWidget(notice);
    const QString note = json::string(facts.statusMap, "note");
    if (!note.isEmpty())
        column->addWidget(warningLine(note, step));
    // The same text may arrive both as the status note and as the version's completion block; the
    // comparison keeps it from appearing twice.
    const QString completion = json::string(version, "completion_block");
    if (!completion.isEmpty() && completion != note)
        column->addWidget(warningLine(completion, step));
    // The current turn, the agent and mode lines and the limit and stopped cards.
    if (QWidget *cards = expresssteps::statusCards(state, step))
        column->addWidget(cards);
    // Adds one card for each of the two agent names, whichever agent does the build. The agent
    // name at the end of the object name tells them apart.
    if (facts.running)
        for (const char *agent : {"claude", "codex"}) {
            auto *login = new ClaudeLoginCard(QString::fromLatin1(agent), {}, false, step);
            login->setObjectName(QStringLiteral("express.build.login.") + QString::fromLatin1(agent));
            column->addWidget(login);
        }
    // The team panel also appears when the pick is a single agent but the version already carries
    // a list of lanes, so work that was split into lanes stays visible.
    const Json *lanes = json::field(json::object(version, "build"), "lanes");
    if (team || (lanes && lanes->is_array()))
        if (QWidget *panel = expresssteps::teamWork(state, step))
            column->addWidget(panel);
    if (QWidget *questions = expresssteps::agentQuestion(state, step))
        column->addWidget(questions);

    const QPointer<ExpressScreenState> guard(state);
    // Copied when the view is built, so a click resumes the version the user was looking at, even
    // if the screen has moved to another one meanwhile.
    const int versionNumber = state->_number();
    // Turns a call that takes the build into a click handler without arguments. The build is
    // looked up through the guard at click time, so no handler keeps a reference to an
    // ExpressBuild that may have been replaced.
    const auto onBuild = [guard](auto call) -> std::function<void()> {
        return [guard, call] {
            if (guard)
                call(guard->_build());
        };
    };
    QList<QPushButton *> buttons;
    buttons << operationButton(QStringLiteral("Пауза"), QStringLiteral("express.build.pause"), TrelkIcon::PauseCircle,
                               onBuild([](ExpressBuild &build) { runDetached(build.pause().setPaused(true), "express pause"); }), step, nullptr);
    // Whether a nudge makes sense: a team needs one when its lanes give a block reason or it is
    // stuck, a single agent when its chat is not busy. A single agent in the middle of a turn
    // therefore gets no such button.
    const bool wakeable = team ? (!reason.isEmpty() || facts.teamStuck) : !facts.codingBusy;
    // A limit note or an open question also hides the button, since continuing would not remove
    // either; the cards above deal with those. The label speaks of a retry if the build is blocked
    // and of continuing otherwise.
    if (facts.running && facts.limitText.isEmpty() && facts.questions == 0 && wakeable)
        buttons << operationButton(blocked ? QStringLiteral("Повторить после устранения причины") : QStringLiteral("Продолжить сборку"),
                                   QStringLiteral("express.build.wake"), TrelkIcon::PlayCircle,
                                   onBuild([versionNumber](ExpressBuild &build) { runDetached(build.launch().resume(versionNumber), "express wake"); }),
                                   step, "filled");
    // A build running here can be stopped. One that is not running can be taken up here, which
    // needs a project folder on this computer.
    if (facts.running) {
        buttons << operationButton(QStringLiteral("Остановить"), QStringLiteral("express.build.stop"), TrelkIcon::Stop,
                                   onBuild([](ExpressBuild &build) { runDetached(build.stop(), "express stop"); }), step, nullptr);
    } else {
        // Stays empty without a folder, which leaves the button below without an action.
        std::function<void()> here;
        if (!facts.folder.isEmpty())
            here = onBuild([versionNumber](ExpressBuild &build) { runDetached(build.launch().resume(versionNumber), "express resume"); });
        // Must be read before `here` is moved into the button: a moved-from std::function has an
        // unspecified state and can't be tested for this any more.
        const bool noFolder = !here;
        buttons << operationButton(QStringLiteral("Продолжить сборку здесь"), QStringLiteral("express.build.resume"), TrelkIcon::PlayCircle,
                                   std::move(here), step, "filled");
        // Tells the user why the button can't be used; buttons.last() is the resume button
        // appended just above.
        if (noFolder)
            setPlainToolTip(buttons.last(), QStringLiteral("Сборка идёт в папке проекта на этом компьютере: сначала выберите её во «Файлах»"));
    }
    // The + binds tighter than the conditional, so the number and the closing quote belong to the
    // single-agent label alone. Version 3 gives Чат «Сборка v3», while a team gives just Чаты
    // команды.
    buttons << operationButton(team ? QStringLiteral("Чаты команды") : QStringLiteral("Чат «Сборка v") + number + QStringLiteral("»"),
                               QStringLiteral("express.build.chat"), TrelkIcon::Terminal, [guard] {
                                   if (guard)
                                       guard->_openAgentChat(QString());
                               }, step, "text");
    column->addWidget(flowRow(buttons, step, 4));
}

// Puts the intro first, then one line for each thing that blocks the plan, then the settings and
// the button. The folder, audit and design checks that draw the lines are repeated in `enabled`,
// so a new blocker has to be added in both places.
void readyView(ExpressScreenState *state, const ExpressBuildFacts &facts, QVBoxLayout *column, QWidget *step)
{
    const int number = state->_number();
    // Falls back to an empty object when the screen state holds nothing, so the reads below work
    // without a check of their own.
    const Json express = state->state().value_or(Json::object());
    const QString branch = json::string(express, "branch");
    // Version 1 gets the text about building the whole product from the plan, version 2 and later
    // the text about applying edits to finished code. The QString casts give both arms of the
    // conditional one type, whatever type the concatenation yields.
    QLabel *intro = stepText(number < 2 ? QString(QStringLiteral("Агент (") + facts.expressAgent
                                               + QStringLiteral(") соберёт продукт в папке проекта по плану с проверкой каждого пункта: "
                                                                "сценариям брифа, проверка командой на каждый пункт, коммит и пуш в ветку «")
                                               + branch + QStringLiteral("», запуск одной командой. Ревью и согласований нет."))
                                         : QString(QStringLiteral("Агент наложит правки версии ") + QString::number(number)
                                               + QStringLiteral(" на готовый код: план только по правкам и прогон прежних сценариев.")),
                             step);
    intro->setObjectName(QStringLiteral("express.build.intro"));
    column->addWidget(intro);
    const QPointer<ExpressScreenState> guard(state);
    if (facts.folder.isEmpty()) {
        auto *row = new QWidget(step);
        row->setObjectName(QStringLiteral("express.build.noFolder"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(warningLine(QStringLiteral("Сначала выберите папку проекта — там будет код продукта."), row), 1);
        std::function<void()> files;
        // The way to the files is an optional callback. It is tested here to decide whether the
        // button has an action, and again on the click, because it may have been cleared in
        // between.
        if (state->links().navigation().openFiles)
            files = [guard] {
                if (guard && guard->links().navigation().openFiles)
                    guard->links().navigation().openFiles();
            };
        line->addWidget(operationButton(QStringLiteral("Во «Файлы»"), QStringLiteral("express.build.to-files"), TrelkIcon::Folder, std::move(files),
                                        row, "text"),
                        0, Qt::AlignVCenter);
        column->addWidget(row);
    }
    const QString audit = json::string(express, "audit_block");
    if (!audit.isEmpty()) {
        QLabel *line = warningLine(QStringLiteral("Сначала технический аудит: ") + audit + QStringLiteral(" (шаг 1)."), step);
        line->setObjectName(QStringLiteral("express.build.auditBlock"));
        column->addWidget(line);
    }
    // Entries that are not strings are skipped, so a list with none leaves `designs` empty and
    // blocks nothing. Two entries A and B become one line ending in "A; B.".
    QStringList designs;
    for (const Json &entry : json::array(express, "design_block"))
        if (entry.is_string())
            designs << json::toQString(entry);
    if (!designs.isEmpty()) {
        QLabel *line = warningLine(QStringLiteral("Сначала макеты (шаг 2): ") + designs.join(QStringLiteral("; ")) + QLatin1Char('.'), step);
        line->setObjectName(QStringLiteral("express.build.designBlock"));
        column->addWidget(line);
    }

    // The open or closed mark lives in the screen state and not in the button, so it outlasts this
    // widget when the step is built again.
    const bool open = state->marks().runSettingsOpen();
    QPushButton *toggle = runparts::button(QStringLiteral("Настройки исполнения"), QStringLiteral("express.build.settings"), [guard] {
        if (guard)
            guard->marks().toggleRunSettings();
    }, step, "text");
    toggle->setObjectName(QStringLiteral("express.build.settings"));
    toggle->setIcon(trelkIcon(open ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, TrelkTokens::of(step->palette()).legible(runparts::blue), 18));
    column->addWidget(toggle, 0, Qt::AlignLeft);
    if (open)
        column->addWidget(agentsChoiceRow(state, step));

    // Shown just when there is no error text; with one, the notices above this view already tell
    // what went wrong.
    if (facts.hasPlanningTask && facts.status.isEmpty())
        column->addWidget(stepText(QStringLiteral("План этой версии ещё не сохранён. Можно повторить его подготовку."), step));
    // No operation may be running, the next step must be "build", and none of the blockers listed
    // above may be present. With a folder and no blocks but another operation at work, the button
    // still gets no action.
    const bool enabled = state->operations().busy().isEmpty() && !state->operations().anyComponentBusy() && state->_next() == QLatin1String("build")
                         && !facts.folder.isEmpty() && audit.isEmpty() && designs.isEmpty();
    std::function<void()> plan;
    if (enabled) {
        // Fixed together with the label, so a button that reads as a retry runs the retry even if
        // the planning task changes before the click.
        const bool retry = facts.hasPlanningTask;
        plan = [guard, retry] {
            if (!guard)
                return;
            if (retry)
                runDetached(guard->buildActions().retryPlan(), "express plan retry");
            else
                runDetached(guard->buildActions().startBuild(), "express build start");
        };
    }
    // Any operation takes the action away, but the last argument is true just for "build", which
    // sets this button's own work apart from that of others.
    QPushButton *button = operationButton(facts.hasPlanningTask ? QStringLiteral("Повторить подготовку плана") : QStringLiteral("Подготовить план"),
                                          QStringLiteral("express.build.start"), TrelkIcon::Rocket, std::move(plan), step, "filled",
                                          state->operations().busy() == QLatin1String("build"));
    // One object name for both labels, so the button can be found the same way for a first try and
    // for a retry.
    button->setObjectName(QStringLiteral("express.plan.prepare"));
    column->addWidget(button, 0, Qt::AlignLeft);
}

// Reads the pick through buildActions() and writes it through marks(). The handlers change nothing
// but that number; the checked marks and the row of helper counts are worked out from it when this
// widget is built.
QWidget *agentsChoiceRow(ExpressScreenState *state, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("express.build.agents"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const int agents = state->buildActions().agentsPick();
    const bool team = agents > 1;
    // While an operation runs the choice can be seen but not changed.
    const bool idle = state->operations().busy().isEmpty();
    const QPointer<ExpressScreenState> guard(state);
    QLabel *title = runparts::label(QStringLiteral("Как собираем"), box, 13, nullptr, true);
    column->addWidget(title);

    const TrelkTokens tokens = TrelkTokens::of(box->palette());
    QList<QPushButton *> segments;
    for (const bool teamSegment : {false, true}) {
        auto *segment = new WrapButton(teamSegment ? QStringLiteral("Команда агентов — быстро") : QStringLiteral("Один агент — шаг за шагом"), box);
        segment->setObjectName(teamSegment ? QStringLiteral("express.build.mode.on") : QStringLiteral("express.build.mode.off"));
        setStyleRole(segment, "segment", QStringLiteral("true"));
        segment->setCheckable(true);
        // A pick of 1 marks the single-agent segment; 2, 3 and 4 all mark the team one.
        segment->setChecked(teamSegment == team);
        segment->setIcon(trelkIcon(teamSegment ? TrelkIcon::Group : TrelkIcon::Person, tokens.legible(runparts::blue), 18));
        segment->setEnabled(idle);
        // Switching to a team starts with three helpers, the middle of the counts offered below.
        const int value = teamSegment ? 3 : 1;
        // The segment is also the context object, so the connection ends with it. The handler is
        // wrapped so that the click is reported under a name that tells the two modes apart.
        QObject::connect(segment, &QPushButton::clicked, segment,
                         Telemetry::on(QStringLiteral("express.build.mode.") + (teamSegment ? QStringLiteral("on") : QStringLiteral("off")),
                                       [guard, value] {
                                           if (guard)
                                               guard->marks().setAgentsPick(value);
                                       }));
        segments << segment;
    }
    auto *segmentRow = new QWidget(box);
    auto *segmentLine = new QHBoxLayout(segmentRow);
    segmentLine->setContentsMargins(0, 0, 0, 0);
    segmentLine->setSpacing(0);
    for (QPushButton *segment : segments)
        segmentLine->addWidget(segment);
    segmentLine->addStretch(1);
    column->addWidget(segmentRow);

    if (team) {
        auto *row = new QWidget(box);
        row->setObjectName(QStringLiteral("express.build.helpers"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        QLabel *caption = runparts::label(QStringLiteral("Помощников одновременно:"), row, 13);
        caption->setWordWrap(false);
        line->addWidget(caption);
        // The counts start at 2, since 1 would mean the single-agent mode. Clicks share one
        // telemetry name, while the object names carry the number.
        for (int count : {2, 3, 4}) {
            auto *chip = new QPushButton(QString::number(count), row);
            chip->setObjectName(QStringLiteral("express.build.agents.") + QString::number(count));
            setStyleRole(chip, "chip", QStringLiteral("true"));
            chip->setCheckable(true);
            chip->setChecked(count == agents);
            chip->setEnabled(idle);
            QObject::connect(chip, &QPushButton::clicked, chip, Telemetry::on(QStringLiteral("express.build.agents"), [guard, count] {
                                 if (guard)
                                     guard->marks().setAgentsPick(count);
                             }));
            line->addWidget(chip);
        }
        line->addStretch(1);
        column->addWidget(row);
    }
    column->addWidget(mutedLine(team ? QStringLiteral("Главный агент пишет план дорожками, помощники одновременно делают бэкенд, приложение, "
                                                      "веб… — каждый в своей копии репозитория. Быстрее, но лимит Claude тратится в разы быстрее.")
                                     : QStringLiteral("Один агент идёт по плану пункт за пунктом. Медленнее, но дешевле."),
                                box));
    column->addWidget(mutedLine(QStringLiteral("Способ закрепится за версией ") + QString::number(state->_number())
                                    + QStringLiteral(": сменить его можно со следующей итерации."),
                                box));
    return box;
}

} // namespace buildparts
