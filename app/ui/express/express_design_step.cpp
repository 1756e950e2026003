/*
 * Builds the look step from one copy of the express Json: component chips, cards for components
 * suggested for removal, a row per mockup, the reasons that block the next step and the action
 * buttons. Nothing here is updated in place, since the enabled state, spinners and texts are all
 * fixed from that copy and the busy key while building. Clicks go through a guarded state pointer
 * to the look flow, or through runAction to the platform API. Most actions are withheld while
 * another operation is busy.
 */
#include "ui/express/express_design_parts.h"
#include "ui/common/plain_text.h"
#include "ui/express/express_step_parts.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/trelk_api.h"
#include "ui/agent_setup/claude_install.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/wrap_button.h"
#include "ui/common/message_banner.h"
#include "ui/express/express_frame_blocks.h"
#include "ui/express/express_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace expresssteps {

namespace {

// Name and kind are always joined, while an empty stack or platform list adds no separator. For
// example, name "Shop", kind "web", stack "Qt" and platforms "ios" and "android" give "Shop · web
// · Qt · ios, android".
QString chipText(const Json &component)
{
    QString text = json::string(component, "name") + QStringLiteral(" · ") + json::asText(json::field(component, "kind"));
    if (const QString stack = json::string(component, "stack"); !stack.isEmpty())
        text += QStringLiteral(" · ") + stack;
    if (const QStringList platforms = json::stringList(component, "platforms"); !platforms.isEmpty())
        text += QStringLiteral(" · ") + platforms.join(QStringLiteral(", "));
    return text;
}

// Draws one component as a frame with two click targets: the text opens the editor and the cross
// drops the component. Both are disabled unless `idle`, so a second operation can't be started
// from a chip while one is running.
QWidget *componentChip(ExpressScreenState *state, const Json &component, bool idle, QWidget *parent)
{
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    auto *chip = new QFrame(parent);
    chip->setObjectName(QStringLiteral("express.components.chip"));
    // The dots of the object name are escaped because a style sheet would otherwise read them as
    // class selectors. Selecting by id also keeps the border off the label and button inside the
    // frame, so the selector and the object name must change together.
    chip->setStyleSheet(QStringLiteral("#express\\.components\\.chip { border: 1px solid %1; border-radius: 8px; }").arg(tokens.border().name()));
    auto *line = new QHBoxLayout(chip);
    line->setContentsMargins(4, 0, 2, 0);
    line->setSpacing(0);
    // The state may be destroyed before these widgets, so the handlers test this pointer at click
    // time instead of capturing `state` directly.
    const QPointer<ExpressScreenState> guard(state);
    // A long chip wraps rather than widening the step.
    auto *label = new WrapButton(chipText(component), chip);
    label->setObjectName(QStringLiteral("express.components.edit"));
    setStyleRole(label, "variant", QStringLiteral("text"));
    // The question mark marks a component with a pending suggestion; lookStep shows the text of
    // that suggestion in a card below the chips.
    if (!json::string(component, "suggestion").isEmpty())
        label->setIcon(trelkIcon(TrelkIcon::Help, tokens.legible(TrelkTokens::warning()), 16));
    label->setEnabled(idle);
    // The component is captured by value, so a click acts on the data this chip was built from,
    // even after the caller's list is gone. With the label as the context object, the connection
    // ends together with the label.
    QObject::connect(label, &QPushButton::clicked, label, [guard, component] {
        if (guard)
            runDetached(guard->look().editComponent(component), "express component edit");
    });
    auto *drop = new QToolButton(chip);
    drop->setObjectName(QStringLiteral("express.components.remove"));
    setPlainToolTip(drop, QStringLiteral("Убрать"));
    drop->setIcon(trelkIcon(TrelkIcon::Close, tokens.muted(), 16));
    drop->setEnabled(idle);
    QObject::connect(drop, &QToolButton::clicked, drop, [guard, component] {
        if (guard)
            runDetached(guard->look().dropComponent(component), "express component drop");
    });
    line->addWidget(label, 1);
    line->addWidget(drop, 0, Qt::AlignVCenter);
    return chip;
}

// Asks whether to remove a component that carries a suggestion. Removing takes the same
// dropComponent path as the chip's cross, while keeping calls the platform directly through
// runAction. Outside idle both buttons get a null call, which lookButton shows as disabled.
QWidget *dropSuggestion(ExpressScreenState *state, const Json &component, bool idle, QWidget *parent)
{
    const QColor warning = TrelkTokens::warning();
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("express.components.suggestion"));
    // The alpha of 20 is on a scale of 0 to 255, so the warning colour is only a tint of about 8
    // percent behind the text.
    box->setStyleSheet(QStringLiteral("#express\\.components\\.suggestion { background: rgba(%1, %2, %3, 20); border-radius: 8px; }")
                           .arg(warning.red())
                           .arg(warning.green())
                           .arg(warning.blue()));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    const QString name = json::string(component, "name");
    // The id is read through asText rather than as a string, and it also forms the operation key:
    // an id of 7 gives "keep:7", which keeps the keys of different components apart.
    const QString id = json::asText(json::field(component, "id"));
    column->addWidget(lookText(QStringLiteral("«") + name + QStringLiteral("»: ") + json::string(component, "suggestion") + QStringLiteral(". Убрать его из состава?"),
                               box, &warning));
    const QPointer<ExpressScreenState> guard(state);
    // The id is copied out now, so the request made on a click doesn't have to read the state
    // again.
    const QString projectId = state->project().id;
    // The explicit std::function around the first lambda is required: a bare lambda and nullptr
    // have no common type for the conditional operator. The second button needs no wrapper because
    // runAction already returns a std::function.
    column->addWidget(flowRow({lookButton(QStringLiteral("Убрать"), QStringLiteral("express.components.drop"), TrelkIcon::Delete,
                                          idle ? std::function<void()>([guard, component] {
                                              if (guard)
                                                  runDetached(guard->look().dropComponent(component), "express component drop");
                                          })
                                               : nullptr,
                                          box, nullptr),
                               lookButton(QStringLiteral("Оставить"), QStringLiteral("express.components.keep"), TrelkIcon::Check,
                                          idle ? runAction(state, QStringLiteral("keep:") + id,
                                                           [projectId, id]() -> QCoro::Task<void> {
                                                               auto keeping = TrelkApi::keepComponent(projectId, id);
                                                               co_await std::move(keeping);
                                                           },
                                                           QStringLiteral("«") + name + QStringLiteral("» остаётся в составе"))
                                               : nullptr,
                                          box, nullptr)},
                              box));
    return box;
}

} // namespace

// Returns null until the state has express data, so the caller must handle a missing step. The
// order of the addWidget calls below is the order on screen.
QWidget *lookStep(ExpressScreenState *state, QWidget *parent)
{
    if (!state->state())
        return nullptr;
    const Json express = *state->state();
    QVBoxLayout *column = nullptr;
    QWidget *step = stepColumn(parent, "express.look", column);
    column->setSpacing(10);
    // Entries that aren't objects are filtered out first. The empty note and the title of the
    // propose button therefore depend on usable components, not on the raw array length.
    QList<Json> components;
    for (const Json &component : json::array(express, "components"))
        if (component.is_object())
            components << component;
    // This flag comes from the express data and says that a proposal is under way, whereas `busy`
    // names the tab's own running operation. They are checked separately because a proposal can be
    // pending while the tab is idle.
    const bool proposing = json::boolean(express, "components_proposing");
    const QString busy = state->operations().busy();
    const bool idle = busy.isEmpty();

    if (!components.isEmpty()) {
        auto *chips = new QWidget(step);
        chips->setObjectName(QStringLiteral("express.components"));
        auto *flow = new FlowLayout(chips, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const Json &component : components)
            flow->addWidget(componentChip(state, component, idle, chips));
        column->addWidget(chips);
        // The same two tasks are given to both missing-agent checks, so the warnings concern the
        // programs this step needs. They are made only when there are components to draw.
        const QStringList tasks{QStringLiteral("mockup"), QStringLiteral("design")};
        if (ClaudeMissingBanner::missing(tasks, false))
            column->addWidget(new ClaudeMissingBanner(tasks, false, step));
        column->addWidget(expressframe::agentMissing(state, tasks, QString(), step));
    } else {
        QLabel *empty = stepNote(proposing ? QStringLiteral("ИИ предлагает состав компонентов по брифу…")
                                           : QStringLiteral("Компоненты — что собирается отдельно: сайт, админка, бэкенд, мобильное. В экспрессе состав из "
                                                            "брифа принимается сразу, поправить его можно потом."),
                                 step);
        empty->setObjectName(QStringLiteral("express.components.empty"));
        column->addWidget(empty);
    }
    for (const Json &component : components)
        if (!json::string(component, "suggestion").isEmpty())
            column->addWidget(dropSuggestion(state, component, idle, step));

    // Designs are indexed by component id so that each row can look up its own. If two designs
    // name the same component, the later one in the array replaces the earlier.
    QHash<QString, Json> designs;
    for (const Json &design : json::array(express, "designs"))
        if (design.is_object())
            designs.insert(json::asText(json::field(design, "component_id")), design);
    // Rows follow the mockups, not the components or designs: a design whose component has no
    // mockup entry gets no row from this loop.
    for (const Json &entry : json::array(express, "mockups"))
        if (entry.is_object())
            column->addWidget(lookRow(state, entry, designs, step));

    // An empty list means nothing blocks the step and no line is shown. Reasons "A" and "B" are
    // joined as "A; B" inside a single sentence.
    const QStringList reasons = json::stringList(express, "design_block");
    if (!reasons.isEmpty()) {
        const QColor warning = TrelkTokens::warning();
        QLabel *blocked = lookText(QStringLiteral("Дальше не едем: ") + reasons.join(QStringLiteral("; ")) + QStringLiteral(". Агент собирает интерфейс по макету."),
                                   step, &warning);
        blocked->setObjectName(QStringLiteral("express.design.block"));
        column->addWidget(blocked);
    }

    const QPointer<ExpressScreenState> guard(state);
    const QString projectId = state->project().id;
    const auto &openDesigns = state->links().navigation().openDesigns;
    // The spinners compare `busy` with operation keys. "components" must match the key given to
    // runAction below, or the propose button would never spin for its own action. Proposing also
    // requires that no proposal is pending, so it can't be requested twice from here.
    column->addWidget(flowRow(
        {lookButton(QStringLiteral("Добавить"), QStringLiteral("express.components.add"), TrelkIcon::Layout,
                    idle ? std::function<void()>([guard] {
                        if (guard)
                            runDetached(guard->look().editComponent(), "express component add");
                    })
                         : nullptr,
                    step, nullptr, busy == QLatin1String("component:add")),
         lookButton(components.isEmpty() ? QStringLiteral("Предложить компоненты") : QStringLiteral("Предложить состав заново"),
                    QStringLiteral("express.components.propose"), TrelkIcon::Sparkle,
                    idle && !proposing ? runAction(state, QStringLiteral("components"),
                                                   [projectId]() -> QCoro::Task<void> {
                                                       auto proposing = TrelkApi::proposeComponents(projectId);
                                                       co_await std::move(proposing);
                                                   },
                                                   QStringLiteral("ИИ предлагает состав по брифу — появится здесь"))
                                       : nullptr,
                    step, nullptr, busy == QLatin1String("components")),
         lookButton(QStringLiteral("Дизайн и ссылка заказчику"), QStringLiteral("express.design.open-designs"), TrelkIcon::OpenLink,
                    openDesigns ? std::function<void()>([guard] {
                        // The link is tested again on the click, because the check made while
                        // building only decided whether the button was enabled. This button
                        // doesn't depend on `idle`, unlike its two neighbours.
                        if (guard && guard->links().navigation().openDesigns)
                            guard->links().navigation().openDesigns();
                    })
                                : nullptr,
                    step, nullptr)},
        step, 4));
    column->addWidget(lookText(QStringLiteral("Прототип — структура экранов, макет — их дизайн; продукт собирается по макету."), step));
    return step;
}

} // namespace expresssteps
