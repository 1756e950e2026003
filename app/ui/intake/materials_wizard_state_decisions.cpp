/*
 * Holds what the user decides about an analysed run, keyed by document or proposal id and kept
 * apart from the reply, so a poll that replaces the reply leaves the decisions in place. Setters
 * notify the owner only when something changes, except chooseAll(), which always does.
 */
#include "ui/intake/materials_wizard_state_decisions.h"

#include "services/intake/materials_texts.h"
#include "ui/intake/materials_wizard_state.h"

MaterialsWizardDecisions::MaterialsWizardDecisions(MaterialsWizardState &owner) : _owner(owner)
{
}

QList<Json> MaterialsWizardDecisions::runDocs() const
{
    const Json run = _owner.run();
    const QStringList ids = json::stringList(run, "document_ids");
    QSet<QString> wanted(ids.cbegin(), ids.cend());
    // Ids given as numbers count as well.
    for (const Json &id : json::array(run, "document_ids"))
        wanted.insert(json::scalarText(id));
    QList<Json> docs;
    // The result follows the order of the materials list, not of the run's ids; an id without a
    // material is left out.
    for (const Json *material : _owner.objects("materials"))
        if (wanted.contains(json::scalarText(*material, "id")))
            docs << *material;
    return docs;
}

QString MaterialsWizardDecisions::docAction(const Json &material) const
{
    return materialAction(material, _docActions);
}

void MaterialsWizardDecisions::setDocAction(const QString &id, const QString &action)
{
    // value() gives an empty text for an unknown id too, so contains() is needed for a first,
    // empty action to be recorded.
    if (_docActions.value(id) == action && _docActions.contains(id))
        return;
    _docActions.insert(id, action);
    _owner.notifyChanged();
}

void MaterialsWizardDecisions::setProposalChoice(const QString &id, const QString &choice)
{
    // An empty choice is ignored, so a decision can be changed here but not withdrawn.
    if (choice.isEmpty() || _proposalChoices.value(id) == choice)
        return;
    _proposalChoices.insert(id, choice);
    _owner.notifyChanged();
}

void MaterialsWizardDecisions::chooseAll(bool accept)
{
    for (const Json *proposal : _owner.objects("proposals")) {
        const bool contradiction = json::scalarText(*proposal, "kind") == QLatin1String("contradiction");
        // Overwrites choices made one by one. Accepting all sets a contradiction to "ask" instead
        // of "accept"; rejecting all makes no such exception.
        _proposalChoices.insert(json::scalarText(*proposal, "id"),
                                !accept ? QStringLiteral("reject") : contradiction ? QStringLiteral("ask") : QStringLiteral("accept"));
    }
    _owner.notifyChanged();
}

void MaterialsWizardDecisions::toggleExtract(const QString &id)
{
    if (!_openExtracts.remove(id))
        _openExtracts.insert(id);
    _owner.notifyChanged();
}

// Opened extracts stay open. Nothing is notified here: in the analysis, _act() notifies when it
// ends.
void MaterialsWizardDecisions::clear()
{
    _docActions.clear();
    _proposalChoices.clear();
}

QString MaterialsWizardDecisions::decisionHeader() const
{
    const QList<Json> docs = runDocs();
    int offTopic = 0;
    int outdated = 0;
    for (const Json &doc : docs) {
        const Json review = json::object(doc, "review");
        if (json::scalarText(review, "relevance") == QLatin1String("no"))
            ++offTopic;
        if (!json::scalarText(review, "superseded_by").isEmpty())
            ++outdated;
    }
    // A document that is both off topic and superseded counts in both numbers, so they may add up
    // to more than the total. Of 5 documents with 2 off topic and none superseded, the header
    // gives 5 and 2 and omits the last part.
    QString header = QStringLiteral("Разобрано документов: ") + QString::number(docs.size());
    if (offTopic > 0)
        header += QStringLiteral(", не о проекте: ") + QString::number(offTopic);
    if (outdated > 0)
        header += QStringLiteral(", устарели: ") + QString::number(outdated);
    return header + QStringLiteral(". Проверьте, что с каждым сделать, и решите по каждой правке основных документов: без решения правка не вносится.");
}
