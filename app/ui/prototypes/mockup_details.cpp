/*
 * Turns a prototype version and its record into plain data for the info list: its pins, its status
 * label and the buttons to show. No widgets are made and nothing is stored, so the results have to
 * be computed again when the state changes.
 */
#include "ui/prototypes/mockup_details.h"

#include "services/prototypes/mockup_server.h"
#include "services/prototypes/mockup_service.h"
#include "ui/prototypes/mockup_screen_state.h"

namespace prototypes {

// A missing record gives an empty list, and entries that aren't objects are skipped: an object, a
// number and an object give two pins.
QList<Pin> pinsOf(const std::optional<Json> &detail)
{
    QList<Pin> pins;
    if (detail)
        for (const Json &pin : json::array(*detail, "pins"))
            if (pin.is_object())
                pins << Pin::fromJson(pin);
    return pins;
}

QString statusLine(const QString &status) { return mockupStatusLabel(status); }

QList<DetailButton> detailButtons(const MockupScreenState &state, const Mockup &mockup, const QList<Pin> &pins, bool engineReady)
{
    const bool team = !state._isClient();
    const bool approved = mockup.status == QLatin1String("approved");
    const bool busy = state._prototypeBusy(mockup);
    const bool spinner = state._approvalIcon(mockup);
    int notes = 0;
    // Only open notes count: one new, two accepted and one of another status give 3, the number
    // shown on the rebuild button.
    for (const Pin &pin : pins)
        if (pin.status == QLatin1String("accepted") || pin.status == QLatin1String("new"))
            ++notes;
    QList<DetailButton> buttons{{QStringLiteral("prototype.open"), QStringLiteral("Открыть")}};
    if (team && !approved)
        buttons.append({QStringLiteral("prototype.share"), mockup.status == QLatin1String("shared") ? QStringLiteral("Показать снова") : QStringLiteral("Показать заказчику"), !busy});
    // Enabled by its own rule: busy is not consulted, but a build of the current component blocks
    // it.
    if (team && !approved && notes > 0)
        buttons.append({QStringLiteral("prototype.rebuild-notes"), QStringLiteral("Пересобрать ИИ по заметкам (%1)").arg(notes),
                        engineReady && !state._service().buildingComponent(state.components().current())});
    if (team && approved && mockup.format == QLatin1String("blocks"))
        buttons.append({QStringLiteral("prototype.reopen"), QStringLiteral("Вернуть на редактирование"), !busy});
    if (team)
        buttons.append({QStringLiteral("prototype.history"), QStringLiteral("История")});
    if (team && !approved)
        buttons.append({QStringLiteral("prototype.fix"), QStringLiteral("Зафиксировать"), !busy, spinner});
    // The client's counterpart of the team's "fix" button; the two never appear together.
    if (!team && mockup.status == QLatin1String("shared"))
        buttons.append({QStringLiteral("prototype.approve"), QStringLiteral("Утвердить прототип"), !busy, spinner});
    return buttons;
}

} // namespace prototypes
