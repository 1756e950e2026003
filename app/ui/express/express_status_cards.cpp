/*
 * Builds the widgets that show where an express build stands and lets the user act on them.
 * statusCards reads the facts and the version's JSON once, picks the cards that fit that moment
 * and stacks them in one column. Those cards keep the values they were built with; the
 * missing-agent box instead refills itself on change signals. Button handlers hold the screen
 * state through a QPointer and start detached coroutines, since a click can come after the state
 * is gone. A check's output goes from currentTurn, which offers the button, to openEvidence, which
 * tests the path again, reads the file through git and shows it in a dialog.
 */
#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/dates.h"
#include "core/detached.h"
#include "core/plural.h"
#include "core/trelk_tokens.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agent_sessions/terminal_agent_session.h"
#include "services/agents/ai_routing.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/express_plan.h"
#include "services/platform_client/account.h"
#include "services/platform_client/telemetry.h"
#include "services/repo_sync/git_in_folder.h"
#include "ui/agent_setup/agent_setup_overlay.h"
#include "ui/common/bounded_text_view.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_text.h"
#include "ui/express/express_frame_blocks.h"
#include "ui/express/express_frame_facts.h"
#include "ui/express/express_frame_parts.h"
#include "ui/express/express_screen_state.h"
#include "ui/express/express_step_parts.h"
#include "ui/local_run/run_panel_parts.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

// What the agent does now and why the build may stand still: the current turn with its check's
// output, the agent's and the mode's line, a usage limit, a stop by hand and a missing agent program.
namespace expressframe {

namespace {

// The box of a missing agent program, rebuilt whenever the agent runner, the account or the settings
// change.
class AgentMissingBox : public QWidget {
public:
    // A non-empty force names the agent to report; with an empty one the agent runner is asked
    // about the tasks at every refill.
    AgentMissingBox(QStringList tasks, QString force, QWidget *parent) : QWidget(parent), _tasks(std::move(tasks)), _force(std::move(force))
    {
        setObjectName(QStringLiteral("express.agentMissing"));
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(0, 0, 0, 0);
        connect(&AgentRunner::instance(), &Notifier::changed, this, &AgentMissingBox::_fill);
        connect(&Account::instance(), &Notifier::changed, this, &AgentMissingBox::_fill);
        // The settings object may be absent; the box then refills on the runner's and the
        // account's signals alone.
        if (AppSettings *settings = AppSettings::instance())
            connect(settings, &Notifier::changed, this, &AgentMissingBox::_fill);
        _fill();
    }

private:
    // Starts from an empty column on every call, so repeated signals don't stack one box on
    // another.
    void _fill()
    {
        runparts::clear(_column);
        // force doesn't change after construction, so with it set a signal redraws the box for the
        // same agent, while without it the box can appear, change agent or vanish as the runner's
        // answer changes.
        const QString agent = _force.isEmpty() ? AgentRunner::instance().missingFor(_tasks) : _force;
        // Nothing missing, or one of the two claude ids, hides the whole widget. It stays alive
        // and connected, so a later signal can bring it back.
        if (agent.isEmpty() || agent == QLatin1String("claude") || agent == QLatin1String("claude-server")) {
            hide();
            return;
        }
        QVBoxLayout *lines = nullptr;
        QFrame *box = tinted(TrelkTokens::warning(), this, "express.agentMissing.box", lines);
        QLabel *said = text(AiRouting::missingText(agent) + QStringLiteral("."), box, 13);
        said->setObjectName(QStringLiteral("express.agentMissing.text"));
        lines->addWidget(said);
        // The setup button exists for codex and kimi; another agent gets the text alone. The
        // condition also lets the label below treat "not codex" as Kimi.
        if (agent == QLatin1String("codex") || agent == QLatin1String("kimi")) {
            // The agent is captured by value because the local ends with this call, long before a
            // click. The pointer covers the box being destroyed in the meantime.
            const QPointer<AgentMissingBox> self(this);
            QPushButton *setup = runparts::button(QStringLiteral("Подключить ") + (agent == QLatin1String("codex") ? QStringLiteral("Codex") : QStringLiteral("Kimi")),
                                                  QStringLiteral("express.agent-setup"), [self, agent] {
                                                      if (self)
                                                          runDetached(showAgentSetup(self.data(), agent), "express agent setup");
                                                  }, box, "filled");
            setup->setObjectName(QStringLiteral("express.agentMissing.setup"));
            setup->setIcon(trelkIcon(TrelkIcon::Download, TrelkTokens::of(box->palette()).onAccent(), 18));
            lines->addWidget(setup, 0, Qt::AlignLeft);
        }
        _column->addWidget(box);
        // Undoes the hide() of an earlier fill; without it a box hidden once would stay invisible
        // after an agent goes missing again.
        show();
    }

    QStringList _tasks;
    QString _force;
    QVBoxLayout *_column;
};

// A row of a title, lines under it and an optional button at its end.
QWidget *listRow(QWidget *parent, const char *name, QWidget *leading, const QString &title, const QStringList &lines, bool selectable,
                 QWidget *&trailingHost)
{
    // Lays out leading widget, text column and trailing end from left to right. The layout has to
    // remain a QHBoxLayout, because currentTurn and limitCard cast to it when they append their
    // button.
    auto *row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(name));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(10);
    if (leading) {
        // The leading mark is created under the caller's parent and moves into the row here, so it
        // is deleted together with the row.
        leading->setParent(row);
        layout->addWidget(leading, 0, Qt::AlignTop);
    }
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    QLabel *head = text(title, row, 13, nullptr, true);
    head->setObjectName(QString::fromLatin1(name) + QStringLiteral(".title"));
    if (selectable)
        head->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(head);
    for (const QString &line : lines) {
        QLabel *shown = text(line, row, 12, nullptr, false, true);
        shown->setObjectName(QString::fromLatin1(name) + QStringLiteral(".line"));
        if (selectable)
            shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(shown);
    }
    // The stretch gives the text all spare width, which pushes a widget appended later to the
    // row's right end.
    layout->addLayout(column, 1);
    // The host is the row itself: callers append to its layout after this function returns.
    trailingHost = row;
    return row;
}

// The first match wins, so the order is the priority: a set stage hides a blocked state, and a
// blocked state hides the agent's activity. A running build with an idle agent and pending reports
// reaches the synchronisation text; with no pending reports it falls through to waiting for the
// next turn.
QString phaseText(const BuildFacts &facts, const Json &status)
{
    if (!facts.stage.isEmpty())
        return facts.stage;
    if (json::string(status, "state") == QLatin1String("blocked"))
        return QStringLiteral("Требуется решение");
    if (facts.running && facts.main.busy)
        return facts.main.activity.isEmpty() ? QStringLiteral("Ожидаем ответ агента") : QStringLiteral("Агент выполняет ") + facts.main.activity;
    if (facts.running && facts.pendingReports)
        return QStringLiteral("Отчёт ожидает синхронизации");
    return QStringLiteral("Ожидание следующего хода");
}

} // namespace

// Accepts a full lowercase hash of 40 hex digits, or 64 with the optional group. An empty value, a
// short hash such as "abc1234", upper case or a branch name falls back to HEAD.
QString evidenceRevision(const QString &commit)
{
    static const QRegularExpression sha(QStringLiteral("^[a-f0-9]{40}(?:[a-f0-9]{24})?$"));
    return sha.match(commit).hasMatch() ? commit : QStringLiteral("HEAD");
}

// The file name may hold ASCII letters, digits, underscore, dot and hyphen but no slash. So
// "docs/express/evidence/check-1.txt" matches, while "docs/express/evidence/a/b.txt" and a path
// outside the two folders don't. currentTurn uses this to offer the button and openEvidence to
// refuse the read, so both must keep the same rule.
bool evidencePath(const QString &path)
{
    static const QRegularExpression pattern(QStringLiteral("^(?:\\.trelk|docs)/express/evidence/[\\w.-]+\\.(?:txt|log)$"));
    return pattern.match(path).hasMatch();
}

// Combines the agent's status, the plan and the version's build record into one row, and drops
// whatever is empty.
QWidget *currentTurn(ExpressScreenState *state, const BuildFacts &facts, const Json &status, const Json &build, QWidget *parent)
{
    const QString current = json::string(status, "current");
    // While the build runs, revision and plan both come from the live facts, otherwise both from
    // the stored version. Switching them together keeps the plan item and the revision line about
    // the same source.
    const QString revision = facts.running ? facts.activeRevision : json::string(state->_version(), "revision");
    const QString plan = facts.running ? facts.plan : json::string(build, "plan_md");
    const QList<PlanItem> items = parsePlan(plan, state->_number());
    // A negative index means the current step matches no plan item; the row then lacks the item's
    // scenarios, criterion, owner and check, and the title falls back below.
    const int at = currentPlanItem(items, current);
    const std::optional<PlanItem> item = at >= 0 ? std::optional<PlanItem>(items[at]) : std::nullopt;

    // checks may be a bare array or an object wrapping it as "value": {"value": [a, b]} becomes
    // [a, b]. An object without "value" becomes null and counts as no checks.
    Json checks = json::field(status, "checks") ? *json::field(status, "checks") : Json();
    if (checks.is_object())
        checks = json::field(checks, "value") ? *json::field(checks, "value") : Json();
    // The last object in the array wins and other entries are skipped: [{"command": "a"}, "x"]
    // yields "a". Starting from an empty object lets the lookups below run when there are no
    // checks.
    Json last = Json::object();
    if (checks.is_array())
        for (const Json &check : checks)
            if (check.is_object())
                last = check;
    // Command and evidence fall back to the status separately, so one may come from the last check
    // and the other from the status.
    QString command = json::string(last, "command");
    if (command.isEmpty())
        command = json::string(status, "last_command");
    QString evidence = json::string(last, "evidence");
    if (evidence.isEmpty())
        evidence = json::string(status, "evidence");
    // The commit the evidence will be read at: the status has priority over the build record. It
    // may still be empty, and openEvidence then reads from HEAD.
    QString commit = json::string(status, "commit_sha");
    if (commit.isEmpty())
        commit = json::string(build, "commit_sha");

    // The title is the plan item's, else the raw current step, else the phase. With current "S7"
    // absent from the plan, the title is "S7" and the phase becomes the first line.
    const QString phase = phaseText(facts, status);
    QString title = item ? item->title : !current.isEmpty() ? current : phase;
    // A title of 501 characters is cut to 500 and gains an ellipsis; one of exactly 500 stays
    // whole.
    if (title.size() > 500)
        title = title.left(500) + QChar(0x2026);
    QStringList lines;
    // The agent writes these values: a line of the row shows at most 500 characters of one.
    const auto add = [&lines](const QString &head, const QString &value) {
        if (!value.isEmpty())
            lines << head + (value.size() <= 500 ? value : value.left(500) + QChar(0x2026));
    };
    // Without a current step the phase normally serves as the title already, so a line here would
    // repeat it.
    if (!current.isEmpty())
        add(QString(), phase);
    add(QStringLiteral("Редакция "), revision);
    if (item) {
        add(QStringLiteral("Сценарии: "), item->scenarios);
        add(QStringLiteral("Ожидаемый результат: "), item->criterion);
        add(QStringLiteral("Исполнитель: "), item->owner);
        add(QStringLiteral("План проверки: "), item->check);
    }
    add(QStringLiteral("Последняя команда: "), command);
    add(QStringLiteral("Результат: "), evidence);

    QWidget *host = nullptr;
    QWidget *row = listRow(parent, "express.turn", nullptr, title, lines, true, host);
    // Without settings the folder is empty, and so the output button is left out.
    AppSettings *settings = AppSettings::instance();
    const QString folder = settings ? settings->syncDir(state->project().id) : QString();
    // Tests the full evidence value, not the shortened line. Evidence that is plain prose stays a
    // line of text without a button.
    if (evidencePath(evidence) && !folder.isEmpty()) {
        const QPointer<ExpressScreenState> guard(state);
        QPushButton *show = runparts::button(QStringLiteral("Посмотреть вывод"), QStringLiteral("express.build.evidence"), [guard, folder, commit, evidence] {
            if (guard)
                runDetached(openEvidence(guard.data(), folder, commit, evidence), "express check output");
        }, row, "text");
        show->setObjectName(QStringLiteral("express.turn.evidence"));
        static_cast<QHBoxLayout *>(host->layout())->addWidget(show, 0, Qt::AlignTop);
    }
    return row;
}

// The strings are taken by value because the coroutine outlives the click handler that started it;
// references could dangle after the first suspension.
QCoro::Task<void> openEvidence(ExpressScreenState *state, QString folder, QString commit, QString path)
{
    // Has to be made before the first co_await, while the raw pointer is still known to be alive.
    const QPointer<ExpressScreenState> guard(state);
    // Only a check's output file of the repository, at a commit or HEAD: no option or path escape
    // reaches git.
    if (folder.isEmpty() || !evidencePath(path))
        co_return;
    const QString revision = evidenceRevision(commit);
    QString shown;
    try {
        auto resolving = TerminalAgentSession::resolveExecutable(QStringLiteral("git"));
        const QString git = co_await std::move(resolving);
        // The screen may have gone while git was being located; stopping here avoids running git
        // for nobody.
        if (!guard)
            co_return;
        GitRunOptions options;
        options.encoding = GitEncoding::utf8;
        options.journal = false;
        // "git show revision:path" prints the file as committed at that revision, so uncommitted
        // changes in the folder don't appear.
        auto showing = git_in_folder::git(git, folder, {QStringLiteral("show"), revision + QLatin1Char(':') + path}, options);
        const GitResult result = co_await std::move(showing);
        // A failed git run isn't an exception here: its result is replaced by a request to fetch
        // the revision. The exceptions end up in the handler below, and both texts are shown in
        // the same dialog as real output.
        shown = result.ok() ? result.out
                            : QStringLiteral("Получите коммит ") + revision + QStringLiteral(" на этой машине и проверьте снова.");
    } catch (...) {
        shown = QStringLiteral("Вывод проверки недоступен: ") + failureText();
    }
    // Checked again after the awaits, since a dialog needs a live, mounted screen and its
    // navigator. Otherwise the output or the error text is dropped silently.
    if (!guard || !guard->mounted() || !guard->links().navigator())
        co_return;
    // Created after the last early return, so no exit above leaves an unshown dialog behind.
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("express-evidence"), path, 12);
    auto *output = new BoundedTextView(QStringLiteral("express-evidence.text"), dialog);
    output->setText(shown);
    output->setMinimumSize(560, 320);
    column->addWidget(output, 1);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), dialog);
    close->setObjectName(QStringLiteral("express-evidence.close"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    column->addWidget(close, 0, Qt::AlignRight);
    auto waiting = guard->links().navigator()->showDialog(dialog, Telemetry::dialog(QStringLiteral("express-evidence")));
    co_await std::move(waiting);
}

QString agentLine(ExpressScreenState *, const BuildFacts &facts)
{
    const AgentFacts &agent = facts.main;
    // An invalid time counts as 0 minutes. Division drops the remainder: 59 seconds reads as just
    // now, 150 seconds as 2 minutes; an event ahead of the clock also reads as just now.
    const qint64 minutes = agent.lastEvent.isValid() ? agent.lastEvent.secsTo(CodingService::now()) / 60 : 0;
    const QString ago = minutes < 1 ? QStringLiteral("только что") : QString::number(minutes) + QStringLiteral(" мин назад");
    QString context;
    // No context text until a token count is known. For example, 125400 tokens show as 125
    // thousand, out of 250 when there are no settings. The session number is added from the second
    // chat on.
    if (agent.contextTokens > 0) {
        AppSettings *settings = AppSettings::instance();
        context = QStringLiteral(" · контекст ") + QString::number(agent.contextTokens / 1000) + QStringLiteral(" тыс. из ")
                  + QString::number(settings ? settings->expressContextK() : 250);
        if (facts.chats > 1)
            context += QStringLiteral(", сессия ") + QString::number(facts.sessionNumber);
    }
    // Busy outranks live: an agent flagged busy but not live is still described as working. Once
    // this case and the next are past, the agent is busy.
    if (!agent.live && !agent.busy)
        return QStringLiteral("Агент не запущен — разбудите его");
    if (!agent.busy)
        return QStringLiteral("Агент ждёт следующего тика цикла · последнее действие ") + ago + context;
    QString line = agent.activityLabel + QStringLiteral(" · работает");
    if (!agent.activity.isEmpty())
        line += QStringLiteral(": ") + agent.activity;
    return line + QStringLiteral(" · последнее действие ") + ago + context;
}

QWidget *modeLine(ExpressScreenState *state, const BuildFacts &facts, QWidget *parent)
{
    const Json version = state->_version();
    const Json *agents = json::field(version, "agents");
    // The version's own number has priority over the facts. It is read as a double and truncated,
    // so 3 and 3.0 both give 3; a missing or non-numeric value uses the facts.
    const qint64 count = agents && agents->is_number() ? qint64(agents->get<double>()) : facts.agents;
    // 0 and 1 both mean a single agent; from 2 on the count is shown as the upper limit of
    // helpers. The word forms are genitive because they follow "до".
    QString line = count < 2 ? QStringLiteral("Собирает один агент, шаг за шагом")
                             : QStringLiteral("Собирает команда: главный агент и до ")
                                   + plural::counted(count, QStringLiteral("помощника"), QStringLiteral("помощников"),
                                                     QStringLiteral("помощников"))
                                   + QStringLiteral(" одновременно");
    line += QStringLiteral(" — способ закреплён за версией ") + QString::number(state->_number()) + QStringLiteral(", сменить можно со следующей итерации.");
    QLabel *shown = text(line, parent, 12, nullptr, false, true);
    shown->setObjectName(QStringLiteral("express.modeLine"));
    return shown;
}

QWidget *limitCard(ExpressScreenState *state, const BuildFacts &facts, QWidget *parent)
{
    const AgentFacts &agent = facts.main;
    QLabel *glass = mark(TrelkIcon::Hourglass, TrelkTokens::warning(), parent, 20);
    setPlainToolTip(glass, QStringLiteral("Агент ждёт восстановления лимита"));
    QString subtitle;
    // Quota comes first, so a retry time is not shown for a quota failure even when one is set.
    if (agent.failure == AgentFailure::quota)
        subtitle = QStringLiteral("Проверьте доступную квоту аккаунта. После пополнения повторите поручение.");
    else if (agent.retryAfter)
        subtitle = QStringLiteral("Повтор доступен с ") + agent.retryAfter->toLocalTime().toString(dates::stampMillis);
    else
        subtitle = QStringLiteral("Продолжить с сохранённой точки этого поручения.");
    QWidget *host = nullptr;
    QWidget *row = listRow(parent, "express.limit", glass, agent.limitAgent + QStringLiteral(": ") + agent.limitText, {subtitle}, false, host);
    // While the build itself waits for the limit, the card only informs and has no retry button.
    if (!facts.waitingForLimit) {
        const QPointer<ExpressScreenState> guard(state);
        // Copied because the facts belong to the caller and are gone by the time of the click.
        const QString source = agent.source;
        QPushButton *retry = runparts::button(QStringLiteral("Повторить"), QStringLiteral("express.build.limit.retry"), [guard, source] {
            if (guard)
                runDetached(retryAgent(guard.data(), source), "express agent retry");
        }, !agent.busy, row, "tonal");
        retry->setObjectName(QStringLiteral("express.limit.retry"));
        static_cast<QHBoxLayout *>(host->layout())->addWidget(retry, 0, Qt::AlignTop);
    }
    return row;
}

QWidget *stoppedCard(ExpressScreenState *state, QWidget *parent)
{
    QVBoxLayout *column = nullptr;
    QFrame *card = tinted(TrelkTokens::warning(), parent, "express.stopped", column);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(mark(TrelkIcon::Stop, TrelkTokens::warning(), card, 20), 0, Qt::AlignTop);
    QLabel *said = text(QStringLiteral("Агент остановлен вручную («Работа с ИИ» → «Запущенные агенты»). Сборка ждёт и сама его не будит — "
                                       "нажмите «Продолжить», и он продолжит с того же места."),
                        card, 13);
    said->setObjectName(QStringLiteral("express.stopped.text"));
    row->addWidget(said, 1);
    column->addLayout(row);
    const QPointer<ExpressScreenState> guard(state);
    // Fixed when the card is built, so the click resumes the version the card was shown for, even
    // if the state has moved to another number.
    const int number = state->_number();
    // The local button's name hides the function of the same name already inside its own
    // initializer, so the call in the handler needs its namespace.
    QPushButton *resume = runparts::button(QStringLiteral("Продолжить"), QStringLiteral("express.build.resume-stopped"), [guard, number] {
        if (guard)
            runDetached(expressframe::resume(guard.data(), number), "express build resume");
    }, card, "tonal");
    resume->setObjectName(QStringLiteral("express.stopped.resume"));
    column->addWidget(resume, 0, Qt::AlignLeft);
    return card;
}

QWidget *agentMissing(ExpressScreenState *, const QStringList &tasks, const QString &force, QWidget *parent)
{
    return new AgentMissingBox(tasks, force, parent);
}

} // namespace expressframe

namespace expresssteps {

// The build step's lines and cards of the current turn, in the step's order; the missing-agent box
// where the step asks for it.
QWidget *statusCards(ExpressScreenState *state, QWidget *parent)
{
    using namespace expressframe;
    // Qualified because the new local hides the function facts in its own initializer. The cards
    // below share this one snapshot and so agree with each other.
    const BuildFacts facts = expressframe::facts(state);
    const Json version = state->_version();
    const Json build = json::object(version, "build");
    const QString versionState = json::string(version, "state");
    const QString missing = AiRouting::missingAgentIn(facts.statusText);
    const bool building = versionState == QLatin1String("building");
    // Returns null when there is nothing to show, which the caller has to handle. An interview, or
    // a missing agent named in the status text, passes this test without a build, and the column
    // then holds just the missing-agent box.
    if (!building && !facts.running && versionState != QLatin1String("interview") && missing.isEmpty())
        return nullptr;
    QVBoxLayout *column = nullptr;
    QWidget *cards = stepColumn(parent, "express.statusCards", column);
    if (building || facts.running) {
        column->addWidget(currentTurn(state, facts, stepStatus(facts, build), build, cards));
        // The line and the limit and stopped cards describe the main agent alone, so they are left
        // out for a team.
        if (facts.running && !facts.team) {
            QLabel *line = text(agentLine(state, facts), cards, 12, nullptr, false, true);
            line->setObjectName(QStringLiteral("express.agentLine"));
            column->addWidget(line);
        }
        // Depends on the version's state, not on running: a run whose version is no longer
        // "building" shows its turn but no mode line.
        if (building)
            column->addWidget(modeLine(state, facts, cards));
        if (!facts.team && !facts.main.limitText.isEmpty())
            column->addWidget(limitCard(state, facts, cards));
        if (!facts.team && facts.main.stoppedByHand)
            column->addWidget(stoppedCard(state, cards));
    }
    // "codex" found in the status text is forced into the box. "claude" is turned into an empty
    // force, because the box would hide itself for that name; the runner is asked about
    // "express_build" instead and may report another agent.
    column->addWidget(agentMissing(state, {QStringLiteral("express_build")}, missing == QLatin1String("claude") ? QString() : missing, cards));
    return cards;
}

} // namespace expresssteps
