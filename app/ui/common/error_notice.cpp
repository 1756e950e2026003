/*
 * Shows an error as an icon, headline and hint, with a row of buttons and a details box that opens
 * below. The constructor builds the widgets once; the setters and the details toggle then only
 * change a field and call rebuild(), which derives texts, colours, sizes and visibility from
 * `_error`, `_retry`, `_compact` and `_expanded`. A palette change takes the same path, so what
 * rebuild() sets should not be changed elsewhere. copyText() reads the `_info` that the last
 * rebuild() stored.
 */
#include "ui/common/error_notice.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"

#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Lines up what is below the headline with its text in the compact form: a 20 px icon plus the 10
// px spacing of the head row.
constexpr int textIndent = 30;

QLabel *selectableLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Error texts may carry angle brackets or markup from elsewhere; as plain text they are shown
    // as they came.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

ErrorNotice::ErrorNotice(QWidget *parent)
    : QWidget(parent)
{
    // The normal form is centred by the two spacers, not by an alignment: an aligned item would be
    // asked its height for the whole width and its wrapped lines would be cut.
    auto *outer = new QHBoxLayout(this);
    // Kept as members because rebuild() changes their size policy; the layout owns them once
    // added.
    _leftSpace = new QSpacerItem(0, 0);
    _rightSpace = new QSpacerItem(0, 0);
    _column = new QWidget(this);
    outer->addItem(_leftSpace);
    // The only stretch in the row goes to the column, so it widens first, up to the maximum that
    // rebuild() sets, and the spacers share what is left.
    outer->addWidget(_column, 1);
    outer->addItem(_rightSpace);

    auto *column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    _icon = new QLabel(_column);
    _icon->setTextFormat(Qt::PlainText);
    _icon->setAlignment(Qt::AlignTop);
    head->addWidget(_icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = selectableLabel(_column);
    _title->setObjectName(QStringLiteral("errorTitle"));
    _hint = selectableLabel(_column);
    texts->addWidget(_title);
    texts->addWidget(_hint);
    head->addLayout(texts, 1);
    column->addLayout(head);

    _buttons = new QWidget(_column);
    auto *buttons = new QHBoxLayout(_buttons);
    buttons->setContentsMargins(textIndent - 10, 0, 0, 0);
    buttons->setSpacing(8);
    _detailsButton = new QPushButton(QStringLiteral("Подробнее"), _buttons);
    _detailsButton->setLayoutDirection(Qt::RightToLeft); // the chevron after the word
    setStyleRole(_detailsButton, "variant", QStringLiteral("text"));
    _retryButton = new QPushButton(QStringLiteral("Повторить"), _buttons);
    buttons->addWidget(_detailsButton);
    buttons->addWidget(_retryButton);
    buttons->addStretch(1);
    column->addWidget(_buttons);

    _detailsBox = new QFrame(_column);
    _detailsBox->setObjectName(QStringLiteral("errorDetails"));
    auto *box = new QVBoxLayout(_detailsBox);
    box->setContentsMargins(12, 10, 8, 6);
    box->setSpacing(6);
    _detailLines = selectableLabel(_detailsBox);
    _rawText = selectableLabel(_detailsBox);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    _rawText->setFont(mono);
    _copyButton = new QPushButton(QStringLiteral("Скопировать"), _detailsBox);
    setStyleRole(_copyButton, "variant", QStringLiteral("text"));
    box->addWidget(_detailLines);
    box->addWidget(_rawText);
    box->addWidget(_copyButton, 0, Qt::AlignRight);
    auto *boxRow = new QHBoxLayout;
    boxRow->setContentsMargins(textIndent, 0, 0, 0);
    boxRow->addWidget(_detailsBox);
    column->addLayout(boxRow);
    column->addStretch(1);

    if (auto details = Telemetry::on(QStringLiteral("error.details"), [this] { toggleDetails(); }))
        connect(_detailsButton, &QPushButton::clicked, this, details);
    if (auto copy = Telemetry::on(QStringLiteral("error.copy"), [this] { QGuiApplication::clipboard()->setText(copyText()); }))
        connect(_copyButton, &QPushButton::clicked, this, copy);
    // Looks at `_retry` when clicked, so one connection serves whichever callback is set at that
    // time.
    connect(_retryButton, &QPushButton::clicked, this, [this] {
        if (_retry)
            _retry();
    });
    // Brings the widgets into a consistent state before a setter is called; without it the empty
    // details box would start out visible.
    rebuild();
}

void ErrorNotice::setError(const ErrorSubject &error)
{
    _error = error;
    rebuild();
}

void ErrorNotice::setOnRetry(std::function<void()> retry)
{
    // An empty callback is stored as empty, not wrapped, because rebuild() shows the retry button
    // only while `_retry` holds something.
    _retry = retry ? Telemetry::on(QStringLiteral("error.retry"), std::move(retry)) : std::function<void()>();
    rebuild();
}

void ErrorNotice::setCompact(bool compact)
{
    _compact = compact;
    rebuild();
}

QString ErrorNotice::copyText() const
{
    // The raw text is added even where the box does not show it, as for an error that is not a
    // network one. Details "a" and "b" with the raw text "c" give three lines.
    QStringList lines = _info.details;
    if (!_info.raw.isEmpty())
        lines << _info.raw;
    return lines.join(QLatin1Char('\n'));
}

void ErrorNotice::toggleDetails()
{
    _expanded = !_expanded;
    rebuild();
}

void ErrorNotice::rebuild()
{
    _info = describeError(_error);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QColor danger = tokens.dangerText();
    // Raw text alone counts as details only for a network error, the same condition under which
    // `_rawText` is shown, so the button does not open an empty box.
    const bool hasDetails = !_info.details.isEmpty() || (_info.network && !_info.raw.isEmpty());

    // The pixmap is made for the widget's pixel ratio, so it stays sharp on a scaled screen.
    _icon->setPixmap(trelkPixmap(_info.network ? TrelkIcon::WifiOff : TrelkIcon::Error, _compact ? 20 : 28, danger,
                                 devicePixelRatioF()));
    QFont titleFont = font();
    titleFont.setPixelSize(_compact ? 14 : 16);
    titleFont.setWeight(QFont::DemiBold);
    _title->setFont(titleFont);
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(danger.name()));
    _title->setText(_info.title);
    QFont hintFont = font();
    hintFont.setPixelSize(13);
    _hint->setFont(hintFont);
    _hint->setText(_info.hint);
    _hint->setVisible(!_info.hint.isEmpty());

    _detailsButton->setVisible(hasDetails);
    _detailsButton->setIcon(trelkIcon(_expanded ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, tokens.accent(), 18));
    _retryButton->setVisible(bool(_retry));
    setStyleRole(_retryButton, "variant", _compact ? QStringLiteral("text") : QStringLiteral("filled"));
    // The whole row is hidden when neither button is wanted, so it leaves no gap under the hint.
    _buttons->setVisible(hasDetails || _retry);

    // `_expanded` is left as it is when an error has no details; the box merely hides, and is open
    // again for the next error that has some.
    _detailsBox->setVisible(_expanded && hasDetails);
    // The selector is tied to the object name set in the constructor, so the background and radius
    // do not spread to the labels and button inside; renaming the box would lose the style.
    _detailsBox->setStyleSheet(
        QStringLiteral("#errorDetails { background: %1; border-radius: 8px; }").arg(tokens.fill().name()));
    QFont detailFont = font();
    detailFont.setPixelSize(12);
    _detailLines->setFont(detailFont);
    _detailLines->setText(_info.details.join(QLatin1Char('\n')));
    _detailLines->setVisible(!_info.details.isEmpty());
    _rawText->setText(_info.raw);
    _rawText->setStyleSheet(QStringLiteral("color: #626A75;"));
    _rawText->setVisible(_info.network && !_info.raw.isEmpty());

    // The cast holds because the constructor installs a QHBoxLayout on this widget; another kind
    // of layout there has to change this line too.
    auto *outer = static_cast<QHBoxLayout *>(layout());
    // In the compact form the spacers stay at zero width and the column fills the row. In the
    // normal form they expand evenly, so on a page 1000 px wide the column stops at 560 and sits
    // in the middle.
    const QSizePolicy::Policy sides = _compact ? QSizePolicy::Fixed : QSizePolicy::Expanding;
    _leftSpace->changeSize(0, 0, sides, QSizePolicy::Minimum);
    _rightSpace->changeSize(0, 0, sides, QSizePolicy::Minimum);
    outer->setContentsMargins(_compact ? QMargins(12, 10, 12, 10) : QMargins(24, 24, 24, 24));
    _column->setMaximumWidth(_compact ? QWIDGETSIZE_MAX : 560);
    // A spacer's changeSize() has no effect on a layout already computed until that layout is
    // invalidated.
    outer->invalidate();
    update();
}

void ErrorNotice::changeEvent(QEvent *event)
{
    // The icon, headline and box colours were fixed from the old palette, so they have to be made
    // again.
    if (event->type() == QEvent::PaletteChange)
        rebuild();
    QWidget::changeEvent(event);
}

void ErrorNotice::paintEvent(QPaintEvent *)
{
    // The normal form has no background of its own and leaves the parent's visible.
    if (!_compact)
        return;
    // The compact form lies on a faint wash of the danger colour.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor wash = TrelkTokens::danger();
    wash.setAlphaF(0.06f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawRoundedRect(rect(), 8, 8);
}
