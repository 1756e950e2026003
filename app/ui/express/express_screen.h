#pragma once

#include "core/hook.h"
#include "models.h"

#include <QHash>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <optional>

class ExpressBriefPanel;
class ExpressScreenState;
class ExpressStepCard;
class Navigator;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

// The project's "Экспресс" tab: the steps column (header, next-step hint, banners, the actions panel
// and five steps) and the brief panel, side by side from 980 px on, else one under the other.
class ExpressScreen : public QWidget {
    Q_OBJECT
public:
    // The release review panel of the critic; nothing until installed.
    struct Hooks {
        Hook<QWidget *(ExpressScreen *screen, QString mode, QWidget *parent)> releaseReview;
    };
    static Hooks &hooks();

    // The dialogs open over `navigator`.
    ExpressScreen(Project project, Navigator *navigator, QWidget *parent = nullptr);

    ExpressScreenState *state() const { return _state; }
    bool wide() const { return _wide.value_or(false); }
    // Opens the step and scrolls it into view after the next frame.
    void focusStep(int step);

    // "done", "current" or "todo" of a step covering these next-step keys.
    static QString _mark(const QStringList &keys, const QString &next);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Notes a mouse button held down on the tab: the control under it stays until the release.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _schedule();
    void _rebuild();
    // The editable text field of the tab that has the keyboard, if any: the tab is not drawn anew
    // under the user's typing, only once the field loses the focus.
    QWidget *_typingField() const;
    void _arrange(bool wide);
    void _fillSteps();
    // The steps column: the header, the notes over the steps, the step cards.
    void _addSteps(QVBoxLayout *column);
    void _addHeader(QVBoxLayout *column);
    void _addNotes(QVBoxLayout *column);
    void _addStepCards(QVBoxLayout *column);
    QWidget *_localRunBody(const QString &next, QWidget *parent);
    // After the frame: the design step's top comes to 5 % of the visible height.
    void _scrollToDesign();

    ExpressScreenState *_state;
    QPointer<Navigator> _navigator;
    QStackedLayout *_pages = nullptr;
    QWidget *_waiting = nullptr;
    QWidget *_frame = nullptr;
    QScrollArea *_stepsScroll = nullptr;
    QWidget *_steps = nullptr;
    ExpressBriefPanel *_brief = nullptr;
    QHash<int, QPointer<ExpressStepCard>> _cards;
    std::optional<bool> _wide;
    bool _pending = false;
    QMetaObject::Connection _afterTyping;
    bool _pressed = false;      // a mouse button is down on the tab
    QElapsedTimer _pressedFor;  // a press whose release never came (a grab broken) holds nothing for long
    bool _afterRelease = false; // a drawing waits for its release
};
