// The review steps of a prototype version: the next-step banner, approval, the hand-over to the
// designs tab, reopening, the rebuild by notes, showing to the customer, its links, the history and
// deletion.
#include "ui/prototypes/mockup_screen_state_review.h"

#include "core/app_error.h"
#include "services/platform_client/trelk_api.h"
#include "services/prototypes/mockup_service.h"
#include "ui/prototypes/mockup_screen_state.h"
#include "ui_kit/document.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

namespace {

QString reviewedComponentId(const Json &entry) { return json::scalarText(json::object(entry, "component"), "id"); }

// The parameters are taken by value so that the coroutine's frame owns the ids: the lambda that
// starts it may be gone before the request ends. The reply is dropped to give the plain
// `Task<void>` that an action returns.
QCoro::Task<void> approving(QString projectId, QString mockupId)
{
    auto calling = TrelkApi::approveMockup(std::move(projectId), std::move(mockupId));
    (void)co_await std::move(calling);
}

QCoro::Task<void> sharing(QString projectId, QString mockupId)
{
    auto calling = TrelkApi::shareMockup(std::move(projectId), std::move(mockupId));
    (void)co_await std::move(calling);
}

using ReviewConfirm = MockupScreenState::Confirm;

} // namespace

const QString MockupScreenReview::publicSite = QStringLiteral("trelk.ru");

// Decides whether the banner is shown and with what text; nullopt hides it. The tests run from the
// cheap state flags to the component lookup, and the design stage is asked for last, only for a
// version that qualifies.
std::optional<MockupScreenReview::NextStep> MockupScreenReview::nextStep(const Mockup &mockup) const
{
    // The banner leads to making a design, so it is hidden from clients, without a handler to take
    // the hand-over, and while a build runs.
    if (_state._isClient() || !_onMakeDesign || _state._builds.building())
        return std::nullopt;
    // The component id is the key for the lookup below and for the hand-over, so a version without
    // one can't go further.
    if (mockup.format != QLatin1String("blocks") || mockup.componentId.isEmpty())
        return std::nullopt;
    const Json *entry = nullptr;
    for (const Json &candidate : _state._components.entries())
        if (reviewedComponentId(candidate) == mockup.componentId) {
            entry = &candidate;
            break;
        }
    if (!entry)
        return std::nullopt;
    const QString latest = json::scalarText(json::object(*entry, "latest"), "id");
    const QString approved = json::scalarText(json::object(*entry, "approved"), "id");
    // Only the component's latest and approved versions get the banner. With version 3 approved
    // and version 5 the latest, version 4 shows nothing.
    if (mockup.id != latest && mockup.id != approved)
        return std::nullopt;
    if (mockup.status != QLatin1String("approved") && mockup.status != QLatin1String("draft") && mockup.status != QLatin1String("shared"))
        return std::nullopt;
    NextStep step;
    // A stage reported by the designs side means the work has begun, so the banner tells its
    // progress and sets `toDesigns` instead of proposing the step again.
    if (_state._services.designStage) {
        if (const std::optional<QString> stage = _state._services.designStage(_state._project.id, mockup.componentId)) {
            step.text = QStringLiteral("Макеты по прототипу верстаются: ") + *stage;
            step.toDesigns = true;
            return step;
        }
    }
    step.text = mockup.status == QLatin1String("approved")
                    ? QStringLiteral("Прототип утверждён — сделайте по нему макет: дизайн тех же экранов в цветах и шрифтах брифа.")
                    : QStringLiteral("Прототип готов. Дальше — утвердить его и сделать по нему макет: дизайн тех же экранов в цветах и шрифтах брифа.");
    return step;
}

// Does nothing without a handler. It passes the component as well as the version, so the receiver
// knows which prototype the design is for.
void MockupScreenReview::toDesigns(const Mockup &mockup)
{
    if (_onMakeDesign)
        _onMakeDesign(mockup.componentId, mockup.id);
}

// An approved version goes straight to the designs tab; any other is first confirmed and approved,
// and is handed over only if that succeeds.
QCoro::Task<void> MockupScreenReview::makeDesign(Mockup mockup)
{
    const QPointer<MockupScreenState> self(&_state);
    // The project is noted before the first await. A dialog can outlast a switch to another
    // project, so the methods here compare this id afterwards and stop rather than act on the
    // wrong one.
    const QString projectId = _state._project.id;
    if (!mockup.isApproved()) {
        auto asking = _state._ui.confirm({QStringLiteral("prototype-approve-design"), QStringLiteral("Утвердить прототип и сделать макет?"),
                                          QStringLiteral("Макет верстается по утверждённому прототипу. Версия %1 станет утверждённой: она закрепится документом "
                                                         "проекта, остальные версии этого прототипа уйдут в архив, а замечания к ним закроются. Затем по ней "
                                                         "сверстаются макеты — дизайн тех же экранов в цветах и шрифтах брифа.")
                                              .arg(mockup.version),
                                          QStringLiteral("Утвердить и сделать макет")});
        const bool yes = co_await std::move(asking);
        if (!self || !yes || !_state._mounted() || projectId != _state._project.id)
            co_return;
        const QString id = mockup.id;
        auto acting = _state._action([projectId, id] { return approving(projectId, id); }, QStringLiteral("Прототип утверждён — верстаю по нему макет"), mockup);
        const bool done = co_await std::move(acting);
        // `done` is false when the approval didn't go through; stopping here keeps an unapproved
        // version from being handed over.
        if (!self || !done || !_state._mounted() || projectId != _state._project.id)
            co_return;
    }
    // `mockup` is still the copy from before the approval, so its status is old; the hand-over
    // uses only its ids.
    toDesigns(mockup);
}

QCoro::Task<void> MockupScreenReview::approve(Mockup mockup)
{
    const QPointer<MockupScreenState> self(&_state);
    const QString projectId = _state._project.id;
    // The role changes only the wording: a client reads about agreeing to the version, the team
    // about archiving the others. The request and the success message are the same for both.
    const bool client = _state._isClient();
    const QString version = QString::number(mockup.version);
    ReviewConfirm ask{QStringLiteral("prototype-approve"), client ? QStringLiteral("Утвердить прототип?") : QStringLiteral("Зафиксировать прототип?"),
                      client ? QStringLiteral("Версия ") + version +
                                   QStringLiteral(" станет согласованной: по ней команда построит настоящий интерфейс. Если что-то не так — оставьте "
                                                  "замечания на экранах вместо утверждения.")
                             : QStringLiteral("Версия ") + version +
                                   QStringLiteral(" станет утверждённой: она закрепится документом проекта, остальные версии этого прототипа уйдут в "
                                                  "архив, а замечания к ним закроются. По этому прототипу потом строится настоящий интерфейс."),
                      client ? QStringLiteral("Утвердить") : QStringLiteral("Зафиксировать")};
    auto asking = _state._ui.confirm(ask);
    const bool yes = co_await std::move(asking);
    if (!self || !yes || !_state._mounted() || projectId != _state._project.id)
        co_return;
    const QString id = mockup.id;
    auto acting = _state._action([projectId, id] { return approving(projectId, id); }, QStringLiteral("Прототип утверждён и закреплён документом проекта"), mockup);
    (void)co_await std::move(acting);
}

// Makes an editable copy of an approved version, reloads the list, selects the copy and opens it
// in the editor. It drives `_busy` itself, because the steps after the request depend on the
// reply.
QCoro::Task<void> MockupScreenReview::reopen(Mockup mockup)
{
    const QPointer<MockupScreenState> self(&_state);
    const QString projectId = _state._project.id;
    ReviewConfirm ask{QStringLiteral("prototype-reopen"), QStringLiteral("Вернуть прототип на редактирование?"),
                      QStringLiteral("Появится новая версия — копия утверждённой версии %1: её можно править, показывать и утверждать заново. "
                                     "Утверждённая версия и её документ не меняются.")
                          .arg(mockup.version),
                      QStringLiteral("Вернуть"), 460};
    auto asking = _state._ui.confirm(ask);
    const bool yes = co_await std::move(asking);
    if (!self || !yes || !_state._mounted() || projectId != _state._project.id)
        co_return;
    // Set only after the confirmation, so a cancelled dialog never leaves the tab busy. The
    // notification makes the flag visible before the request starts.
    _state._busy = true;
    _state.notifyChanged();
    try {
        auto calling = TrelkApi::reopenMockup(projectId, mockup.id);
        const Json reply = co_await std::move(calling);
        if (!self)
            co_return;
        const QString id = json::scalarText(reply, "id");
        // The list must be loaded before the selection: the new version isn't in the old list, and
        // the fallback search below goes through the loaded versions.
        auto loading = _state._service().load(projectId);
        co_await std::move(loading);
        if (!self)
            co_return;
        if (_state._mounted() && projectId == _state._project.id) {
            QString target = id;
            if (target.isEmpty()) {
                // No new id: the approved version must not open in the editor, only the component's newest draft.
                for (const Mockup &candidate : _state._visibleVersions())
                    if (candidate.componentId == mockup.componentId && !candidate.isApproved() && candidate.status != QLatin1String("superseded")) {
                        target = candidate.id;
                        break;
                    }
            }
            // Neither the reply nor the list gave a version to edit, so the tab goes back to the
            // info pane and asks for a refresh instead of opening the editor on the wrong version.
            if (target.isEmpty()) {
                _state._pane.setPane(QStringLiteral("info"));
                _state._snack(QStringLiteral("Новая версия не получена — обновите список"));
            } else {
                auto selecting = _state._select(target);
                co_await std::move(selecting);
                if (!self)
                    co_return;
                if (_state._mounted() && projectId == _state._project.id) {
                    // Runs after the selection because the first screen is read from the selected
                    // version's document; called earlier, it would take the screen id from the
                    // previous one.
                    _state._pane.showFirstScreen(QStringLiteral("edit"));
                    _state._snack(QStringLiteral("Версия ") + json::scalarText(reply, "version") + QStringLiteral(" — копия утверждённой, можно править"));
                }
            }
        }
    } catch (const std::exception &error) {
        // Errors are shown only while the same project is open; a late failure from a project
        // already left stays silent.
        if (self && _state._mounted() && projectId == _state._project.id)
            _state._snack(failureText(error));
    }
    // Success, failure and a project switch all arrive here, so `_busy` is cleared in each case.
    // Only a destroyed state skips it, and then there is no flag left to clear.
    if (!self)
        co_return;
    _state._busy = false;
    if (_state._mounted())
        _state.notifyChanged();
}

// Starts a build from the version, first asking what to do with open notes. With `openPins` at 0
// there is no question and the build starts at once.
QCoro::Task<void> MockupScreenReview::rebuildByNotes(Mockup mockup, int openPins)
{
    const QPointer<MockupScreenState> self(&_state);
    const QString projectId = _state._project.id;
    if (openPins > 0) {
        auto asking = _state._ui.rebuildChoice(openPins);
        const std::optional<QString> answer = co_await std::move(asking);
        if (!self || !answer || !_state._mounted() || projectId != _state._project.id)
            co_return;
        // "all" accepts the new notes before the build, so the order matters: the build must find
        // them accepted. Any other answer builds with the notes as they stand, and no answer
        // cancels.
        if (*answer == QLatin1String("all")) {
            try {
                auto accepting = TrelkApi::acceptNewPins(projectId, mockup.id);
                (void)co_await std::move(accepting);
            } catch (const std::exception &error) {
                if (self && _state._mounted() && projectId == _state._project.id)
                    _state._snack(failureText(error));
                // When accepting fails the build isn't started, since it would run without the
                // notes the user chose to include.
                co_return;
            }
            if (!self)
                co_return;
        }
    }
    // Checked again because accepting the notes was another await, during which the tab may have
    // closed or the project changed.
    if (!_state._mounted() || projectId != _state._project.id)
        co_return;
    auto building = _state._builds.build(mockup.id);
    co_await std::move(building);
}

QCoro::Task<void> MockupScreenReview::share(Mockup mockup)
{
    const QPointer<MockupScreenState> self(&_state);
    const QString projectId = _state._project.id;
    // The chained `arg` calls fill the lowest marker left: the version replaces %1, then the site
    // replaces %2. Swapping the calls would swap the two in the text.
    QString text = QStringLiteral("Версия %1 откроется заказчику: он получит сообщение в чате, ссылку на живой прототип и документ с описанием экранов — "
                                  "его он сможет открыть на сайте %2 под своим аккаунтом.")
                       .arg(mockup.version)
                       .arg(publicSite);
    // Added separately, so the count of open notes appears only when there are some; it warns but
    // doesn't block the showing.
    if (mockup.openPins > 0)
        text += QStringLiteral("\n\nНезакрытых замечаний: %1.").arg(mockup.openPins);
    // A version shown before can be shown again; only the question's title differs.
    auto asking = _state._ui.confirm({QStringLiteral("prototype-share"),
                                      mockup.isShared() ? QStringLiteral("Показать заказчику ещё раз?") : QStringLiteral("Показать прототип заказчику?"), text,
                                      QStringLiteral("Показать"), 460});
    const bool yes = co_await std::move(asking);
    if (!self || !yes || !_state._mounted() || projectId != _state._project.id)
        co_return;
    const QString id = mockup.id;
    auto acting = _state._action([projectId, id] { return sharing(projectId, id); }, QStringLiteral("Заказчик получил прототип: ссылка в чате и документ в его кабинете"));
    (void)co_await std::move(acting);
}

QCoro::Task<void> MockupScreenReview::linksDialog(Mockup mockup)
{
    const QPointer<MockupScreenState> self(&_state);
    auto showing = _state._ui.links(_state._project, mockup);
    co_await std::move(showing);
    if (!self || !_state._mounted())
        co_return;
    // The dialog's outcome isn't reported back, so the version is read again after every closing
    // to pick up whatever changed there.
    auto selecting = _state._select(mockup.id);
    co_await std::move(selecting);
}

QCoro::Task<void> MockupScreenReview::historyDialog(Mockup mockup)
{
    // The history dialog is optional: without a handler the call simply does nothing. No state is
    // touched after the await, so no QPointer is needed.
    if (!_state._ui.history)
        co_return;
    auto showing = _state._ui.history(_state._project, std::move(mockup));
    co_await std::move(showing);
}

// Confirms, deletes on the platform, drops the selection if it was this version, then reloads the
// list. The success message waits for the reload, so a failed reload shows its error instead.
QCoro::Task<void> MockupScreenReview::deleteVersion(Mockup mockup)
{
    const QPointer<MockupScreenState> self(&_state);
    const QString projectId = _state._project.id;
    ReviewConfirm ask{QStringLiteral("prototype-delete"), QStringLiteral("Удалить версию %1?").arg(mockup.version),
                      mockup.openPins > 0 ? QStringLiteral("Вместе с версией пропадут замечания к ней (%1). Отменить будет нельзя.").arg(mockup.openPins)
                                          : QStringLiteral("Версия и её замечания пропадут. Отменить будет нельзя."),
                      QStringLiteral("Удалить")};
    auto asking = _state._ui.confirm(ask);
    const bool yes = co_await std::move(asking);
    if (!self || !yes || !_state._mounted() || projectId != _state._project.id)
        co_return;
    try {
        auto deleting = TrelkApi::deleteMockup(projectId, mockup.id);
        co_await std::move(deleting);
        if (!self || !_state._mounted() || projectId != _state._project.id)
            co_return;
        // Compared after the request, so a version chosen in the meantime stays selected.
        // Forgetting the deleted one before the reload keeps the tab from pointing at a version
        // that no longer exists.
        if (mockup.id == _state._selectedId) {
            _state._forgetSelection();
            _state._pane.setPane(QStringLiteral("info"));
        }
        auto loading = _state._service().load(projectId);
        co_await std::move(loading);
        if (self && _state._mounted() && projectId == _state._project.id)
            _state._snack(QStringLiteral("Версия удалена"));
    } catch (const std::exception &error) {
        if (self && _state._mounted() && projectId == _state._project.id)
            _state._snack(failureText(error));
    }
}
