#pragma once

#include <QWidget>

class CodeDocsWizardState;
class QScrollArea;

// The summary after the write: what went into the project, what comes next, the skip-coding offer and the
// way on to the interview or the prototypes.
class CodeDocsDonePage : public QWidget {
    Q_OBJECT
public:
    explicit CodeDocsDonePage(CodeDocsWizardState *state, QWidget *parent = nullptr);
    QScrollArea *scroll() const { return _scroll; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintWarnings();

    QScrollArea *_scroll;
};
