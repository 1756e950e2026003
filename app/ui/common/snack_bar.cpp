#include "ui/common/snack_bar.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/clear_of_buttons.h"
#include "ui/common/plain_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

// Keeps the bar centred at the bottom of its window and as wide as the window allows, whenever the
// window's size changes; it rises above the window's buttons it would cover there (the one that raised
// it, a dialog's action row), also those of a screen that comes up beneath it while it is shown.
class SnackBarPlace : public QObject {
public:
    SnackBarPlace(QWidget *bar, QWidget *window)
        : QObject(bar)
        , _bar(bar)
        , _window(window)
    {
        window->installEventFilter(this);
        qApp->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _window && event->type() == QEvent::Resize)
            place();
        else if ((event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Move
                  || event->type() == QEvent::Resize)
                 && watched->isWidgetType() && isControl(watched) && _window->isAncestorOf(static_cast<QWidget *>(watched)))
            placeSoon();
        return false;
    }

private:
    // Once the event loop has passed, so a screen's whole layout has settled.
    void placeSoon()
    {
        if (_placing)
            return;
        _placing = true;
        QTimer::singleShot(0, this, [this] {
            _placing = false;
            place();
        });
    }

    void place()
    {
        // A word-wrapped label hints at a narrow width of its own: the bar takes its text's, so a short
        // message reads on one line and a long one on two, as far as the window allows.
        int wanted = _bar->sizeHint().width();
        if (const auto *label = qobject_cast<const QLabel *>(_bar))
            wanted = label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin() + 4;
        const int width = std::min({560, _window->width() - 32, wanted});
        const int height = _bar->heightForWidth(width);
        _bar->resize(width, height > 0 ? height : _bar->sizeHint().height());
        const int left = (_window->width() - _bar->width()) / 2;
        const int bottom = _window->height() - _bar->height() - 24;
        const int top = clearOfButtons(_window, QRect(left, bottom, _bar->width(), _bar->height()), _bar);
        // Raised far above the centre's controls (a full list's row buttons), a lower free place towards
        // the bottom-right reads nearer to where the user works.
        if (top < bottom)
            if (const std::optional<QPoint> corner = clearCorner(_window, _bar->size(), 24, _bar); corner && corner->y() > top) {
                _bar->move(*corner);
                return;
            }
        _bar->move(left, top);
    }

    QWidget *_bar;
    QWidget *_window;
    bool _placing = false;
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

QWidget *showActionSnackBar(QWidget *anchor, const QString &text, const QString &actionText, const QString &actionName,
                            std::function<void()> act)
{
    if (!anchor)
        return nullptr;
    QWidget *window = anchor->window();
    auto *bar = new QWidget(window);
    bar->setObjectName(QStringLiteral("actionSnackBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("QWidget#actionSnackBar { background: #323232; border-radius: 6px; }"
                                      "QWidget#actionSnackBar QLabel { color: white; }"
                                      "QWidget#actionSnackBar QPushButton { color: #8AB4F8; background: transparent; border: none; "
                                      "padding: 4px 8px; font-weight: 600; }"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 6, 6);
    row->setSpacing(4);
    auto *label = new QLabel(text, bar);
    label->setObjectName(QStringLiteral("actionSnackBar.text"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Wide enough for the text on one line where the window allows, beside the two buttons.
    label->setMinimumWidth(std::min(label->fontMetrics().horizontalAdvance(text) + 4, std::max(120, std::min(560, window->width() - 32) - 150)));
    row->addWidget(label, 1);
    auto *action = new QPushButton(actionText, bar);
    action->setObjectName(QStringLiteral("actionSnackBar.action"));
    action->setCursor(Qt::PointingHandCursor);
    row->addWidget(action, 0, Qt::AlignVCenter);
    auto *close = new QPushButton(QStringLiteral("×"), bar);
    close->setObjectName(QStringLiteral("actionSnackBar.close"));
    setPlainToolTip(close, QStringLiteral("Закрыть"));
    close->setCursor(Qt::PointingHandCursor);
    row->addWidget(close, 0, Qt::AlignVCenter);
    QPointer<QWidget> guard = bar;
    const std::function<void()> reported = Telemetry::on(actionName, std::move(act));
    QObject::connect(action, &QPushButton::clicked, bar, [guard, reported] {
        // Closed first: the action may show the next bar.
        if (guard)
            guard->deleteLater();
        if (reported)
            reported();
    });
    QObject::connect(close, &QPushButton::clicked, bar, &QObject::deleteLater);
    new SnackBarPlace(bar, window);
    bar->show();
    bar->raise();
    return bar;
}
