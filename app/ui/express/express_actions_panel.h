#pragma once

#include <QFrame>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class ExpressActionsPanelState;
class ExpressScreen;
class Navigator;
class QVBoxLayout;

// The "Требует действия" block at the top of the express tab's steps: a header with the count, the
// load and action errors, the first three rows (or all of them) and the toggle. Nothing when there is
// nothing to do. Drawn again from its state on every change.
class ExpressActionsPanel : public QFrame {
    Q_OBJECT
public:
    ExpressActionsPanel(ExpressActionsPanelState *state, QWidget *parent = nullptr);

    // The tab's panel state, made on first use and kept with the screen; it follows whether the screen is shown.
    static ExpressActionsPanelState *stateOf(ExpressScreen *screen, Navigator *navigator);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _schedule();
    void _rebuild();

    QPointer<ExpressActionsPanelState> _state;
    QVBoxLayout *_column = nullptr;
    bool _pending = false;
    bool _attention = false;
};

// The answer to an agent's task question: the trimmed text, or nothing when cancelled.
QCoro::Task<std::optional<QString>> showExpressTaskAnswer(Navigator *navigator, QString question);
