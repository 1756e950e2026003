#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class BusyButton;
class ElidedLabel;
class ErrorNotice;
class FolderTreeState;
class Navigator;
class QAbstractListModel;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

// Roles of the tree's rows beside the name (Qt::DisplayRole).
enum FolderTreeRole { folderTreePathRole = Qt::UserRole + 1, folderTreeDepthRole, folderTreeIsDirRole, folderTreeIconRole };

// The project folder on this computer as a tree that opens in place; files open in the preview. It
// never changes the folder. Without a folder it invites to synchronise.
class FolderTree : public QWidget {
    Q_OBJECT
public:
    // `onSync` may be empty (the files screen is busy); previews open over `navigator`.
    FolderTree(QString root, std::function<void()> onSync, Navigator *navigator, QWidget *parent = nullptr);

    FolderTreeState *state() const { return _state; }
    QListView *list() const { return _list; }
    QStackedWidget *body() const { return _body; }
    // A new root (the tree reads it) or a new sync callback, without a new tree state.
    void setRoot(QString root);
    void setOnSync(std::function<void()> onSync);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void tap(const QModelIndex &index);

    FolderTreeState *_state;
    std::function<void()> _onSync;
    QPointer<Navigator> _navigator;
    QLabel *_headIcon;
    ElidedLabel *_title;
    BusyButton *_reload;
    QStackedWidget *_body;
    QWidget *_invite;
    QPushButton *_sync;
    ErrorNotice *_error;
    QWidget *_loading;
    QLabel *_empty;
    QListView *_list;
    QAbstractListModel *_model;
};
