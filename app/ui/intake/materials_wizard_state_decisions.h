#pragma once

#include "core/json.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

class MaterialsWizardState;

// The review of an analysed run: what to do with each document, and the answer to each proposed edit
// of the main documents, held here until the apply sends them.
class MaterialsWizardDecisions {
public:
    explicit MaterialsWizardDecisions(MaterialsWizardState &owner);

    QList<Json> runDocs() const;
    QString docAction(const Json &material) const;
    void setDocAction(const QString &id, const QString &action);
    const QMap<QString, QString> &docActions() const { return _docActions; }
    QString proposalChoice(const QString &id) const { return _proposalChoices.value(id); }
    void setProposalChoice(const QString &id, const QString &choice);
    // Every proposal at once: accepted (contradictions asked) or not written.
    void chooseAll(bool accept);
    const QMap<QString, QString> &proposalChoices() const { return _proposalChoices; }
    bool extractOpen(const QString &id) const { return _openExtracts.contains(id); }
    void toggleExtract(const QString &id);
    QString decisionHeader() const;
    // A new analysis: every document and every proposal undecided again.
    void clear();

private:
    MaterialsWizardState &_owner;
    QMap<QString, QString> _docActions;
    QMap<QString, QString> _proposalChoices;
    QSet<QString> _openExtracts;
};
