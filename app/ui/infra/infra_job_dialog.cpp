// The job editor: the five fields of one declared job, on a copy that only "Сохранить" hands back.
#include "ui/infra/infra_screen.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/infra/infra_form_fields.h"
#include "ui/local_run/run_panel_parts.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace jobdialog {

using namespace runparts;
using namespace infraform;
using JobDraft = InfraJobs::JobDraft;

// Holds the draft in two ways while the dialog is open: the four text fields live in their line
// edits until result() reads them, while a chosen component is written into _draft at once. The
// caller's draft is never touched, so a cancelled dialog leaves nothing to undo.
class JobEditor : public QDialog {
public:
    JobEditor(const JobDraft &draft, bool isNew) : _draft(draft)
    {
        setObjectName(QStringLiteral("job-edit"));
        const QString title = isNew ? QStringLiteral("Новая задача") : QStringLiteral("Задача");
        setWindowTitle(title);
        setFixedWidth(520);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 22, 24, 18);
        column->setSpacing(10);
        QLabel *heading = label(title, this, 16);
        setStyleRole(heading, "role", QStringLiteral("title"));
        column->addWidget(heading);

        _name = line(draft.name, QStringLiteral("jobName"));
        column->addWidget(field(QStringLiteral("Имя задачи"), _name, {}, this));
        _component = new QComboBox;
        _component->setObjectName(QStringLiteral("jobComponent"));
        _component->addItems(draft.components);
        // With components "api" and "worker", a draft on "worker" selects index 1. An empty
        // component, or one no longer in the list, gives -1 and a blank box; the draft's own value
        // then stays as it was until the user picks another.
        _component->setCurrentIndex(draft.component.isEmpty() ? -1 : int(draft.components.indexOf(draft.component)));
        column->addWidget(field(QStringLiteral("Компонент"), _component, QStringLiteral("из него берутся образ и переменные окружения"), this));
        _command = line(draft.command, QStringLiteral("jobCommand"), QStringLiteral("python -m app.manage migrate"));
        column->addWidget(field(QStringLiteral("Команда"), _command, {}, this));
        _timeout = line(draft.timeout, QStringLiteral("jobTimeout"));
        // The hint only steers on-screen keyboards; the limit stays text all the way, and result()
        // returns it as typed.
        _timeout->setInputMethodHints(Qt::ImhDigitsOnly);
        column->addWidget(field(QStringLiteral("Потолок времени, мин"), _timeout, {}, this));
        _description = line(draft.description, QStringLiteral("jobDescription"));
        column->addWidget(field(QStringLiteral("Зачем она"), _description, {}, this));

        column->addLayout(infraform::dialogButtons(this, QStringLiteral("Сохранить"), QStringLiteral("job-edit.save")));

        // A choice of nothing keeps the component chosen before.
        connect(_component, &QComboBox::activated, this, [this](int index) {
            Telemetry::tap(QStringLiteral("job-edit.component"));
            // The activated signal comes from the user's choice alone, so the index set while the
            // form was built does not pass through here.
            if (index >= 0)
                _draft.component = _component->itemText(index);
        });
    }

    JobDraft result() const
    {
        // Starting from the copy carries over what has no line edit: the chosen component and the
        // list of components.
        JobDraft out = _draft;
        out.name = _name->text();
        out.command = _command->text();
        out.timeout = _timeout->text();
        out.description = _description->text();
        return out;
    }

private:
    JobDraft _draft;
    QLineEdit *_name;
    QComboBox *_component;
    QLineEdit *_command;
    QLineEdit *_timeout;
    QLineEdit *_description;
};

} // namespace jobdialog

// Shows the editor and waits for it to close. The arguments are taken by value because the
// coroutine outlives the call that started it. The result is empty when there is no navigator,
// when the dialog was not accepted, or when it was destroyed meanwhile.
QCoro::Task<std::optional<InfraJobs::JobDraft>> InfraScreen::editJob(QPointer<Navigator> navigator, InfraJobs::JobDraft draft,
                                                                          bool isNew)
{
    if (!navigator)
        co_return std::nullopt;
    auto *editor = new jobdialog::JobEditor(draft, isNew);
    // The dialog can be deleted during the wait, so it is reached afterwards only through this
    // guarded pointer.
    const QPointer<jobdialog::JobEditor> kept = editor;
    auto showing = navigator->showDialog(editor, Telemetry::dialog(QStringLiteral("job-edit")));
    const int result = co_await std::move(showing);
    if (result != QDialog::Accepted || !kept)
        co_return std::nullopt;
    co_return kept->result();
}
