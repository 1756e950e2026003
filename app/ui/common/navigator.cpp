/*
 * Keeps a list of page routes in step with a QStackedWidget, and a second list of the dialogs open
 * over it. Page changes update the list and the stack first and emit their signal afterwards, so
 * observers see the new state. showDialog is a coroutine: it opens the dialog, suspends on
 * DialogResult and is resumed by the dialog finishing or being destroyed, then removes its route.
 */
#include "ui/common/navigator.h"

#include "ui/common/dialog_fit.h"

#include <QDialog>
#include <QStackedWidget>

#include <algorithm>
#include <coroutine>
#include <memory>

namespace {

QPointer<Navigator> g_appNavigator;

// Resumes once with the dialog's result, or Rejected when the dialog goes away first.
struct DialogResult {
    QPointer<QDialog> dialog;
    // Set from inside the dialog's destructor, where it is no QDialog any more and `dialog` must not be
    // read; shared, since the awaiting may work on a copy of this object.
    std::shared_ptr<bool> gone = std::make_shared<bool>(false);
    int result = QDialog::Rejected;
    QMetaObject::Connection finished;
    QMetaObject::Connection destroyed;

    // A dialog that is already gone skips the suspension and yields the initial Rejected.
    bool await_ready() const noexcept { return dialog.isNull(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // Shared by the copies of `finish` in both connections, since resuming the same suspension
        // twice would be undefined behaviour.
        auto resumed = std::make_shared<bool>(false);
        auto finish = [this, handle, resumed](int value) {
            if (*resumed)
                return;
            *resumed = true;
            // The order matters: resuming can run the coroutine to its end and destroy this
            // object, so the result is stored and both connections are cut before it, and no
            // member is touched after it.
            result = value;
            QObject::disconnect(finished);
            QObject::disconnect(destroyed);
            handle.resume();
        };
        finished = QObject::connect(dialog, &QDialog::finished, dialog, finish);
        destroyed = QObject::connect(dialog, &QObject::destroyed, [gone = gone, finish] {
            *gone = true;
            finish(QDialog::Rejected);
        });
    }
    int await_resume() const noexcept { return result; }
};

// A dialog of a navigator appears over the navigator's own area (a side panel's dialogs over the
// panel), kept inside the window; one taller than the window is cut to it, with room left for its
// title bar.
void placeOver(QDialog *dialog, QWidget *area)
{
    // An 800x600 window leaves 768x552 for the dialog; a very small window still allows 200x200.
    const QSize room = area->window()->size() - QSize(32, 48);
    fitDialogInto(dialog, room.expandedTo(QSize(200, 200)));
    const QRect window(area->window()->mapToGlobal(QPoint(0, 0)), area->window()->size());
    const QRect over(area->mapToGlobal(QPoint(0, 0)), area->size());
    QPoint at = over.center() - QPoint(dialog->width() / 2, dialog->height() / 2);
    // QRect::right() is left + width - 1, hence the + 1. With the window at x = 100 and 800 wide,
    // a 300 wide dialog may start between 100 and 600. The max keeps std::clamp's bounds in order
    // when the dialog is wider than the window, which then aligns it left.
    at.setX(std::clamp(at.x(), window.left(), std::max(window.left(), window.right() + 1 - dialog->width())));
    at.setY(std::clamp(at.y(), window.top(), std::max(window.top(), window.bottom() + 1 - dialog->height())));
    dialog->move(at);
}

} // namespace

Navigator::Navigator(QStackedWidget *stack, QObject *parent)
    : QObject(parent)
    , _stack(stack)
{
}

// Only dialogs are deleted here; pages stay with the stack. A showDialog still waiting finds its
// `self` null and leaves the navigator alone.
Navigator::~Navigator()
{
    for (const NavRoute &dialog : std::as_const(_dialogs))
        if (dialog.widget)
            dialog.widget->deleteLater();
}

QWidget *Navigator::currentPage() const
{
    return _pages.isEmpty() ? nullptr : _pages.last().widget.data();
}

QVector<NavRoute> Navigator::routes() const
{
    return _pages + _dialogs;
}

void Navigator::push(QWidget *page, const QString &name)
{
    const NavRoute route{name, false, page};
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
    _pages.append(route);
    Q_EMIT routePushed(route);
}

void Navigator::replace(QWidget *page, const QString &name)
{
    const NavRoute route{name, false, page};
    const NavRoute previous = _pages.isEmpty() ? NavRoute{} : _pages.takeLast();
    _stack->addWidget(page);
    // The new page becomes current before the old one is removed, so the stack does not switch to
    // another page in between.
    _stack->setCurrentWidget(page);
    _pages.append(route);
    discard(previous);
    Q_EMIT routeReplaced(route, previous);
}

void Navigator::replaceAll(QWidget *page, const QString &name)
{
    // The lower routes leave the list before replace() emits, so observers already see one page.
    // For A, B, C replaced by D the signals are routeReplaced(D, C), routeRemoved(B),
    // routeRemoved(A).
    QVector<NavRoute> below;
    if (_pages.size() > 1)
        below = _pages.mid(0, _pages.size() - 1);
    if (!below.isEmpty())
        _pages.remove(0, below.size());
    replace(page, name);
    for (auto it = below.crbegin(); it != below.crend(); ++it) {
        discard(*it);
        Q_EMIT routeRemoved(*it);
    }
}

bool Navigator::pop()
{
    if (_pages.size() < 2)
        return false;
    const NavRoute route = _pages.takeLast();
    _stack->setCurrentWidget(_pages.last().widget);
    discard(route);
    Q_EMIT routePopped(route);
    return true;
}

void Navigator::discard(const NavRoute &route)
{
    if (!route.widget)
        return;
    // removeWidget does not delete the page; deleteLater does so afterwards, so a page may cause
    // its own removal from one of its handlers.
    if (_stack)
        _stack->removeWidget(route.widget);
    route.widget->deleteLater();
}

QCoro::Task<int> Navigator::showDialog(QDialog *dialog, QString name)
{
    QPointer<Navigator> self(this);
    // A dialog that has a parent keeps it. The flags are passed along because setParent without
    // them would make the dialog an embedded child instead of a window.
    if (_stack && dialog->parentWidget() == nullptr)
        dialog->setParent(_stack->window(), dialog->windowFlags() | Qt::Dialog);
    dialog->setWindowModality(Qt::WindowModal);
    if (_stack)
        placeOver(dialog, _stack);
    const NavRoute route{name, true, dialog};
    _dialogs.append(route);
    dialog->open();
    Q_EMIT routePushed(route);

    DialogResult waiting{dialog};
    const int result = co_await waiting;
    if (!*waiting.gone && waiting.dialog)
        waiting.dialog->deleteLater();
    if (self) {
        // Also drops entries whose dialog was destroyed, as their widget pointer is null by now.
        self->_dialogs.removeIf([&](const NavRoute &open) { return open.widget == route.widget || !open.widget; });
        Q_EMIT self->routePopped(route);
    }
    co_return result;
}

Navigator *appNavigator()
{
    return g_appNavigator.data();
}

void setAppNavigator(Navigator *navigator)
{
    g_appNavigator = navigator;
}
