#include "ui/admin/flow_card.h"

#include "core/detached.h"
#include "services/platform_client/telemetry.h"
#include "ui/admin/project_admin_screen_state.h"
#include "ui/common/app_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FlowCard::FlowCard(ProjectAdminScreenState *state, QWidget *parent)
    : AdminCard(QStringLiteral("flowCard"), QStringLiteral("Как ведём проект"), parent), _state(state)
{
    setSubtitle(QStringLiteral("Основной процесс — документы с утверждением заказчика, ворота этапов, эпики и ревью. Экспресс — интервью, бриф, "
                               "макет и сборка продукта агентом на машине разработчика, без согласований. Переключать можно в любой момент: "
                               "всё сделанное остаётся."));
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    const auto segment = [this, segments](const QString &text, const QString &flow) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(QStringLiteral("admin.flow.") + flow);
        button->setCheckable(true);
        button->setAutoDefault(false);
        setStyleRole(button, "segment", QStringLiteral("true"));
        segments->addWidget(button);
        connect(button, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("admin.flow.") + flow, [this, flow] { _choose(flow); }));
        return button;
    };
    _classic = segment(QStringLiteral("Основной процесс"), QStringLiteral("classic"));
    _express = segment(QStringLiteral("Экспресс"), QStringLiteral("express"));
    segments->addStretch(1);
    content()->addLayout(segments);
    _about = note(QString(), QStringLiteral("admin.flow.about"));
    content()->addWidget(_about);
    if (!state->_isAdmin() && !state->_isAnalyst())
        content()->addWidget(note(QStringLiteral("Переключают бизнес-аналитик и администратор проекта."), QStringLiteral("admin.flow.who")));
    refresh();
}

void FlowCard::_choose(const QString &flow)
{
    if (_state && flow != _state->cards().flow())
        runDetached(_state->cards()._setFlow(flow), "project flow");
    // A click on the selected segment unchecks it: the state still holds the flow.
    refresh();
}

void FlowCard::refresh()
{
    if (!_state)
        return;
    const QString flow = _state->cards().flow();
    _classic->setChecked(flow == QLatin1String("classic"));
    _express->setChecked(flow == QLatin1String("express"));
    const bool may = _state->cards().mayChangeFlow();
    _classic->setEnabled(may);
    _express->setEnabled(may);
    _about->setText(flow == QLatin1String("express")
                        ? QStringLiteral("Экспресс: ворота этапов выключены, первая вкладка — «Экспресс». При возврате в основной процесс ворота "
                                         "включатся, если их выключил экспресс.")
                        : QStringLiteral("Основной процесс: первая вкладка — «ИИ-мастер»."));
}
