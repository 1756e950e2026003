/*
 * Builds one component's row in the look step, from its prototype through its designs to its
 * design system. lookRow has lookFacts take one snapshot, then passes it to prototypeLines,
 * designLines and candidateLines, which append to the same column and so judge by the same
 * versions and busy flags. Widgets are built once and not updated here, so a change shows when the
 * row is built again. A click handler holds copied ids and reaches the state through a QPointer,
 * while a nullptr handler disables its button.
 */
#include "core/dates.h"
#include "ui/express/express_design_parts.h"
#include "ui/express/express_step_parts.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agents/ai_routing.h"
#include "services/platform_client/trelk_api.h"
#include "ui/common/flow_layout.h"
#include "ui/common/message_banner.h"
#include "ui/express/express_look_services.h"
#include "ui/express/express_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace expresssteps {

namespace {

qint64 versionOf(const Json &record, const char *key = "version") { return qint64(json::number(record, key)); }

QString designLabel(const Json &design)
{
    const Json *revision = json::field(design, "revision");
    // A missing or non-numeric revision reads as 1. Variant "A" with revision 3, made from
    // prototype 4, gives "вариант A · правка 3 · по прототипу v4"; without a prototype version the
    // last part is left out.
    QString label = QStringLiteral("вариант ") + json::asText(json::field(design, "variant")) + QStringLiteral(" · правка ")
                    + (revision && revision->is_number() ? QString::number(qint64(revision->get<double>())) : QStringLiteral("1"));
    if (const Json *made = json::field(design, "mockup_version"); made && !made->is_null())
        label += QStringLiteral(" · по прототипу v") + json::asText(made);
    return label;
}

// A matching component without a name does not end the search. If no match has a name, the id
// itself is returned, so labels can use the result directly.
QString componentNameOf(const Json &state, const QString &id)
{
    for (const Json &component : json::array(state, "components"))
        if (component.is_object() && json::asText(json::field(component, "id")) == id) {
            const QString name = json::string(component, "name");
            if (!name.isEmpty())
                return name;
        }
    return id;
}

// A line of the row: its text and, under it, its buttons wrapping.
void lookLine(QVBoxLayout *column, QWidget *parent, QWidget *text, const QList<QPushButton *> &buttons)
{
    // The button row is left out when there are no buttons, so it adds no extra spacing.
    column->addWidget(text);
    if (!buttons.isEmpty())
        column->addWidget(flowRow(buttons, parent));
}

} // namespace

// Reads the component's record from the tab's state itself rather than from LookFacts. The text is
// collected in parts and joined, so version 2 in its third minute of building reads
// "Дизайн-система: DESIGN.md v2 · собирает …, идёт 3 мин".
QWidget *designSystemRow(ExpressScreenState *state, const QString &componentId, const QString &name, QWidget *parent)
{
    const Json express = state->state().value_or(Json::object());
    // The UTF-8 bytes are a temporary that lives until the end of this statement; a pointer kept
    // for later use would dangle.
    const Json system = json::object(json::object(express, "design_systems"), componentId.toUtf8().constData());
    const bool stale = json::boolean(system, "stale");
    const QString systemState = json::string(system, "state");
    // Stale wins over building. A build that stopped answering therefore loses its spinner, turns
    // the line red and gets the rebuild button back.
    const bool building = systemState == QLatin1String("building") && !stale;
    // Queued is a special case of building: the text speaks of the queue instead of who is
    // building, but the spinner still shows.
    const bool queued = building && json::number(system, "queue") > 0;
    const bool failed = systemState == QLatin1String("failed");
    const qint64 minutes = qint64(json::number(system, "minutes"));
    const Json *version = json::field(system, "version");
    const bool hasVersion = version && !version->is_null();
    QStringList parts;
    parts << (hasVersion ? QStringLiteral("Дизайн-система: DESIGN.md v") + json::asText(version) : QStringLiteral("Дизайн-система: ещё нет"));
    if (queued)
        parts << QStringLiteral("ждёт очереди — дизайн-системы собираются по одной");
    if (building && !queued) {
        QString text = QStringLiteral("собирает ")
                       + (AiRouting::isLocal(QStringLiteral("design_system")) ? QStringLiteral("агент на этом компьютере") : QStringLiteral("модель Trelk"));
        if (minutes >= 1)
            text += QStringLiteral(", идёт ") + QString::number(minutes) + QStringLiteral(" мин");
        parts << text;
    }
    if (stale)
        parts << QStringLiteral("сборка не ответила за ") + QString::number(minutes) + QStringLiteral(" мин — пересоберите");
    if (failed)
        parts << QStringLiteral("не собралась: ") + json::string(system, "error");

    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("express.design-system"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    const QColor danger = TrelkTokens::danger();
    QLabel *text = lookText(parts.join(QStringLiteral(" · ")), row, failed || stale ? &danger : nullptr);
    text->setObjectName(QStringLiteral("express.design-system.text"));
    line->addWidget(text, 1);
    // Leaves before the button is made, so a running or queued build cannot be started again from
    // this row.
    if (building) {
        line->addWidget(runparts::spinner(row), 0, Qt::AlignVCenter);
        return row;
    }
    const QString projectId = state->project().id;
    // An operation of whatever kind disables the button, but it spins only for its own key. "ds:"
    // plus the component id must therefore be spelled the same in the action and in the comparison
    // below.
    const QString busy = state->operations().busy();
    line->addWidget(lookButton(hasVersion ? QStringLiteral("Пересобрать") : QStringLiteral("Собрать"), QStringLiteral("express.design-system.build"),
                               TrelkIcon::Renew,
                               busy.isEmpty() ? runAction(state, QStringLiteral("ds:") + componentId,
                                                          [projectId, componentId]() -> QCoro::Task<void> {
                                                              // The ids are captured by value, because the click
                                                              // comes after this function has returned.
                                                              auto rebuilding = TrelkApi::rebuildDesignSystem(projectId, componentId);
                                                              co_await std::move(rebuilding);
                                                          },
                                                          QStringLiteral("Дизайн-система «") + name + QStringLiteral("» пересобирается по выбранному макету"))
                                              : nullptr,
                               row, "text", busy == QLatin1String("ds:") + componentId),
                    0, Qt::AlignVCenter);
    return row;
}

namespace {

// What one component's row shows, read from the tab's state once.
struct LookFacts {
    Json express;
    QString id;
    QString name;
    bool hasLatest = false;
    Json latest;
    // The latest prototype is covered by an approval. A newer one that is still open makes this
    // false even though an older one was approved.
    bool accepted = false;
    // Both versions are compared with those of designs; approvedVersion is 0 without an approval.
    qint64 latestVersion = 0;
    qint64 approvedVersion = 0;
    QString latestId;
    QString approvedId;
    // The design in use, empty when none has been accepted.
    std::optional<Json> chosen;
    QList<Json> candidates;
    // At least one candidate was made from the approved prototype or a newer one, so designLines
    // does not offer another refresh.
    bool currentCandidate = false;
    QString projectId;
    bool mockupBuilding = false;
    std::optional<ExpressMockupBuild> mockupBuild;
    std::optional<QString> draft;
    bool designBuilding = false;
    int number = 0;
    bool iteration = false;
    bool changesApplied = false;
    // The chosen design comes from an older prototype than the approved one. designLines lets this
    // win over reconfirm.
    bool lags = false;
    qint64 briefVersion = 0;
    bool reconfirm = false;
    bool hasDesignBrief = false;
    // Ids of other components whose own design brief can be borrowed.
    QStringList donors;
    // True when no operation is running in the tab, whereas componentBusy asks about this
    // component alone. Most actions of the row need both to be free.
    bool idle = false;
    bool componentBusy = false;
};

// Collects the versions, builds and flags for one component. The entry gives the component with
// its latest and approved prototypes, the tab's state gives designs, briefs and operations, and
// the service hooks give running builds. Missing or malformed records become empty objects, so
// later code needs no null checks for them.
LookFacts lookFacts(ExpressScreenState *state, const Json &entry, const QHash<QString, Json> &designs)
{
    LookFacts f;
    f.express = state->state().value_or(Json::object());
    const Json component = json::object(entry, "component");
    f.id = json::asText(json::field(component, "id"));
    // The id stands in for a missing name.
    f.name = json::string(component, "name", f.id);
    const Json *latestField = json::field(entry, "latest");
    const Json *approvedField = json::field(entry, "approved");
    f.hasLatest = latestField && latestField->is_object();
    f.latest = f.hasLatest ? *latestField : Json::object();
    const Json approved = approvedField && approvedField->is_object() ? *approvedField : Json::object();
    const bool hasApproved = approvedField && approvedField->is_object();
    f.latestVersion = versionOf(f.latest);
    f.approvedVersion = hasApproved ? versionOf(approved) : 0;
    // With latest 3 and approved 2 the prototype is not accepted; with approved 3 it is. Both
    // records must exist, so a missing approval cannot pass through its version of 0.
    f.accepted = f.hasLatest && hasApproved && f.approvedVersion >= f.latestVersion;
    f.latestId = json::asText(json::field(f.latest, "id"));
    f.approvedId = json::asText(json::field(approved, "id"));

    const Json designState = json::object(json::object(f.express, "design_states"), f.id.toUtf8().constData());
    // The design recorded in the tab's state comes first; the map passed in is a fallback for
    // components without one there.
    if (const Json *own = json::field(designState, "chosen"); own && own->is_object())
        f.chosen = *own;
    else if (designs.contains(f.id))
        f.chosen = designs.value(f.id);
    for (const Json &candidate : json::array(designState, "candidates"))
        if (candidate.is_object()) {
            f.candidates << candidate;
            // With approved version 3, candidates made from 2 and 3 give true, while one made from
            // 2 alone gives false.
            f.currentCandidate = f.currentCandidate || versionOf(candidate, "mockup_version") >= f.approvedVersion;
        }

    f.projectId = state->project().id;
    ExpressLookServices &services = ExpressLookServices::hooks();
    f.mockupBuilding = services.mockupBuilding(f.projectId, f.id);
    f.mockupBuild = services.mockupBuildOf(f.projectId, f.id);
    f.draft = ExpressScreenState::_mockupDraftId(f.latest, approved);
    f.designBuilding = services.designBuilding(f.projectId, f.id);
    const Json version = state->_version();
    f.number = state->_number();
    // The first version is not an iteration. From the second on, the interview state together with
    // an existing prototype opens the revision button.
    f.iteration = f.number >= 2 && json::string(version, "state") == QLatin1String("interview") && f.hasLatest;
    if (f.iteration)
        if (const std::optional<QDateTime> last = state->_lastChangesAt()) {
            // The prototype must be newer than the last changes. An equal time or an unreadable
            // date leaves the flag false, and the row keeps offering the first revision.
            const QDateTime made = dates::parseIso(json::string(f.latest, "created_at"));
            f.changesApplied = made.isValid() && made > *last;
        }
    const Json *chosenMade = f.chosen ? json::field(*f.chosen, "mockup_version") : nullptr;
    // A design made from prototype 2 lags once 3 is approved. A design without a numeric prototype
    // version is not reported as lagging.
    f.lags = f.chosen && chosenMade && chosenMade->is_number() && qint64(chosenMade->get<double>()) < f.approvedVersion;
    const Json brief = json::object(f.express, "brief");
    const Json *briefVersionField = json::field(brief, "version");
    const bool hasBriefVersion = briefVersionField && briefVersionField->is_number();
    f.briefVersion = hasBriefVersion ? qint64(briefVersionField->get<double>()) : 0;
    const Json *confirmedFor = f.chosen ? json::field(*f.chosen, "brief_version") : nullptr;
    // With brief version 4, a design confirmed for 3 needs confirming and one confirmed for 4 does
    // not. A field that is present but not a number also asks for it, while a design with no such
    // field at all is left alone.
    f.reconfirm = f.chosen && hasBriefVersion && confirmedFor
                  && !(confirmedFor->is_number() && qint64(confirmedFor->get<double>()) == f.briefVersion);
    const Json designBrief = state->loads().designBriefs().value(f.id);
    // Borrowing another component's brief through "same_as" counts as having one.
    f.hasDesignBrief = json::boolean(designBrief, "has_design") || !json::asText(json::field(designBrief, "same_as")).isEmpty();
    // The briefs come keyed by component, so the donors follow the components' order.
    for (const Json &other : json::array(f.express, "components")) {
        const QString otherId = json::asText(json::field(other, "id"));
        // Needs the other component's own design, so one that merely borrows its brief is not
        // offered as a donor and no chain of borrowed briefs starts here.
        if (otherId != f.id && json::boolean(state->loads().designBriefs().value(otherId), "has_design"))
            f.donors << otherId;
    }

    f.idle = state->operations().busy().isEmpty();
    f.componentBusy = state->operations().componentBusy(f.id);
    return f;
}

// The prototype's line and the critic's retry of its draft.
void prototypeLines(ExpressScreenState *state, const LookFacts &f, QVBoxLayout *column, QWidget *row)
{
    // These names refer into the snapshot, which lasts as long as lookRow runs. Handlers that list
    // them in a capture get copies, so a later click does not depend on it.
    const Json &express = f.express;
    const QString &id = f.id;
    const QString &name = f.name;
    const bool hasLatest = f.hasLatest;
    const bool accepted = f.accepted;
    const qint64 latestVersion = f.latestVersion;
    const QString &latestId = f.latestId;
    const QString &projectId = f.projectId;
    const bool mockupBuilding = f.mockupBuilding;
    const std::optional<ExpressMockupBuild> &mockupBuild = f.mockupBuild;
    const std::optional<QString> &draft = f.draft;
    const int number = f.number;
    const bool iteration = f.iteration;
    const bool changesApplied = f.changesApplied;
    const bool idle = f.idle;
    const bool componentBusy = f.componentBusy;
    ExpressLookServices &services = ExpressLookServices::hooks();
    const QPointer<ExpressScreenState> guard(state);
    const auto &navigation = state->links().navigation();
    // The link is tested again on the click: the button's enabled state reflects only the moment
    // it was drawn.
    const auto openMockup = [guard, id] {
        if (guard && guard->links().navigation().openMockup)
            guard->links().navigation().openMockup(id);
    };
    const QColor warning = TrelkTokens::warning();
    {
        QString text = QStringLiteral("Прототип: нет");
        if (hasLatest) {
            // Accepted version 3 with the changes of iteration 2 reads "Прототип: v3 · принят ·
            // правки v2 внесены".
            text = QStringLiteral("Прототип: v") + QString::number(latestVersion) + (accepted ? QStringLiteral(" · принят") : QStringLiteral(" — новый, не принят"));
            if (changesApplied)
                text += QStringLiteral(" · правки v") + QString::number(number) + QStringLiteral(" внесены");
        }
        QLabel *line = hasLatest && !accepted ? lookText(text, row, &warning) : runparts::label(text, row, 13);
        line->setObjectName(QStringLiteral("express.look.prototype"));
        QList<QPushButton *> buttons;
        const QString block = json::string(express, "revise_block");
        // The button stays visible but disabled while a prototype is being built, while
        // "revise_block" holds a reason, or when no builder is installed. The reason itself is
        // printed under the buttons further down.
        if (iteration)
            buttons << lookButton(changesApplied ? QStringLiteral("Обновить прототип по правкам ещё раз") : QStringLiteral("Обновить прототип по правкам"),
                                  QStringLiteral("express.prototype.revise"), TrelkIcon::Renew,
                                  !mockupBuilding && block.isEmpty() && services.buildMockup.installed() ? std::function<void()>([guard, id, latestId] {
                                      if (guard)
                                          runDetached(guard->look().reviseMockup(id, latestId), "express prototype revision");
                                  })
                                                                                                         : nullptr,
                                  row, nullptr, mockupBuilding);
        // One button serves both cases, and both open the mockup page. Its "Собрать" wording does
        // not mean that a build is started from here.
        buttons << lookButton(hasLatest ? QStringLiteral("Открыть") : QStringLiteral("Собрать прототип"), QStringLiteral("express.prototype.build"),
                              hasLatest ? TrelkIcon::OpenLink : TrelkIcon::Layout, navigation.openMockup ? std::function<void()>(openMockup) : nullptr, row,
                              nullptr);
        if (hasLatest && !accepted) {
            // The operation's key names the prototype, not the component, so accepting another
            // version is another operation.
            const QString key = QStringLiteral("accept:") + latestId;
            const QString title = componentBusy ? QString(QStringLiteral("Проверяется прототип v") + QString::number(latestVersion) + QStringLiteral("…"))
                                                : QString(QStringLiteral("Принять прототип v") + QString::number(latestVersion));
            // Needs an idle tab, an idle component and no prototype build. The click approves the
            // id captured here, so it applies to the version named in the title even if a newer
            // one has arrived since.
            buttons << lookButton(title,
                                  QStringLiteral("express.prototype.accept"), TrelkIcon::Check,
                                  idle && !componentBusy && !mockupBuilding
                                      ? runAction(state, key,
                                                  [projectId, latestId]() -> QCoro::Task<void> {
                                                      auto approving = TrelkApi::approveMockup(projectId, latestId);
                                                      co_await std::move(approving);
                                                  },
                                                  QStringLiteral("Прототип «") + name + QStringLiteral("» v") + QString::number(latestVersion)
                                                      + QStringLiteral(" принят — теперь макет по нему"),
                                                  id)
                                      : nullptr,
                                  row, "tonal", componentBusy);
        }
        lookLine(column, row, line, buttons);
        // Explains the disabled revision button above with the reason from the state.
        if (iteration && !block.isEmpty())
            column->addWidget(lookText(QStringLiteral("Обновить прототип можно после интервью и аудита: ") + block + QLatin1Char('.'), row));
    }
    // The build record alone is not enough: its stage is shown only while the service still
    // reports the build as running.
    if (mockupBuilding && mockupBuild && !mockupBuild->stage.isEmpty())
        column->addWidget(lookText(QStringLiteral("Прототип: ") + mockupBuild->stage + QStringLiteral("…"), row));
    // The critic's line needs a draft of a prototype that is not accepted and a service that can
    // retry exactly that draft. It offers two ways on, a retry by the agent or editing by hand,
    // each disabled by its own missing hook or link.
    if (draft && !accepted && services.mockupCanRetrySemantic(projectId, id, *draft)) {
        const QString draftId = *draft;
        QLabel *line = lookText(QStringLiteral("Критик подтвердил расхождения в черновике v") + QString::number(latestVersion)
                                    + QStringLiteral(". Исправьте их с агентом или вручную."),
                                row, &warning);
        line->setObjectName(QStringLiteral("express.look.critic"));
        lookLine(column, row, line,
                 {lookButton(QStringLiteral("Исправить ещё раз"), QStringLiteral("express.prototype.critic-retry"), TrelkIcon::Renew,
                             services.retryMockupSemantic.installed() ? std::function<void()>([guard, id, draftId] {
                                 if (guard)
                                     runDetached(guard->look().retryMockupCritic(id, draftId), "express prototype critic retry");
                             })
                                                                      : nullptr,
                             row, "tonal"),
                  lookButton(QStringLiteral("Открыть и править вручную"), QStringLiteral("express.prototype.critic-edit"), TrelkIcon::OpenLink,
                             navigation.openMockup ? std::function<void()>(openMockup) : nullptr, row, nullptr)});
    }
}

// The accepted design, or the lack of one.
void designLines(ExpressScreenState *state, const LookFacts &f, QVBoxLayout *column, QWidget *row)
{
    // Covers two of three cases: a chosen design, or neither a design nor candidates. When there
    // are only candidates it adds nothing and leaves them to candidateLines.
    const QString &id = f.id;
    const QString &name = f.name;
    const bool accepted = f.accepted;
    const qint64 approvedVersion = f.approvedVersion;
    const QString &latestId = f.latestId;
    const QString &approvedId = f.approvedId;
    const std::optional<Json> &chosen = f.chosen;
    const QList<Json> &candidates = f.candidates;
    const bool currentCandidate = f.currentCandidate;
    const bool mockupBuilding = f.mockupBuilding;
    const bool designBuilding = f.designBuilding;
    const bool lags = f.lags;
    const qint64 briefVersion = f.briefVersion;
    const bool reconfirm = f.reconfirm;
    const bool hasDesignBrief = f.hasDesignBrief;
    const bool idle = f.idle;
    const bool componentBusy = f.componentBusy;
    ExpressLookServices &services = ExpressLookServices::hooks();
    const QColor warning = TrelkTokens::warning();
    const QPointer<ExpressScreenState> guard(state);
    const auto &navigation = state->links().navigation();
    const auto openDesign = [guard, id] {
        if (guard && guard->links().navigation().openDesign)
            guard->links().navigation().openDesign(id);
    };
    const QColor success = TrelkTokens::success();
    if (chosen) {
        QString text = QStringLiteral("Макет принят: ") + designLabel(*chosen);
        // One suffix at most is added. A design that both lags and awaits confirmation is shown as
        // lagging, and the button for checking it against the brief is held back below for the
        // same reason.
        if (lags)
            text += QStringLiteral(" — отстаёт от принятого прототипа v") + QString::number(approvedVersion);
        else if (reconfirm)
            text += QStringLiteral(" — нужно подтвердить по брифу v") + QString::number(briefVersion);
        auto *line = new QWidget(row);
        auto *starred = new QHBoxLayout(line);
        starred->setContentsMargins(0, 0, 0, 0);
        starred->setSpacing(4);
        QLabel *star = lookText(QStringLiteral("★"), line, &success);
        // The star keeps its width, and the text beside it takes the rest and wraps.
        star->setWordWrap(false);
        starred->addWidget(star, 0, Qt::AlignTop);
        QLabel *said = lags || reconfirm ? lookText(text, line, &warning) : runparts::label(text, line, 13);
        said->setObjectName(QStringLiteral("express.look.chosen"));
        starred->addWidget(said, 1);
        QList<QPushButton *> buttons;
        // An own copy for the handlers, since the optional belongs to the snapshot.
        const Json chosenDesign = *chosen;
        // The handler passes false for includeMockup and true for reconfirm: the prototype is not
        // accepted along with it, the design is just checked against the newer brief.
        if (reconfirm && !lags)
            buttons << lookButton(QStringLiteral("Сверить с брифом v") + QString::number(briefVersion), QStringLiteral("express.design.reconfirm"),
                                  TrelkIcon::Verified, idle && !componentBusy ? std::function<void()>([guard, chosenDesign, id, name] {
                                      if (guard)
                                          runDetached(guard->look().useDesign(chosenDesign, id, name, false, true), "express design reconfirm");
                                  })
                                                                              : nullptr,
                                  row, "tonal");
        buttons << lookButton(QStringLiteral("Открыть"), QStringLiteral("express.design.open"), TrelkIcon::OpenLink,
                              navigation.openDesign ? std::function<void()>(openDesign) : nullptr, row, nullptr);
        // Left out when a candidate for the approved prototype already exists, as that one can be
        // accepted instead. While a newer prototype is still open the button shows but is
        // disabled, because the refresh works from the approved id.
        if (lags && !currentCandidate)
            buttons << lookButton(QStringLiteral("Обновить макет по прототипу v") + QString::number(approvedVersion), QStringLiteral("express.design.refresh"),
                                  TrelkIcon::Renew,
                                  !designBuilding && accepted && services.reviseDesign.installed() ? std::function<void()>([guard, chosenDesign, approvedId] {
                                      if (guard)
                                          runDetached(guard->look().refreshDesign(chosenDesign, approvedId), "express design refresh");
                                  })
                                                                                                   : nullptr,
                                  row, nullptr, designBuilding);
        lookLine(column, row, line, buttons);
    } else if (candidates.isEmpty()) {
        QLabel *line = lookText(QStringLiteral("Макета нет — дизайна для сборки нет"), row, &warning);
        line->setObjectName(QStringLiteral("express.look.no-design"));
        QList<QPushButton *> buttons;
        // Without a design brief there is nothing to build from, so no button appears here and
        // candidateLines says how to get a brief.
        if (hasDesignBrief)
            buttons << lookButton(QStringLiteral("Собрать макет"), QStringLiteral("express.design.build"), TrelkIcon::Sparkle,
                                  !designBuilding && !mockupBuilding && services.buildDesignVariants.installed()
                                      ? std::function<void()>([guard, id, latestId] {
                                            if (guard)
                                                runDetached(guard->look().buildDesign(id, latestId), "express design build");
                                        })
                                      : nullptr,
                                  row, nullptr, designBuilding);
        lookLine(column, row, line, buttons);
    }
}

// The designs not yet accepted, and the design brief a component still needs.
void candidateLines(ExpressScreenState *state, const LookFacts &f, QVBoxLayout *column, QWidget *row)
{
    // Lists the candidates first, then the note on joint acceptance, and last the ways to get a
    // design brief when the component has neither designs nor brief.
    const Json &express = f.express;
    const QString &id = f.id;
    const QString &name = f.name;
    const bool accepted = f.accepted;
    const qint64 approvedVersion = f.approvedVersion;
    const QString &latestId = f.latestId;
    const std::optional<Json> &chosen = f.chosen;
    const QList<Json> &candidates = f.candidates;
    const QString &projectId = f.projectId;
    const bool hasDesignBrief = f.hasDesignBrief;
    const QStringList &donors = f.donors;
    const bool idle = f.idle;
    const bool componentBusy = f.componentBusy;
    const QPointer<ExpressScreenState> guard(state);
    const auto &navigation = state->links().navigation();
    const auto openDesign = [guard, id] {
        if (guard && guard->links().navigation().openDesign)
            guard->links().navigation().openDesign(id);
    };
    for (const Json &candidate : candidates) {
        const qint64 made = versionOf(candidate, "mockup_version");
        QString text = (chosen ? QStringLiteral("Новая правка") : QStringLiteral("Готов макет")) + QStringLiteral(": ") + designLabel(candidate)
                       + QStringLiteral(" — не принят");
        // Marks a candidate that is shown for reference but cannot be chosen, by the same
        // comparison as in usable below.
        if (made < approvedVersion)
            text += QStringLiteral(" (по старому прототипу)");
        QLabel *line = runparts::label(text, row, 13);
        line->setObjectName(QStringLiteral("express.look.candidate"));
        // With approved 2 and an open latest 3, a candidate made from that latest prototype is
        // usable, while one made from 2 is not, as its mockup id differs. Once 3 is approved, made
        // >= 3 decides alone. The tab and the component must also be free.
        const bool usable = idle && !componentBusy && (accepted || json::asText(json::field(candidate, "mockup_id")) == latestId)
                            && made >= approvedVersion;
        // An open prototype is accepted together with the design, which is what the note after the
        // loop tells the user.
        const bool includeMockup = !accepted;
        // "Открыть" goes by the component id, so it leads to the same place for all its
        // candidates; accepting passes the candidate itself.
        lookLine(column, row, line,
                 {lookButton(QStringLiteral("Открыть"), QStringLiteral("express.design.open"), TrelkIcon::OpenLink,
                             navigation.openDesign ? std::function<void()>(openDesign) : nullptr, row, nullptr),
                  lookButton(QStringLiteral("Использовать этот вариант"), QStringLiteral("express.design.accept"), TrelkIcon::Check,
                             usable ? std::function<void()>([guard, candidate, id, name, includeMockup] {
                                 if (guard)
                                     runDetached(guard->look().useDesign(candidate, id, name, includeMockup), "express design choice");
                             })
                                    : nullptr,
                             row, "tonal")});
    }
    // Stands outside the loop, so it appears once however many candidates there are.
    if (!accepted)
        column->addWidget(lookText(QStringLiteral("Выбор варианта закрепит его вместе с текущим прототипом."), row));
    if (!chosen && candidates.isEmpty() && !hasDesignBrief) {
        if (!donors.isEmpty()) {
            column->addWidget(lookText(QStringLiteral("Бриф дизайна взять у другого компонента — схема та же, а состав экранов у каждого свой (по его "
                                                      "прототипу):"),
                                       row));
            QList<QPushButton *> buttons;
            for (const QString &donor : donors) {
                const QString donorName = componentNameOf(express, donor);
                // The operation's key holds the receiving component's id, so the buttons for its
                // donors share one key. They are enabled only while the tab is idle.
                buttons << lookButton(QStringLiteral("Как у «") + donorName + QStringLiteral("»"), QStringLiteral("express.design.brief-same"), TrelkIcon::Copy,
                                      idle ? runAction(state, QStringLiteral("brief:") + id,
                                                       [projectId, id, donor]() -> QCoro::Task<void> {
                                                           // Just the reference to the donor is set; the other
                                                           // fields keep their defaults.
                                                           DesignBriefFields fields;
                                                           fields.sameAs = donor;
                                                           auto saving = TrelkApi::saveDesignBrief(projectId, id, fields);
                                                           co_await std::move(saving);
                                                       },
                                                       QStringLiteral("У «") + name + QStringLiteral("» бриф дизайна как у «") + donorName
                                                           + QStringLiteral("» — можно собирать макет"))
                                           : nullptr,
                                      row, nullptr);
            }
            column->addWidget(flowRow(buttons, row));
        } else {
            // No other component has a brief to lend, so the user is sent to the design section.
            column->addWidget(lookText(QStringLiteral("Нужен бриф дизайна — в разделе «Дизайн»."), row));
        }
    }
}

} // namespace

// Puts the row together from top to bottom: name, last error, prototype, designs, running design
// stage, design system. The snapshot is taken once at the start and must outlive the three line
// builders, which hold references into it.
QWidget *lookRow(ExpressScreenState *state, const Json &entry, const QHash<QString, Json> &designs, QWidget *parent)
{
    const LookFacts f = lookFacts(state, entry, designs);
    const QString &id = f.id;
    const QString &name = f.name;
    const std::optional<Json> &chosen = f.chosen;
    const QString &projectId = f.projectId;
    const bool designBuilding = f.designBuilding;
    ExpressLookServices &services = ExpressLookServices::hooks();
    auto *row = new QFrame(parent);
    row->setObjectName(QStringLiteral("express.look.row"));
    // The rows share one object name, so this property tells which component a row belongs to.
    row->setProperty("component", id);
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    // The dots of the object name are escaped, since a bare dot in a style sheet selector starts a
    // class name. Selecting by name also keeps the border off the child widgets.
    row->setStyleSheet(QStringLiteral("#express\\.look\\.row { border: 1px solid %1; border-radius: 8px; }").arg(tokens.border().name()));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    column->addWidget(runparts::label(name, row, 14, nullptr, true));
    if (const QString error = state->operations().componentError(id); !error.isEmpty())
        column->addWidget(messageBanner(error, TrelkTokens::danger(), row, "express.look.error"));
    prototypeLines(state, f, column, row);
    // Without a prototype there is nothing to design from, so the row ends its choices with the
    // prototype's button.
    if (f.hasLatest) {
        designLines(state, f, column, row);
        candidateLines(state, f, column, row);
    }
    // Outside the check above, so a running design build reports its stage independently of the
    // prototype; an empty stage adds no line.
    if (designBuilding) {
        const QString stage = services.designStage(projectId, id);
        if (!stage.isEmpty())
            column->addWidget(lookText(stage, row));
    }
    // A design system is built from the chosen design, so its line waits until there is one.
    if (chosen)
        column->addWidget(designSystemRow(state, id, name, row));
    return row;
}

} // namespace expresssteps
