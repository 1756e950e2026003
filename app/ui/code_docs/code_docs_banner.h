#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class CodeDocsBar;
#include "services/code_docs/code_docs_run.h"
class ElidedLabel;
class QLabel;

// The one-line card that keeps a project's code documentation run in sight once its wizard is closed: the
// stage in its colour, the progress while it works, and a click that reopens the wizard. Hidden while
// the run is idle.
class CodeDocsBanner : public QWidget {
    Q_OBJECT
public:
    // `open` may be empty: the banner then has no click action.
    CodeDocsBanner(CodeDocsRun *run, std::function<void()> open, QWidget *parent = nullptr);

    QString firstLine() const;
    QString secondLine() const;
    bool showsBar() const;
    // The stage's colour: error, success or accent.
    QColor colour() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QPointer<CodeDocsRun> _run;
    std::function<void()> _open;
    ElidedLabel *_first;
    ElidedLabel *_second;
    QLabel *_openText;
    QLabel *_chevron;
    CodeDocsBar *_bar;
};
