/*
 * Joins the parts of the dialog's state: picks the starting flow, starts the loads when the dialog
 * opens and tells listeners about changes. The parts hold a reference back to this object and
 * announce their own changes through it.
 */
#include "ui/intake/new_project_dialog_state.h"

#include "core/detached.h"
#include "services/platform_client/account.h"

#include <QPointer>

NewProjectDialogState::Services NewProjectDialogState::Services::global()
{
    return {&Account::instance(), {}};
}

NewProjectDialogState::NewProjectDialogState(Services services, QObject *parent)
    : Notifier(parent), _services(std::move(services))
{
    _flow = expressAccount() ? QStringLiteral("express") : QStringLiteral("classic");
}

NewProjectDialogState::~NewProjectDialogState() = default;

QDateTime NewProjectDialogState::now() const
{
    return _services.now ? _services.now() : QDateTime::currentDateTime();
}

bool NewProjectDialogState::expressAccount() const
{
    return _services.account && _services.account->express();
}

void NewProjectDialogState::begin()
{
    // The two loads run side by side; neither waits for the other.
    runDetached(_workgroup.loadGroups(), "new project workgroups");
    runDetached(_refreshAccount(), "new project account");
}

QCoro::Task<void> NewProjectDialogState::_refreshAccount()
{
    if (!_services.account)
        co_return;
    // The state can be destroyed during the wait; the guard then turns null and no member is
    // touched.
    const QPointer<NewProjectDialogState> self(this);
    auto refreshing = _services.account->refresh();
    co_await std::move(refreshing);
    if (!self)
        co_return;
    // An express account moves the flow to express, any other leaves it as it stands. Both
    // branches notify, since the answer of expressAccount() may have changed.
    if (expressAccount() && _flow != QLatin1String("express")) {
        _flow = QStringLiteral("express");
        notifyChanged();
    } else
        notifyChanged();
}

void NewProjectDialogState::chooseFlow(const QString &flow)
{
    // A running creation has already copied the flow, so a change now would not reach the project.
    if (_creation.creating() || flow == _flow)
        return;
    _flow = flow;
    notifyChanged();
}
