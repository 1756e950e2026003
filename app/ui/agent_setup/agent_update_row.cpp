/*
 * Shows one agent's version state as a small block that is thrown away and built anew on every
 * change. The constructor sets up an empty column, subscribes to AgentUpdates and calls rebuild()
 * once; after that a change notice or a new palette leads back to rebuild(), which reads the state
 * afresh. The update button only starts a detached task, and its progress is read back from that
 * same shared state.
 */
#include "ui/agent_setup/agent_update_row.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_setup/agent_updates.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/busy_button.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text is forced because versions and error messages come from elsewhere, and QLabel would
// otherwise guess whether they are rich text.
QLabel *smallLabel(const QString &text, QWidget *parent, const char *name)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(trelkTextStyles(parent->font()).bodySmall);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

} // namespace

AgentUpdateRow::AgentUpdateRow(QString agent, QWidget *parent) : QWidget(parent), _agent(std::move(agent))
{
    setObjectName(QStringLiteral("agent-update-") + _agent);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    connect(&AgentUpdates::instance(), &Notifier::changed, this, &AgentUpdateRow::rebuild);
    rebuild();
}

void AgentUpdateRow::rebuild()
{
    // Deleting the old block takes its labels, button and connections along and removes it from
    // the outer layout. On the first call the pointer is null and the delete does nothing.
    delete _content;
    _content = new QWidget(this);
    layout()->addWidget(_content);
    const std::optional<AgentVersionInfo> state = AgentUpdates::instance().state(_agent);
    // A recheck with a version already known falls through and keeps showing that version; only an
    // unknown one gives way to the checking text.
    if (!state || (state->checking && state->current.isEmpty())) {
        auto *column = new QVBoxLayout(_content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(smallLabel(QStringLiteral("Проверяю версию…"), _content, "updateChecking"));
        return;
    }
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *line = new FlowLayout(nullptr, 8);
    line->setContentsMargins(0, 0, 0, 0);
    column->addLayout(line);
    // A running update hides everything else, so it can't be started again from this row and an
    // earlier error isn't shown beside it.
    if (state->updating) {
        auto *spinner = new BusyButton(QString(), _content);
        spinner->setObjectName(QStringLiteral("updateSpinner"));
        spinner->setProperty("variant", QStringLiteral("text"));
        spinner->setFixedSize(24, 24);
        spinner->setBusy(true);
        line->addWidget(spinner);
        QLabel *running = smallLabel(QStringLiteral("Обновляю…"), _content, "updateRunning");
        running->setMinimumHeight(spinner->height());
        line->addWidget(running);
        return;
    }
    const TrelkTokens tokens = TrelkTokens::of(palette());
    if (state->available()) {
        auto *button = new QPushButton(QStringLiteral("Обновить до ") + state->latest, _content);
        button->setObjectName(QStringLiteral("updateButton"));
        button->setIcon(trelkIcon(TrelkIcon::Download, tokens.accent(), 18));
        // The handler copies the agent id rather than use the row, so the task needs nothing from
        // widgets that the next rebuild() deletes.
        const QString agent = _agent;
        connect(button, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent.update.") + agent, [agent] {
                    runDetached(AgentUpdates::instance().update(agent), "agent update");
                }));
        line->addWidget(button);
        QLabel *current = smallLabel(QStringLiteral("у вас ") + state->current, _content, "updateCurrent");
        // QLabel centres its text vertically, so a label as tall as the button keeps both texts
        // level in the flow line.
        current->setMinimumHeight(button->sizeHint().height());
        line->addWidget(current);
    } else if (!state->current.isEmpty()) {
        line->addWidget(smallLabel(QStringLiteral("Версия ") + state->current, _content, "updateCurrent"));
    }
    if (!state->error.isEmpty()) {
        QLabel *error = smallLabel(state->error, _content, "updateError");
        // Clears the muted role set by smallLabel(), leaving the colour to the style sheet below.
        setStyleRole(error, "role", QString());
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color: %1").arg(tokens.legible(TrelkTokens::warning()).name()));
        column->addWidget(error);
    }
}

void AgentUpdateRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Queued because rebuild() deletes child widgets, which must not happen while Qt is still
    // passing the palette change on to them.
    if (event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(this, &AgentUpdateRow::rebuild, Qt::QueuedConnection);
}
