#include "ui/common/snack_bar.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// Keeps the bar centred at the bottom of its window and as wide as the window allows, whenever the
// window's size changes; it rises above the window's buttons it would cover there (the one that raised
// it, a dialog's action row).
class SnackBarPlace : public QObject {
public:
    SnackBarPlace(QLabel *bar, QWidget *window)
        : QObject(bar)
        , _bar(bar)
        , _window(window)
    {
        window->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _window && event->type() == QEvent::Resize)
            place();
        return false;
    }

private:
    void place()
    {
        const int width = std::min({560, _window->width() - 32, _bar->sizeHint().width()});
        _bar->resize(width, _bar->heightForWidth(width));
        const int left = (_window->width() - _bar->width()) / 2;
        const int bottom = _window->height() - _bar->height() - 24;
        _bar->move(left, freeTop(QRect(left, bottom, _bar->width(), _bar->height())));
    }

    // The lowest top from `wanted` up at which the bar covers no shown button; `wanted`'s own when none
    // is free.
    int freeTop(QRect wanted) const
    {
        std::vector<QRect> buttons;
        for (const QAbstractButton *button : _window->findChildren<QAbstractButton *>()) {
            if (!button->isVisible() || button->window() != _window)
                continue;
            // Only what is on show: a button scrolled out of its view is covered by nothing.
            const QRect shown = button->visibleRegion().boundingRect();
            if (!shown.isEmpty())
                buttons.push_back(shown.translated(button->mapTo(_window, QPoint())));
        }
        QRect at = wanted;
        for (bool moved = true; moved && at.top() >= 8;) {
            moved = false;
            for (const QRect &button : buttons)
                if (at.intersects(button.adjusted(0, -8, 0, 8))) {
                    at.moveBottom(button.top() - 9);
                    moved = true;
                }
        }
        return at.top() >= 8 ? at.top() : wanted.top();
    }

    QLabel *_bar;
    QWidget *_window;
};

} // namespace

void showSnackBar(QWidget *anchor, const QString &text, int ms)
{
    if (!anchor)
        return;
    QWidget *window = anchor->window();
    auto *bar = new QLabel(text, window);
    bar->setObjectName(QStringLiteral("snackBar"));
    bar->setTextFormat(Qt::PlainText);
    bar->setWordWrap(true);
    bar->setMargin(12);
    bar->setStyleSheet(QStringLiteral("QLabel#snackBar { background: #323232; color: white; border-radius: 6px; }"));
    new SnackBarPlace(bar, window);
    bar->show();
    bar->raise();
    QTimer::singleShot(ms, bar, &QObject::deleteLater);
}
