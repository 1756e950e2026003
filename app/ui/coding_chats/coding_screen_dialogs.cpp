// The coding screen's dialogs: the agent's questions, the open questions and the start of continuous
// development.
#include "ui/coding_chats/coding_screen.h"

#include "services/platform_client/telemetry.h"
#include "ui/agents/agent_questions_dialog.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

// ---- dialogs

QCoro::Task<void> CodingScreen::_answerQuestions()
{
    // The dialog can stay open for long, and the screen or the service may be destroyed meanwhile.
    // Both are watched separately, and the answers go to the service taken here, not to whatever
    // svc() returns afterwards.
    const QPointer<CodingScreen> self(this);
    const QPointer<CodingService> service = &_state->svc();
    // With nothing pending or no dialog installed the task ends quietly, before anything is shown.
    if (!service->permissions().pendingQuestions() || !CodingScreenState::hooks().questionsDialog.installed())
        co_return;
    auto asking = CodingScreenState::hooks().questionsDialog(this, service->permissions().pendingQuestions()->questions);
    const std::optional<QList<QStringList>> answers = co_await std::move(asking);
    // No value means the dialog closed without answers: the questions are then neither answered
    // nor declined and stay pending as far as this method goes.
    if (!self || !service || !answers)
        co_return;
    service->permissions().answerQuestions(*answers);
}

QCoro::Task<void> CodingScreen::_openQuestions()
{
    const QPointer<CodingScreen> self(this);
    const QPointer<CodingService> service = &_state->svc();
    // A list taken at opening; questions that arrive while the dialog is open are not passed to
    // it.
    const QList<Json> questions = service->codingFlow().openQuestions();
    if (questions.isEmpty())
        co_return;
    // Called from the dialog with the id of an answered question. The service may be gone by then,
    // hence the test inside.
    auto showing = showAgentQuestionsDialog([service](QString id) {
        if (service)
            service->autoDev().answered(id);
    }, _state->host().project, questions, QStringLiteral("Агент ждёт ответа"), _state->holds());
    co_await std::move(showing);
    if (!self || !service)
        co_return;
    // The flow is loaded again however the dialog was closed, because some questions may have been
    // answered before the user left. The open questions, and with them the buttons that lead here,
    // are read from this flow.
    auto loading = service->codingFlow().loadFlow();
    co_await std::move(loading);
}

QCoro::Task<void> CodingScreen::_startAuto()
{
    const QPointer<CodingScreen> self(this);
    Navigator *navigator = appNavigator();
    // Tested before the dialog is made: without a navigator nobody would show the parentless
    // dialog or take it over.
    if (!navigator)
        co_return;
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("auto-start"));
    dialog->setWindowTitle(QStringLiteral("Непрерывная разработка"));
    dialog->setFixedWidth(500);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    auto *heading = new QLabel(QStringLiteral("Непрерывная разработка"), dialog);
    setStyleRole(heading, "role", QStringLiteral("title"));
    layout->addWidget(heading);
    layout->addWidget(wrappedLabel(QStringLiteral(
        "Агент пройдёт эпики по порядку сам: сделает задачи эпика, второй агент проверит их ревью, замечания уйдут на доработку — и дальше следующий эпик. Когда все эпики приняты, полная сверка покажет, что запланировано и что сделано; эпики на пробелы войдут в план, и начнётся следующий круг."),
                                   dialog));
    QLabel *small = wrappedLabel(QStringLiteral("Остановится сама, если работа ждёт ответа человека или агент упёрся, — приложение скажет об этом уведомлением. Остановить можно в любой момент."),
                                 dialog);
    setStyleRole(small, "role", QStringLiteral("muted"));
    layout->addWidget(small);
    // Unchecked each time: letting the agent do everything is a choice for this run, never a default.
    auto *allow = new QCheckBox(QStringLiteral("Разрешать агенту всё без вопросов"), dialog);
    allow->setObjectName(QStringLiteral("auto-start.allow-all"));
    allow->setChecked(false);
    // Shared with the toggle handler so that the choice can be read after the await without
    // touching the dialog or the checkbox, which may no longer exist. It starts false like the
    // checkbox: ticking it and pressing the start button passes true to startAuto(), leaving it
    // untouched passes false.
    const auto checked = std::make_shared<bool>(false);
    connect(allow, &QCheckBox::toggled, allow,
            [toggled = Telemetry::onValue<bool>(QStringLiteral("auto-start.allow-all"), std::function<void(bool)>([checked](bool on) {
                 *checked = on;
             }))](bool on) { toggled(on); });
    layout->addWidget(allow);
    QLabel *subtitle = wrappedLabel(QStringLiteral("Иначе работа будет вставать на каждом запросе разрешения"), dialog);
    setStyleRole(subtitle, "role", QStringLiteral("muted"));
    // Set in from the left so that the line reads as the explanation of the checkbox above.
    subtitle->setContentsMargins(26, 0, 0, 0);
    layout->addWidget(subtitle);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = styledButton(QStringLiteral("Отмена"), QStringLiteral("text"), QStringLiteral("auto-start.cancel"), dialog);
    QPushButton *start = styledButton(QStringLiteral("Начать"), QStringLiteral("filled"), QStringLiteral("auto-start.confirm"), dialog);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(start, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("auto-start.confirm"), [dialog] { dialog->accept(); }));
    buttons->addWidget(cancel);
    buttons->addWidget(start);
    layout->addLayout(buttons);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("auto-start")));
    const int result = co_await std::move(showing);
    const bool allowAll = *checked;
    // Anything but Accepted, be it the cancel button or a closed window, starts nothing. The
    // screen is tested first because _state below belongs to it.
    if (!self || result != QDialog::Accepted)
        co_return;
    // Taken after the dialog, unlike in the two methods above, so the run starts on the service
    // that is current at the confirmation.
    const QPointer<CodingService> service = &_state->svc();
    auto starting = service->autoDev().startAuto(false, allowAll);
    co_await std::move(starting);
    // The start was awaited too, so the screen needs a second test before the messages are sent to
    // their end.
    if (self)
        _state->follow().toBottom();
}
