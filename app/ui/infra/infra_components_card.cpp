// The components card: one row per component with its domain in the chosen environment.
#include "ui/infra/infra_components_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "ui/common/icons.h"
#include "ui/infra/infra_glyphs.h"
#include "ui/infra/infra_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using namespace runparts;

// Fills a card with one row per component of the project, built in the constructor from the list
// the screen state holds at that moment. _componentRow lays out a row's icon, name, subtitle and
// buttons, and subtitleOf condenses the component's JSON into the subtitle. The buttons hand the
// work to the state's components part through runDetached; nothing here redraws a row afterwards.
// A row knows its component by its index in the list, so rows and list have to stay in step.
QString subtitleOf(const Json &component, const QString &domain)
{
    QStringList parts;
    const Json source = json::object(component, "source");
    // Any source type but exactly "image" is described as a build, and a build with no path reads
    // as one from ".".
    if (json::string(source, "type") == QLatin1String("image"))
        parts << QStringLiteral("образ ") + json::scalarText(source, "image");
    else
        parts << QStringLiteral("сборка из ") + json::string(source, "path", QStringLiteral("."));
    // A component with no kind counts as web here and so shows its port; other kinds leave the
    // port out.
    const QString kind = json::string(component, "kind", QStringLiteral("web"));
    if (kind == QLatin1String("web"))
        parts << QStringLiteral("порт ") + json::scalarText(component, "port");
    const Json resources = json::object(component, "resources");
    const QString cpu = json::scalarText(resources, "cpu_m");
    const QString ram = json::scalarText(resources, "ram_mb");
    // An empty limit becomes a question mark rather than dropping the part: cpu_m 250 with an
    // empty ram_mb reads "250m CPU · ? МБ".
    parts << (cpu.isEmpty() ? QStringLiteral("?") : cpu) + QStringLiteral("m CPU · ") + (ram.isEmpty() ? QStringLiteral("?") : ram)
            + QStringLiteral(" МБ");
    const qsizetype variables = json::array(component, "env").size();
    if (variables > 0)
        parts << QStringLiteral("переменных: ") + QString::number(variables);
    if (!domain.isEmpty())
        parts << domain;
    // An image nginx on port 80 with 100 and 128 as resources, two variables and no domain gives
    // "образ nginx · порт 80 · 100m CPU · 128 МБ · переменных: 2".
    return parts.join(QStringLiteral(" · "));
}

} // namespace

InfraComponentsCard::InfraComponentsCard(InfraScreenState *state, QWidget *parent)
    : InfraCardFrame(parent), _state(state)
{
    // Stays null without edit rights, and setHead is then called with no button.
    QPushButton *add = nullptr;
    if (_state->canEdit()) {
        // Rows pass their index, counted from 0, to the same editComponent; -1 matches no row and
        // so stands for a new component.
        add = button(QStringLiteral("Компонент"), QStringLiteral("infra.component.add"),
                     [this] { runDetached(_state->components().editComponent(-1), "component editor"); }, this, "text");
        add->setObjectName(QStringLiteral("infraComponentAdd"));
        add->setIcon(infraGlyph(InfraGlyph::plus, TrelkTokens::of(palette()).legible(blue)));
    }
    setHead(QStringLiteral("Компоненты"),
            QStringLiteral("Из чего состоит проект: сайты, воркеры, готовые образы. Каждый живёт своим Deployment в namespace окружения."),
            add);
    const QList<Json> list = _state->components().componentList();
    if (list.isEmpty())
        body()->addWidget(label(QStringLiteral("Компонентов пока нет"), this));
    // The position in componentList is what the edit and remove buttons send back later, so
    // skipping or sorting entries here would make them act on the wrong component.
    for (int at = 0; at < list.size(); ++at)
        body()->addWidget(_componentRow(at, list[at], _state->components().componentDomain(list[at]), this));
}

QWidget *InfraComponentsCard::_componentRow(int index, const Json &component, const QString &domain, QWidget *parent)
{
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    const QString name = json::scalarText(component, "name");
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("infraComponent"));
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(10);
    // Only the exact kind "worker" takes the hub icon; any other value gets the globe.
    const bool worker = json::string(component, "kind") == QLatin1String("worker");
    layout->addWidget(worker ? iconLabel(TrelkIcon::Hub, tokens.muted(), line, 20) : infraGlyphLabel(InfraGlyph::globe, tokens.muted(), line, 20), 0,
                      Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    QLabel *title = label(name, line, 14, nullptr, true);
    title->setWordWrap(false);
    top->addWidget(title);
    // The primary component is matched by name, unlike editing and removal, which go by index.
    if (name == _state->components().primaryComponent())
        top->addWidget(label(QStringLiteral("главный"), line, 11, &blue));
    top->addStretch(1);
    texts->addLayout(top);
    QLabel *subtitle = note(subtitleOf(component, domain), line);
    subtitle->setObjectName(QStringLiteral("infraComponentSubtitle"));
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    if (_state->canEdit()) {
        // The index is copied into the handler when the row is built. Once component 0 is removed,
        // the former component 1 sits at 0, so rows made before that change must not outlive it.
        QPushButton *edit = iconButton(TrelkIcon::Tune, QStringLiteral("Изменить"), QStringLiteral("infra.component.edit"),
                                       [this, index] { runDetached(_state->components().editComponent(index), "component editor"); }, line);
        // Replaces the icon iconButton was given with a tinted pencil.
        edit->setIcon(infraGlyph(InfraGlyph::pencil, tokens.legible(blue)));
        layout->addWidget(edit);
        layout->addWidget(iconButton(TrelkIcon::Delete, QStringLiteral("Удалить"), QStringLiteral("infra.component.remove"),
                                     [this, index] { runDetached(_state->components().removeComponent(index), "component removal"); }, line));
    }
    return line;
}
