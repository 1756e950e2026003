#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

class MockupScreenState;
class Navigator;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace prototypes {

// The build card of the prototypes tab: the selected component's running build with its notes and
// stop, or the hand-made start, the engine's status, the build button or the setup actions, the
// build's error and the critic's second pass. Updated in place.
class MockupBuildCard : public QWidget {
    Q_OBJECT
public:
    MockupBuildCard(MockupScreenState *state, Navigator *navigator, QWidget *parent = nullptr);
    void refresh();

protected:
    void changeEvent(QEvent *event) override;

private:
    // The buttons that refresh() leaves alone, handed from the build to the bindings.
    struct IdleButtons {
        QPushButton *manual = nullptr;
        QPushButton *retry = nullptr;
        QPushButton *edit = nullptr;
    };
    void buildHeader(QVBoxLayout *column);
    void buildRunning(QVBoxLayout *column);
    IdleButtons buildIdle(QVBoxLayout *column);
    void buildCritic(QVBoxLayout *idle, IdleButtons &buttons);
    void bindControls(const IdleButtons &buttons);

    MockupScreenState *_state;
    QLabel *_hint = nullptr;
    QPushButton *_reloadComponents = nullptr;
    QFrame *_card = nullptr;
    QLabel *_title = nullptr;
    QToolButton *_reference = nullptr;
    QWidget *_running = nullptr;
    QLabel *_stage = nullptr;
    QProgressBar *_progress = nullptr;
    QPlainTextEdit *_notes = nullptr;
    QString _notesShown;
    QPushButton *_stop = nullptr;
    QWidget *_idle = nullptr;
    QLabel *_statusIcon = nullptr;
    QLabel *_status = nullptr;
    QPushButton *_build = nullptr;
    QWidget *_setup = nullptr;
    QPushButton *_settings = nullptr;
    QPushButton *_recheck = nullptr;
    QPushButton *_kimi = nullptr;
    QPushButton *_claude = nullptr;
    QLabel *_error = nullptr;
    QWidget *_critic = nullptr;
};

} // namespace prototypes
