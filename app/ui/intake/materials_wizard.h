#pragma once

#include "core/json.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class MaterialsWizardState;
class Navigator;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ZeroIdeaCard;

// Opens the materials review of `projectId` over the navigator's window ("materials"); the summary
// document's id, "@interview", or an empty text for every other way of closing.
QCoro::Task<QString> showMaterialsWizard(Navigator *navigator, QString projectId, bool importing, QSet<QString> preselect);
// The apply's confirmation ("materials-confirm"): true when the user applies.
QCoro::Task<bool> confirmMaterialsApply(Navigator *navigator, QStringList lines, bool draftsSupported);

// The first lines of a draft's changes that the change box shows; the rest is counted under it.
inline constexpr int draftLinesShown = 2000;

// The wizard over its state: the step bar and the buttons updated in place, the step's content laid
// out again on each change (the idea card, where the user types, is kept across).
class MaterialsWizard : public QDialog {
    Q_OBJECT
public:
    explicit MaterialsWizard(MaterialsWizardState *state, QWidget *parent = nullptr);

    MaterialsWizardState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _refresh();
    void _fillContent();
    void _fillSteps();
    void _fillButtons();
    void _choose(QVBoxLayout *column, QWidget *content);
    void _progress(QVBoxLayout *column, QWidget *content);
    void _decide(QVBoxLayout *column, QWidget *content);
    QWidget *_docRow(const Json &material, QWidget *content);
    QWidget *_proposalRow(const Json &proposal, QWidget *content);
    void _reviewDrafts(QVBoxLayout *column, QWidget *content);
    QWidget *_draftCard(const Json &draft, QWidget *content);
    void _done(QVBoxLayout *column, QWidget *content);
    void _nextSteps(QVBoxLayout *column, QWidget *content);
    void _errorLine(QVBoxLayout *column, QWidget *content);

    MaterialsWizardState *_state;
    QWidget *_stepBar = nullptr;
    QList<QLabel *> _chips;
    QList<QLabel *> _chevrons;
    QScrollArea *_scroll = nullptr;
    QPointer<ZeroIdeaCard> _zeroCard;
    QPushButton *_close = nullptr;
    QPushButton *_analyze = nullptr;
    QPushButton *_apply = nullptr;
    QPushButton *_more = nullptr;
    QPushButton *_summary = nullptr;
    QPushButton *_finish = nullptr;
    bool _settledOpen = false;
    bool _contentQueued = false;
};
