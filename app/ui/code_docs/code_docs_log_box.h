#pragma once

#include <QFrame>

class CodeDocsRun;
class CodeDocsLogModel;
class QListView;

// The run's log in a bordered box, one monospace line per entry ("HH:mm:ss  text"), anchored at the bottom:
// a short log sits at the bottom edge and arriving lines show without scrolling.
class CodeDocsLogBox : public QFrame {
    Q_OBJECT
public:
    explicit CodeDocsLogBox(CodeDocsRun *run, QWidget *parent = nullptr);
    // Takes the run's lines since the last call.
    void refresh();
    QListView *list() const { return _list; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fit();

    CodeDocsLogModel *_model;
    QListView *_list;
};
