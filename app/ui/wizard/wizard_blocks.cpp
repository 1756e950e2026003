/*
 * Turns a stage's block names into the ordered parts of its panel, picks a column count from a
 * width, and words the status of a gate condition. The three functions are independent and share
 * no state; PhaseGridLayout calls wizardColumns each time it measures or places cards.
 */
#include "ui/wizard/wizard_blocks.h"

#include <QHash>

QList<WizardBlock> wizardBlockOrder(const QStringList &blocks, bool team)
{
    QList<WizardBlock> order;
    const auto lists = [&blocks](const char *name) { return blocks.contains(QLatin1String(name)); };
    // Only the first name matters here: components or mockups in front moves both design blocks
    // ahead of the preparation. With `team`, {"components", "estimate"} gives components,
    // estimate, gate, while {"estimate", "components"} gives estimate, components, gate.
    const bool lead = !blocks.isEmpty()
                      && (blocks.first() == QLatin1String("components") || blocks.first() == QLatin1String("mockups"));
    const auto design = [&] {
        if (team && lists("components"))
            order << WizardBlock::components;
        if (team && lists("mockups"))
            order << WizardBlock::mockups;
    };
    if (team && lists("interview"))
        order << WizardBlock::interview;
    if (lead)
        design();
    if (lists("prep")) {
        if (team)
            order << WizardBlock::prep;
        order << WizardBlock::tasks;
    }
    if (lists("estimate"))
        order << WizardBlock::estimate;
    if (team && lists("review"))
        order << WizardBlock::review;
    if (team && lists("documents"))
        order << WizardBlock::documents;
    if (!lead)
        design();
    // A listed review suppresses both the changes block and the link that "releases" would add.
    if (team && lists("changes") && !lists("review"))
        order << WizardBlock::changes;
    if (lists("releases") && !lists("review"))
        order << WizardBlock::tasks;
    if (team)
        order << WizardBlock::gate;
    return order;
}

int wizardColumns(int width)
{
    // Both bounds are exclusive: 1101 gives 8 columns, 1100 gives 4, and 700 gives 2.
    if (width > 1100)
        return 8;
    return width > 700 ? 4 : 2;
}

QString wizardGateState(const Json &item)
{
    const QString needed = json::asText(json::field(item, "status_label"));
    if (needed.isEmpty())
        return {};
    if (json::boolean(item, "done"))
        return QStringLiteral(" — ") + needed;
    if (json::asText(json::field(item, "kind")) != QLatin1String("document"))
        return QStringLiteral(" — нужно: ") + needed;
    const QString current = json::asText(json::field(item, "current_status"));
    if (current.isEmpty())
        return QStringLiteral(": нужен «%1», документа ещё нет").arg(needed);
    static const QHash<QString, QString> words{
        {QStringLiteral("draft"), QStringLiteral("черновик")},
        {QStringLiteral("pending_review"), QStringLiteral("на проверке")},
        {QStringLiteral("approved"), QStringLiteral("утверждён")},
        {QStringLiteral("pending_signature"), QStringLiteral("на подписи")},
        {QStringLiteral("signed"), QStringLiteral("подписан")},
        {QStringLiteral("rejected"), QStringLiteral("отклонён")},
    };
    // A status outside the table is shown as it came. Both values go into one arg call, so a "%2"
    // inside the first is not replaced.
    return QStringLiteral(": нужен «%1», сейчас «%2»").arg(needed, words.value(current, current));
}
