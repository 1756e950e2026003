#include "ui/admin/gates_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/admin/project_admin_screen_state.h"
#include "ui/common/plain_label.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

GatesCard::GatesCard(ProjectAdminScreenState *state, QWidget *parent)
    : AdminCard(QStringLiteral("gatesCard"), QStringLiteral("Этапы проекта"), parent), _state(state)
{
    setSubtitle(QStringLiteral("Ворота этапов не пускают дальше, пока не готовы документы прежних этапов. Для проекта, пришедшего уже готовым, их "
                               "можно отключить. Решают бизнес-аналитик и администратор проекта."));
    _switch = new QCheckBox(QStringLiteral("Ворота этапов включены"), this);
    _switch->setObjectName(QStringLiteral("admin.gates"));
    content()->addWidget(_switch);
    const auto toggled = Telemetry::onValue<bool>(QStringLiteral("admin.gates"), [this](bool on) {
        if (_state)
            runDetached(_state->cards()._setGatesOff(!on), "stage gates");
        refresh();
    });
    connect(_switch, &QCheckBox::clicked, this, [toggled](bool on) { toggled(on); });
    _about = note(QString(), QStringLiteral("admin.gates.about"));
    content()->addWidget(_about);
    _warning = plainLabel(QStringLiteral("⚠ Документация проекта может быть неполной: агентам разработки и ревью не на что опереться там, где "
                                         "документов нет, — возможны ошибки."),
                          12, this);
    _warning->setObjectName(QStringLiteral("admin.gates.warning"));
    content()->addWidget(_warning);
    if (!state->_isAdmin() && !state->_isAnalyst())
        content()->addWidget(note(QStringLiteral("Переключают бизнес-аналитик и администратор проекта."), QStringLiteral("admin.gates.who")));
    refresh();
}

void GatesCard::refresh()
{
    if (!_state)
        return;
    const bool off = _state->cards().gatesOff().value_or(false);
    // The switch shows what the platform holds; a move the user makes shows once it is accepted.
    _switch->setChecked(!off);
    _switch->setEnabled(_state->cards().mayChangeGates());
    _about->setText(off ? QStringLiteral("Отключены: на следующий этап можно перейти без обязательных документов. ИИ-мастер по-прежнему "
                                         "подсказывает, чего не хватает.")
                        : QStringLiteral("Переход на следующий этап — только когда готовы нужные документы."));
    _warning->setVisible(off);
    tint(_warning, TrelkTokens::warning());
}
