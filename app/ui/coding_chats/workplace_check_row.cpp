/*
 * Lays out one check as a row and colours it from the current palette. The constructor creates the
 * problem, note and command parts just when the check has them, then calls _paintMarks(), which
 * sets the colours that depend on the theme. changeEvent() queues _paintMarks() again after a
 * palette or style change, so the layout is built once and only the colours are renewed.
 */
#include "ui/coding_chats/workplace_check_row.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *smallText(const QString &text, QWidget *parent)
{
    // Plain text format shows any markup characters in a check's text as they are, and wrapping
    // keeps long ones within the row's width.
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    return label;
}

} // namespace

// The row works on its own copy of the check and has no way to replace it, so a new result needs a
// new row. Parts that are left out keep their null pointers, which _paintMarks() relies on.
WorkplaceCheckRow::WorkplaceCheckRow(WorkplaceCheck check, QWidget *parent) : QWidget(parent), _check(std::move(check))
{
    setObjectName(QStringLiteral("workplace.row"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(10);
    _mark = new QLabel(this);
    _mark->setTextFormat(Qt::PlainText);
    _mark->setObjectName(QStringLiteral("workplace.mark"));
    _mark->setFixedSize(20, 20);
    row->addWidget(_mark, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    // Label "Git" with version "2.40" gives "Git · 2.40"; with an empty version the separator is
    // dropped too.
    auto *title = new QLabel(_check.label + (_check.version.isEmpty() ? QString() : QStringLiteral(" · ") + _check.version), this);
    title->setObjectName(QStringLiteral("workplace.title"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setPixelSize(14);
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    column->addWidget(title);
    if (!_check.problem.isEmpty()) {
        _problem = smallText(_check.problem, this);
        _problem->setObjectName(QStringLiteral("workplace.problem"));
        column->addWidget(_problem);
    }
    if (!_check.note.isEmpty()) {
        _note = smallText(_check.note, this);
        _note->setObjectName(QStringLiteral("workplace.note"));
        setStyleRole(_note, "role", QStringLiteral("muted"));
        column->addWidget(_note);
    }
    // A passed check shows no command even if it carries one, and a failed check without a command
    // gets no copy button.
    if (!_check.ok && !_check.fix.isEmpty()) {
        auto *fixRow = new QHBoxLayout;
        fixRow->setSpacing(6);
        auto *fix = smallText(_check.fix, this);
        fix->setObjectName(QStringLiteral("workplace.fix"));
        QFont mono = fix->font();
        mono.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
        // Lets Qt choose some other monospaced font when none of the named families is installed.
        mono.setStyleHint(QFont::Monospace);
        fix->setFont(mono);
        fix->setTextInteractionFlags(Qt::TextSelectableByMouse);
        fixRow->addWidget(fix, 1);
        auto *copy = new QPushButton(this);
        copy->setObjectName(QStringLiteral("workplace.copy-install"));
        setPlainToolTip(copy, QStringLiteral("Скопировать команду"));
        copy->setIconSize(QSize(16, 16));
        setStyleRole(copy, "variant", QStringLiteral("text"));
        // The click handler holds its own copy of the command and so does not depend on the row's
        // fields.
        const QString command = _check.fix;
        connect(copy, &QPushButton::clicked, copy, Telemetry::on(QStringLiteral("workplace.copy-install"), [command] {
                    QGuiApplication::clipboard()->setText(command);
                }));
        fixRow->addWidget(copy, 0, Qt::AlignTop);
        _copy = copy;
        column->addLayout(fixRow);
    }
    row->addLayout(column, 1);
    _paintMarks();
}

void WorkplaceCheckRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Once the theme's change is over: while the sheet is swapped a widget passes through the palette it
    // had before, and its last palette change may come from that one.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && !_paintPending) {
        // One theme switch can send several such events; the flag folds them into a single
        // repaint.
        _paintPending = true;
        QMetaObject::invokeMethod(this, [this] {
            // Cleared before painting, so a change that arrives from here on queues a new repaint
            // instead of being lost.
            _paintPending = false;
            _paintMarks();
        }, Qt::QueuedConnection);
    }
}

void WorkplaceCheckRow::_paintMarks()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    // A failed check is red only when it is required; a failed optional one gets the warning
    // colour. The icon differs only between passed and failed, so colour alone tells these two
    // apart.
    const QColor status = _check.ok ? TrelkTokens::success() : _check.required ? TrelkTokens::danger() : TrelkTokens::warning();
    const QColor mark = tokens.legible(status);
    // The pixmap is made for the widget's pixel ratio, so that it stays sharp on scaled screens.
    _mark->setPixmap(trelkPixmap(_check.ok ? TrelkIcon::CheckCircle : TrelkIcon::Error, 20, mark, devicePixelRatioF()));
    // A passed check's problem is the remark after a probe that did not answer.
    if (_problem)
        _problem->setStyleSheet(QStringLiteral("color: %1").arg((_check.ok ? tokens.muted() : mark).name()));
    // Without a command _copy is null, the cast gives null as well and the step is skipped.
    if (auto *copy = qobject_cast<QPushButton *>(_copy))
        copy->setIcon(trelkIcon(TrelkIcon::Copy, tokens.muted(), 16));
}
