// The server errors card's side of the infrastructure state: the error groups, the group open and the
// seen mark its opening sends.
#include "ui/infra/infra_screen_state_errors.h"

#include "core/detached.h"
#include "services/platform_client/trelk_api.h"
#include "ui/infra/infra_screen_state.h"

// Rows stay in the reply's order, and an item that is not an object is skipped. shownErrorRows is
// not applied here.
QList<Json> InfraErrors::errorsFor(const QString &group) const
{
    QList<Json> out;
    for (const Json &item : json::array(record(), "items"))
        if (item.is_object() && json::scalarText(item, "env") == group)
            out << item;
    return out;
}

qint64 InfraErrors::unseen(const QString &group) const
{
    return json::integer(json::object(json::object(record(), "counts"), group.toUtf8().constData()), "unseen");
}

// The platform's own count wins over the rows held: a "total" of 120 with 30 rows listed gives
// 120. Without a numeric "total" the group's rows are counted, giving 30.
qint64 InfraErrors::errorTotal(const QString &group) const
{
    const Json counts = json::object(json::object(record(), "counts"), group.toUtf8().constData());
    const Json *total = json::field(counts, "total");
    return total && total->is_number() ? json::integer(counts, "total") : errorsFor(group).size();
}

QCoro::Task<void> InfraErrors::toggleErrors(QString group)
{
    const QPointer<InfraScreenState> self(&_state);
    const QString chosen = group;
    // At most one group is open: choosing the open one closes it, choosing another replaces it.
    _openErrors = _openErrors == chosen ? QString() : chosen;
    _state.notifyChanged();
    // Closing a group, or opening one with nothing unseen, sends no mark and needs no reload.
    if (_openErrors != chosen || unseen(chosen) == 0)
        co_return;
    auto marking = bestEffort(TrelkApi::serverErrorsSeen(_state.project().id, chosen), "server errors seen mark");
    co_await std::move(marking);
    if (!self)
        co_return;
    // The reload brings the counts as they stand after the mark.
    auto reloading = reloadErrors();
    co_await std::move(reloading);
}

QCoro::Task<void> InfraErrors::reloadErrors()
{
    const QPointer<InfraScreenState> self(&_state);
    auto reading = _state._read(InfraScreenState::Field::errors);
    co_await std::move(reading);
    if (self && !_state._disposed)
        _state.notifyChanged();
}
