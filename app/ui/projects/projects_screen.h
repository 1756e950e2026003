#pragma once

#include "ui/projects/projects_state.h"
#include "core/hook.h"

#include <QStringList>
#include <QWidget>

class ErrorNotice;
class ProjectCardDelegate;
class ProjectListModel;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The first tab: the user's projects as a grid of cards, the update notice, the customer screen.
class ProjectsScreen : public QWidget {
    Q_OBJECT
public:
    // The bullet lines under the update tile: the first five news lines, then how many more.
    static QStringList updateNewsLines(const QStringList &news);
    explicit ProjectsScreen(ProjectsState::OpenCallback onOpen, QWidget *parent = nullptr);

    ProjectsState *state() const { return _state; }
    // Loads the list (the open tabs are restored from it) and checks what's new; once.
    void start();

    struct Hooks {
        // The standups screen of the standups subsystem, opened as a page of its own.
        Hook<QWidget *()> standupsScreen;
    };
    static Hooks &hooks();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void refreshHeader();
    void refreshUpdate();
    void layoutCards();
    QWidget *buildHeader();
    QWidget *buildLoading();
    QWidget *buildCustomer();
    QWidget *buildList();
    QWidget *buildUpdate(QWidget *list);
    QListView *buildCards(QWidget *list);
    QCoro::Task<void> checkWhatsNew();
    QCoro::Task<void> logout();

    ProjectsState *_state;
    QLabel *_title;
    QPushButton *_standups;
    QPushButton *_create;
    QStackedWidget *_body;
    ErrorNotice *_error;
    QWidget *_loading;
    QWidget *_customer;
    QLabel *_empty;
    QWidget *_list;
    QWidget *_update;
    QLabel *_updateTitle;
    QLabel *_updateNews;
    QListView *_cards = nullptr;
    ProjectListModel *_model;
    ProjectCardDelegate *_delegate;
    bool _started = false;
};
