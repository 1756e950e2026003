/*
 * Decides whether this machine may act on a build's result by matching the platform's version with
 * the local receipt, and carries out what follows a save to git. The checks compare revision,
 * attempt and device; after an await the receipt is read again where a change meanwhile would
 * matter. The acceptance part works from the same receipt: it removes the acceptance copy and tags
 * a version only on the commit whose acceptance was recorded here. Refusals are thrown, except in
 * the manual owner check, which leaves its text in the build's error.
 */
#include "services/express/express_build_ownership.h"

#include "services/express/express_build.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/json.h"
#include "core/worker.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/action_journal.h"
#include "services/express/express_build_exception.h"
#include "services/express/express_paths.h"
#include "services/local_run/version_runs.h"
#include "services/platform_client/trelk_api.h"
#include "services/repo_sync/git_in_folder.h"
#include "services/repo_sync/git_sync.h"

#include <QDir>
#include <QFileInfo>

// Who may save, publish and fix a build's result, the follow-up after the result was saved to git, and
// (of the acceptance part) the removal of the acceptance copy and the version tag on the accepted commit.

namespace {

// Missing and null both read as an empty text, so a null attempt on the platform equals one the
// receipt does not have.
QString ownerText(const Json &object, const char *key)
{
    const Json *value = json::field(object, key);
    return value && !value->is_null() ? json::textForm(*value) : QString();
}

QString thisDevice()
{
    AppSettings *settings = AppSettings::instance();
    return settings ? settings->deviceId() : QString();
}

} // namespace

// Throws unless this user on this device owns the running attempt and no agent is at work. It
// returns nothing; coming back normally is the permission.
void ExpressBuildOwnership::checkResultOwner(const Json &version) const
{
    const Json receipt = _build.receipt().state();
    const AppSettings *settings = AppSettings::instance();
    const QString revision = _build.receipt().activeRevision();
    // The revision must not be empty, since two missing revisions would otherwise compare as
    // equal. The other fields must match as well: the same attempt from another device is refused.
    const bool owner = !_build.dir().isEmpty() && json::integer(version, "number") == _build.version() && json::string(version, "state") == QLatin1String("building")
                       && !revision.isEmpty() && revision == ownerText(version, "revision")
                       && ownerText(receipt, "attempt_id") == ownerText(version, "attempt_id")
                       && ownerText(version, "device_id") == thisDevice() && settings
                       && ownerText(version, "owner_id") == settings->userId();
    if (!owner)
        throw ExpressBuildException(QStringLiteral("Обновите проект и откройте рабочую папку на машине исполнителя."));
    // A turn in progress may still be changing files, so the main chat, a change being applied and
    // the lanes all have to be quiet before a save.
    const int lanes = _build.mode().lanesTeam().working(_build);
    if (_build.phase().applyingChange() || _build.coding().chatSession().busy() || lanes > 0)
        throw ExpressBuildException(QStringLiteral("Дождитесь завершения текущего хода и повторите сохранение."));
}

// Tells whether a git refusal reported with the build still waits for somebody to save the result.
// Without a refusal, or outside "building", nothing is pending.
bool ExpressBuildOwnership::gitResultPending(const Json &version) const
{
    const Json *build = json::field(version, "build");
    const QString denial = build && build->is_object() ? ExpressBuildReports::gitDenial(*build) : QString();
    if (json::string(version, "state") != QLatin1String("building") || denial.isEmpty())
        return false;
    const Json receipt = _build.receipt().state();
    // The local receipt belongs to other work, so it cannot tell whether this refusal was dealt
    // with; it stays pending.
    if (_build.dir().isEmpty() || json::integer(version, "number") != _build.version() || ownerText(version, "revision") != _build.receipt().activeRevision()
        || ownerText(version, "attempt_id") != ownerText(receipt, "attempt_id"))
        return true;
    // resultPublished stores the refusal it settled. The same text is then no longer pending,
    // while a new refusal with another text is.
    return ownerText(receipt, "saved_git_denial") != denial;
}

// Follows up a result that was saved to git: settles the refusal, checks the publication again
// and, when the folder stands on the published commit, posts a checkpoint for it.
QCoro::Task<void> ExpressBuildOwnership::resultPublished(Json version, QString commit)
{
    const QPointer<ExpressBuild> self(&_build);
    const Json receipt = _build.receipt().state();
    // A publication of an older revision or attempt must not be written into the current receipt.
    if (ownerText(version, "revision") != _build.receipt().activeRevision() || ownerText(version, "attempt_id") != ownerText(receipt, "attempt_id"))
        co_return;
    const Json *build = json::field(version, "build");
    const QString denial = build && build->is_object() ? ExpressBuildReports::gitDenial(*build) : QString();
    const QString published = commit;
    const QString folder = _build.dir();
    auto saving = _build.receipt().delivery().update(Json{{"saved_git_denial", json::str(denial)}});
    co_await std::move(saving);
    if (!self)
        co_return;
    // The earlier answer is dropped first, so the check below looks at the new commit afresh.
    _build.reports().forgetPublication();
    auto checking = _build.reports().checkPublication(published);
    co_await std::move(checking);
    if (!self)
        co_return;
    auto heading = _build.workspaceHead();
    const QString head = co_await std::move(heading);
    if (!self)
        co_return;
    // If HEAD has moved past the published commit, a checkpoint for that commit would not describe
    // the folder any more, so none is posted.
    if (head == published && json::string(_build.receipt().state(), "phase") == QLatin1String("building")) {
        auto posting = _build.reports().postLocalCheckpoint(published);
        co_await std::move(posting);
        if (!self)
            co_return;
        auto reading = onWorker([folder] { return ExpressPaths::readStatus(folder); });
        const Json agentStatus = co_await std::move(reading);
        if (!self)
            co_return;
        if (json::string(agentStatus, "state") != QLatin1String("done")) {
            auto listing = GitSync::expressResultFiles(folder);
            const QStringList left = co_await std::move(listing);
            if (!self)
                co_return;
            // The request to finish the save is closed only when no result files remain to be
            // saved; otherwise it stays open in the journal.
            if (left.isEmpty())
                ActionJournal::instance().resolve(_build.project().id, QStringLiteral("git/finish"));
        }
    }
    _build.notifyListeners();
}

// Asks the platform whether this machine still holds the attempt. On false with the build still
// there, the reason is in its error and the listeners have been told.
QCoro::Task<bool> ExpressBuildOwnership::_verifyManualOwner(bool allowReady)
{
    const QPointer<ExpressBuild> self(&_build);
    const bool ready = allowReady;
    const Json receipt = _build.receipt().state();
    const Json *attemptField = json::field(receipt, "attempt_id");
    // A receipt without an attempt has no executor to compare, so the action is allowed without
    // asking the platform.
    if (!attemptField || attemptField->is_null())
        co_return true;
    const QString attempt = json::textForm(*attemptField);
    const QString revision = ownerText(receipt, "revision");
    const qint64 number = _build.version();
    const QString projectId = _build.project().id;
    QString refusal;
    try {
        auto fetching = TrelkApi::express(projectId);
        const Json express = co_await std::move(fetching);
        if (!self)
            co_return false;
        const Json version = json::object(express, "version");
        const QString state = json::string(version, "state");
        // The receipt is read again here: if another attempt was installed while the platform
        // answered, the one captured at the start no longer counts. "ready" passes only when the
        // caller allows it.
        const bool owner = json::integer(version, "number") == number && ownerText(version, "revision") == revision
                           && ownerText(version, "attempt_id") == attempt && ownerText(version, "device_id") == thisDevice()
                           && (state == QLatin1String("building") || (ready && state == QLatin1String("ready")))
                           && ownerText(_build.receipt().state(), "attempt_id") == attempt;
        if (!owner)
            refusal = QStringLiteral("Редакция или исполнитель изменились. Откройте текущую карточку сборки.");
    } catch (...) {
        // A failed request refuses too: ownership that could not be confirmed is not assumed.
        refusal = failureText();
    }
    if (!self)
        co_return false;
    if (refusal.isEmpty())
        co_return true;
    _build.setError(refusal);
    _build.notifyListeners();
    co_return false;
}

// Does nothing without a folder, a version or a recorded copy, so it can be called when no
// acceptance took place.
QCoro::Task<void> ExpressBuildAcceptance::discardAcceptanceCopy()
{
    const QString folder = _build.dir();
    if (folder.isEmpty() || _build._version <= 0)
        co_return;
    const QString copy = ownerText(_build.receipt().state(), "acceptance_dir");
    // Only the last part of the recorded path is used. The full path is built again from it and
    // must equal the recorded one.
    const QString name = QFileInfo(copy).fileName();
    // Only a copy in the versions folder beside the project folder is removed, never another folder.
    if (copy.isEmpty() || QDir::cleanPath(VersionRuns::dirOf(folder, name)) != QDir::cleanPath(copy))
        co_return;
    auto removing = VersionRuns::discardAcceptanceCopy(folder, name);
    co_await std::move(removing);
}

// Finds the commit to tag, then requires an acceptance record for exactly that commit, revision
// and machine before anything is published.
QCoro::Task<ExpressBuildAcceptance::VersionTag> ExpressBuildAcceptance::tagVersion(qint64 version, QString revision)
{
    if (version != _build._version)
        throw ExpressBuildException(QStringLiteral("Активная версия изменилась. Откройте текущий выпуск и повторите проверку."));
    const QPointer<ExpressBuild> self(&_build);
    const QString folder = _build.dir();
    const Json receipt = _build.receipt().state();
    const Json *copyField = json::field(receipt, "acceptance_dir");
    const bool inCopy = copyField && copyField->is_string();
    const QString copy = inCopy ? json::toQString(*copyField) : QString();
    const Json *acceptance = json::field(receipt, "acceptance");
    const QString accepted = acceptance && acceptance->is_object() ? json::string(*acceptance, "commit_sha") : QString();
    auto looking = onWorker([copy] { return !copy.isEmpty() && files::kindOf(copy) == files::Kind::Dir; });
    const bool copyThere = co_await std::move(looking);
    if (!self)
        throw ExpressBuildException(QStringLiteral("Активная версия изменилась. Откройте текущий выпуск и повторите проверку."));
    QString head;
    if (inCopy && !copyThere) {
        // The copy goes once its fixation ends; the commit it accepted must still be in the repository.
        auto finding = GitSync::_git();
        const QString exe = co_await std::move(finding);
        // The suffix makes git resolve the name to a commit, so an id of a file or tree fails;
        // `-e` reports existence through the exit code alone.
        auto probing = git_in_folder::git(exe, folder, {QStringLiteral("cat-file"), QStringLiteral("-e"), accepted + QStringLiteral("^{commit}")},
                                          {.journal = false});
        const GitResult known = co_await std::move(probing);
        if (accepted.isEmpty() || !known.ok())
            throw ExpressBuildException(QStringLiteral("Локальная проверка текущего коммита ещё не пройдена."));
        head = accepted;
    } else {
        // While the copy exists its own HEAD is taken; without a recorded copy the acceptance
        // refers to the project folder.
        auto heading = cleanHead(inCopy ? copy : folder, inCopy);
        head = co_await std::move(heading);
    }
    if (!self)
        throw ExpressBuildException(QStringLiteral("Активная версия изменилась. Откройте текущий выпуск и повторите проверку."));
    QString measured = revision;
    // An empty revision means the caller has none to offer, so it is measured now and compared
    // with the recorded one.
    if (measured.isEmpty()) {
        auto noting = acceptanceRevision();
        measured = co_await std::move(noting);
        if (!self)
            throw ExpressBuildException(QStringLiteral("Активная версия изменилась. Откройте текущий выпуск и повторите проверку."));
    }
    // Read again after the awaits, so an acceptance replaced meanwhile is judged by its new
    // record. A commit made after the acceptance changes HEAD and fails here.
    const Json record = json::object(_build.receipt().state(), "acceptance");
    if (!acceptance || !acceptance->is_object() || json::string(record, "commit_sha") != head || ownerText(record, "revision") != measured
        || json::string(record, "machine_id") != thisDevice())
        throw ExpressBuildException(QStringLiteral("Локальная проверка текущего коммита ещё не пройдена."));
    // Version 7 gives "express-v7". The tag is published from the project folder, also when the
    // commit was accepted in a copy.
    const QString tag = QStringLiteral("express-v") + QString::number(version);
    auto publishing = GitSync::publishVerifiedTag(folder, tag, head);
    co_await std::move(publishing);
    co_return VersionTag{head, tag};
}
