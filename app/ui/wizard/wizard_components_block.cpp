/*
 * Draws two blocks of the wizard from the "components" part of its snapshot: the composition with
 * its actions, and the interface prototypes. In each block key() dumps the data that build()
 * draws, so the text changes when the data does. The busy state is not in the key: in the
 * components block build() registers its buttons through guard(), and update() switches those same
 * buttons on and off. Click handlers hold a QPointer to the wizard state and do nothing once it is
 * gone; otherwise they call WizardComponents, with its coroutines started detached.
 */
#include "ui/wizard/wizard_doc_blocks.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/divider.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/wizard/doc_block_parts.h"
#include "ui/wizard/wizard_cards.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The snapshot pointer is null while there is no snapshot. The empty object then lets both blocks
// build their empty form without checks of their own.
Json componentsOf(const WizardScreenState *state)
{
    const Json *snapshot = state->wizard();
    return snapshot ? json::object(*snapshot, "components") : Json::object();
}

// Entries that are not objects are dropped, so the callers can read fields from each item without
// testing it.
QList<Json> objectsIn(const Json &components, const char *key)
{
    QList<Json> items;
    for (const Json &item : json::array(components, key))
        if (item.is_object())
            items << item;
    return items;
}

// Both blocks begin with this head, which keeps their divider and spacing the same.
void blockHead(QVBoxLayout *column, QWidget *parent, const QString &title, const QString &text)
{
    column->addSpacing(12);
    column->addWidget(new Divider(Qt::Horizontal, parent));
    column->addSpacing(12);
    column->addWidget(wizard::title(title, parent));
    column->addWidget(docparts::muted(text, parent));
    column->addSpacing(6);
}

// The button has no text, so the tip is also set as its accessible name; without it a screen
// reader would have nothing to read out. The icon's colour is taken from the parent's palette when
// the button is made.
QPushButton *iconOnly(TrelkIcon icon, int size, const QString &tip, const QString &action, std::function<void()> run, bool enabled, QWidget *parent)
{
    QPushButton *button = docparts::button(QString(), action, std::move(run), enabled, parent);
    button->setIcon(trelkIcon(icon, TrelkTokens::of(parent->palette()).legible(wizard::current), size));
    button->setIconSize(QSize(size, size));
    setPlainToolTip(button, tip);
    button->setAccessibleName(tip);
    return button;
}

} // namespace

// Dumps the whole components object, so a change in the prototypes alters this key as well.
// WizardMockupsBlock takes just its own two members.
QString WizardComponentsBlock::key() const
{
    return QString::fromUtf8(json::dump(componentsOf(_state)));
}

// Remembers a button with its own condition, apart from whether the wizard is busy. The QPointer
// turns null when the button is deleted, and update() skips it then.
void WizardComponentsBlock::guard(QPushButton *button, bool enabled) { _guarded.append({QPointer<QPushButton>(button), enabled}); }

// A button works only when the wizard is idle and its own condition holds. While the AI is
// proposing, the propose button was registered with false, so it stays off even in an idle wizard.
// The buttons are created enabled, so a condition registered in build() takes effect with the next
// update().
void WizardComponentsBlock::update()
{
    const bool idle = _state->busy().isEmpty();
    for (const auto &[button, enabled] : std::as_const(_guarded))
        if (button)
            button->setEnabled(idle && enabled);
}

void WizardComponentsBlock::build(QVBoxLayout *column)
{
    const Json components = componentsOf(_state);
    const QList<Json> items = objectsIn(components, "items");
    const bool lead = json::boolean(components, "can_lead");
    const bool proposing = json::boolean(components, "proposing");
    int pending = 0;
    // Whatever is not "approved" counts as pending, a missing state included: with the states
    // "approved", "proposed" and none, pending is 2 and the button reads «Утвердить состав (2)».
    for (const Json &item : items)
        pending += json::string(item, "state") == QLatin1String("approved") ? 0 : 1;
    const QPointer<WizardScreenState> state(_state);
    // The buttons of an earlier build are forgotten here, before new ones are registered;
    // otherwise the list would grow with each build.
    _guarded.clear();

    blockHead(column, this, QStringLiteral("🧩 Компоненты проекта"),
              QStringLiteral("Что собирается отдельно: бэкенд, сайт, админка, мобильное приложение. От состава зависят сборки, инфраструктура и прототипы — "
                             "у каждого компонента с интерфейсом свой. Утверждённый состав сразу уходит в «Инфраструктуру»."));
    // The progress line stands above the current rows and does not replace them, so the present
    // composition stays readable while a new one is being prepared.
    if (proposing) {
        auto *line = new QWidget(this);
        line->setObjectName(QStringLiteral("wizard.components.proposing"));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(new SmallSpinner(line, 14));
        row->addWidget(docparts::line(QStringLiteral("ИИ предлагает компоненты по документам…"), line, 13, wizard::current), 1);
        column->addWidget(line);
    }
    for (const Json &item : items)
        column->addWidget(row(item, lead, this));
    // Not shown while a proposal is running, as the note would invite the user to start what is
    // already under way.
    if (items.isEmpty() && !proposing) {
        QLabel *empty = docparts::line(QStringLiteral("Состава ещё нет — пусть ИИ предложит его по документам, или добавьте сами."), this);
        empty->setObjectName(QStringLiteral("wizard.components.empty"));
        column->addWidget(empty);
    }
    // The right to lead comes from the server's `can_lead`. Others see the same rows without
    // buttons and, if something is pending, a note on who approves it.
    if (lead) {
        const QColor ink = TrelkTokens::of(palette()).legible(wizard::current);
        QList<QPushButton *> buttons;
        // The items are copied into the handler, because `_proposeComponents` asks for
        // confirmation only when there are some. The label follows the same test, so «Предложить
        // заново» is the one that asks first.
        QPushButton *propose = docparts::button(items.isEmpty() ? QStringLiteral("Предложить ИИ") : QStringLiteral("Предложить заново"),
                                                QStringLiteral("wizard.components.propose"), [state, items] {
                                                    if (state)
                                                        runDetached(state->components()._proposeComponents(items), "wizard propose components");
                                                }, true, this, "tonal", 14);
        propose->setIcon(trelkIcon(TrelkIcon::Sparkle, ink, 18));
        guard(propose, !proposing);
        buttons << propose;
        // With everything approved there is nothing to confirm, so the button is left out and not
        // just disabled.
        if (pending > 0) {
            QPushButton *approve = docparts::button(QStringLiteral("Утвердить состав (%1)").arg(pending), QStringLiteral("wizard.components.approve-all"), [state] {
                if (state)
                    runDetached(state->components()._approveAllComponents(), "wizard approve components");
            }, true, this, "filled", 14);
            approve->setIcon(trelkIcon(TrelkIcon::Check, TrelkTokens::of(palette()).onAccent(), 18));
            guard(approve, true);
            buttons << approve;
        }
        QPushButton *add = docparts::button(QStringLiteral("Добавить"), QStringLiteral("wizard.components.add"), [state] {
            if (state)
                runDetached(state->components()._editComponent(std::nullopt), "wizard add component");
        }, true, this, "text", 14);
        guard(add, true);
        buttons << add;
        column->addWidget(flowRow(buttons, this, 6));
    } else if (pending > 0) {
        QLabel *note = docparts::muted(QStringLiteral("Состав утверждает ведущий: аналитик или ведущий разработчик."), this);
        note->setObjectName(QStringLiteral("wizard.components.lead-note"));
        column->addWidget(note);
    }
}

// Builds one component's row: the state mark, the name with its facts and purpose, a chip while
// approval is pending, and icons for a lead. The icons are registered with guard(), so this must
// run after build() has cleared the list.
QWidget *WizardComponentsBlock::row(const Json &component, bool lead, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("wizard.component"));
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(8);
    const bool approved = json::string(component, "state") == QLatin1String("approved");
    // Grey is the theme's muted text, with no style sheet of its own: a long composition builds faster.
    QLabel *mark = approved ? docparts::line(QStringLiteral("✓"), holder, 14, wizard::done, QFont::Bold) : docparts::muted(QStringLiteral("○"), holder, 14);
    // Gives the muted circle the same size and weight as the tick. With the fixed width below,
    // names start at the same place in approved and pending rows.
    mark->setFont(sizedFont(mark->font(), 14, QFont::Bold));
    mark->setFixedWidth(20);
    row->addWidget(mark, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(docparts::line(json::asText(json::field(component, "name")), holder, 14, QColor(), QFont::DemiBold));
    // Empty facts are left out together with their separator. The kind "mobile" with the path
    // "app", no stack and the platforms android and ios gives "мобильное приложение · app ·
    // android, ios".
    QStringList parts{WizardComponents::kindLabel(json::asText(json::field(component, "kind")))};
    if (const QString path = json::asText(json::field(component, "path")); !path.isEmpty())
        parts << path;
    if (const QString stack = json::asText(json::field(component, "stack")); !stack.isEmpty())
        parts << stack;
    QStringList platforms;
    for (const Json &platform : json::array(component, "platforms"))
        platforms << json::textForm(platform);
    if (!platforms.isEmpty())
        parts << platforms.join(QStringLiteral(", "));
    QLabel *facts = docparts::muted(parts.join(QStringLiteral(" · ")), holder, 12);
    facts->setObjectName(QStringLiteral("wizard.component.facts"));
    text->addWidget(facts);
    if (const QString purpose = json::asText(json::field(component, "purpose")); !purpose.isEmpty())
        text->addWidget(docparts::line(purpose, holder, 12));
    row->addLayout(text, 1);
    if (!approved)
        row->addWidget(new wizard::Chip(QStringLiteral("ждёт утверждения"), wizard::warning, holder), 0, Qt::AlignTop);
    if (lead) {
        const QPointer<WizardScreenState> state(_state);
        QList<QPushButton *> icons;
        // Only a pending component can be approved, while editing and removal are offered in both
        // states. The handlers copy the component, since the reference passed to row() points into
        // a list that ends with build().
        if (!approved)
            icons << iconOnly(TrelkIcon::CheckCircleOutline, 20, QStringLiteral("Утвердить"), QStringLiteral("wizard.component.approve"), [state, component] {
                if (state)
                    runDetached(state->components()._approveComponent(component), "wizard approve component");
            }, true, holder);
        icons << iconOnly(TrelkIcon::Tune, 18, QStringLiteral("Изменить"), QStringLiteral("wizard.component.edit"), [state, component] {
            if (state)
                runDetached(state->components()._editComponent(component), "wizard edit component");
        }, true, holder);
        icons << iconOnly(TrelkIcon::Delete, 18, QStringLiteral("Убрать из состава"), QStringLiteral("wizard.component.remove"), [state, component] {
            if (state)
                runDetached(state->components()._deleteComponent(component), "wizard remove component");
        }, true, holder);
        // Registers the icons so that they are disabled together with the block's other buttons
        // while the wizard runs an action.
        for (QPushButton *icon : std::as_const(icons)) {
            guard(icon, true);
            row->addWidget(icon, 0, Qt::AlignTop);
        }
    }
    return holder;
}

// Only the two members that build() reads are dumped, so an edit to the composition that leaves
// them alone does not alter this key. A missing member is dumped as null, and its later arrival
// changes the text.
QString WizardMockupsBlock::key() const
{
    const Json components = componentsOf(_state);
    return QString::fromUtf8(json::dump(components.value("mockups", Json()))) + QString::fromUtf8(json::dump(components.value("not_ready", Json())));
}

void WizardMockupsBlock::build(QVBoxLayout *column)
{
    const Json components = componentsOf(_state);
    const QList<Json> entries = objectsIn(components, "mockups");
    blockHead(column, this, QStringLiteral("🎨 Прототипы интерфейса"),
              QStringLiteral("У каждого компонента с интерфейсом — свой прототип: сайт и админка отдельно, мобильное приложение отдельно. Прототип показывают "
                             "заказчику, он утверждает — интерфейс согласован до подготовки к разработке."));
    if (entries.isEmpty()) {
        // An empty list has two meanings, told apart by `not_ready`: filled, the composition still
        // awaits approval; blank, no component needs a prototype. The text of `not_ready` itself
        // is not shown.
        QLabel *empty = docparts::line(json::asText(json::field(components, "not_ready")).isEmpty()
                                           ? QStringLiteral("Компонентов с интерфейсом нет — прототип не нужен.")
                                           : QStringLiteral("Прототипы — после утверждения состава компонентов."),
                                       this);
        empty->setObjectName(QStringLiteral("wizard.mockups.empty"));
        column->addWidget(empty);
        return;
    }
    const QPointer<WizardScreenState> state(_state);
    for (const Json &entry : entries) {
        auto *line = new QWidget(this);
        line->setObjectName(QStringLiteral("wizard.mockup"));
        auto *flow = new FlowLayout(line, 10);
        flow->setCentred(true);
        flow->setContentsMargins(0, 3, 0, 3);
        const Json component = json::object(entry, "component");
        QLabel *name = docparts::line(json::asText(json::field(component, "name")) + QStringLiteral(" · ")
                                          + WizardComponents::kindLabel(json::asText(json::field(component, "kind"))),
                                      line, 13, QColor(), QFont::DemiBold);
        // The fixed width makes the statuses start in one column across the rows.
        name->setFixedWidth(240);
        flow->addWidget(name);
        const Json approved = json::object(entry, "approved");
        const Json latest = json::object(entry, "latest");
        QString status;
        QColor colour;
        // The order of the tests matters: an approved version wins over a later one. With version
        // 2 approved and version 3 a draft, the row says «утверждён, версия 2» and does not
        // mention the draft.
        if (!approved.empty()) {
            status = QStringLiteral("✓ утверждён, версия ") + json::asText(json::field(approved, "version"));
            colour = wizard::done;
        } else if (json::string(latest, "status") == QLatin1String("shared")) {
            status = QStringLiteral("● у заказчика, версия ") + json::asText(json::field(latest, "version")) + QStringLiteral(" — ждёт утверждения");
            colour = wizard::warning;
        } else if (!latest.empty()) {
            // Any latest version whose status is not "shared" is shown as a draft, whatever the
            // status says.
            status = QStringLiteral("◐ черновик, версия ") + json::asText(json::field(latest, "version")) + QStringLiteral(" — покажите заказчику");
            colour = wizard::current;
        } else {
            status = QStringLiteral("○ прототипа ещё нет");
            colour = wizard::other;
        }
        QLabel *shown = docparts::line(status, line, 13, colour);
        shown->setObjectName(QStringLiteral("wizard.mockup.status"));
        // Without wrapping inside the label, the flow layout moves the whole status to the next
        // line when the row is narrow.
        shown->setWordWrap(false);
        flow->addWidget(shown);
        const QString id = json::asText(json::field(component, "id"));
        // The label depends only on whether there is a latest version; both labels lead to the
        // same place through `_openMockup`. The button just navigates and is not tied to the busy
        // state, so it stays usable while the wizard runs an action.
        flow->addWidget(docparts::button(latest.empty() ? QStringLiteral("Собрать прототип →") : QStringLiteral("Открыть «Прототип и дизайн» →"),
                                         QStringLiteral("wizard.mockup.open"), [state, id] {
                                             if (state)
                                                 state->components()._openMockup(id);
                                         }, true, line));
        column->addWidget(line);
    }
}
