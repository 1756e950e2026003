/*
 * Makes the small widgets the run panels are built from, and empties or refreshes the layouts that
 * hold them. Theme colours are read from the parent's palette at the moment of the call and then
 * stay fixed, so a new theme shows only once the caller clears its layout and makes the widgets
 * again. The button makers end in the first button(), which ties the click to Telemetry. Qt
 * parents own the widgets, so a pointer to one must not be used after clear() has taken it out.
 */
#include "ui/local_run/run_panel_parts.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/wrap_button.h"

#include <cmath>
#include <memory>

#include <QFontDatabase>
#include <QLabel>
#include <QTextDocument>
#include <QTextEdit>
#include <QLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTransform>

namespace runparts {

QLabel *label(const QString &text, QWidget *parent, int pixels, const QColor *colour, bool bold)
{
    QLabel *shown = plainLabel(text, pixels, parent);
    QFont font = shown->font();
    font.setBold(bold);
    shown->setFont(font);
    // With no colour given nothing is styled here, which leaves note() free to set the muted
    // colour itself.
    if (colour)
        shown->setStyleSheet(QStringLiteral("color: %1;").arg(TrelkTokens::of(parent->palette()).legible(*colour).name()));
    return shown;
}

QLabel *note(const QString &text, QWidget *parent)
{
    QLabel *shown = label(text, parent, 12);
    shown->setStyleSheet(QStringLiteral("color: %1;").arg(TrelkTokens::of(parent->palette()).muted().name()));
    return shown;
}

namespace {

// Selectable monospaced text that wraps anywhere, so a long path or address never widens its panel; it is
// as tall as its lines at the width it gets.
class WrappedMono : public QTextEdit {
public:
    WrappedMono(const QString &text, int pixels, QWidget *parent) : QTextEdit(parent)
    {
        setObjectName(QStringLiteral("mono"));
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        // With both scroll bars off, text that does not fit would be cut, so the height has to
        // follow the wrapping.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAnywhere);
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; padding: 0; }"));
        viewport()->setAutoFillBackground(false);
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(pixels);
        setFont(font);
        document()->setDocumentMargin(0);
        setPlainText(text);
        // One line is a first guess; resizeEvent() corrects it once the real width is known. It
        // must follow setFont(), since fontMetrics() measures the current font.
        setFixedHeight(fontMetrics().lineSpacing() + 2);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Measured on a copy, because setting a width on the live document would lay out the
        // visible text again.
        std::unique_ptr<QTextDocument> copy(document()->clone());
        // QTextDocument takes a width of -1 as "no limit", so anything below 1 is raised to 1 and
        // the text still wraps.
        copy->setTextWidth(std::max(1, width));
        // Rounded up with 2 px to spare: a text 30.4 px high gets 33.
        return int(std::ceil(copy->size().height())) + 2;
    }
    // Text 100 px wide asks for 104, text 500 px wide asks for 320; the Expanding policy lets it
    // take more.
    QSize sizeHint() const override { return {std::min(fontMetrics().horizontalAdvance(toPlainText()) + 4, 320), heightForWidth(width())}; }
    QSize minimumSizeHint() const override { return {40, fontMetrics().lineSpacing() + 2}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QTextEdit::resizeEvent(event);
        const int wanted = heightForWidth(event->size().width());
        // Setting the height brings another resize event at the same width; then the wanted height
        // equals the current one and the chain ends.
        if (wanted != height()) {
            setFixedHeight(wanted);
            updateGeometry();
        }
    }
};

} // namespace

QWidget *mono(const QString &text, QWidget *parent, int pixels) { return new WrappedMono(text, pixels, parent); }

QPushButton *button(const QString &title, const QString &action, std::function<void()> onClick, QWidget *parent, const char *variant)
{
    auto *pushed = new WrapButton(title, parent);
    if (variant)
        setStyleRole(pushed, "variant", QString::fromLatin1(variant));
    // The button is its own context object, so the connection ends with it.
    QObject::connect(pushed, &QPushButton::clicked, pushed, Telemetry::on(action, std::move(onClick)));
    return pushed;
}

QPushButton *button(const QString &title, const QString &action, std::function<void()> onClick, bool enabled, QWidget *parent,
                    const char *variant)
{
    QPushButton *pushed = button(title, action, std::move(onClick), parent, variant);
    pushed->setEnabled(enabled);
    return pushed;
}

QPushButton *iconButton(TrelkIcon icon, const QString &tip, const QString &action, std::function<void()> onClick, QWidget *parent)
{
    QPushButton *pushed = button(QString(), action, std::move(onClick), parent, "text");
    pushed->setIcon(trelkIcon(icon, TrelkTokens::of(parent->palette()).legible(blue), 16));
    setPlainToolTip(pushed, tip);
    // The button has no title, so the tip also serves screen readers as its name.
    pushed->setAccessibleName(tip);
    return pushed;
}

QLabel *iconLabel(TrelkIcon icon, const QColor &colour, QWidget *parent, int size)
{
    auto *shown = new QLabel(parent);
    shown->setTextFormat(Qt::PlainText);
    // Drawn at the parent's pixel ratio to stay sharp on dense screens, while `size` remains in
    // logical pixels.
    shown->setPixmap(trelkPixmap(icon, size, colour, parent->devicePixelRatioF()));
    shown->setFixedSize(size, size);
    return shown;
}

QWidget *spinner(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("spinner"));
    // A range of 0 to 0 makes QProgressBar show a running indicator instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(28, 4);
    return bar;
}

// Turns the icon 30 degrees every 80 ms, a full turn in 12 frames or 960 ms. The timer is a child
// of the button and stops only with it; each call adds another timer, so call this once per
// button.
void spinIcon(QPushButton *button, const QColor &colour)
{
    const QPixmap arrow = trelkPixmap(TrelkIcon::Renew, 16, colour, button->devicePixelRatioF());
    auto *turn = new QTimer(button);
    turn->setInterval(80);
    // Shared, because connect() copies the lambda: the direct call below and the timer must
    // advance the same angle.
    auto angle = std::make_shared<int>(0);
    auto paint = [button, arrow, angle] {
        *angle = (*angle + 30) % 360;
        QPixmap frame(arrow.size());
        frame.setDevicePixelRatio(arrow.devicePixelRatio());
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The painter works in logical units: 32 device pixels at ratio 2 are 16 logical ones, so
        // the centre is at 8, 8.
        const QSizeF logical = arrow.deviceIndependentSize();
        painter.translate(logical.width() / 2, logical.height() / 2);
        painter.rotate(*angle);
        painter.translate(-logical.width() / 2, -logical.height() / 2);
        painter.drawPixmap(0, 0, arrow);
        // The painter has to let go of the pixmap before it is copied into the icon.
        painter.end();
        button->setIcon(QIcon(frame));
    };
    QObject::connect(turn, &QTimer::timeout, button, paint);
    // Shows the first frame now instead of after 80 ms.
    paint();
    turn->start();
}

QWidget *busyBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    return bar;
}

void clear(QLayout *layout)
{
    // Taking item 0 moves the rest up, and an empty layout returns null, which ends the loop.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clear(inner); // its widgets belong to the panel's widget, not to it
        }
        // takeAt() hands the item over. For a widget this frees only its wrapper, for a nested
        // layout the layout itself, for a stretch the spacer.
        delete item;
    }
}

void callSoon(QObject *context, bool &pending, std::function<void()> call)
{
    // Later requests in the same turn are dropped along with their `call`; the function given
    // first is the one that runs.
    if (pending)
        return;
    pending = true;
    QMetaObject::invokeMethod(context, [&pending, call = std::move(call)] {
        // Reset before the call, so that `call` may itself ask for another turn.
        pending = false;
        call();
    }, Qt::QueuedConnection);
}

} // namespace runparts
