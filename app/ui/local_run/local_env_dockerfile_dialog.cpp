// The local environment panel's dialog for a component that has no Dockerfile to build from.
#include "ui/local_run/local_env_panel.h"

#include "core/detached.h"
#include "core/json.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/local_run/local_env_panel_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using namespace runparts;

} // namespace

// Builds the dialog synchronously, then leaves showing it and acting on the answer to a detached
// coroutine, so this method returns before the user has chosen. The buttons only copy text or
// close the dialog; the starter is created after the wait.
void LocalEnvPanel::_noDockerfile(const Json &component)
{
    const QString name = json::text(component, "name");
    const QString path = json::text(component, "path", QStringLiteral("."));
    // A component at the project root has path "." or an empty one and gives "Dockerfile";
    // "services/api" gives "services/api/Dockerfile".
    const QString file = path == QLatin1String(".") || path.isEmpty() ? QStringLiteral("Dockerfile") : path + QStringLiteral("/Dockerfile");
    const QString task = LocalEnv::dockerfileTask(component);
    // Created without a parent, so no widget deletes it automatically; the coroutine below has to
    // hand it on or delete it.
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("dockerfile-missing"));
    dialog->setWindowTitle(QStringLiteral("Нечем собрать: нет Dockerfile"));
    dialog->setFixedWidth(560);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    QLabel *heading = label(QStringLiteral("Нечем собрать: нет Dockerfile"), dialog, 16);
    setStyleRole(heading, "role", QStringLiteral("title"));
    layout->addWidget(heading);
    layout->addWidget(label(QStringLiteral("Компонент «") + name + QStringLiteral("» собирается из исходников, а в папке проекта нет ") + file
                               + QStringLiteral(". Ни здесь, ни в CI его не собрать — CI остановится с тем же."),
                           dialog));
    layout->addWidget(label(QStringLiteral("• «Создать заготовку» — платформа положит Dockerfile под стек кода компонента в репозиторий и в "
                                          "эту папку; останется поправить.\n• Или поручите агенту в «Чатах» → «С ИИ» — задание ниже.\n"
                                          "• Компонент не собирается, а берётся готовым — укажите образ в dev/prod → «Компоненты»."),
                           dialog));
    QLabel *taskBox = label(task, dialog, 12);
    taskBox->setObjectName(QStringLiteral("dockerfileTask"));
    taskBox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The selector names this label's object name, which keeps the background and padding to the
    // task box alone. Renaming the object without changing the sheet would lose the style.
    taskBox->setStyleSheet(QStringLiteral("QLabel#dockerfileTask { background: rgba(27, 86, 202, 24); border-radius: 8px; padding: 10px; }"));
    layout->addWidget(taskBox);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(button(QStringLiteral("Скопировать задание"), QStringLiteral("dockerfile-missing.copy-task"),
                              [task] { QGuiApplication::clipboard()->setText(task); }, true, dialog));
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), dialog);
    setStyleRole(close, "variant", QStringLiteral("text"));
    // Rejecting makes the awaited result differ from Accepted, so no starter is created.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(close);
    buttons->addWidget(button(QStringLiteral("Создать заготовку"), QStringLiteral("dockerfile-missing.create"),
                              [dialog] { dialog->accept(); }, true, dialog, "filled"));
    layout->addLayout(buttons);
    QPointer<LocalEnvPanelState> state = _state;
    // Everything is passed as parameters, not captured: the coroutine keeps its own copies of
    // parameters, while the lambda object dies at the end of this statement, and captures would
    // dangle after the first suspension. The component is copied for the same reason, as the
    // caller's reference may not last.
    runDetached([](QPointer<Navigator> navigator, QDialog *dialog, QPointer<LocalEnvPanelState> state, Json component) -> QCoro::Task<void> {
        // With no navigator nothing will show or take the parentless dialog, so it is deleted
        // here.
        if (!navigator) {
            delete dialog;
            co_return;
        }
        auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("dockerfile-missing")));
        const int result = co_await std::move(showing);
        // The panel's state can vanish while the dialog is open; the QPointer is then null and an
        // accepted answer is dropped.
        if (result == QDialog::Accepted && state) {
            auto creating = state->cards().createStarter(component);
            co_await std::move(creating);
        }
    }(_navigator, dialog, state, component), "missing Dockerfile");
}
