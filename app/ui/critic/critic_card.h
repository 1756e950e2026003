#pragma once

#include "services/critic/critic_summary.h"

#include <QFrame>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QPushButton;

// The critic's card of one document: where the critic stands, the hint of the next step, its main
// button and "Полная проверка заново", and an error text. A tap on the card opens the critic; a
// callback that is absent leaves its control disabled.
class CriticCard : public QFrame {
    Q_OBJECT
public:
    // `action` names the controls for telemetry: itself with "." and the next step, ".open" and ".full-review".
    struct Calls {
        QString action;
        std::function<void()> open;
        std::function<void(QString action)> next;
        std::function<void()> fullReview;
    };
    CriticCard(CriticSummary summary, QString name, bool busy, QString error, Calls calls, QWidget *parent = nullptr);

    // The main button's label for a next step ("" when the step has no button).
    static QString nextLabel(const QString &action, const QString &name);
    // The line of where the critic stands.
    static QString stateLine(const CriticSummary &summary, const QString &name);

    QPushButton *nextButton() const { return _next; }
    QPushButton *fullReviewButton() const { return _full; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _colourError();

    Calls _calls;
    QLabel *_error = nullptr;
    QPushButton *_next = nullptr;
    QPushButton *_full = nullptr;
};

class Navigator;
// Asks to check the named document again from scratch ("critic-full-review"); true only for yes.
QCoro::Task<bool> confirmCriticFullReview(Navigator *navigator, QString name);
