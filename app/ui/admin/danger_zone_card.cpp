/*
 * Shows the red-framed card from which an administrator resets the documents or destroys the
 * project. Each button starts the matching task of the state's danger() part as a detached run;
 * the card does not wait for the outcome. Its look and its availability are updated apart:
 * _paint() redoes colours and icons at construction and on a palette change, while refresh() sets
 * the buttons by the state's busy flag and has to be called again when that flag changes.
 */
#include "ui/admin/danger_zone_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/admin/project_admin_screen_state.h"
#include "ui/common/app_style.h"
#include "ui/common/divider.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DangerZoneCard::DangerZoneCard(ProjectAdminScreenState *state, QWidget *parent) : QFrame(parent), _state(state)
{
    // The style sheet built in _paint() selects this exact name. Renaming it here alone would lose
    // the background and the border.
    setObjectName(QStringLiteral("dangerZone"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(10);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    _icon = new QLabel(this);
    _icon->setTextFormat(Qt::PlainText);
    heading->addWidget(_icon);
    _title = plainLabel(QStringLiteral("Опасная зона"), 16, this, false);
    _title->setObjectName(QStringLiteral("dangerZone.title"));
    _title->setFont(sizedFont(_title->font(), 16, QFont::DemiBold));
    heading->addWidget(_title, 1);
    column->addLayout(heading);
    column->addWidget(plainLabel(QStringLiteral("Уничтожение проекта уносит его целиком: документы, макеты, переписку, записи, окружения в кластере, "
                                                "репозиторий и проект в CI. Действие доступно только администратору проекта и не отменяется."),
                                 13, this));
    column->addWidget(plainLabel(QStringLiteral("Сбросить документы — вернуть проект к началу формирования документов: уйдут BRD, ФТ, СРС и прочие "
                                                "собранные документы, всё, что сделал разбор кода (папка «Из кода», вопросы, состав компонентов, "
                                                "прототипы, макеты и брифы дизайна). Идея, свои материалы, код и репозиторий остаются; тексты "
                                                "сброшенного сохранятся архивным документом."),
                                 13, this));
    // Places each button in a row of its own with a stretch after it, so the button keeps its
    // natural width instead of filling the card.
    const auto button = [this, column](const QString &text, const QString &name) {
        auto *made = new QPushButton(text, this);
        made->setObjectName(name);
        // With auto-default off, a dialog around the card does not pick this button as the one
        // that Enter presses.
        made->setAutoDefault(false);
        setStyleRole(made, "variant", QStringLiteral("dangerOutlined"));
        auto *row = new QHBoxLayout;
        row->addWidget(made);
        row->addStretch(1);
        column->addLayout(row);
        return made;
    };
    _reset = button(QStringLiteral("Сбросить документы"), QStringLiteral("admin.docs-reset"));
    column->addWidget(new Divider(Qt::Horizontal, this));
    _destroy = button(QStringLiteral("Уничтожить проект"), QStringLiteral("admin.destroy"));
    // The state is checked at the click, not at connection time: the card may outlive it, and the
    // QPointer is null by then.
    connect(_reset, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("admin.docs-reset"), [this] {
                if (_state)
                    runDetached(_state->danger()._resetDocs(), "documents reset");
            }));
    connect(_destroy, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("admin.destroy"), [this] {
                if (_state)
                    runDetached(_state->danger()._destroy(), "project deletion");
            }));
    // Icons and colours are set nowhere else in the constructor, and _paint() uses both buttons,
    // so it can run only after they exist.
    _paint();
    refresh();
}

// Both actions are blocked while the state is busy, so neither can be started from here on top of
// running work. Once the state is gone the buttons keep their last condition.
void DangerZoneCard::refresh()
{
    if (!_state)
        return;
    _reset->setEnabled(!_state->busy());
    _destroy->setEnabled(!_state->busy());
}

void DangerZoneCard::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // A theme switch arrives as a palette change. The colours are baked into the style sheets and
    // pixmaps, so they have to be produced again.
    if (event->type() == QEvent::PaletteChange)
        _paint();
}

void DangerZoneCard::_paint()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QColor red = tokens.dangerText();
    // The selector names this one frame on purpose. QLabel derives from QFrame, so a plain QFrame
    // rule would draw the border round the labels inside the card too.
    const QString sheet = QStringLiteral("QFrame#dangerZone { background: %1; border: 1px solid %2; border-radius: 10px; }")
                              .arg(tokens.raised().name(), red.name());
    // Setting a style sheet makes Qt polish the widget again, which can send change events back to
    // changeEvent(). Skipping an unchanged sheet lets that settle instead of repeating.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    _icon->setPixmap(trelkPixmap(TrelkIcon::Warning, 20, red));
    _title->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(red.name()));
    _reset->setIcon(trelkIcon(TrelkIcon::Restore, red, 18));
    _destroy->setIcon(trelkIcon(TrelkIcon::Delete, red, 18));
}
