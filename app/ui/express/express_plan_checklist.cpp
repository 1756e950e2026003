/*
 * Turns a plan's items and the build's current state into widgets for the build step. The
 * functions in `expresssteps` collect the build facts from the screen state and hand them to their
 * `expressframe` counterparts, which return a widget under the given parent, or null when there is
 * nothing to show. `teamWork` decides who is working on which item, and both the now-line and the
 * checklist rely on its answer. Each widget is a snapshot: no code here updates one in place, so a
 * changed state appears only when the widget is built again. Clicks go back to the state's marks
 * or build actions.
 */
#include "core/detached.h"
#include "core/plural.h"
#include "core/trelk_tokens.h"
#include "services/express/express_build.h"
#include "services/express/express_plan.h"
#include "ui/common/plain_text.h"
#include "ui/express/express_frame_blocks.h"
#include "ui/express/express_frame_facts.h"
#include "ui/express/express_frame_parts.h"
#include "ui/express/express_screen_state.h"
#include "ui/express/express_step_parts.h"
#include "ui/local_run/run_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// The plan checklist, the scope notice and the now-line of the build step.
namespace expressframe {

namespace {

// The agreement of a changed plan scope shows the ring while it runs.
void ringWhileRunning(ExpressScreenState *state, QPushButton *button)
{
    // The ring depends on `busy()` holding exactly this key. Both review buttons are enabled only
    // while `busy()` is empty, so a button with the ring is also disabled.
    if (state->operations().busy() == QLatin1String("review-plan-scope"))
        runparts::spinIcon(button, TrelkTokens::of(button->palette()).legible(runparts::blue));
}

} // namespace

// Has three outcomes that callers tell apart. No value means the build has no lanes, so the
// status' "current" text names the work; an empty map means there are lanes but none has a usable
// item; otherwise the map goes from item number to its lane.
std::optional<QMap<QString, LaneWork>> teamWork(const BuildFacts &facts, const Json &build)
{
    // Team facts win over the lanes stored in the build, even when their active map is empty.
    if (facts.team)
        return facts.team->active;
    const Json lanes = json::array(build, "lanes");
    if (lanes.empty())
        return std::nullopt;
    QMap<QString, LaneWork> work;
    for (const Json &entry : lanes) {
        const QString item = json::asText(json::field(entry, "item"));
        // A lane without an item can't be tied to a plan row and is left out. If two lanes name
        // the same item, the later one replaces the earlier.
        if (!item.isEmpty())
            work.insert(item, LaneWork{json::string(entry, "title"), json::string(entry, "state")});
    }
    return work;
}

// The result starts with " · " because it continues a line of text; an empty string means there is
// nothing to add.
QString nowLine(const BuildFacts &facts, const Json &status, const Json &build)
{
    const std::optional<QMap<QString, LaneWork>> work = teamWork(facts, build);
    if (!work) {
        const QString current = json::string(status, "current");
        return current.isEmpty() ? QString() : QStringLiteral(" · сейчас: ") + current;
    }
    // Lanes exist but none is active, so the line stays empty and does not fall back to the
    // status' "current" text.
    if (work->isEmpty())
        return {};
    QStringList numbers = work->keys();
    // Map keys come out in text order, where "10" precedes "2"; comparing them as numbers gives 2,
    // 10. A key that is not a whole number, such as "2.1", converts to 0 and so goes ahead of the
    // positive ones, and the stable sort keeps such keys in their text order.
    std::stable_sort(numbers.begin(), numbers.end(), [](const QString &a, const QString &b) { return a.toLongLong() < b.toLongLong(); });
    return QStringLiteral(" · в работе: ") + numbers.join(QStringLiteral(", "));
}

// Returns null when the plan reports no scope difference, so callers must check before adding it
// to a layout.
QWidget *scopeNotice(ExpressScreenState *state, QWidget *parent)
{
    const std::optional<ExpressScopeDifference> difference = state->plan().scopeDifference();
    if (!difference)
        return nullptr;
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("express.scope"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QString line = QStringLiteral("Принятый план: ") + plural::counted(difference->accepted, QStringLiteral("пункт"), QStringLiteral("пункта"), QStringLiteral("пунктов")) + QStringLiteral(". Рабочий план: ")
                   + QString::number(state->plan().items().size()) + QStringLiteral(".");
    // The missing numbers are named only if there are some: the scopes can differ without an
    // accepted item being absent.
    if (!difference->missing.isEmpty())
        line += QStringLiteral(" Отсутствуют принятые пункты: ") + difference->missing.join(QStringLiteral(", ")) + QStringLiteral(".");
    const QColor warning = TrelkTokens::warning();
    QLabel *shown = text(line, box, 13, &warning);
    shown->setObjectName(QStringLiteral("express.scope.text"));
    column->addWidget(shown);
    if (state->plan().canReviewScope()) {
        // The click handler holds a guarded pointer, which turns null once the state is destroyed;
        // a raw pointer would dangle if the button outlived the state.
        const QPointer<ExpressScreenState> guard(state);
        QPushButton *review = runparts::button(QStringLiteral("Согласовать изменение плана"), QStringLiteral("express.plan.scope"), [guard] {
            if (guard)
                runDetached(guard->buildActions().reviewPlanScope(), "express plan scope");
        }, state->operations().busy().isEmpty(), box);
        review->setObjectName(QStringLiteral("express.scope.review"));
        ringWhileRunning(state, review);
        column->addWidget(review, 0, Qt::AlignLeft);
    }
    return box;
}

namespace {

// One item of the plan: its mark, its text, who works on it or made it, and its check.
QWidget *planItemRow(const PlanItem &item, qsizetype at, const std::optional<LaneWork> &w, const QMap<QString, QString> &ready, const QString &tip,
                     const TrelkTokens &tokens, QWidget *tile)
{
    // `w` is set only when the item is being worked on. `at` is the zero-based position in the
    // plan, and `ready` maps an item number to the name of whoever finished it.
    const QColor success = TrelkTokens::success();
    const QColor warning = TrelkTokens::warning();
    auto *row = new QWidget(tile);
    row->setObjectName(QStringLiteral("express.plan.item"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    QWidget *sign = nullptr;
    if (w && w->moving())
        sign = ring(row);
    else if (w)
        sign = mark(TrelkIcon::PauseCircle, warning, row);
    else if (ready.contains(item.number) && item.state == QLatin1String("todo"))
        sign = mark(TrelkIcon::CheckCircleOutline, success, row);
    else if (item.state == QLatin1String("done"))
        sign = mark(TrelkIcon::CheckCircle, success, row);
    else if (item.state == QLatin1String("blocked"))
        sign = mark(TrelkIcon::RemoveCircle, warning, row);
    else
        sign = mark(TrelkIcon::Circle, tokens.muted(), row);
    sign->setObjectName(QStringLiteral("express.plan.mark"));
    setPlainToolTip(sign, tip);
    line->addWidget(sign, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    // An item without a number shows its position instead: `at` 2 gives "3".
    const QString shownNumber = item.number.isEmpty() ? QString::number(at + 1) : item.number;
    QLabel *name = text(shownNumber + QStringLiteral(". ") + item.title, row, 13, nullptr, w.has_value(),
                        item.state == QLatin1String("done"));
    name->setObjectName(QStringLiteral("express.plan.itemText"));
    lines->addWidget(name);
    // Work without lanes carries an empty title, so such a row has its mark but no worker line.
    if (w && !w->title.isEmpty()) {
        const QColor accent = runparts::blue;
        QLabel *who = w->moving() ? text(QStringLiteral("делает: ") + w->title, row, 12, &accent)
                                  : text(w->title + QStringLiteral(": ") + stopWord(w->state), row, 12, &warning);
        who->setObjectName(QStringLiteral("express.plan.worker"));
        lines->addWidget(who);
    } else if (!w && item.state == QLatin1String("todo") && ready.contains(item.number)) {
        QLabel *who = text(QStringLiteral("сделал: ") + ready.value(item.number) + QStringLiteral(" · ждёт слияния"), row, 12, nullptr,
                           false, true);
        who->setObjectName(QStringLiteral("express.plan.worker"));
        lines->addWidget(who);
    }
    if (!item.check.isEmpty()) {
        QLabel *check = text(QStringLiteral("проверка: ") + item.check, row, 12, nullptr, false, true);
        check->setObjectName(QStringLiteral("express.plan.check"));
        lines->addWidget(check);
    }
    line->addLayout(lines, 1);
    return row;
}

} // namespace

// Null means there is no plan to show and none being written. Otherwise the result is either a
// single "still writing" line or the full tile.
QWidget *planTile(ExpressScreenState *state, const BuildFacts &facts, QWidget *parent)
{
    const Json build = json::object(state->_version(), "build");
    const Json status = stepStatus(facts, build);
    const QList<PlanItem> items = state->plan().items();
    const int number = state->_number();
    const bool building = json::string(state->_version(), "state") == QLatin1String("building");
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    if (items.isEmpty()) {
        // With no items yet, the writing line needs a version in "building" plus a sign of
        // activity: a "planning" status or a running build.
        if (building && (json::string(status, "state") == QLatin1String("planning") || facts.running)) {
            QLabel *line = text(QStringLiteral("План версии ") + QString::number(number) + QStringLiteral(" агент ещё пишет — появится здесь."),
                                parent, 12, nullptr, false, true);
            line->setObjectName(QStringLiteral("express.plan.writing"));
            return line;
        }
        return nullptr;
    }
    int done = 0;
    int blocked = 0;
    for (const PlanItem &item : items) {
        // The comparison adds 1 or 0, so both counters are filled in one pass.
        done += item.state == QLatin1String("done");
        blocked += item.state == QLatin1String("blocked");
    }
    const std::optional<QMap<QString, LaneWork>> work = teamWork(facts, build);
    // With lanes the current item comes from the lane map, so the status text is not consulted and
    // -1 matches no row.
    const int current = work ? -1 : currentPlanItem(items, json::string(status, "current").trimmed());
    // Finished but unmerged items are known only from the team facts; with lanes read from the
    // stored build this map stays empty.
    const QMap<QString, QString> ready = facts.team ? facts.team->ready : QMap<QString, QString>();

    const auto workOf = [&](qsizetype at) -> std::optional<LaneWork> {
        const PlanItem &item = items[at];
        if (!building || item.state != QLatin1String("todo"))
            return std::nullopt;
        if (work) {
            if (item.number.isEmpty() || !work->contains(item.number))
                return std::nullopt;
            return work->value(item.number);
        }
        // Without lanes one item at most is in work. It gets a made-up entry with no title, so
        // rows handle both kinds of build alike.
        if (at == current)
            return LaneWork{QString(), QStringLiteral("working")};
        return std::nullopt;
    };
    // Follows the same priority as the row's mark, starting with current work, so the two should
    // be changed together.
    const auto tooltip = [&](qsizetype at, const std::optional<LaneWork> &w) -> QString {
        const PlanItem &item = items[at];
        if (w)
            return w->moving() ? QStringLiteral("В работе") : QStringLiteral("Работа приостановлена — ") + stopWord(w->state);
        if (item.state == QLatin1String("done"))
            return QStringLiteral("Готово — пункт отмечен выполненным");
        if (item.state == QLatin1String("blocked"))
            return QStringLiteral("Заблокировано — причина указана в плане или в ходе сборки");
        if (ready.contains(item.number))
            return QStringLiteral("Сделано в дорожке — ожидает слияния");
        return QStringLiteral("Не начат — ожидает своей очереди или выполнения зависимостей");
    };

    auto *tile = new QWidget(parent);
    tile->setObjectName(QStringLiteral("express.plan"));
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (QWidget *notice = scopeNotice(state, tile))
        column->addWidget(notice);

    QString title = QStringLiteral("План версии ") + QString::number(number) + QStringLiteral(": сделано ") + QString::number(done)
                    + QStringLiteral(" из ") + QString::number(items.size());
    if (blocked > 0)
        title += QStringLiteral(" · заблокировано ") + QString::number(blocked);
    // The version number in the key gives each version's plan its own fold state.
    const QString key = QStringLiteral("express-plan-") + QString::number(number);
    // A first version with a single item and no scope difference is always open and has no fold
    // button. With a difference it gets the button, and so does a one-item plan of version 2, for
    // which `single` is false.
    const bool single = number == 1 && items.size() == 1;
    const bool plain = single && !state->plan().scopeDifference();
    const bool open = plain || state->marks().sectionOpen(key, single);

    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    QLabel *heading = text(title, tile, 13, nullptr, true);
    heading->setObjectName(QStringLiteral("express.plan.title"));
    if (plain) {
        head->addWidget(heading, 1);
    } else {
        const QPointer<ExpressScreenState> guard(state);
        QPushButton *fold = runparts::iconButton(open ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, open ? QStringLiteral("Свернуть") : QStringLiteral("Развернуть"),
                                                 QStringLiteral("express.plan.fold"), [guard, key, open] {
                                                     // `open` is the value captured when the button was
                                                     // built, so a click stores the opposite of what was
                                                     // drawn; the tile must be rebuilt before the next
                                                     // click can reverse it.
                                                     if (guard)
                                                         guard->marks().setSectionOpen(key, !open);
                                                 }, tile);
        fold->setObjectName(QStringLiteral("express.plan.fold"));
        head->addWidget(heading, 1);
        head->addWidget(fold, 0, Qt::AlignTop);
    }
    column->addLayout(head);
    // A folded plan creates no rows at all; the heading still carries the counts.
    if (open) {
        for (qsizetype at = 0; at < items.size(); ++at) {
            const std::optional<LaneWork> w = workOf(at);
            column->addWidget(planItemRow(items[at], at, w, ready, tooltip(at, w), tokens, tile));
        }
    }
    // Offers the review when the scopes agree and an accepted plan exists. With a difference the
    // notice above has its own button, so the tile never shows two.
    if (!state->plan().scopeDifference() && state->plan().canReviewScope()
        && !state->_build().plan().acceptedPlan(state->_version()).isEmpty()) {
        const QPointer<ExpressScreenState> guard(state);
        QPushButton *review = runparts::button(QStringLiteral("Согласовать изменение плана"), QStringLiteral("express.plan.scope"), [guard] {
            if (guard)
                runDetached(guard->buildActions().reviewPlanScope(), "express plan scope");
        }, state->operations().busy().isEmpty(), tile, "text");
        review->setObjectName(QStringLiteral("express.plan.scopeReview"));
        ringWhileRunning(state, review);
        column->addWidget(review, 0, Qt::AlignLeft);
    }
    return tile;
}

} // namespace expressframe

namespace expresssteps {

QWidget *planTile(ExpressScreenState *state, QWidget *parent)
{
    return expressframe::planTile(state, expressframe::facts(state), parent);
}

QWidget *scopeNotice(ExpressScreenState *state, QWidget *parent) { return expressframe::scopeNotice(state, parent); }

QWidget *nowLine(ExpressScreenState *state, QWidget *parent)
{
    // Facts are taken once and used for both the status and the line, so the two describe the same
    // moment.
    const expressframe::BuildFacts facts = expressframe::facts(state);
    const Json build = json::object(state->_version(), "build");
    const QString line = expressframe::nowLine(facts, expressframe::stepStatus(facts, build), build);
    if (line.isEmpty())
        return nullptr;
    QLabel *shown = expressframe::text(line, parent, 12, nullptr, false, true);
    shown->setObjectName(QStringLiteral("express.nowLine"));
    return shown;
}

} // namespace expresssteps
