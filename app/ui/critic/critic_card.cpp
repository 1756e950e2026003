/*
 * Builds the widgets that show the critic's state: tinted texts, pills, a progress row, a chip,
 * and a card composed of most of them. The chip and the card take their summary at construction
 * and offer no way to replace it, so a changed state needs a new widget. Texts and the chip
 * recompute their colour when the palette changes, while the card resolves its fill and border at
 * each paint. Taps leave through the callbacks given to the constructors.
 */
#include "ui/critic/critic_card.h"

#include "core/trelk_tokens.h"
#include "services/agents/ai_routing.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/local_run/run_panel_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace criticcolour {

namespace {
bool dark(const QWidget *context)
{
    return TrelkTokens::of(context ? context->palette() : QPalette()).isDark;
}
} // namespace

QColor red() { return QColor(0xBE, 0x22, 0x2A); }
QColor amber() { return QColor(0xD7, 0x96, 0x28); }
QColor green() { return QColor(0x2A, 0x9D, 0x67); }
QColor blue(const QWidget *context) { return dark(context) ? QColor(0x6E, 0x9B, 0xF2) : QColor(0x1B, 0x56, 0xCA); }
QColor grey(const QWidget *context) { return dark(context) ? QColor(0x98, 0xA3, 0xB3) : QColor(0x62, 0x6A, 0x75); }

} // namespace criticcolour

QColor criticToneColor(const QWidget *context, CriticTone tone)
{
    // There is no default label, so a compiler can warn when a tone is added without a case. The
    // tone none leaves the switch and gets grey.
    switch (tone) {
    case CriticTone::bad:
        return criticcolour::red();
    case CriticTone::warn:
        return criticcolour::amber();
    case CriticTone::calm:
        return criticcolour::blue(context);
    case CriticTone::good:
        return criticcolour::green();
    case CriticTone::none:
        break;
    }
    return criticcolour::grey(context);
}

// Matching is exact and case-sensitive; an empty or unknown severity gets grey.
QColor criticSeverityColor(const QWidget *context, const QString &severity)
{
    if (severity == QLatin1String("stop"))
        return criticcolour::red();
    if (severity == QLatin1String("problem"))
        return criticcolour::amber();
    if (severity == QLatin1String("risk"))
        return criticcolour::blue(context);
    return criticcolour::grey(context);
}

// CriticCard hides the next button for these actions when editing is not allowed; "proposal" and
// "decide" stay available to a reader.
bool criticNextNeedsEdit(const QString &action)
{
    return action == QLatin1String("review") || action == QLatin1String("check");
}

// CriticCard shows a next button only for an action listed here. A new action needs an entry, and
// a place in criticNextNeedsEdit if it changes something.
std::optional<std::pair<TrelkIcon, QString>> criticNextButton(const QString &action)
{
    if (action == QLatin1String("review"))
        return std::pair{TrelkIcon::Verified, QStringLiteral("Проверить результат")};
    if (action == QLatin1String("proposal"))
        return std::pair{TrelkIcon::Sparkle, QStringLiteral("Посмотреть правку")};
    if (action == QLatin1String("check"))
        return std::pair{TrelkIcon::DoneAll, QStringLiteral("Проверить, что исправлено")};
    if (action == QLatin1String("decide"))
        return std::pair{TrelkIcon::Checklist, QStringLiteral("Открыть замечания")};
    return std::nullopt;
}

CriticText::CriticText(const QString &text, Colour colour, int pixels, bool bold, QWidget *parent) : QLabel(text, parent), _colour(std::move(colour))
{
    // Plain text keeps angle brackets in a verdict or an error message from being read as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(sizedFont(font(), pixels, bold ? QFont::Bold : QFont::Normal));
    // This calls the colour function during construction, so that function must cope with a widget
    // still being built.
    _tint();
}

void CriticText::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        _tint();
}

void CriticText::_tint()
{
    // The colour function receives this widget and can therefore choose the dark or light variant
    // for its palette. Without a function the theme's main text colour is used as it is.
    const QColor colour = _colour ? TrelkTokens::of(palette()).legible(_colour(this)) : TrelkTokens::of(palette()).mainText();
    // A style sheet changes the palette again: only a new colour is set.
    const QString sheet = QStringLiteral("color: %1;").arg(colour.name());
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

// Here bold comes before pixels, the reverse of CriticText. Since bool and int convert to each
// other silently, swapped arguments would still compile.
CriticPill::CriticPill(const QString &text, Colour colour, bool bold, int pixels, QWidget *parent) : CriticText(text, std::move(colour), pixels, bold, parent)
{
    // Undoes the wrapping set by the base class: with a fixed size policy the pill stays at its
    // size hint.
    setWordWrap(false);
    setContentsMargins(8, 2, 8, 2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CriticPill::paintEvent(QPaintEvent *event)
{
    {
        // The inner block ends this painter before QLabel opens its own, because a widget can be
        // painted by only one painter at a time. The label then draws its text over the fill.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = _colour ? _colour(this) : TrelkTokens::of(palette()).muted();
        fill.setAlphaF(0.12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // Half the height makes the ends fully round: a pill 20 px high gets a radius of 10.
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    QLabel::paintEvent(event);
}

CriticScore::CriticScore(const CriticReview &review, int pixels, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("critic.score"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Without score text no pill is made and pill() returns null, so callers must check it.
    if (review.scoreText().isEmpty())
        return;
    const CriticTone tone = review.tone();
    // The tone is captured by value because the review is only a reference here, while the pill
    // asks for its colour again on later paints and palette changes.
    _pill = new CriticPill(review.scoreText(), [tone](const QWidget *at) { return criticToneColor(at, tone); }, true, pixels, this);
    row->addWidget(_pill);
}

CriticProgress::CriticProgress(const QString &text, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("critic.progress"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(runparts::spinner(this), 0, Qt::AlignVCenter);
    _label = plainLabel(text, 13, this);
    row->addWidget(_label, 1);
}

// The base class is initialised first, so the chip's text is made from summary before it is moved
// into _summary.
CriticChip::CriticChip(std::optional<CriticSummary> summary, std::function<void()> tap, QWidget *parent)
    : QPushButton(criticChipText(summary), parent), _summary(std::move(summary))
{
    setObjectName(QStringLiteral("critic.chip"));
    setStyleRole(this, "variant", QStringLiteral("text"));
    setFont(sizedFont(font(), 12));
    setIconSize(QSize(16, 16));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    if (_summary && !_summary->next().hint.isEmpty())
        setPlainToolTip(this, _summary->next().hint);
    // Must come before the connection, which moves tap away and may leave it empty.
    setEnabled(bool(tap));
    if (tap)
        connect(this, &QPushButton::clicked, this, std::move(tap));
    _tint();
}

QColor CriticChip::colour() const
{
    // The order of the tests matters. A new run over an old review shows blue, not the old tone,
    // and a failed run that still has a review keeps that review's tone instead of red.
    if (_summary && _summary->running)
        return criticcolour::blue(this);
    if (_summary && _summary->review)
        return criticToneColor(this, _summary->review->tone());
    if (!_summary || !_summary->failed)
        return criticcolour::grey(this);
    return criticcolour::red();
}

void CriticChip::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        _tint();
}

void CriticChip::_tint()
{
    const QColor shown = TrelkTokens::of(palette()).legible(colour());
    const QString sheet = QStringLiteral("color: %1;").arg(shown.name());
    // Setting the sheet can raise another palette change, which leads back here; the comparison
    // ends that cycle. The icon is drawn in the text's colour, so the two are replaced together.
    if (sheet == styleSheet())
        return;
    setIcon(trelkIcon(TrelkIcon::Verified, shown, 16));
    setStyleSheet(sheet);
}

namespace {

CriticText *small(const QString &text, CriticText::Colour colour, QWidget *parent, int pixels = 12, bool bold = false)
{
    return new CriticText(text, std::move(colour), pixels, bold, parent);
}

CriticText::Colour muted()
{
    // Reads the palette at each call instead of capturing a colour, so muted texts follow a theme
    // change. The widget must not be null.
    return [](const QWidget *at) { return TrelkTokens::of(at->palette()).muted(); };
}

} // namespace

// Adds the rows once, from top to bottom, and leaves out those with nothing to show. Of the
// arguments only the calls are kept; the summary, the subject and the error are used up here.
CriticCard::CriticCard(CriticSummary summary, QString subject, bool busy, QString error, Calls calls, QWidget *parent)
    : QFrame(parent), _calls(std::move(calls))
{
    setObjectName(QStringLiteral("critic.card"));
    setCursor(_calls.open ? Qt::PointingHandCursor : Qt::ArrowCursor);
    const CriticNext next = summary.next();
    const QString action = next.action;
    // A running proposal counts as waiting too, so the hint gets a spinner even when the next step
    // itself is not a waiting one.
    const bool waiting = next.waiting() || (summary.proposal && summary.proposal->running());
    const std::optional<std::pair<TrelkIcon, QString>> look = criticNextButton(action);
    // An unknown right to edit counts as permission; only an explicit false hides the editing
    // controls.
    const bool mayEdit = summary.canEdit.value_or(true);
    const bool nextShown = look && (mayEdit || !criticNextNeedsEdit(action));
    const std::optional<CriticReview> &review = summary.review;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto *head = new QWidget(this);
    auto *line = new FlowLayout(head, 8);
    line->setCentred(true);
    line->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(QStringLiteral("Критик"), head);
    title->setFont(sizedFont(title->font(), 13, QFont::DemiBold));
    line->addWidget(title);
    if (review) {
        if (review->score)
            line->addWidget(new CriticScore(*review, 13, head));
        if (!review->verdict.isEmpty()) {
            QLabel *verdict = plainLabel(review->verdict, 13, head, false);
            verdict->setObjectName(QStringLiteral("critic.card.verdict"));
            line->addWidget(verdict);
        }
        if (review->pending > 0)
            line->addWidget(small(QStringLiteral("ждут решения: ") + QString::number(review->pending), [](const QWidget *) { return criticcolour::amber(); },
                                  head, 13));
    }
    column->addWidget(head);
    if (review && !review->countsText().isEmpty())
        column->addWidget(small(review->countsText(), muted(), this));
    if (review && review->repeat)
        column->addWidget(small(QStringLiteral("Повторная проверка: новых замечаний — ") + QString::number(review->newCount), muted(), this));
    if (review && review->stale && action != QLatin1String("check"))
        column->addWidget(small(QStringLiteral("Оценка относится к редакции ") + QString::number(review->subjectVersion) + QStringLiteral(": ") + subject
                                    + QStringLiteral(" с тех пор изменился."),
                                muted(), this));
    QStringList hintParts{next.hint};
    if (action == QLatin1String("review") && AiRouting::isLocal(QStringLiteral("critic")))
        hintParts << QStringLiteral("Критик отдан агенту на этом компьютере — сам он ") + subject + QStringLiteral(" не проверяет, только по кнопке.");
    // Empty parts go before the join, so a lone note gets no leading space and an empty hint adds
    // no row.
    hintParts.removeAll(QString());
    if (const QString hint = hintParts.join(QLatin1Char(' ')); !hint.isEmpty()) {
        QWidget *shown = waiting ? static_cast<QWidget *>(new CriticProgress(hint, this)) : plainLabel(hint, 13, this);
        shown->setObjectName(QStringLiteral("critic.card.hint"));
        column->addWidget(shown);
    }
    // A failure from an earlier run is not shown while a new run is under way.
    if (summary.failed && !summary.running) {
        CriticText *failure = small(summary.failed->text(), [](const QWidget *) { return criticcolour::red(); }, this, 13);
        failure->setObjectName(QStringLiteral("critic.card.failure"));
        column->addWidget(failure);
    }
    if (!error.isEmpty()) {
        CriticText *shown = small(error, [](const QWidget *) { return criticcolour::red(); }, this, 12);
        shown->setObjectName(QStringLiteral("critic.card.error"));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(shown);
    }
    QList<QPushButton *> buttons;
    if (nextShown) {
        std::function<void()> onNext;
        // Without a callback, or while busy, onNext stays empty and the button is shown but
        // disabled.
        if (_calls.next && !busy)
            onNext = [this, action] { _calls.next(action); };
        // Read before the call because onNext is moved in the same argument list, where the order
        // of evaluation is not fixed; testing it there could find it already empty. The
        // full-review button below does the same.
        const bool nextOn = bool(onNext);
        _next = runparts::button(look->second, _calls.action + QLatin1Char('.') + action, std::move(onNext), nextOn, this, "tonal");
        _next->setObjectName(QStringLiteral("critic.card.next"));
        const QColor iconColour = TrelkTokens::of(palette()).legible(criticcolour::blue(this));
        if (busy)
            runparts::spinIcon(_next, iconColour);
        else
            _next->setIcon(trelkIcon(look->first, iconColour, 18));
        buttons << _next;
    }
    // Starting over is offered only when there is a review to redo, editing is allowed and no work
    // is in progress.
    if (mayEdit && review && !summary.working()) {
        std::function<void()> onFull;
        if (_calls.fullReview && !busy)
            onFull = _calls.fullReview;
        const bool fullOn = bool(onFull);
        _full = runparts::button(QStringLiteral("Полная проверка заново"), _calls.action + QStringLiteral(".full-review"), std::move(onFull), fullOn, this,
                                 "text");
        _full->setObjectName(QStringLiteral("critic.card.full"));
        buttons << _full;
    }
    if (!buttons.isEmpty())
        column->addWidget(flowRow(buttons, this));
    if (!nextShown && review) {
        CriticText *tapHint = small(QStringLiteral("Нажмите на плашку — замечания критика"), muted(), this);
        tapHint->setObjectName(QStringLiteral("critic.card.tap"));
        column->addWidget(tapHint);
    }
}

void CriticCard::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // An enabled button takes its own clicks, so they do not arrive here. Releasing the pointer
    // outside the card cancels the tap. Telemetry::on returns a callable, and the final
    // parentheses run it.
    if (event->button() == Qt::LeftButton && _calls.open && rect().contains(event->position().toPoint()))
        Telemetry::on(_calls.action + QStringLiteral(".open"), _calls.open)();
}

void CriticCard::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = criticcolour::blue(this);
    fill.setAlphaF(0.05);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    painter.setPen(QPen(tokens.border(), 1));
    painter.setBrush(fill);
    // The inset of half the 1 px pen keeps the border inside the widget: a 200 x 100 card gets a
    // 199 x 99 rectangle starting at 0.5, 0.5. Child widgets are painted afterwards, on top of the
    // fill.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

QCoro::Task<bool> confirmCriticFullReview(Navigator *navigator, QString subject)
{
    // This is not a coroutine itself: it returns the dialog's task, which the caller awaits for
    // the answer.
    return showConfirmDialog(navigator, QStringLiteral("critic-full-review"), QStringLiteral("Полная проверка заново?"),
                             QStringLiteral("Критик проверит ") + subject
                                 + QStringLiteral(" целиком заново и может найти другое. Обычно хватает «Проверить, что исправлено»: критик смотрит только "
                                                  "прежние замечания, а решения по ним сохраняются."),
                             QStringLiteral("Проверить заново"));
}
