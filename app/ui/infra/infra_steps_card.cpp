// The infrastructure card: the provisioning steps and the button that creates the infrastructure.
#include "ui/infra/infra_steps_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "ui/common/icons.h"
#include "ui/infra/infra_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using namespace runparts;

} // namespace

// Draws the provisioning steps that the deploy part of the state supplies, in their order, under a
// heading that depends on whether the infrastructure exists. Users who may edit also get a button
// that starts provisioning as a detached coroutine; for others a null button is passed to the
// heading. The button's caption and enabled state are read once, during construction.
InfraStepsCard::InfraStepsCard(InfraScreenState *state, QWidget *parent)
    : InfraCardFrame(parent), _state(state)
{
    const bool exists = _state->deploy().exists();
    QPushButton *create = nullptr;
    if (_state->canEdit()) {
        create = button(exists ? QStringLiteral("Пересоздать") : QStringLiteral("Создать инфраструктуру"), QStringLiteral("infra.provision"),
                        [this] { runDetached(_state->deploy().createInfra(), "infrastructure provisioning"); }, !_state->busy(QStringLiteral("infra")),
                        this, "filled");
        create->setObjectName(QStringLiteral("infraProvision"));
        create->setIcon(trelkIcon(TrelkIcon::Rocket, TrelkTokens::of(palette()).onAccent(), 16));
    }
    setHead(QStringLiteral("Окружения проекта"),
            exists ? QStringLiteral("Платформа поднимает окружения сама после подписания спецификации; кнопка нужна, когда что-то не доехало.")
                   : QStringLiteral("Инфраструктуры ещё нет: репозиторий, сборка и окружения заводятся одним действием."),
            create);
    for (const InfraDeploy::Step &step : _state->deploy().steps())
        body()->addWidget(_stepRow(step, this));
}

QWidget *InfraStepsCard::_stepRow(const InfraDeploy::Step &step, QWidget *parent)
{
    // These defaults are what the `none` tone shows. The switch has no default branch, so a tone
    // it does not list would keep the grey icon too.
    TrelkIcon icon = TrelkIcon::RemoveCircle;
    QColor tone = grey;
    switch (step.tone) {
    case InfraDeploy::StepTone::done:
        icon = TrelkIcon::CheckCircle;
        tone = green;
        break;
    case InfraDeploy::StepTone::pending:
        icon = TrelkIcon::Hourglass;
        tone = amber;
        break;
    case InfraDeploy::StepTone::error:
        icon = TrelkIcon::Error;
        tone = red;
        break;
    case InfraDeploy::StepTone::none:
        break;
    }
    auto *line = new QWidget(parent);
    // The step's key makes the object name distinct for each row, so a key "repo" gives
    // "infraStep_repo".
    line->setObjectName(QStringLiteral("infraStep_") + step.key);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    layout->addWidget(iconLabel(icon, TrelkTokens::of(parent->palette()).legible(tone), line), 0, Qt::AlignTop);
    QLabel *caption = label(step.label, line);
    caption->setWordWrap(false);
    // The fixed width makes the details of all rows start at the same position, whatever the
    // length of the caption.
    caption->setFixedWidth(170);
    layout->addWidget(caption, 0, Qt::AlignTop);
    QLabel *detail = note(step.detail, line);
    // Lets the user select and copy the detail, which is useful when it holds an error text.
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The stretch gives the detail the width that the icon and caption leave over.
    layout->addWidget(detail, 1);
    return line;
}
