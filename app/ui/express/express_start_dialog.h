#pragma once

#include "ui/express/express_screen_state.h"

#include <QDialog>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class Navigator;
class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

// The dialog "build-start": the agent, its model and effort for the express build, what the build will
// do, and whether the agent may do the build's usual work without asking.
class ExpressStartDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExpressStartDialog(ExpressStartOffer offer, QWidget *parent = nullptr);

    ExpressStartChoice choice() const { return {_tune, _allow}; }

    // The explanation, one line after the other, for the offer and the chosen agent.
    static QStringList explanation(const ExpressStartOffer &offer, const QString &agent);
    // A drop-down's values: "" (the agent's default) first, then the current one, then the offered ones,
    // without repeats.
    static QStringList choices(const QString &current, const QStringList &offered);

private:
    void _chooseEngine(const QString &engine);
    void _fillTune();

    ExpressStartOffer _offer;
    AgentTune _tune;
    bool _allow = false;
    QComboBox *_engine = nullptr;
    QVBoxLayout *_tuneRows = nullptr;
    QLabel *_explanation = nullptr;
    QCheckBox *_permission = nullptr;
};

// Shows the dialog; the choice on "Подготовить план", nothing when cancelled or dismissed.
QCoro::Task<std::optional<ExpressStartChoice>> showExpressStartDialog(Navigator *navigator, ExpressStartOffer offer);
