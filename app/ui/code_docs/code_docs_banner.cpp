/*
 * Mirrors the state of a documentation run in a small clickable card. Each change signal from the
 * run leads to refresh(), which pulls the texts, colour and progress anew from the run and hides
 * the card when there is nothing to show. The card keeps no copy of the stage, so the labels, the
 * bar and the painted background all derive from the same source. The run is held weakly and may
 * be null, which is why the getters test it first.
 */
#include "ui/code_docs/code_docs_banner.h"

#include "core/trelk_tokens.h"
#include "services/code_docs/code_docs_run.h"
#include "services/platform_client/telemetry.h"
#include "ui/code_docs/code_docs_widgets.h"
#include "ui/common/elided_label.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

CodeDocsBanner::CodeDocsBanner(CodeDocsRun *run, std::function<void()> open, QWidget *parent)
    : QWidget(parent)
    , _run(run)
    , _open(std::move(open))
{
    setObjectName(QStringLiteral("codeDocsBanner"));
    // The hand cursor appears only when a click would do something.
    if (_open)
        setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    _first = new ElidedLabel(this);
    _first->setObjectName(QStringLiteral("codeDocsBannerFirst"));
    _first->setFont(sizedFont(font(), 13, QFont::DemiBold));
    lines->addWidget(_first);
    _second = new ElidedLabel(this);
    _second->setObjectName(QStringLiteral("codeDocsBannerSecond"));
    _second->setFont(sizedFont(font(), 12));
    lines->addWidget(_second);
    row->addLayout(lines, 1);
    _openText = plainLabel(QStringLiteral("Открыть"), 13, this, false);
    _openText->setFont(sizedFont(_openText->font(), 13, QFont::DemiBold));
    row->addWidget(_openText);
    _chevron = new QLabel(this);
    _chevron->setTextFormat(Qt::PlainText);
    _chevron->setFixedSize(16, 16);
    row->addWidget(_chevron);
    column->addLayout(row);
    _bar = new CodeDocsBar(5, this);
    column->addWidget(_bar);
    if (_run)
        connect(_run, &Notifier::changed, this, &CodeDocsBanner::refresh);
    // Comes last because refresh() writes to both labels, the chevron and the bar, which must all
    // exist by now.
    refresh();
}

QString CodeDocsBanner::firstLine() const
{
    if (!_run)
        return {};
    switch (_run->stage()) {
    case CodeDocsStage::idle:
        return {};
    case CodeDocsStage::failed:
        return QStringLiteral("🧩 Документы из кода: ") + _run->status().toLower();
    case CodeDocsStage::review:
        return QStringLiteral("🧩 Документы из кода: агент закончил — посмотрите и отметьте, что записать");
    case CodeDocsStage::saved:
        return QStringLiteral("🧩 Документы из кода: записано в проект — посмотрите итог");
    // The stages not named above share this line. Progress is a fraction that is rounded to a
    // whole percent: 0.426 becomes 42.6 and shows as 43%.
    default:
        return QStringLiteral("🧩 Документы из кода — ") + QString::number(std::lround(_run->checklist().progress() * 100)) + QStringLiteral("% · ") + _run->status();
    }
}

QString CodeDocsBanner::secondLine() const
{
    if (!_run)
        return {};
    // Failure is answered before the activity test, so the error text shows even though a run that
    // is not active otherwise has no second line.
    if (_run->stage() == CodeDocsStage::failed)
        return _run->error();
    if (!_run->active())
        return {};
    // Either part may be missing. With 3 of 8 points done and an action under way the line reads
    // "готово: 3 из 8 · " and then the action; with no points and no action it is empty, and
    // refresh() hides the label.
    QStringList parts;
    if (!_run->checklist().points().isEmpty())
        parts << QStringLiteral("готово: ") + QString::number(_run->checklist().done().size()) + QStringLiteral(" из ") + QString::number(_run->checklist().points().size());
    if (!_run->action().isEmpty())
        parts << _run->action();
    return parts.join(QStringLiteral(" · "));
}

bool CodeDocsBanner::showsBar() const { return _run && _run->active(); }

QColor CodeDocsBanner::colour() const
{
    if (_run && _run->stage() == CodeDocsStage::failed)
        return TrelkTokens::danger();
    if (_run && _run->stage() == CodeDocsStage::saved)
        return TrelkTokens::success();
    // Also the answer when there is no run, so the method can be called at any time.
    return QColor::fromRgb(trelkSeedColor); // the accent is the same in both themes here
}

void CodeDocsBanner::refresh()
{
    const bool shown = _run && _run->stage() != CodeDocsStage::idle;
    setVisible(shown);
    // This return also covers a null run; the lines below dereference _run without testing it
    // again.
    if (!shown)
        return;
    _first->setFullText(firstLine());
    const QString second = secondLine();
    _second->setFullText(second);
    _second->setVisible(!second.isEmpty());
    _bar->setVisible(showsBar());
    _bar->setValue(_run->checklist().progress());
    const TrelkTokens tokens = TrelkTokens::of(palette());
    // Text and chevron take the stage colour passed through legible() for the current palette,
    // while the bar takes it unaltered.
    const QColor text = tokens.legible(colour());
    _bar->setColour(colour());
    _openText->setStyleSheet(QStringLiteral("color: %1;").arg(text.name()));
    _second->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.muted().name()));
    _chevron->setPixmap(trelkPixmap(TrelkIcon::ChevronRight, 16, text, devicePixelRatioF()));
    // The background is painted from colour() and belongs to no child widget, so a change of stage
    // needs a repaint of its own.
    update();
}

void CodeDocsBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = colour();
    // A faint tint of 8% opacity, so the stage colour stays behind the text.
    fill.setAlphaF(0.08f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

void CodeDocsBanner::mouseReleaseEvent(QMouseEvent *event)
{
    // The release has to land inside the card, so dragging off it before letting go cancels the
    // click. Telemetry::on wraps the action and the wrapper is called at once.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _open)
        Telemetry::on(QStringLiteral("files.code-docs.progress"), _open)();
    QWidget::mouseReleaseEvent(event);
}

void CodeDocsBanner::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colours are fixed in style sheets and in the chevron's pixmap, which do not follow a new
    // palette by themselves.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}
