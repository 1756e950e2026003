/*
 * Turns a project's realtime events into user notices, reload signals, count refreshes and hook
 * calls. onEvent() first lets notifyEvent() decide on a notice, then walks a chain of independent
 * checks, so one event can trigger several reactions until a branch returns. Events that change
 * what the wizard shows raise the revision before listeners are notified. Document changes go
 * through a restarting timer, so a burst ends in one refresh. Frames take the separate onFrame()
 * path, which handles conference signals and server notifications.
 */
#include "ui/projects/project_screen_state_events.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/json.h"
#include "services/platform_client/server_notices.h"
#include "services/projects/wizard_busy.h"
#include "services/shell/notices.h"
#include "ui/projects/project_screen_state.h"

#include <QMetaMethod>
#include <QTimer>

ProjectScreenEvents::ProjectScreenEvents(ProjectScreenState &owner) : _owner(owner) {}

void ProjectScreenEvents::raiseRevision() { ++_wizardRevision; }

// Accepts the exact type "signal", types starting with "conf.peer", and "notification"; other
// frames are ignored here.
void ProjectScreenEvents::onFrame(const Json &frame)
{
    const QString type = json::string(frame, "type");
    if (type == QLatin1String("signal") || type.startsWith(QLatin1String("conf.peer"))) {
        ProjectScreenState::hooks().conferenceSignal(type, frame);
    } else if (type == QLatin1String("notification")) {
        runDetached(ServerNotices::instance().refresh(), "server notices");
    }
}

// The order of the checks matters because of the early returns. For example, "doc.created" reloads
// express, polls the busy state, reloads files, starts the documents timer, and finally raises the
// revision and reloads wizard and tasks.
void ProjectScreenEvents::onEvent(const QString &type, const Json &payload)
{
    if (_owner._disposed)
        return;
    // oneOf is a private static of the state, reachable here because this class is its friend.
    constexpr auto oneOf = &ProjectScreenState::oneOf;
    const QString id = _owner._project.id;
    // Comes before the routing because "chat.message" returns early below and would otherwise
    // raise no notice.
    notifyEvent(type, payload);
    if (type == QLatin1String("project.updated")) {
        // An update without a flow string leaves the selection's flow as it is.
        if (const Json *flow = json::field(payload, "flow"); flow && flow->is_string())
            _owner._selection.setFlow(json::toQString(*flow));
    }
    if (oneOf(type, {"express.updated", "interview.updated", "doc.updated", "doc.created", "components.changed",
                  "mockup.updated", "mockup.shared", "design.updated", "project.updated", "code_review.updated"}))
        Q_EMIT reloadRequested(ProjectTab::express);
    if (oneOf(type, {"artifacts.updated", "express.updated", "release.updated"})) {
        Q_EMIT reloadRequested(ProjectTab::artifacts);
        Q_EMIT reloadRequested(ProjectTab::promo);
    }
    if (oneOf(type, {"doc.created", "doc.updated", "doc.audited", "prep.changed", "interview.updated", "estimate.updated",
                  "review.concluded", "change.updated", "components.changed", "materials.updated"}))
        runDetached(WizardBusy::instance().refresh(id), "busy poll");
    if (type == QLatin1String("materials.updated"))
        Q_EMIT materialsReloadRequested();
    // These types concern designs, but only "design.updated" ends here. "mockup.pin" and
    // "mockup.updated" go on to the mockup branch, so they emit both designsEvent and
    // mockupsEvent.
    if (oneOf(type, {"design.updated", "mockup.pin", "mockup.updated"})) {
        Q_EMIT designsEvent(type);
        if (type == QLatin1String("design.updated"))
            return;
    }
    if (type.startsWith(QLatin1String("mockup"))) {
        Q_EMIT mockupsEvent(type, payload);
        // Only these two count as a wizard change; "mockup.pin", for one, reaches the mockups view
        // without raising the revision. The revision goes up first so that listeners woken by the
        // signal or by notifyChanged() see the new value.
        if (oneOf(type, {"mockup.updated", "mockup.shared"})) {
            raiseRevision();
            Q_EMIT reloadRequested(ProjectTab::wizard);
            _owner.notifyChanged();
        }
        return;
    }
    if (type == QLatin1String("chat.message")) {
        Q_EMIT chatReloadRequested();
        return;
    }
    if (type == QLatin1String("conf.changed")) {
        Q_EMIT conferenceReloadRequested();
        return;
    }
    if (oneOf(type, {"doc.created", "doc.updated"}))
        Q_EMIT reloadRequested(ProjectTab::files);
    // "docs.changed" refreshes the documents without reloading the files tab, which the check
    // above does only for created or updated documents.
    if (oneOf(type, {"docs.changed", "doc.created", "doc.updated"}))
        refreshDocsSoon();
    if (oneOf(type, {"interview.updated", "question.asked", "prep.changed"}))
        runDetached(_owner._rail.loadQuestionCount(), "open question count");
    if (type == QLatin1String("change.updated"))
        runDetached(_owner._rail.loadChangesCount(), "changes count");
    if (type == QLatin1String("critic.updated")) {
        raiseRevision();
        Q_EMIT criticReloadRequested();
        _owner.notifyChanged();
    }
    if (oneOf(type, {"docs.changed", "repo.pushed"}))
        ProjectScreenState::hooks().autoSyncPoke(id);
    // "project.updated" counts here only when its payload carries code_review_mode; other project
    // edits leave the coding flow alone.
    if (oneOf(type, {"epic.reviewed", "repo.pushed", "prep.changed", "review.completed", "interview.updated",
                  "code_review.updated"})
        || (type == QLatin1String("project.updated") && json::field(payload, "code_review_mode")))
        ProjectScreenState::hooks().codingRefreshFlow(id);
    if (type == QLatin1String("project.stage"))
        runDetached(_owner._card.loadCard(), "project card");
    // Progress is passed on with its payload and stops here, so it does not raise the revision or
    // reload tabs.
    if (type == QLatin1String("prep.progress")) {
        Q_EMIT prepProgress(payload);
        return;
    }
    // The catch-all for changes that affect both wizard and tasks. A type added to a branch above
    // that returns never gets here, even if it is listed.
    if (oneOf(type, {"doc.created", "doc.updated", "doc.audited", "prep.changed", "repo.pushed", "review.completed",
                  "change.updated", "interview.updated", "release.updated", "project.updated", "project.stage",
                  "estimate.updated", "review.concluded", "epic.reviewed", "components.changed"})) {
        raiseRevision();
        Q_EMIT reloadRequested(ProjectTab::wizard);
        Q_EMIT reloadRequested(ProjectTab::tasks);
        _owner.notifyChanged();
    }
}

// Picks at most one notice per event. A branch may leave post empty, and then nothing is shown;
// the project's current card name goes with the notice, so a rename is reflected in later ones.
void ProjectScreenEvents::notifyEvent(const QString &type, const Json &payload)
{
    struct Post {
        NoticeKind kind;
        QString title;
        QString text;
        bool error = false;
    };
    std::optional<Post> post;
    if (type == QLatin1String("chat.message")) {
        const AppSettings *settings = AppSettings::instance();
        // The user's own messages come back through the socket too and are skipped by author id.
        if (json::text(payload, "author_id") != (settings ? settings->userId() : QString())) {
            const QString author = json::text(payload, "author");
            QString body = json::text(payload, "body").trimmed();
            // A body of blanks counts as empty after trimming, so the notice shows the file name,
            // or a generic attachment word when there is none.
            if (body.isEmpty()) {
                body = json::text(payload, "file_name");
                if (body.isEmpty())
                    body = QStringLiteral("вложение");
            }
            post = Post{NoticeKind::chat, author.isEmpty() ? QStringLiteral("Сообщение") : author, body};
        }
    } else if (type == QLatin1String("epic.reviewed")) {
        // Any verdict other than "accepted", a missing one included, reads as sent back for
        // rework.
        const QString epic = json::text(payload, "epic");
        post = Post{NoticeKind::tasks,
                    (epic.isEmpty() ? QStringLiteral("Эпик") : epic) + QStringLiteral(": ")
                        + (json::text(payload, "verdict") == QLatin1String("accepted") ? QStringLiteral("принят")
                                                                                 : QStringLiteral("на доработку")),
                    {}};
    } else if (type == QLatin1String("review.completed")) {
        // Only "concerns" and "warnings" are announced, and only the first as an error; other
        // verdicts stay silent.
        const QString verdict = json::text(payload, "verdict");
        if (verdict == QLatin1String("concerns"))
            post = Post{NoticeKind::tasks, QStringLiteral("Ревью пуша: расхождение со спецификацией"), {}, true};
        else if (verdict == QLatin1String("warnings"))
            post = Post{NoticeKind::tasks, QStringLiteral("Ревью пуша: есть замечания"), {}};
    } else if (type == QLatin1String("release.updated")) {
        post = Post{NoticeKind::tasks, QStringLiteral("Версия продукта обновлена"), {}};
    } else if (type == QLatin1String("errors.changed")) {
        // Emitted from here, not from onEvent(), so this function does more than post notices: the
        // error list reload depends on it being called.
        Q_EMIT infraErrorsReloadRequested();
        post = Post{NoticeKind::infraErrors, QStringLiteral("Новые ошибки приложения"),
                    QStringLiteral("новых: ") + json::text(payload, "new"), true};
    } else if (type == QLatin1String("job.changed")) {
        const QString status = json::text(payload, "status");
        QString name = json::text(payload, "name");
        if (name.isEmpty())
            name = QStringLiteral("задача");
        // "failed" is an error notice with the environment as text, and "running" gives none. Any
        // other status is reported as an event: "succeeded" as done, everything else as stopped.
        if (status == QLatin1String("failed"))
            post = Post{NoticeKind::infraErrors, QStringLiteral("Задача «") + name + QStringLiteral("» упала"),
                        json::text(payload, "env"), true};
        else if (status != QLatin1String("running"))
            post = Post{NoticeKind::infraEvents,
                        QStringLiteral("Задача «") + name + QStringLiteral("»: ")
                            + (status == QLatin1String("succeeded") ? QStringLiteral("выполнена") : QStringLiteral("остановлена")),
                        {}};
    } else if (type == QLatin1String("deploy.changed")) {
        post = Post{NoticeKind::infraEvents, QStringLiteral("Инфраструктура обновлена"), {}};
    } else if (type == QLatin1String("change.updated")) {
        // Only "proposed", which waits for a decision, and "failed" are announced; other states
        // still refresh the count and tabs in onEvent().
        const QString state = json::text(payload, "state");
        if (state == QLatin1String("proposed"))
            post = Post{NoticeKind::wizard, QStringLiteral("Правка заказчика разобрана"),
                        QStringLiteral("нужно ваше решение: «ИИ-мастер» → «Правки заказчика»")};
        else if (state == QLatin1String("failed"))
            post = Post{NoticeKind::wizard, QStringLiteral("Правку не удалось разобрать"),
                        QStringLiteral("откройте её в «ИИ-мастере» и разберите ещё раз"), true};
    } else if (type == QLatin1String("question.asked")) {
        // Users outside the analyst roles get no notice, though the question count is reloaded for
        // them as well.
        if (_owner.analyst())
            post = Post{NoticeKind::questions, QStringLiteral("Вопрос заказчику от разработки"), json::text(payload, "text")};
    }
    if (!post)
        return;
    NoticeOptions options;
    options.text = post->text;
    options.error = post->error;
    Notices::instance().post(_owner._project.id, _owner._card.name(), post->kind, post->title, options);
}

// Creates the timer on first use and restarts it on each call. With a second call half a delay
// after the first, the refresh runs one and a half delays after the first call, and once, not
// twice.
void ProjectScreenEvents::refreshDocsSoon()
{
    if (!_docsTimer) {
        _docsTimer = new QTimer(this);
        _docsTimer->setSingleShot(true);
        _docsTimer->setInterval(docsRefreshDelay);
        connect(_docsTimer, &QTimer::timeout, this, [this] { runDetached(refreshDocs(), "documents refresh"); });
    }
    _docsTimer->start();
}

// Cancels a pending refresh, not one already running. dispose() sets its flag before calling this,
// so onEvent() cannot start the timer again.
void ProjectScreenEvents::stop()
{
    if (_docsTimer)
        _docsTimer->stop();
}

// Gives -1 when no refresh is pending, which keeps it apart from 0, a timer that is due.
int ProjectScreenEvents::docsRefreshRemainingMs() const
{
    return _docsTimer && _docsTimer->isActive() ? _docsTimer->remainingTime() : -1;
}

// A connected listener takes over the refresh completely; the sync into the folder runs only when
// nobody listens.
QCoro::Task<void> ProjectScreenEvents::refreshDocs()
{
    if (isSignalConnected(QMetaMethod::fromSignal(&ProjectScreenEvents::docsRefreshRequested))) {
        Q_EMIT docsRefreshRequested();
        co_return;
    }
    const QString folder = AppSettings::instance() ? AppSettings::instance()->syncDir(_owner._project.id) : QString();
    // Without a folder for the project or an installed sync hook there is nothing to mirror, so it
    // ends quietly.
    if (folder.isEmpty() || !ProjectScreenState::hooks().docsSync.installed())
        co_return;
    auto syncing = bestEffort(ProjectScreenState::hooks().docsSync(_owner._project.id, folder), "documents sync");
    // No member is touched after this await, so no check that the object still exists is needed.
    co_await std::move(syncing);
}
