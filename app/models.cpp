/*
 * Turns the platform's JSON into the shared records, answers yes-or-no questions about them, and
 * decides which tabs a project shows. Each fromJson reads its fields by key and supplies the
 * defaults; the predicates then compare the stored status texts, which are kept as received. Tab
 * titles, keys and visibility rules come from one static table, indexed by the ProjectTab value
 * for a single tab and walked in order for the whole rail.
 */
#include "models.h"

#include "core/json.h"

#include <array>
#include <functional>

using json::dateField;
using json::intField;
using json::objectField;
using json::objectList;


// The defaults passed here overwrite the initializers of the struct, so the two must be changed
// together: without "stage", "stages_total" and "flow" a project is at stage 1 of 8 in the
// "classic" flow.
Project Project::fromJson(const Json &j)
{
    Project p;
    p.id = json::text(j, "id");
    p.slug = json::text(j, "slug");
    p.name = json::text(j, "name");
    p.description = json::text(j, "description");
    p.workgroup = json::text(j, "workgroup");
    p.wgRole = json::text(j, "wg_role");
    p.func = json::text(j, "func");
    p.funcLabel = json::text(j, "func_label");
    p.stage = int(intField(j, "stage", 1));
    p.status = json::text(j, "status");
    p.openQuestions = int(intField(j, "open_questions", 0));
    p.customer = json::text(j, "customer");
    p.phaseLabel = json::text(j, "phase_label");
    p.stagesTotal = int(intField(j, "stages_total", 8));
    p.infraDev = json::text(j, "infra_dev");
    p.infraProd = json::text(j, "infra_prod");
    p.flow = json::text(j, "flow", QStringLiteral("classic"));
    p.createdAt = dateField(j, "created_at");
    return p;
}

// Either mark is enough: a "guest" role makes a client of a project whose func says something
// else.
bool Project::isClient() const { return func == QLatin1String("client") || wgRole == QLatin1String("guest"); }
bool Project::isExpress() const { return flow == QLatin1String("express"); }

namespace {

// When a tab is on the rail.
enum class Shown { always, express, notExpress, notClient, adminNotClient, infra };

struct TabInfo {
    ProjectTab tab;
    const char *key;
    QString title;
    Shown shown;
};

// Row order is both the rail order and the index used by tabInfo, so each row must stand at the
// position of its enum value; a new tab needs its enumerator, its row at the same place and a
// larger array size. The table is built on the first call and lives until exit, so references to
// its rows stay valid.
const std::array<TabInfo, 14> &tabTable()
{
    static const std::array<TabInfo, 14> table{{
        {ProjectTab::express, "express", QStringLiteral("Экспресс"), Shown::express},
        {ProjectTab::wizard, "wizard", QStringLiteral("ИИ-мастер"), Shown::notExpress},
        {ProjectTab::interview, "interview", QStringLiteral("Интервью"), Shown::notClient},
        {ProjectTab::interviewYulvi, "interview-yulvi", QStringLiteral("Интерактивное интервью"), Shown::adminNotClient},
        {ProjectTab::tasks, "tasks", QStringLiteral("Задачи"), Shown::notExpress},
        {ProjectTab::estimate, "estimate", QStringLiteral("Смета"), Shown::notExpress},
        {ProjectTab::chats, "chats", QStringLiteral("Чаты"), Shown::always},
        {ProjectTab::mockups, "mockups", QStringLiteral("Прототип и дизайн"), Shown::always},
        {ProjectTab::files, "files", QStringLiteral("Файлы"), Shown::always},
        {ProjectTab::infra, "infra", QStringLiteral("Инфраструктура"), Shown::infra},
        {ProjectTab::artifacts, "artifacts", QStringLiteral("Артефакты"), Shown::infra},
        {ProjectTab::promo, "promo", QStringLiteral("Промо"), Shown::infra},
        {ProjectTab::journal, "journal", QStringLiteral("Журнал"), Shown::always},
        {ProjectTab::admin, "admin", QStringLiteral("Управление"), Shown::always},
    }};
    return table;
}

// The value is used as an index without a range check, so it must be one of the declared
// enumerators.
const TabInfo &tabInfo(ProjectTab tab) { return tabTable()[std::size_t(tab)]; }

// The rules are independent of each other: notClient ignores the express flag, so the interview
// tab is on the rail of an express project too.
bool shown(Shown rule, const ProjectTabRules &rules)
{
    switch (rule) {
    case Shown::always:
        return true;
    case Shown::express:
        return rules.express;
    case Shown::notExpress:
        return !rules.express;
    case Shown::notClient:
        return !rules.client;
    case Shown::adminNotClient:
        return !rules.client && rules.platformAdmin;
    case Shown::infra:
        return rules.infraAllowed;
    }
    // Reached only by a value outside the enum. With no default case above, compilers can warn
    // when a new rule is left unhandled.
    return false;
}

} // namespace

QString projectTabTitle(ProjectTab tab) { return tabInfo(tab).title; }

QString projectTabKey(ProjectTab tab) { return QString::fromLatin1(tabInfo(tab).key); }

// Keeps the table's order. For a client of an express project without infrastructure access the
// result is express, chats, mockups, files, journal, admin.
QList<ProjectTab> projectTabs(const ProjectTabRules &rules)
{
    QList<ProjectTab> tabs;
    for (const TabInfo &info : tabTable())
        if (shown(info.shown, rules))
            tabs << info.tab;
    return tabs;
}

QString chatsSectionTitle(ChatsSection section)
{
    return section == ChatsSection::team ? QStringLiteral("С командой") : QStringLiteral("С ИИ");
}

// A mockup without a status becomes "draft" and so counts as one in isDraft.
Mockup Mockup::fromJson(const Json &j)
{
    Mockup m;
    m.id = json::text(j, "id");
    m.version = int(intField(j, "version", 0));
    m.title = json::text(j, "title");
    m.status = json::text(j, "status", QStringLiteral("draft"));
    m.screens = int(intField(j, "screens", 0));
    m.openPins = int(intField(j, "open_pins", 0));
    m.format = json::text(j, "format", QStringLiteral("html"));
    m.componentId = json::text(j, "component_id");
    return m;
}

// These three are not exhaustive: with any other status all of them are false.
bool Mockup::isDraft() const { return status == QLatin1String("draft"); }
bool Mockup::isApproved() const { return status == QLatin1String("approved"); }
bool Mockup::isShared() const { return status == QLatin1String("shared"); }

Pin Pin::fromJson(const Json &j)
{
    Pin p;
    p.id = json::text(j, "id");
    p.kind = json::text(j, "kind", QStringLiteral("element"));
    p.screen = json::text(j, "screen");
    p.target = json::text(j, "target");
    p.text = json::text(j, "text");
    p.status = json::text(j, "status", QStringLiteral("new"));
    p.author = json::text(j, "author");
    p.guest = json::boolean(j, "guest");
    return p;
}

// "new" is also the default of a missing status, so such a pin is open. A pin can be neither open
// nor accepted.
bool Pin::isOpen() const { return status == QLatin1String("new"); }
bool Pin::isAccepted() const { return status == QLatin1String("accepted"); }

Question Question::fromJson(const Json &j)
{
    Question q;
    q.id = json::text(j, "id");
    q.text = json::text(j, "text");
    q.rationale = json::text(j, "rationale");
    q.status = json::text(j, "status", QStringLiteral("open"));
    q.answerText = json::text(j, "answer_text");
    q.attachments = objectList(j, "attachments");
    q.transcribing = json::boolean(j, "transcribing");
    return q;
}

// Flattens nested objects: the scenario is looked up inside "session", and the topics and both
// counters inside "coverage". A missing parent behaves like an empty object, so its fields get
// their defaults, such as an "idle" agent.
InterviewState InterviewState::fromJson(const Json &j)
{
    InterviewState s;
    const Json session = objectField(j, "session");
    const Json scenario = objectField(session, "scenario");
    const Json coverage = objectField(j, "coverage");
    const Json agent = objectField(j, "agent");
    s.sessionId = json::text(session, "id");
    s.scenarioTitle = json::text(scenario, "title");
    s.scenarioId = json::text(scenario, "id");
    s.scenarios = objectList(j, "scenarios");
    for (const Json &question : objectList(j, "questions"))
        s.questions.append(Question::fromJson(question));
    for (const Json &topic : objectList(coverage, "topics"))
        s.topics.append(Topic{json::text(topic, "title"), json::boolean(topic, "covered")});
    // Both counters are taken as sent, not counted from the topics, so they need not agree with
    // that list.
    s.done = int(intField(coverage, "done", 0));
    s.total = int(intField(coverage, "total", 0));
    s.readyForRequirements = json::boolean(j, "ready_for_requirements");
    s.llm = json::boolean(j, "llm");
    s.agentState = json::text(agent, "state", QStringLiteral("idle"));
    s.agentError = json::text(agent, "error");
    // Kept as raw JSON; the digest predicates below read their flags from it at each call.
    s.digest = objectField(j, "digest");
    return s;
}

namespace {
// Returns copies in the original order. The predicate sees only the status, not the whole
// question.
QList<Question> questionsWhere(const QList<Question> &questions, const std::function<bool(const QString &)> &keep)
{
    QList<Question> out;
    for (const Question &question : questions)
        if (keep(question.status))
            out.append(question);
    return out;
}
} // namespace

// "open" is the default status, so a question sent without one is pending. A status other than
// "open", "asked", "answered" or "dismissed" puts a question in none of the three lists.
QList<Question> InterviewState::pending() const
{
    return questionsWhere(questions, [](const QString &s) { return s == QLatin1String("open") || s == QLatin1String("asked"); });
}
QList<Question> InterviewState::answered() const
{
    return questionsWhere(questions, [](const QString &s) { return s == QLatin1String("answered"); });
}
QList<Question> InterviewState::dismissed() const
{
    return questionsWhere(questions, [](const QString &s) { return s == QLatin1String("dismissed"); });
}
bool InterviewState::digestBuilding() const { return json::boolean(digest, "building"); }
// "dirty" counts as auditing along with "queued" and "running"; a missing or different value does
// not.
bool InterviewState::auditing() const
{
    const QString audit = json::text(digest, "audit");
    return audit == QLatin1String("queued") || audit == QLatin1String("running") || audit == QLatin1String("dirty");
}
bool InterviewState::digestFresh() const { return json::boolean(digest, "fresh"); }
bool InterviewState::digestReady() const { return json::boolean(digest, "ready"); }
bool InterviewState::digestNeeded() const { return json::boolean(digest, "needed"); }
