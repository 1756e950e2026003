/*
 * Shows who works on a build and lets the user write to an agent or retry its turn. teamWork picks
 * the view: the interactive panel when the build facts hold a team, else a read-only list from the
 * version's JSON, else nothing. In the panel, agentRow turns an agent's state string into an icon,
 * colour, words and buttons. The buttons start sayTo and retryAgent as detached coroutines, which
 * may outlive the widgets and the screen state, so they hold the state through a QPointer and test
 * it again after a wait before using it.
 */
#include "core/app_error.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_text.h"
#include "ui/common/snack_bar.h"
#include "ui/express/express_frame_blocks.h"
#include "ui/express/express_frame_facts.h"
#include "ui/express/express_frame_parts.h"
#include "ui/express/express_screen_state.h"
#include "ui/express/express_step_parts.h"
#include "ui/local_run/run_panel_parts.h"

#include <QDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

// The agent team panel: one row per agent with its state, work and questions, and the message and
// retry of one agent.
namespace expressframe {

namespace {

// Used twice: sayTo fills the field with it and continueRequest recognises it. Sharing one
// constant keeps an unedited prefill counted as a request to go on.
const QString haltedPrefill = QStringLiteral("Продолжай работу с того места, где остановился.");

QVBoxLayout *teamColumn(QWidget *box)
{
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    return column;
}

// States that are not listed, such as "merging", "queued" or "idle", get the muted colour.
QColor stateColour(const QString &state, const TrelkTokens &tokens)
{
    if (state == QLatin1String("stuck"))
        return TrelkTokens::danger();
    if (state == QLatin1String("limit") || state == QLatin1String("asking") || state == QLatin1String("login") || state == QLatin1String("stopped"))
        return TrelkTokens::warning();
    if (state == QLatin1String("done"))
        return TrelkTokens::success();
    return tokens.muted();
}

TrelkIcon stateIcon(const QString &state)
{
    if (state == QLatin1String("limit"))
        return TrelkIcon::Hourglass;
    if (state == QLatin1String("login"))
        return TrelkIcon::KeyOff;
    if (state == QLatin1String("stopped"))
        return TrelkIcon::Stop;
    if (state == QLatin1String("stuck"))
        return TrelkIcon::Error;
    if (state == QLatin1String("asking"))
        return TrelkIcon::Help;
    if (state == QLatin1String("done"))
        return TrelkIcon::CheckCircle;
    if (state == QLatin1String("waiting") || state == QLatin1String("queued") || state == QLatin1String("merging"))
        return TrelkIcon::PauseCircle;
    return TrelkIcon::Circle;
}

} // namespace

// Says why an agent stands still. It also covers "waiting" and "queued", which halted() does not
// count as stops.
QString stopWord(const QString &state)
{
    if (state == QLatin1String("limit"))
        return QStringLiteral("упёрся в лимит Claude");
    if (state == QLatin1String("login"))
        return QStringLiteral("вход в Claude Code истёк");
    if (state == QLatin1String("stopped"))
        return QStringLiteral("остановлен вручную");
    if (state == QLatin1String("stuck"))
        return QStringLiteral("встал, нужен человек");
    if (state == QLatin1String("waiting"))
        return QStringLiteral("ждёт");
    if (state == QLatin1String("queued"))
        return QStringLiteral("ждёт свободного места");
    // An unlisted state comes back as its raw key, which would be shown to the user. agentRow
    // handles "done", "merging", "idle" and asking agents before it calls this, so a new state
    // needs a wording here or there.
    return state;
}

// Decides which button agentRow offers: a halted agent gets retry or continue, the others a plain
// message. "waiting" and "queued" are left out, so those agents keep the plain message.
bool halted(const QString &state)
{
    return state == QLatin1String("limit") || state == QLatin1String("login") || state == QLatin1String("stopped") || state == QLatin1String("stuck");
}

// One stuck agent is enough, be it the main one or a lane; without a team the answer is false.
bool teamStuck(const BuildFacts &facts)
{
    if (!facts.team)
        return false;
    if (facts.team->state == QLatin1String("stuck"))
        return true;
    for (const LaneFacts &lane : facts.team->lanes)
        if (lane.state == QLatin1String("stuck"))
            return true;
    return false;
}

bool continueRequest(const QString &text)
{
    // Anchored at both ends, so the whole message has to be the request, with at most one closing
    // mark: "Продолжай!" matches, while "продолжай работу и добавь тест" does not and counts as
    // new instructions.
    static const QRegularExpression pattern(QStringLiteral("^(продолжай( работу)?|продолжить|повтори(ть)?|resume)[.!]?$"),
                                            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QString trimmed = text.trimmed();
    // The halted agent's prefilled request is a request to go on too.
    return pattern.match(trimmed).hasMatch() || trimmed.compare(haltedPrefill, Qt::CaseInsensitive) == 0;
}

// Serves both the main agent and the lanes. An empty `id` stands for the main agent and is passed
// on unchanged to the chat and to sayTo; `nested` adds the arrow and changes the row's object
// name.
QWidget *agentRow(ExpressScreenState *state, const QString &id, const QString &line, const QString &agentState, const AgentFacts &agent,
                  const QString &title, const QList<Json> &questions, bool nested, QWidget *parent)
{
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    const bool stopped = halted(agentState);
    // Either source is enough: the agent's own flag or the state string.
    const bool asking = agent.asking || agentState == QLatin1String("asking");
    auto *row = new QWidget(parent);
    row->setObjectName(nested ? QStringLiteral("express.team.lane") : QStringLiteral("express.team.main"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (nested) {
        layout->addSpacing(4);
        QLabel *arrow = text(QStringLiteral("↳"), row, 13, nullptr, false, true);
        arrow->setFixedWidth(14);
        layout->addWidget(arrow, 0, Qt::AlignTop);
    }
    QWidget *sign = nullptr;
    // A question outranks work: an agent that is both busy and asking gets the help icon instead
    // of the ring, so that the need for an answer is not hidden.
    if (agent.busy && !asking) {
        sign = ring(row);
    } else {
        const QString effective = asking ? QStringLiteral("asking") : agentState;
        sign = mark(stateIcon(effective), stateColour(agentState, tokens), row);
    }
    sign->setObjectName(QStringLiteral("express.team.mark"));
    // Keeps the same precedence as the mark above, asking before busy before the state, so the tip
    // and the icon tell the same thing. Change both together.
    if (asking)
        setPlainToolTip(sign, QStringLiteral("Ожидает ответа или разрешения"));
    else if (agent.busy)
        setPlainToolTip(sign, QStringLiteral("Выполняет поручение"));
    else if (agentState == QLatin1String("done"))
        setPlainToolTip(sign, QStringLiteral("Работа дорожки завершена"));
    else if (agentState == QLatin1String("merging"))
        setPlainToolTip(sign, QStringLiteral("Ожидает слияния в основную ветку"));
    else if (agentState == QLatin1String("idle"))
        setPlainToolTip(sign, QStringLiteral("Нет активного поручения"));
    else
        setPlainToolTip(sign, stopWord(agentState));
    layout->addWidget(sign, 0, Qt::AlignTop);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    QLabel *name = text(title, row, 13, nullptr, true);
    name->setObjectName(QStringLiteral("express.team.title"));
    lines->addWidget(name);
    QString said = line;
    if (agent.busy && !agent.activity.isEmpty())
        said += QStringLiteral(" · сейчас: ") + agent.activity;
    if (!said.isEmpty()) {
        // Named locals, because `colour` points at one of them and has to stay valid until
        // cappedText has been called.
        const QColor danger = TrelkTokens::danger();
        const QColor warning = TrelkTokens::warning();
        // "stuck" is tested first because halted() includes it too; the other way round it would
        // get the warning colour.
        const QColor *colour = agentState == QLatin1String("stuck") ? &danger : stopped ? &warning : nullptr;
        QLabel *shown = cappedText(said, row, 12, 3, colour, !colour);
        shown->setObjectName(QStringLiteral("express.team.line"));
        lines->addWidget(shown);
    }
    const QColor warning = TrelkTokens::warning();
    for (const Json &question : questions) {
        QString asked = QStringLiteral("❓ ") + json::string(question, "text");
        const QString fallback = json::string(question, "default");
        if (!fallback.isEmpty())
            asked += QStringLiteral(" (по умолчанию: ") + fallback + QStringLiteral(")");
        QLabel *shown = text(asked, row, 12, &warning);
        shown->setObjectName(QStringLiteral("express.team.question"));
        lines->addWidget(shown);
    }
    layout->addLayout(lines, 1);

    // The click handlers can run after the state is gone. The QPointer turns null then, and each
    // handler checks it first.
    const QPointer<ExpressScreenState> guard(state);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    QPushButton *chat = runparts::button(QStringLiteral("Чат"), QStringLiteral("express.build.agent.chat"), [guard, id] {
        if (guard)
            guard->_openAgentChat(id);
    }, row, "text");
    chat->setObjectName(QStringLiteral("express.team.chat"));
    buttons->addWidget(chat);
    if (stopped) {
        // "limit" and "stuck" repeat the interrupted turn at once through retryAgent. The other
        // two halted states, "login" and "stopped", open the message dialog with the prefilled
        // request.
        const bool retry = agentState == QLatin1String("limit") || agentState == QLatin1String("stuck");
        // `agent` is a reference into the caller's facts, so the click handler gets its own copy
        // of the source.
        const QString source = agent.source;
        QPushButton *go = runparts::button(retry ? QStringLiteral("Повторить") : QStringLiteral("Продолжить…"),
                                           QStringLiteral("express.build.agent.continue"), [guard, retry, source, id, title] {
                                               if (!guard)
                                                   return;
                                               if (retry)
                                                   runDetached(retryAgent(guard.data(), source), "express agent retry");
                                               else
                                                   runDetached(sayTo(guard.data(), id, title, true), "express agent message");
                                           }, !agent.busy, row, "tonal");
        go->setObjectName(QStringLiteral("express.team.continue"));
        buttons->addWidget(go);
    } else {
        QPushButton *say = runparts::button(QStringLiteral("Написать…"), QStringLiteral("express.build.agent.say"), [guard, id, title] {
            if (guard)
                runDetached(sayTo(guard.data(), id, title, false), "express agent message");
        }, !agent.busy, row, "text");
        say->setObjectName(QStringLiteral("express.team.say"));
        buttons->addWidget(say);
    }
    layout->addLayout(buttons);
    layout->setAlignment(buttons, Qt::AlignTop);
    return row;
}

// Needs facts.team to be set, since it is dereferenced without a test; teamWork checks it before
// calling.
QWidget *teamPanel(ExpressScreenState *state, const BuildFacts &facts, QWidget *parent)
{
    const TeamFacts &team = *facts.team;
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("express.team"));
    // QLabel is a QFrame as well, so a bare QFrame selector would draw a border around each label
    // inside. The property limits the rule to this box, and is set before the style sheet so that
    // the selector already matches.
    box->setProperty("expressTeam", true);
    box->setStyleSheet(QStringLiteral("QFrame[expressTeam=\"true\"] { border: 1px solid %1; border-radius: 8px; }")
                           .arg(TrelkTokens::of(parent->palette()).border().name()));
    QVBoxLayout *column = teamColumn(box);
    QLabel *heading = text(QStringLiteral("Команда агентов: главный и до ") + QString::number(facts.agents)
                               + QStringLiteral(" помощников одновременно"),
                           box, 13, nullptr, true);
    heading->setObjectName(QStringLiteral("express.team.heading"));
    column->addWidget(heading);
    // The main row comes first, with an empty id and no question list; each lane below passes its
    // own questions.
    column->addWidget(agentRow(state, QString(), team.mainLine, team.state, team.main, ExpressLanes::mainTitle, {}, false, box));
    for (const LaneFacts &lane : team.lanes)
        column->addWidget(agentRow(state, lane.id, lane.line, lane.state, lane.agent, lane.title, lane.questions, true, box));
    if (team.lanes.isEmpty()) {
        QLabel *later = text(QStringLiteral("Помощники появятся, когда главный агент напишет план дорожками."), box, 12, nullptr, false, true);
        later->setObjectName(QStringLiteral("express.team.none"));
        later->setContentsMargins(22, 0, 0, 0);
        column->addWidget(later);
    }
    return box;
}

// Plain text rows without buttons. An entry with title "API", note "тесты", done 3 and total 5 and
// a non-empty id reads "↳ API — тесты · сделано 3 из 5".
QWidget *remoteTeam(const Json &entries, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("express.remoteTeam"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(text(QStringLiteral("Команда агентов"), box, 13, nullptr, true));
    for (const Json &entry : entries) {
        if (!entry.is_object())
            continue;
        // An entry with an empty id is shown as the main agent: no arrow and no indent.
        const bool lane = !json::asText(json::field(entry, "id")).isEmpty();
        QString line = (lane ? QStringLiteral("↳ ") : QString()) + json::string(entry, "title") + QStringLiteral(" — ") + json::string(entry, "note");
        const qint64 total = json::integer(entry, "total");
        // A zero or negative total leaves the progress out, so no "0 из 0" appears.
        if (total > 0)
            line += QStringLiteral(" · сделано ") + QString::number(json::integer(entry, "done")) + QStringLiteral(" из ") + QString::number(total);
        QLabel *shown = text(line, box, 12, nullptr, false, true);
        shown->setObjectName(QStringLiteral("express.remoteTeam.entry"));
        if (lane)
            shown->setContentsMargins(22, 0, 0, 0);
        column->addWidget(shown);
    }
    return box;
}

// The strings come by value because the coroutine still needs them after the dialog closes, when
// the click handler that passed them may be gone. `halted` decides whether the field starts with
// the prefilled request.
QCoro::Task<void> sayTo(ExpressScreenState *state, QString lane, QString title, bool halted)
{
    // `state` is used directly up to the first wait; after that only `guard` may be trusted to
    // tell whether it still exists.
    const QPointer<ExpressScreenState> guard(state);
    Navigator *navigator = state->links().navigator();
    if (!navigator)
        co_return;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("express-say"), QStringLiteral("Написать: ") + title, 12);
    auto *field = new QPlainTextEdit(dialog);
    field->setObjectName(QStringLiteral("express-say.text"));
    field->setPlainText(halted ? haltedPrefill : QString());
    field->setFixedWidth(480);
    // The field grows from 3 to 8 text lines plus 12 px: with a line spacing of 16 that is 60 to
    // 140 px.
    const int line = QFontMetrics(field->font()).lineSpacing();
    field->setMinimumHeight(line * 3 + 12);
    field->setMaximumHeight(line * 8 + 12);
    column->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    cancel->setObjectName(QStringLiteral("express-say.cancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    auto *send = new QPushButton(QStringLiteral("Отправить"), dialog);
    send->setObjectName(QStringLiteral("express-say.send"));
    send->setProperty("variant", QStringLiteral("filled"));
    buttons->addWidget(cancel);
    buttons->addWidget(send);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(send, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("express-say.send"), [dialog] { dialog->accept(); }));
    // The field belongs to the dialog and may be destroyed with it before the wait ends. A null
    // pointer then reads as an empty message, and nothing is sent.
    const QPointer<QPlainTextEdit> typed(field);
    field->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("express-say")));
    const int result = co_await std::move(showing);
    const QString message = typed ? typed->toPlainText().trimmed() : QString();
    // Cancelling, a blank message and a screen that went away while the dialog was open all end
    // here without a notice.
    if (!guard || !guard->mounted() || result != QDialog::Accepted || message.isEmpty())
        co_return;
    // Read after the dialog closes, because the build may have moved on while the user was typing.
    const BuildFacts shown = facts(guard.data());
    // While a revision is active, new instructions are recorded through clarify instead of going
    // to the agent; a bare request to go on still does. So "Продолжай" passes on to say(), while
    // "добавь экран входа" becomes a clarification, whichever agent's row the dialog was opened
    // from.
    if (!shown.activeRevision.isEmpty() && !continueRequest(message)) {
        ExpressScreenState *owner = guard.data();
        auto acting = owner->operations().act(QStringLiteral("clarification"), [owner, message]() { return clarify(owner, message); }, QString(),
                                  QStringLiteral("Уточнение записано. Проверьте его в блоке «Требует действия» вверху Экспресса."));
        co_await std::move(acting);
        co_return;
    }
    auto saying = say(guard.data(), message, lane);
    const bool sent = co_await std::move(saying);
    // say() was another wait, so the state is tested again before its facts are read.
    if (sent || !guard || !guard->mounted())
        co_return;
    // The build's status text explains why the message was not sent; the general "agent is
    // working" notice stands in when it is empty.
    const QString why = facts(guard.data()).statusText;
    if (Navigator *over = guard->links().navigator(); over && over->stack())
        showSnackBar(over->stack(), why.isEmpty() ? QStringLiteral("Агент сейчас работает — дождитесь конца хода") : why);
}

// Finds the first journal row with this project and source and runs that turn again. With no such
// row it ends silently.
QCoro::Task<void> retryAgent(ExpressScreenState *state, QString source)
{
    const QPointer<ExpressScreenState> guard(state);
    const QString project = state->project().id;
    std::optional<Json> row;
    for (const Json &open : journal())
        if (json::string(open, "project") == project && json::string(open, "source") == source) {
            // Copied out of the loop, because `open` refers to an element of the journal while the
            // row is still needed for the retry.
            row = open;
            break;
        }
    // An empty source ends here too, even if a journal row with an empty source matched it.
    if (!row || source.isEmpty())
        co_return;
    // The coroutine runs detached with no caller to catch for it, so a failure is shown as the
    // screen's error, provided the screen is still mounted.
    try {
        auto retrying = retryTurn(state, *row);
        co_await std::move(retrying);
    } catch (...) {
        const QString text = failureText();
        if (guard && guard->mounted())
            guard->setError(text);
    }
}

} // namespace expressframe

namespace expresssteps {

// In team mode the agent team panel; else the team as the platform reports it, when it does.
QWidget *teamWork(ExpressScreenState *state, QWidget *parent)
{
    const expressframe::BuildFacts facts = expressframe::facts(state);
    // The local team wins even when the version lists lanes as well.
    if (facts.team)
        return expressframe::teamPanel(state, facts, parent);
    // Has to be a named local: `lanes` points into it and is read below.
    const Json build = json::object(state->_version(), "build");
    const Json *lanes = json::field(build, "lanes");
    // An empty array still gives the block, with its heading alone; a missing or non-array value
    // gives nothing.
    if (lanes && lanes->is_array())
        return expressframe::remoteTeam(*lanes, parent);
    return nullptr;
}

} // namespace expresssteps
