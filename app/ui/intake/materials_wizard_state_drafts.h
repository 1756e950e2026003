#pragma once

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

class MaterialsWizardState;

// The drafts the platform wrote from the applied run: each opened to read, then written as a new
// version of its document or dropped.
class MaterialsWizardDrafts {
public:
    explicit MaterialsWizardDrafts(MaterialsWizardState &owner);

    bool draftOpen(const QString &id) const { return _openDrafts.contains(id); }
    void toggleDraft(const QString &id);
    void decideDraft(const QString &draftId, bool accept);
    int readyDrafts() const;

private:
    QCoro::Task<void> _decideDraft(QString draftId, bool accept);

    MaterialsWizardState &_owner;
    QSet<QString> _openDrafts;
};
