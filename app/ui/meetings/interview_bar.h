/*
 * Declares the interview strip and the two-line label it uses for the question text. The strip
 * holds widgets and a pointer to its state object; what is shown is derived from that state on
 * each refresh, so the widgets hold no data of their own that must be kept in step.
 */
#pragma once

#include "models.h"

#include <QWidget>

class InterviewBarState;
class MicSilentBar;
class QLabel;
class QPushButton;
class QToolButton;
class SmallSpinner;
class TwoLineLabel;

// The interview strip under a meeting's video, for a project member who is not its customer.
class ConferenceInterviewBar : public QWidget {
    Q_OBJECT
public:
    explicit ConferenceInterviewBar(Project project, QWidget *parent = nullptr);
    // Takes a ready-made state and becomes its parent, so the caller must not delete it or share
    // it with another bar.
    ConferenceInterviewBar(Project project, InterviewBarState *state, QWidget *parent = nullptr);

    InterviewBarState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _build();
    void _refresh();
    void _questionStrip();

    InterviewBarState *_state;
    // Null until _build() has run. Qt's parent tree owns the widgets, so these pointers are never
    // deleted by hand.
    QWidget *_idle = nullptr;
    QPushButton *_record = nullptr;
    QLabel *_deviceNote = nullptr;
    MicSilentBar *_silent = nullptr;
    QWidget *_live = nullptr;
    QLabel *_dot = nullptr;
    QLabel *_elapsed = nullptr;
    QPushButton *_ask = nullptr;
    QLabel *_answerTime = nullptr;
    QPushButton *_pauseResume = nullptr;
    QPushButton *_done = nullptr;
    QToolButton *_finish = nullptr;
    QWidget *_thinking = nullptr;
    QWidget *_strip = nullptr;
    QLabel *_progress = nullptr;
    TwoLineLabel *_question = nullptr;
    QToolButton *_prev = nullptr;
    QLabel *_place = nullptr;
    QToolButton *_next = nullptr;
    QLabel *_error = nullptr;
};

// A label of at most two lines, the second cut with an ellipsis.
class TwoLineLabel : public QWidget {
    Q_OBJECT
public:
    explicit TwoLineLabel(QWidget *parent = nullptr);
    void setFullText(const QString &text);
    // The whole text as set, whereas shownText() depends on the current width.
    QString fullText() const { return _text; }
    QString shownText() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Computed anew on each call and not cached, so a change of font or width needs no
    // invalidation.
    QStringList _lines(int width) const;
    QString _text;
};
