/*
 * Maps state words and counters from the platform's JSON to interface texts through plain
 * functions that keep nothing between calls. The reading side picks lists and labels out of a
 * reply, and the wording side turns one material, proposal or run result into a phrase.
 * applySummary joins both with the user's choices: it asks materialAction what happens to each
 * document, looks up each proposal's choice by id, counts the outcomes and writes lines from the
 * counts. State words without a branch of their own fall through to a default, so the order of the
 * checks matters.
 */
#include "services/intake/materials_texts.h"

namespace {

int materialsCount(const Json &result, const char *key)
{
    return int(json::number(result, key));
}

// The choice maps are looked up by this text, so whoever fills docActions and proposalChoices must
// use the same form of the id as key.
QString materialsId(const Json &item)
{
    return json::scalarText(item, "id");
}

} // namespace

// A recognised run state wins over showDone: "ready" gives 2 even when showDone is true. The flag
// counts just for the remaining states, where it picks between the last step and the first.
int materialsStep(const QString &runState, bool showDone)
{
    if (runState == QLatin1String("analyzing"))
        return 1;
    if (runState == QLatin1String("ready"))
        return 2;
    if (runState == QLatin1String("applying") || runState == QLatin1String("review"))
        return 3;
    return showDone ? 4 : 0;
}

bool materialPending(const Json &material)
{
    const QString state = json::scalarText(material, "state");
    return state == QLatin1String("new") || state == QLatin1String("changed") || state == QLatin1String("failed") || state == QLatin1String("analyzed");
}

QString materialState(const Json &material)
{
    const QString state = json::scalarText(material, "state");
    if (state == QLatin1String("new"))
        return QStringLiteral("новый");
    if (state == QLatin1String("changed"))
        return QStringLiteral("изменился после разбора");
    if (state == QLatin1String("failed"))
        return QStringLiteral("разбор не удался");
    if (state == QLatin1String("analyzed"))
        return QStringLiteral("разобран, ждёт решения");
    // A state not named here is shown as the platform sent it. Below this line the material is
    // known to be "done", and the text depends on the decision recorded in its review.
    if (state != QLatin1String("done"))
        return state;
    const QString decided = json::scalarText(json::object(material, "review"), "decided_action");
    if (decided == QLatin1String("example"))
        return QStringLiteral("образец заказчика");
    if (decided == QLatin1String("keep"))
        return QStringLiteral("оставлен целиком");
    if (decided == QLatin1String("archive"))
        return QStringLiteral("в архиве");
    // This is also the text for a finished material with no recorded decision, since an absent
    // "decided_action" matches none of the branches above.
    return QStringLiteral("в архиве, выжимка — в своде");
}

QString proposalOutcome(const Json &proposal)
{
    const QString state = json::scalarText(proposal, "state");
    const QString note = json::scalarText(proposal, "note");
    if (state == QLatin1String("applied"))
        return QStringLiteral("внесена новой версией");
    if (state == QLatin1String("failed"))
        return note.isEmpty() ? QStringLiteral("не внесена") : QStringLiteral("не внесена: ") + note;
    if (state == QLatin1String("asked"))
        return QStringLiteral("ушла вопросом заказчику в интервью");
    if (state == QLatin1String("accepted"))
        return QStringLiteral("ждёт проверки черновика");
    // Here the note replaces the standard text, whereas for "failed" it is appended after a colon.
    if (state == QLatin1String("rejected"))
        return note.isEmpty() ? QStringLiteral("не вносили") : note;
    return QStringLiteral("ждёт решения");
}

// The order of the pieces comes from the table and not from the JSON. With archived 3, kept 0 and
// asked 1 the line is "в архив: 3, вопросов заказчику: 1".
QString materialsResult(const Json &result)
{
    static const QList<std::pair<const char *, QString>> pieces{
        {"archived", QStringLiteral("в архив: ")},           {"summarized", QStringLiteral("в своде: ")},
        {"examples", QStringLiteral("образцов: ")},          {"kept", QStringLiteral("оставлено целиком: ")},
        {"applied", QStringLiteral("правок внесено: ")},     {"not_written", QStringLiteral("не записано после просмотра: ")},
        {"apply_failed", QStringLiteral("правок не внесено: ")}, {"asked", QStringLiteral("вопросов заказчику: ")}};
    QStringList parts;
    for (const auto &[key, text] : pieces)
        if (const int n = materialsCount(result, key); n > 0)
            parts << text + QString::number(n);
    return parts.join(QStringLiteral(", "));
}

QString materialAction(const Json &material, const QMap<QString, QString> &docActions)
{
    // The lookup tests for presence, so a stored choice wins over the proposal even when its text
    // is empty.
    if (const auto chosen = docActions.constFind(materialsId(material)); chosen != docActions.constEnd())
        return *chosen;
    const QString proposed = json::scalarText(json::object(material, "review"), "action");
    return proposed.isEmpty() ? QStringLiteral("reference") : proposed;
}

QStringList applySummary(const QList<Json> &docs, const QMap<QString, QString> &docActions, const QList<Json> &proposals,
                         const QMap<QString, QString> &proposalChoices, bool draftsSupported)
{
    int archived = 0, summarised = 0, samples = 0, whole = 0;
    for (const Json &doc : docs) {
        // A document whose review carries an error is left out of all the counts, whatever action
        // was chosen for it.
        if (!json::scalarText(json::object(doc, "review"), "error").isEmpty())
            continue;
        const QString action = materialAction(doc, docActions);
        if (action == QLatin1String("example"))
            ++samples;
        else if (action == QLatin1String("keep"))
            ++whole;
        else {
            // Every action except "example" and "keep" archives the document, and "main" or
            // "reference" puts an extract in the summary as well. Actions main, archive and keep
            // therefore give archived 2, summarised 1 and whole 1. Summarised is a part of
            // archived and must not be added to it.
            ++archived;
            if (action == QLatin1String("main") || action == QLatin1String("reference"))
                ++summarised;
        }
    }
    int written = 0, asked = 0, notWritten = 0, undecided = 0;
    for (const Json &proposal : proposals) {
        // A proposal without an entry in the map yields an empty choice and ends up among the
        // undecided.
        const QString choice = proposalChoices.value(materialsId(proposal));
        // Accepting a contradiction means asking the customer about it, so it is counted with the
        // questions. Two accepted proposals, one of them a contradiction, plus one "ask" give
        // written 1 and asked 2.
        if (choice == QLatin1String("accept"))
            ++(json::scalarText(proposal, "kind") == QLatin1String("contradiction") ? asked : written);
        else if (choice == QLatin1String("ask"))
            ++asked;
        else if (choice == QLatin1String("reject"))
            ++notWritten;
        else
            ++undecided;
    }
    QStringList lines;
    if (archived > 0)
        lines << QStringLiteral("В архив: ") + QString::number(archived) +
                     (summarised > 0 ? QStringLiteral(" (выжимка ") + QString::number(summarised) + QStringLiteral(" из них — в «Свод материалов»)") : QString()) +
                     QStringLiteral(" — вернуть можно кнопкой в архиве");
    if (samples > 0)
        lines << QStringLiteral("Образцами заказчика: ") + QString::number(samples);
    if (whole > 0)
        lines << QStringLiteral("Оставить целиком: ") + QString::number(whole);
    // draftsSupported changes the wording alone: it tells the user whether a draft comes first for
    // comparison or the new version is written at once.
    if (written > 0)
        lines << QStringLiteral("Внести в основные документы: ") + QString::number(written) +
                     (draftsSupported ? QStringLiteral(" — ИИ подготовит черновик, запишете его вы после сравнения")
                                      : QStringLiteral(" — ИИ запишет сразу новой версией"));
    if (asked > 0)
        lines << QStringLiteral("Спросить заказчика в интервью: ") + QString::number(asked);
    if (notWritten > 0)
        lines << QStringLiteral("Не вносить: ") + QString::number(notWritten);
    if (undecided > 0)
        lines << QStringLiteral("Без решения — не вносим и не спрашиваем: ") + QString::number(undecided);
    return lines;
}

// The pointers refer to elements inside `reply`, so the caller must keep it alive and unchanged
// while using them; a temporary must not be passed. A missing key or a value that is not an array
// gives an empty list.
QList<const Json *> materialsObjects(const Json &reply, const char *key)
{
    QList<const Json *> items;
    if (const Json *list = json::field(reply, key); list && list->is_array())
        for (const Json &item : *list)
            if (item.is_object())
                items << &item;
    return items;
}

// Copies the elements, so the result may outlive `reply`.
QList<Json> materialsList(const Json &reply, const char *key)
{
    QList<Json> items;
    for (const Json *item : materialsObjects(reply, key))
        items << *item;
    return items;
}

// A missing key or a value that is not an object gives no labels.
QList<std::pair<QString, QString>> materialsLabels(const Json &reply, const char *key)
{
    QList<std::pair<QString, QString>> labels;
    if (const Json *map = json::field(reply, key); map && map->is_object())
        for (auto it = map->begin(); it != map->end(); ++it)
            labels << std::pair(QString::fromStdString(it.key()), json::textForm(it.value()));
    return labels;
}
