#pragma once

#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QVector>

#include <qcoro/qcorotask.h>

class QDialog;

// One entry of a navigator: a page on its stack or a dialog shown over it.
struct NavRoute {
    QString name;       // telemetry layer name; empty for an unnamed route, "-" for one that reports itself
    bool isDialog = false;
    QPointer<QWidget> widget;
};

// Pages over a QStackedWidget plus the dialogs opened from them. Observers (telemetry) follow the
// signals; a page that leaves the stack is deleted.
class Navigator : public QObject {
    Q_OBJECT
public:
    // Takes the stack (it may be empty); pages already in it are not routes.
    explicit Navigator(QStackedWidget *stack, QObject *parent = nullptr);
    ~Navigator() override;

    QStackedWidget *stack() const { return _stack; }
    QWidget *currentPage() const;
    int depth() const { return int(_pages.size()); }
    // Pages and open dialogs, bottom first.
    QVector<NavRoute> routes() const;

    void push(QWidget *page, const QString &name = {});
    // Swaps the top page for `page` (pushes when the stack is empty).
    void replace(QWidget *page, const QString &name = {});
    // Swaps the top page for `page` and removes every page below it.
    void replaceAll(QWidget *page, const QString &name = {});
    // Pops the top page while another stays under it; false when there was nothing to pop.
    bool pop();

    // Opens the dialog with open() over this navigator's window and waits for its result
    // (QDialog::Rejected when it is destroyed without finishing). The navigator owns it afterwards.
    QCoro::Task<int> showDialog(QDialog *dialog, QString name = {});
    bool hasOpenDialog() const { return !_dialogs.isEmpty(); }

Q_SIGNALS:
    void routePushed(const NavRoute &route);
    void routePopped(const NavRoute &route);
    // `previous` has no widget when the stack was empty.
    void routeReplaced(const NavRoute &route, const NavRoute &previous);
    // Taken off the stack without a pop (below a replaceAll).
    void routeRemoved(const NavRoute &route);

private:
    void discard(const NavRoute &route);

    QPointer<QStackedWidget> _stack;
    QVector<NavRoute> _pages;
    QVector<NavRoute> _dialogs;
};

// The window-wide navigator of the root view; null until the root view exists (and after it is gone).
Navigator *appNavigator();
void setAppNavigator(Navigator *navigator);
