#pragma once

#include <QWidget>

class CodeDocsBar;
class CodeDocsLogBox;
class CodeDocsWizardState;
class FlowLayout;
class ElidedLabel;
class QLabel;
class QPushButton;

// The wizard's opening page: what the agent will do, the folder with its picker, the engine, and a failed
// run's error with its log.
class CodeDocsIntroPage : public QWidget {
    Q_OBJECT
public:
    explicit CodeDocsIntroPage(CodeDocsWizardState *state, QWidget *parent = nullptr);
    void refresh();

protected:
    void changeEvent(QEvent *event) override;

private:
    CodeDocsWizardState *_state;
    QLabel *_folderIcon;
    ElidedLabel *_folder;
    QPushButton *_pick;
    QLabel *_agent;
    QLabel *_error;
    CodeDocsLogBox *_log = nullptr;
};

// The page that follows the run live: percentage, status, elapsed time, the bar, output chips, counters,
// the current step and the log.
class CodeDocsRunningPage : public QWidget {
    Q_OBJECT
public:
    explicit CodeDocsRunningPage(CodeDocsWizardState *state, QWidget *parent = nullptr);
    void refresh();

private:
    void refreshChips();

    CodeDocsWizardState *_state;
    QLabel *_percent;
    QLabel *_status;
    QLabel *_elapsed;
    CodeDocsBar *_bar;
    QWidget *_chips;
    FlowLayout *_chipFlow;
    QStringList _chipKeys;
    QLabel *_counters;
    QLabel *_action;
    CodeDocsLogBox *_log;
};
