/*
 * Draws one step as a rounded card: a mark icon on the left and, beside it, a column that starts
 * with the title row. The constructor fixes the mark and the open state and builds the title row;
 * setPreview and setBody then add to the column in either order. A tap on the title row does not
 * change the card: it hands the wanted state to the callback, so a card shows a new state only
 * when it is built again.
 */
#include "ui/express/express_step_card.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"
#include "ui/local_run/run_panel_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

const QColor stepBlue{0x1B, 0x56, 0xCA};

} // namespace

QString ExpressStepCard::markTip(const QString &mark)
{
    if (mark == QLatin1String("done"))
        return QStringLiteral("Шаг завершён");
    if (mark == QLatin1String("current"))
        return QStringLiteral("Текущий шаг");
    return QStringLiteral("До шага ещё не дошли");
}

// A current step is open whatever `open` says: mark "current" with open=false still gives
// _open=true.
ExpressStepCard::ExpressStepCard(int number, const QString &title, const QString &mark, bool open, QWidget *parent)
    : QFrame(parent), _number(number), _mark(mark), _open(open || mark == QLatin1String("current"))
{
    setObjectName(QStringLiteral("express.step.") + QString::number(number));
    const TrelkTokens tokens = TrelkTokens::of(palette());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    TrelkIcon icon = TrelkIcon::RadioOff;
    QColor colour = tokens.muted();
    if (mark == QLatin1String("done")) {
        icon = TrelkIcon::CheckCircle;
        colour = tokens.legible(TrelkTokens::success());
    } else if (mark == QLatin1String("current")) {
        icon = TrelkIcon::RadioOn;
        colour = tokens.legible(stepBlue);
    }
    QLabel *markIcon = runparts::iconLabel(icon, colour, this, 20);
    markIcon->setObjectName(QStringLiteral("express.step.mark"));
    setPlainToolTip(markIcon, markTip(mark));
    row->addWidget(markIcon, 0, Qt::AlignTop);

    _column = new QVBoxLayout;
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    row->addLayout(_column, 1);

    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("express.step.header"));
    auto *line = new QHBoxLayout(_header);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto *heading = new QLabel(QString::number(number) + QStringLiteral(". ") + title, _header);
    heading->setObjectName(QStringLiteral("express.step.title"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    QFont font = heading->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    line->addWidget(heading, 1);
    // The current step gets no chevron, hand cursor or event filter, so its title row never
    // reaches the toggle and the step cannot be closed by a tap.
    if (mark != QLatin1String("current")) {
        QLabel *chevron = runparts::iconLabel(_open ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, tokens.muted(), _header, 18);
        chevron->setObjectName(QStringLiteral("express.step.chevron"));
        line->addWidget(chevron, 0, Qt::AlignTop);
        _header->setCursor(Qt::PointingHandCursor);
        _header->installEventFilter(this);
    }
    _column->addWidget(_header);
}

void ExpressStepCard::setPreview(QWidget *preview)
{
    if (!preview)
        return;
    preview->setParent(this);
    // Index 0 is the title row, so index 1 keeps the preview right under it even when the body was
    // added first.
    _column->insertWidget(1, preview);
}

void ExpressStepCard::setBody(const std::function<QWidget *(QWidget *parent)> &body)
{
    // A closed card returns before calling `body`, so the widgets of a closed step are never
    // created.
    if (!_open || !body)
        return;
    QWidget *built = body(this);
    // Tested before the spacing is added, so a step without a body leaves no empty gap.
    if (!built)
        return;
    built->setObjectName(built->objectName().isEmpty() ? QStringLiteral("express.step.body") : built->objectName());
    _column->addSpacing(6);
    _column->addWidget(built);
}

bool ExpressStepCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _header && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && _toggle) {
        Telemetry::tap(QStringLiteral("express.step.") + QString::number(_number));
        // Passes the wanted state, not the present one: an open card sends false. `_open` itself
        // stays as it was.
        _toggle(!_open);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void ExpressStepCard::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const bool current = _mark == QLatin1String("current");
    const qreal width = current ? 1.5 : 1.0;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(current ? tokens.legible(stepBlue) : tokens.border(), width));
    painter.setBrush(tokens.surface());
    // A pen is centred on its path, so the rectangle is inset by half its width to keep the outer
    // half of the stroke inside the widget. At 1.5 the inset is 0.75, and a 100 px wide card is
    // stroked from 0 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), 10, 10);
}
