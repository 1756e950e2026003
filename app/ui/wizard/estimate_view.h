#pragma once

#include "ui/wizard/estimate_view_state.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QWidget>

#include <utility>

class EstimateDoc;
class FlowLayout;
class Navigator;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// A project's estimate ("Смета"): where it comes from, the AI build, the main document and the
// addenda as cards. Cards stay while their key stays, so a reload keeps the user's edits.
class EstimateView : public QWidget {
    Q_OBJECT
public:
    EstimateView(QString projectId, QString projectName, bool isClient, std::function<void()> onOpenPrep, Navigator *navigator,
                 QWidget *parent = nullptr);
    // Tests hand in their own state (its confirmation already set).
    explicit EstimateView(EstimateViewState *state, QWidget *parent = nullptr);
    ~EstimateView() override;

    EstimateViewState *state() const { return _state; }
    QList<EstimateDoc *> cards() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void build();
    void refresh();
    void refreshBasis();
    void syncCards();
    void restyle();
    EstimateDoc *cardFor(const Json &doc);

    EstimateViewState *_state;
    QProgressBar *_progress = nullptr;
    QLabel *_error = nullptr;
    QWidget *_content = nullptr;
    QLabel *_explanation = nullptr;
    QWidget *_prepNotice = nullptr;
    QWidget *_basis = nullptr;
    QLabel *_basisCounts = nullptr;
    QLabel *_basisDocsLead = nullptr;
    QWidget *_basisDocs = nullptr;
    FlowLayout *_basisDocsFlow = nullptr;
    QString _basisShown;
    QPushButton *_build = nullptr;
    QWidget *_buildNotice = nullptr;
    QWidget *_staleNotice = nullptr;
    QLabel *_empty = nullptr;
    QVBoxLayout *_mainSlot = nullptr;
    QWidget *_addendaHead = nullptr;
    QVBoxLayout *_addendaSlot = nullptr;
    QHash<QString, EstimateDoc *> _cards;
    QList<QWidget *> _tinted;
    bool _builtDark = false;
};
