#pragma once

#include "services/critic/critic_summary.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

enum class TrelkIcon;
class Navigator;

// The small shared views of the platform critic. They decide nothing: they show what they are given
// and report taps to the callbacks they are given.

// The status colours; blue and grey have a dark-theme variant.
QColor criticToneColor(const QWidget *context, CriticTone tone);
QColor criticSeverityColor(const QWidget *context, const QString &severity);
namespace criticcolour {
QColor red();
QColor amber();
QColor green();
QColor blue(const QWidget *context);
QColor grey(const QWidget *context);
} // namespace criticcolour

// The next steps that need the right to edit ("review", "check").
bool criticNextNeedsEdit(const QString &action);
// The icon and label of a next step's button; none for a step without one.
std::optional<std::pair<TrelkIcon, QString>> criticNextButton(const QString &action);

// A label whose text colour follows the theme: the colour made legible on the surface.
class CriticText : public QLabel {
    Q_OBJECT
public:
    using Colour = std::function<QColor(const QWidget *)>;
    CriticText(const QString &text, Colour colour, int pixels, bool bold, QWidget *parent);

protected:
    void changeEvent(QEvent *event) override;
    void _tint();
    Colour _colour;
};

// A coloured text on a pill of the same colour at 12 %.
class CriticPill : public CriticText {
    Q_OBJECT
public:
    CriticPill(const QString &text, Colour colour, bool bold, int pixels, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The review's score as a bold pill in the colour of its tone; an empty box without a score.
class CriticScore : public QWidget {
    Q_OBJECT
public:
    CriticScore(const CriticReview &review, int pixels, QWidget *parent);
    CriticPill *pill() const { return _pill; }

private:
    CriticPill *_pill = nullptr;
};

// A small turning bar and a text of 13 px.
class CriticProgress : public QWidget {
    Q_OBJECT
public:
    CriticProgress(const QString &text, QWidget *parent);
    QLabel *label() const { return _label; }

private:
    QLabel *_label;
};

// One line with the critic's state of a document; disabled without a tap action.
class CriticChip : public QPushButton {
    Q_OBJECT
public:
    CriticChip(std::optional<CriticSummary> summary, std::function<void()> tap, QWidget *parent);
    // Accent blue while a run is under way, else the tone of the review, else red for a failed run, else grey.
    QColor colour() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void _tint();
    std::optional<CriticSummary> _summary;
};

// The critic's card of one document: score, counts, the next step and its button, "Полная проверка
// заново" and the host's error. A tap outside the buttons opens the critic; a callback that is absent
// leaves its control disabled.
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
    // `subject` is what the document is called in sentences ("бриф").
    CriticCard(CriticSummary summary, QString subject, bool busy, QString error, Calls calls, QWidget *parent = nullptr);

    QPushButton *nextButton() const { return _next; }
    QPushButton *fullReviewButton() const { return _full; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Calls _calls;
    QPushButton *_next = nullptr;
    QPushButton *_full = nullptr;
};

// Asks to check the document again from scratch ("critic-full-review"); true only for "Проверить заново".
QCoro::Task<bool> confirmCriticFullReview(Navigator *navigator, QString subject);
