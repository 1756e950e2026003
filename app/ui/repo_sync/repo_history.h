#pragma once

#include "ui/repo_sync/repo_history_state.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

class ErrorNotice;
class FlowLayout;
class Navigator;
class QFrame;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStandardItemModel;

// The repository panel's history: the commits of one branch with the branch chips and the folder's
// moves, or the platform's push journal. The panel keeps one per project and passes new parameters.
class RepoHistory : public QWidget {
    Q_OBJECT
public:
    explicit RepoHistory(RepoHistoryParams params, Navigator *navigator = nullptr, QWidget *parent = nullptr);
    void setParams(RepoHistoryParams params) { _state->setParams(std::move(params)); }
    RepoHistoryState *state() const { return _state; }
    QListView *list() const { return _list; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void showChips();
    void showRows();
    QMap<int, QVariant> rowData(const Json &item) const;
    void openRow(int row);
    void switchTo(QString target, bool commit);
    Navigator *navigator() const;

    RepoHistoryState *_state;
    QPointer<Navigator> _navigator;
    bool _started = false;
    QHash<QString, QPointer<QPushButton>> _pins;
    QPointer<QPushButton> _drop;
    QString _menuShown;
    QStringList _rowKeys; // the model's rows, by commit or push

    ErrorNotice *_error;
    QWidget *_content;
    QFrame *_detached;
    QLabel *_detachedText;
    QPushButton *_backToBranch;
    QWidget *_chips;
    FlowLayout *_chipsLayout;
    QPushButton *_switchBranch;
    QLabel *_unpushed;
    QProgressBar *_progress;
    QLabel *_empty;
    QListView *_list;
    QStandardItemModel *_model;
    QPushButton *_more;
};
