// The build card of the designs tab.
#include "ui/designs/design_screen_state_build.h"

#include "services/agent_sessions/agent_runner.h"
#include "services/designs/design_service.h"
#include "ui/designs/design_screen_state.h"

#include <QPointer>

#include <algorithm>

// Takes the component explicitly, so the question can be asked about one that isn't selected.
bool DesignScreenBuilds::buildingComponent(const QString &componentId) const
{
    return _state._service().buildingComponent(componentId);
}

// The builds belong to the service. Use the pointers at once and ask again after a wait, as
// `_build` does.
QList<const DesignBuild *> DesignScreenBuilds::builds() const { return _state._service().buildsOf(_state._componentId); }

QList<const DesignBuild *> DesignScreenBuilds::runningBuilds() const
{
    QList<const DesignBuild *> out;
    for (const DesignBuild *build : builds())
        if (build->running())
            out << build;
    return out;
}

// A status other than the three named here reads as "архив". Version 3 with status "draft" gives
// "Версия 3 · черновик".
QString DesignScreenBuilds::mockupLabel(const Mockup &mockup)
{
    QString word = QStringLiteral("архив");
    if (mockup.status == QLatin1String("draft"))
        word = QStringLiteral("черновик");
    else if (mockup.status == QLatin1String("shared"))
        word = QStringLiteral("у заказчика");
    else if (mockup.status == QLatin1String("approved"))
        word = QStringLiteral("утверждён");
    return QStringLiteral("Версия ") + QString::number(mockup.version) + QStringLiteral(" · ") + word;
}

void DesignScreenBuilds::setMockupId(const QString &id)
{
    // An empty id is ignored, so the choice can't be cleared from here; only the component's load
    // does that.
    if (id.isEmpty() || id == _mockupId)
        return;
    _mockupId = id;
    _state.notifyChanged();
}

void DesignScreenBuilds::setVariantCount(int count)
{
    // The bounds match the three letters `_build` can hand out. Asking for 5 while 3 is set clamps
    // to 3 and sends no notification.
    count = std::clamp(count, 1, 3);
    if (count == _variantCount)
        return;
    _variantCount = count;
    _state.notifyChanged();
}

// Returns the error of the first build with this letter; the text is empty both when that build
// has no error and when there is no such build.
QString DesignScreenBuilds::_buildError(const QString &letter) const
{
    for (const DesignBuild *build : builds())
        if (build->variant == letter)
            return build->error;
    return {};
}

QCoro::Task<void> DesignScreenBuilds::_build()
{
    if (_mockupId.isEmpty())
        co_return;
    const QPointer<DesignScreenState> self(&_state);
    // The result speaks of the component built, even when the user has chosen another one since.
    const QString componentId = _state._componentId;
    // The count picks letters from the start: 2 gives A and B.
    const QStringList letters = QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}.mid(0, _variantCount);
    auto building = _state._service().buildVariants(_state._project, componentId, _mockupId, letters);
    const QStringList ids = co_await std::move(building);
    if (!self)
        co_return;
    auto loading = _state._loadComponent();
    co_await std::move(loading);
    if (!self || !_state._mounted())
        co_return;
    QStringList errors;
    // Asks by the saved id, not through `builds()`, which follows the current selection and could
    // name another component's errors.
    for (const DesignBuild *build : _state._service().buildsOf(componentId))
        if (!build->error.isEmpty())
            errors << build->variant + QStringLiteral(": ") + build->error;
    if (ids.size() == letters.size()) {
        _state._snack(QStringLiteral("Собраны варианты: ") + letters.join(QStringLiteral(", ")) + QStringLiteral(" — откройте и покажите заказчику"));
        co_return;
    }
    // A partial result gives the count and only the first error: two of three built with C failing
    // reads "Собрано 2 из 3 — C: …".
    QString text = QStringLiteral("Собрано ") + QString::number(ids.size()) + QStringLiteral(" из ") + QString::number(letters.size());
    if (!errors.isEmpty())
        text += QStringLiteral(" — ") + errors.first();
    _state._snack(text);
}

bool DesignScreenBuilds::canStop() const
{
    const QList<const DesignBuild *> running = runningBuilds();
    // A build can be running with no agent at work, so `running()` on the build alone isn't
    // enough.
    return std::any_of(running.begin(), running.end(), [](const DesignBuild *build) { return build->runner && build->runner->running(); });
}

QCoro::Task<void> DesignScreenBuilds::stopBuilds()
{
    const QPointer<DesignScreenState> self(&_state);
    // The runners are gathered before the first wait, because builds may end and the service's
    // list may change while one is being stopped. `QPointer` turns null for a runner destroyed
    // meanwhile, and the loop skips it.
    QList<QPointer<AgentRunner>> runners;
    for (const DesignBuild *build : runningBuilds())
        if (build->runner)
            runners << QPointer<AgentRunner>(build->runner);
    for (const QPointer<AgentRunner> &runner : runners) {
        if (!runner)
            continue;
        auto stopping = runner->stop();
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
}
