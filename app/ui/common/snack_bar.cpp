#include "ui/common/snack_bar.h"


#include <QEvent>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace {

// Keeps the bar centred at the bottom of its window and as wide as the window allows, whenever the
// window's size changes.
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
        _bar->move((_window->width() - _bar->width()) / 2, _window->height() - _bar->height() - 24);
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
