/*
 * Builds one checkbox with an explanatory line for each notice kind of the project, and writes a
 * click back through the state's cards(). refresh() goes the other way: it copies the stored
 * switches into the existing checkboxes and never adds or removes one.
 */
#include "ui/admin/notify_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/admin/project_admin_screen_state.h"
#include "ui/common/plain_label.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

NotifyCard::NotifyCard(ProjectAdminScreenState *state, QWidget *parent)
    : AdminCard(QStringLiteral("notifyCard"), QStringLiteral("Уведомления"), parent), _state(state)
{
    setSubtitle(QStringLiteral("Какие события проекта показывать карточкой и считать на значках — у вкладки, у проекта и на иконке приложения. "
                               "Настройка — на этом компьютере."));
    _allOff = plainLabel(QStringLiteral("Все уведомления выключены в настройках приложения."), 12, this);
    _allOff->setObjectName(QStringLiteral("admin.notify.all-off"));
    content()->addWidget(_allOff);
    for (const ProjectAdminCards::NotifySwitch &row : state->cards().notifySwitches()) {
        auto *toggle = new QCheckBox(noticeKindLabel(row.kind), this);
        toggle->setObjectName(QStringLiteral("admin.notify.") + noticeKindName(row.kind));
        content()->addWidget(toggle);
        QLabel *line = note(row.line, QStringLiteral("admin.notify.line"));
        line->setContentsMargins(26, 0, 0, 4);
        content()->addWidget(line);
        const NoticeKind kind = row.kind;
        const auto toggled = Telemetry::onValue<bool>(QStringLiteral("admin.notify"), [this, kind](bool on) {
            if (_state)
                runDetached(_state->cards().setNotify(kind, on), "notification switch");
        });
        // Uses clicked, not toggled: setChecked() in refresh() emits toggled as well, and would
        // write the setting back as if the user had changed it.
        connect(toggle, &QCheckBox::clicked, this, [toggled](bool on) { toggled(on); });
        _switches << toggle;
    }
    refresh();
}

void NotifyCard::refresh()
{
    if (!_state)
        return;
    const bool allOff = _state->cards().notificationsOff();
    _allOff->setVisible(allOff);
    tint(_allOff, TrelkTokens::warning());
    const QList<ProjectAdminCards::NotifySwitch> rows = _state->cards().notifySwitches();
    // Checkboxes and rows are matched by position, so notifySwitches() must keep the order it had
    // in the constructor. The shorter list sets the limit.
    for (int i = 0; i < _switches.size() && i < rows.size(); ++i) {
        _switches[i]->setChecked(rows[i].on);
        // With everything off the boxes are locked but keep showing their own stored values.
        _switches[i]->setEnabled(!allOff);
    }
}
