/*
 * Builds the small widgets that express blocks share, and picks which status record a step shows.
 * The ring and the capped label have classes of their own, because one animates and the other cuts
 * its text again as its width or font changes; the rest are ordinary labels and frames with
 * styling added. Colours for marks and capped text are fitted to the parent's palette once, at
 * creation, while the ring asks its palette on each paint.
 */
#include "ui/express/express_frame_parts.h"

#include "core/trelk_tokens.h"
#include "ui/common/plain_text.h"
#include "ui/common/text_elide.h"
#include "ui/express/express_frame_facts.h"
#include "ui/local_run/run_panel_parts.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace expressframe {

namespace {

// An arc that turns while it is shown.
class FrameRing : public QWidget {
public:
    FrameRing(QWidget *parent, int size) : QWidget(parent)
    {
        setObjectName(QStringLiteral("express.ring"));
        setFixedSize(size, size);
        _turn.setInterval(80);
        connect(&_turn, &QTimer::timeout, this, [this] {
            // Twelve ticks of 30 degrees make one turn, about 960 ms at 80 ms a tick; the modulo
            // takes 330 back to 0.
            _angle = (_angle + 30) % 360;
            update();
        });
    }

protected:
    // The timer runs only between the show and hide events, so a hidden ring causes no repaints.
    void showEvent(QShowEvent *) override { _turn.start(); }
    void hideEvent(QHideEvent *) override { _turn.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(TrelkTokens::of(palette()).legible(runparts::blue));
        pen.setWidthF(2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // The pen is 2 pixels wide and reaches 1 pixel past its path, so without the inset the arc
        // would be clipped at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        // Qt takes arc angles in sixteenths of a degree, counter-clockwise. The minus makes the
        // ring turn clockwise, and a span of 270 leaves a quarter open; at _angle 30 the arc
        // starts at -480.
        painter.drawArc(box, -_angle * 16, 270 * 16);
    }

private:
    QTimer _turn;
    int _angle = 0;
};

// Text wrapped to its width in at most `lines` lines, the last cut with an ellipsis; the whole text is
// its tool tip.
class LinesLabel : public QLabel {
public:
    LinesLabel(QString full, int lines, QWidget *parent) : QLabel(parent), _full(std::move(full)), _lines(lines)
    {
        setTextFormat(Qt::PlainText);
        setPlainToolTip(this, _full);
        // An ignored width hint lets the layout make the label narrower than its text, so a long
        // line cannot stretch the panel.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(_full);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QMargins margins = contentsMargins();
        const int inner = std::max(1, width - margins.left() - margins.right());
        // Measures the full text cut for the asked width, not the text now shown, so a wider label
        // can get its lines back.
        return linesHeight(elideLines(_full, font(), inner, _lines), font()) + margins.top() + margins.bottom();
    }
    // The floor of 200 keeps a label that has not been laid out yet from asking for the height of
    // a very narrow column.
    QSize sizeHint() const override { return QSize(QLabel::sizeHint().width(), heightForWidth(std::max(width(), 200))); }
    QSize minimumSizeHint() const override { return QSize(40, heightForWidth(std::max(width(), 200))); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        _elide();
    }
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            _elide();
    }

private:
    void _elide()
    {
        const QString shown = elideLines(_full, font(), std::max(1, contentsRect().width()), _lines);
        // Setting text makes a label ask for a new layout, so an unchanged cut is not set again;
        // this keeps resizing and layout from feeding each other.
        if (shown != text())
            setText(shown);
    }

    QString _full;
    int _lines;
};

} // namespace

QLabel *cappedText(const QString &shown, QWidget *parent, int pixels, int lines, const QColor *colour, bool muted)
{
    auto *label = new LinesLabel(shown, lines, parent);
    QFont font = label->font();
    font.setPixelSize(pixels);
    // A changed font sends FontChange, on which the label cuts its text again at the new size.
    label->setFont(font);
    if (colour)
        label->setStyleSheet(QStringLiteral("color: %1;").arg(TrelkTokens::of(parent->palette()).legible(*colour).name()));
    else if (muted)
        label->setStyleSheet(QStringLiteral("color: %1;").arg(TrelkTokens::of(parent->palette()).muted().name()));
    return label;
}

QWidget *ring(QWidget *parent, int size) { return new FrameRing(parent, size); }

QLabel *mark(TrelkIcon icon, const QColor &colour, QWidget *parent, int size)
{
    QLabel *shown = runparts::iconLabel(icon, TrelkTokens::of(parent->palette()).legible(colour), parent, size);
    shown->setObjectName(QStringLiteral("express.mark"));
    return shown;
}

QLabel *text(const QString &shown, QWidget *parent, int pixels, const QColor *colour, bool semiBold, bool muted)
{
    QLabel *label = runparts::label(shown, parent, pixels, colour);
    if (semiBold) {
        QFont font = label->font();
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
    }
    if (muted && !colour)
        label->setStyleSheet(QStringLiteral("color: %1;").arg(TrelkTokens::of(parent->palette()).muted().name()));
    return label;
}

QFrame *tinted(const QColor &colour, QWidget *parent, const char *name, QVBoxLayout *&column)
{
    auto *box = new QFrame(parent);
    box->setObjectName(QString::fromLatin1(name));
    // A style sheet also reaches child widgets, and QLabel is a QFrame, so the selector asks for
    // this property to keep the tint and border off labels inside. It is set before the sheet
    // because a later property change does not restyle a widget by itself.
    box->setProperty("expressTint", true);
    box->setStyleSheet(QStringLiteral("QFrame[expressTint=\"true\"] { background: rgba(%1, %2, %3, 20); border: 1px solid rgba(%1, %2, %3, 90); "
                                      "border-radius: 8px; }")
                           .arg(colour.red())
                           .arg(colour.green())
                           .arg(colour.blue()));
    column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    return box;
}

Json stepStatus(const BuildFacts &facts, const Json &build)
{
    // An empty status map counts as no status and gives way to the version's record; if that is
    // not an object either, the caller still gets an empty object to read from.
    if (facts.status.is_object() && !facts.status.empty())
        return facts.status;
    return build.is_object() ? build : Json::object();
}

} // namespace expressframe
