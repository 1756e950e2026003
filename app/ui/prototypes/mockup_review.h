#pragma once

#include "models.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class MockupScreenState;
class QLabel;
class QPushButton;

namespace prototypes {

// The next step of the selected version: on to the designs, or the designs under way. Takes no room
// when the version has none.
class MockupNextStepBanner : public QWidget {
    Q_OBJECT
public:
    explicit MockupNextStepBanner(MockupScreenState *state, QWidget *parent = nullptr);
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    MockupScreenState *_state;
    QLabel *_icon = nullptr;
    QLabel *_text = nullptr;
    QPushButton *_make = nullptr;
    QPushButton *_toDesigns = nullptr;
};

// The selected version's row of actions: open, show to the customer, rebuild by notes, reopen, history
// and approval, as `detailButtons` gives them.
class MockupReviewActions : public QWidget {
    Q_OBJECT
public:
    explicit MockupReviewActions(MockupScreenState *state, QWidget *parent = nullptr);
    void refresh();
    // The selected version's pins by status: "new" ones and "accepted" ones.
    static int pinsWith(const Json &detail, const char *status);

protected:
    void changeEvent(QEvent *event) override;

private:
    MockupScreenState *_state;
    QPushButton *_open = nullptr;
    QPushButton *_share = nullptr;
    QPushButton *_rebuild = nullptr;
    QPushButton *_reopen = nullptr;
    QPushButton *_history = nullptr;
    QPushButton *_fix = nullptr;
    QPushButton *_approve = nullptr;
};

} // namespace prototypes

class Navigator;

namespace prototypes {

// The rebuild question with its three answers: "accepted", "all", or nothing.
QCoro::Task<std::optional<QString>> askRebuildChoice(Navigator *navigator, int openPins);

} // namespace prototypes
