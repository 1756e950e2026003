/*
 * Lets the user pick how a build is run: a pair of segment buttons switches between one agent and
 * a team, and a row of chips sets how many helpers a team has. The card holds no count of its own.
 * A click goes through _choose() to the screen state as a detached task, and refresh() reads the
 * count, the right to change it and the lock back from that state. Within this code refresh() runs
 * at construction and after clicks, so a change made elsewhere shows up only when the owner calls
 * it.
 */
#include "ui/admin/agents_card.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/admin/project_admin_screen_state.h"
#include "ui/common/app_style.h"
#include "ui/common/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AgentsCard::AgentsCard(ProjectAdminScreenState *state, QWidget *parent)
    : AdminCard(QStringLiteral("agentsCard"), QStringLiteral("Агенты сборки"), parent), _state(state)
{
    setSubtitle(QStringLiteral("Как агент собирает продукт экспрессом. Один агент идёт по плану пункт за пунктом — медленнее, но дешевле. Команда: "
                               "главный агент пишет план дорожками (бэкенд, приложение, веб…), помощники делают свои дорожки одновременно, "
                               "каждый в своей копии репозитория, а главный вливает их работу в ветку local — быстрее, но лимит подписки "
                               "Claude тратится в разы быстрее. Здесь — способ по умолчанию; перед «Собрать» его можно поменять на шаге "
                               "«Сборка». Начатая версия доезжает тем же способом: сменить — со следующей итерации."));
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    // Makes one half of the switch. The two buttons are checkable but share no exclusive group, so
    // refresh() is what keeps exactly one of them checked.
    const auto segment = [this, segments](const QString &text, const QString &name, bool team) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setAutoDefault(false);
        setStyleRole(button, "segment", QStringLiteral("true"));
        segments->addWidget(button);
        connect(button, &QPushButton::clicked, this,
                Telemetry::on(QStringLiteral("admin.agents-team.") + (team ? QStringLiteral("on") : QStringLiteral("off")), [this, team] {
                    // Compares modes, not counts: with 4 helpers set, a click on the team segment
                    // finds (4 > 1) == true and leaves the 4 alone instead of resetting it to 3.
                    const bool already = _state && (_state->cards().effectiveAgents() > 1) == team;
                    if (!already)
                        _choose(team ? 3 : 1);
                    // Qt has already toggled the clicked button by now. This puts the checks back
                    // to what the state says; without it a click on the active segment would leave
                    // it unchecked.
                    refresh();
                }));
        return button;
    };
    _one = segment(QStringLiteral("Один агент"), QStringLiteral("admin.agents.one"), false);
    _team = segment(QStringLiteral("Команда агентов"), QStringLiteral("admin.agents.team"), true);
    segments->addStretch(1);
    content()->addLayout(segments);
    _about = note(QString(), QStringLiteral("admin.agents.about"));
    content()->addWidget(_about);
    _lock = plainLabel(QString(), 12, this);
    _lock->setObjectName(QStringLiteral("admin.agents.lock"));
    content()->addWidget(_lock);
    // The label and chips share one parent widget so that refresh() can hide the whole row at
    // once.
    _helpers = new QWidget(this);
    auto *row = new QHBoxLayout(_helpers);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QLabel *helpersLabel = plainLabel(QStringLiteral("Помощников одновременно:"), 13, _helpers, false);
    row->addWidget(helpersLabel);
    // The chip at index i stands for i + 2 helpers. refresh() relies on this order when it checks
    // a chip, so a new range here needs the same offset there.
    for (int count = 2; count <= 4; ++count) {
        auto *chip = new QPushButton(QString::number(count), _helpers);
        chip->setObjectName(QStringLiteral("admin.agents.count-%1").arg(count));
        chip->setCheckable(true);
        chip->setAutoDefault(false);
        setStyleRole(chip, "chip", QStringLiteral("true"));
        row->addWidget(chip);
        connect(chip, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("admin.agents-count"), [this, count] {
                    if (_state && count != _state->cards().effectiveAgents())
                        _choose(count);
                    refresh();
                }));
        _chips << chip;
    }
    row->addStretch(1);
    content()->addWidget(_helpers);
    // Reads the raw pointer, so the card must be built with a live state. The hint is decided once
    // and does not follow a later change of role.
    if (!state->_isAdmin() && !state->_isAnalyst())
        content()->addWidget(note(QStringLiteral("Выбирают бизнес-аналитик и администратор проекта."), QStringLiteral("admin.agents.who")));
    // Comes last because refresh() touches all the widgets created above.
    refresh();
}

void AgentsCard::_choose(int count)
{
    // The pointer is a QPointer and turns null once the state is destroyed. The task is not
    // awaited, so the caller's refresh() does not wait for the new count to be stored.
    if (_state)
        runDetached(_state->cards()._setAgents(count), "express agents");
}

void AgentsCard::refresh()
{
    if (!_state)
        return;
    // One number carries both choices: 1 means a single agent, anything above it a team of that
    // many helpers.
    const int agents = _state->cards().effectiveAgents();
    const bool team = agents > 1;
    const bool may = _state->cards().mayChangeAgents();
    _one->setChecked(!team);
    _team->setChecked(team);
    _one->setEnabled(may);
    _team->setEnabled(may);
    _about->setText(team ? QStringLiteral("Быстро и дорого: главный агент и до ") + QString::number(agents)
                               + QStringLiteral(" помощников одновременно. Все чаты — в «Чатах» → «С ИИ», ход каждого — на шаге «Сборка».")
                         : QStringLiteral("Медленно и дешевле: один агент, пункт за пунктом."));
    // A present lock names the version whose build fixed the way of working. With no lock the
    // label is hidden and its old text stays in it unseen.
    const std::optional<Json> &lock = _state->cards().agentsLock();
    _lock->setVisible(lock.has_value());
    if (lock)
        _lock->setText(QStringLiteral("Версия ") + json::asText(json::field(*lock, "number")) + QStringLiteral(" собирается ")
                       + (team ? QStringLiteral("командой агентов") : QStringLiteral("одним агентом"))
                       + QStringLiteral(" — способ закреплён за ней, сменить можно со следующей итерации."));
    tint(_lock, TrelkTokens::warning());
    _helpers->setVisible(team);
    for (int i = 0; i < _chips.size(); ++i) {
        // With 3 helpers the chip at index 1 is checked; with 1 agent no chip matches, and the row
        // is hidden anyway.
        _chips[i]->setChecked(agents == i + 2);
        _chips[i]->setEnabled(may);
    }
}
