#pragma once

#include "core/json.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

struct CodingFlowView;
class CodingScreenState;
struct StopReport;
class QVBoxLayout;

// The epic flow bar over the coding chat: the docs-impact banner, then the panel with the current
// epic, its progress and phase, the strip of all epics, the verdict, what blocks the work, the line
// of continuous development and the entry points of the flow. Rebuilt only when what it shows changed.
class CodingFlowBar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<QWidget *(QWidget *parent)> questionsButton;
        std::function<void()> startAuto;   // the start with its confirmation
        std::function<void()> openWorkplace;
        std::function<void()> toBottom;
        std::function<void(const QString &text)> snack;
    };

    CodingFlowBar(CodingScreenState &state, Actions actions, QWidget *parent = nullptr);

    void refresh();
    // What the bar shows, as text: rebuilt when it changes.
    QString signature() const;

    static QString stripChipText(int position, const QString &mark, const Json &epic);
    static QString verdictText(const Json &review);

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    QWidget *loadingLine();
    QWidget *failedPanel(const CodingFlowView &view);
    QWidget *epicPanel(const CodingFlowView &view);
    QWidget *stalledPanel(const CodingFlowView &view);
    QWidget *acceptedPanel(const CodingFlowView &view);
    QWidget *panel(const QList<QWidget *> &rows);
    QWidget *autoButton(const QString &label);
    QWidget *autoLine();
    QWidget *stopCard(const StopReport &report);
    QWidget *epicStrip(const QList<Json> &epics, const QString &currentId);
    QWidget *verdictChip(const Json &review);
    QWidget *commandsMenu(const Json &epic, const std::optional<Json> &review, bool enabled);
    QWidget *impactBanner();
    QWidget *smallText(const QString &text, const QColor &colour = {});
    void choose(const QString &command, const Json &epic);
    QCoro::Task<void> run(QString command, Json epic);
    QCoro::Task<void> pullMain();
    QCoro::Task<void> requestMerge(Json epic);

    CodingScreenState &_state;
    Actions _actions;
    QVBoxLayout *_column;
    QString _shown;
};
