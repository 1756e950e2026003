#pragma once

#include <QList>
#include <QWidget>

class AiLog;
class AiLogListView;
class AiLogState;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The AI log panel's content: the log's entries with source and tool filters, copy, clear and
// follow-to-end. A new screen starts with all sources, tools shown, follow on and nothing expanded.
class AiLogScreen : public QWidget {
    Q_OBJECT
public:
    explicit AiLogScreen(AiLog *log = nullptr, QWidget *parent = nullptr);

    AiLogState &state() const { return *_state; }
    AiLogListView *list() const { return _list; }
    QLabel *emptyLabel() const { return _empty; }
    QToolButton *followButton() const { return _follow; }
    QToolButton *copyAllButton() const { return _copyAll; }
    QToolButton *clearButton() const { return _clear; }
    QToolButton *closeButton() const { return _close; }
    // "Все", one chip per source, "Инструменты".
    const QList<QPushButton *> &chips() const { return _chips; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void stateChanged();
    void rebuildChips();
    void refreshBar();
    void refreshColours();

    AiLogState *_state;
    QToolButton *_follow;
    QToolButton *_copyAll;
    QToolButton *_clear;
    QToolButton *_close;
    QWidget *_chipRow;
    QList<QPushButton *> _chips;
    QStringList _chipSources;
    AiLogListView *_list;
    QLabel *_empty;
    bool _shownOnce = false;
    int _icons = -1;
};
