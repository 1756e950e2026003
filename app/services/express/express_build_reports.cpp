/*
 * Turns the agent's status into queued reports and delivers them to the platform. A post first
 * compares a finished status with what is committed in git, then queues the body and, once the
 * launch is confirmed, starts a delivery run; the run confirms a pending launch before it flushes
 * the queue. One flag keeps runs from overlapping, and a single-shot timer starts the next one
 * while something waits. The build can change or go away during a wait, so the coroutines hold it
 * by QPointer and compare version, folder or attempt again before they touch it.
 */
#include "core/dates.h"
#include "services/express/express_build_reports.h"

#include "services/express/express_build.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/json.h"
#include "core/worker.h"
#include "core/next_signal.h"
#include "services/coding_chats/coding_service.h"
#include "services/express/action_journal.h"
#include "services/express/express_file_turn.h"
#include "services/express/express_paths.h"
#include "services/express/express_plan.h"
#include "services/express/express_plan_commit.h"
#include "services/platform_client/api_error.h"
#include "services/platform_client/trelk_api.h"
#include "services/projects/folder_queues.h"
#include "services/projects/project_layout.h"
#include "services/repo_sync/git_in_folder.h"
#include "services/shell/notices.h"

#include <QCryptographicHash>
#include <QRegularExpression>


namespace {

// An absent attempt and a JSON null both give an empty string, so a status without an attempt
// equals a receipt without one when the two are compared.
QString reportAttemptOf(const Json &object)
{
    const Json *attempt = json::field(object, "attempt_id");
    return attempt && !attempt->is_null() ? json::textForm(*attempt) : QString();
}

// _deliveryRun writes null here once the platform has accepted the launch, so null counts as
// nothing left to confirm.
bool launchAckPendingIn(const Json &receipt)
{
    const Json *ack = json::field(receipt, "launch_ack");
    return ack && !ack->is_null();
}

QString reportLf(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// Cuts the tail alone: "a \n" becomes "a", while leading spaces stay and still count in a
// comparison.
QString reportRightTrimmed(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

// The status as a finished result compares it: without the keys the program adds to every report, the
// version as text, and key order ignored.
nlohmann::json resultShape(Json status, qint64 version)
{
    // post adds most of these keys itself, so a status that has passed through a report still
    // compares equal to the agent's committed one.
    for (const char *key : {"revision", "attempt_id", "device_id", "seq", "commit_sha", "input_sha", "recorded_at", "plan_path", "plan_md",
                            "lanes", "recovered_from"})
        status.erase(key);
    const Json *own = json::field(status, "version");
    // A version of 3 and one of "3" become equal, and a status that names no version gets the one
    // passed in.
    status["version"] = json::str(own ? json::textForm(*own) : QString::number(version));
    // nlohmann::json keeps object keys sorted, so the round trip through text is what makes ==
    // ignore their order.
    return nlohmann::json::parse(status.dump());
}

// Reads one file as committed, given as "commit:path". A path the commit lacks, a failed git run
// and an exception all give nullopt; an empty file gives an empty string, so the caller can tell
// the two apart.
QCoro::Task<std::optional<QString>> committedBlob(QString exe, QString folder, QString commitPath)
{
    try {
        auto reading = git_in_folder::git(std::move(exe), std::move(folder), {QStringLiteral("cat-file"), QStringLiteral("blob"), commitPath},
                                          {.encoding = GitEncoding::utf8, .journal = false});
        const GitResult run = co_await std::move(reading);
        if (!run.ok())
            co_return std::nullopt;
        co_return reportLf(QString::fromUtf8(run.rawOut));
    } catch (...) {
        logSwallowed("express result blob");
        co_return std::nullopt;
    }
}

} // namespace

// Gives an empty string when there is no folder, when git fails (as in a repository without a
// commit) or when an exception is thrown, so callers need handle no error but must allow for an
// empty commit.
QCoro::Task<QString> ExpressBuild::workspaceHead()
{
    const QString folder = dir();
    if (folder.isEmpty())
        co_return QString();
    try {
        auto finding = GitSync::_git();
        const QString exe = co_await std::move(finding);
        auto asking = git_in_folder::git(exe, folder, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}, {.journal = false});
        const GitResult run = co_await std::move(asking);
        co_return run.ok() ? run.out.trimmed() : QString();
    } catch (...) {
        logSwallowed("express workspace head");
        co_return QString();
    }
}

QString ExpressBuildReports::readReport() const
{
    const QString folder = _build.dir();
    return folder.isEmpty() ? QString() : files::readTextOrEmpty(ExpressPaths::existing(folder, QStringLiteral("REPORT.md")), files::Cap::evidence);
}

ExpressBuildReports::ExpressBuildReports(ExpressBuild &build) : _build(build)
{
    _reportTimer.setSingleShot(true);
    // With the build as context object Qt drops the connection when the build is destroyed. The
    // timer fires once per start; _deliveryRun decides at its end whether to arm it again.
    QObject::connect(&_reportTimer, &QTimer::timeout, &_build, [this] { runDetached(retryReports(), "express report retry"); });
}

QCoro::Task<bool> ExpressBuildReports::pendingReportsNow()
{
    const QPointer<ExpressBuild> self(&_build);
    if (_build.dir().isEmpty() || _build._version <= 0) {
        _reportsPending = false;
        co_return false;
    }
    const ExpressDelivery delivery = _build.receipt().delivery();
    // The lambda owns a copy of the delivery, so the worker thread touches nothing of the build.
    auto looking = onWorker([delivery]() -> std::optional<bool> {
        try {
            return !delivery.pending().isEmpty();
        } catch (const FileError &failure) {
            // The queue could not be sorted now: the last answer stands until the next look.
            qWarning("%s", qPrintable(failure.text()));
            return std::nullopt;
        }
    });
    const std::optional<bool> seen = co_await std::move(looking);
    // The build may have been destroyed during the wait; from here on only the local answer may be
    // used.
    if (!self)
        co_return seen.value_or(false);
    // A look that failed keeps the previous answer, and listeners are told only when the answer
    // changes, so repeated looks cause no stream of notifications.
    const bool pending = seen.value_or(_reportsPending);
    if (pending != _reportsPending) {
        _reportsPending = pending;
        _build.notifyListeners();
    }
    co_return pending;
}

// Both patterns must occur in the joined texts: "index.lock: Permission denied" counts,
// "index.lock: File exists" does not. The key is the tick, a slash and the SHA-256 of the note in
// hex, so the same refusal at one tick gives the same key again, while a later tick gives a new
// one.
QString ExpressBuildReports::gitDenial(const std::optional<Json> &status)
{
    if (!status)
        return {};
    QStringList parts;
    for (const char *key : {"agent_note", "note", "error", "checks"})
        if (const Json *value = json::field(*status, key))
            parts << json::textForm(*value);
    const QString joined = parts.join(QLatin1Char('\n'));
    static const QRegularExpression lock(QStringLiteral(R"((?:index|ORIG_HEAD)\.lock)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression denied(QStringLiteral("permission denied|operation not permitted|access is denied|отказано в доступе"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (!lock.match(joined).hasMatch() || !denied.match(joined).hasMatch())
        return {};
    // agent_note comes first because _sendReport moves the agent's words there and puts the
    // platform's reason into note. A note "x" thus gives the same key before and after that move.
    QString source = json::string(*status, "agent_note");
    if (source.isEmpty())
        source = json::string(*status, "note");
    if (source.isEmpty())
        source = joined;
    return json::text(*status, "tick") + QLatin1Char('/')
           + QString::fromLatin1(QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Compares the report, the plan section and the status with the blobs at `head`; all three must
// agree. An invalid commit id or a blank report or plan fails at once, without running git. The
// build is read before the first wait and not after it, so checking that it still exists is left
// to the caller, as post does.
QCoro::Task<bool> ExpressBuildReports::matchesBuildResult(QString head, qint64 version, Json status, QString report, QString plan, QString planPath)
{
    if (!ExpressPlanCommit::isCommitId(head) || report.trimmed().isEmpty() || plan.trimmed().isEmpty())
        co_return false;
    const QString folder = _build.dir();
    // The plan's path tells which layout the folder uses; a path that matches neither of the first
    // two falls to .trelk/express.
    const QString expressFolder = planPath == QLatin1String("docs/express/PLAN.md") ? QStringLiteral("docs/express")
                                  : planPath == QLatin1String(".express/PLAN.md")   ? QStringLiteral(".express")
                                                                                    : QStringLiteral(".trelk/express");
    // The status does not follow the plan into docs/express: with that layout it is still read
    // from .trelk/express.
    const QString statusPath = expressFolder == QLatin1String(".express") ? QStringLiteral(".express/status.json")
                                                                          : QStringLiteral(".trelk/express/status.json");
    auto finding = GitSync::_git();
    const QString exe = co_await std::move(finding);
    // QCoro tasks start when called, so all three reads are under way before the first one is
    // awaited.
    auto statusRead = committedBlob(exe, folder, head + QLatin1Char(':') + statusPath);
    auto planRead = committedBlob(exe, folder, head + QLatin1Char(':') + expressFolder + QStringLiteral("/PLAN.md"));
    auto reportRead = committedBlob(exe, folder, head + QLatin1Char(':') + expressFolder + QStringLiteral("/REPORT.md"));
    const std::optional<QString> committedStatus = co_await std::move(statusRead);
    const std::optional<QString> committedPlan = co_await std::move(planRead);
    const std::optional<QString> committedReport = co_await std::move(reportRead);
    if (!committedStatus || !committedPlan || !committedReport)
        co_return false;
    // Apart from line endings the report must match exactly, trailing blank lines included.
    if (*committedReport != reportLf(report))
        co_return false;
    // Only this version's section is compared, so edits to other versions in the same plan do not
    // matter. Space at its end is ignored on both sides.
    if (reportRightTrimmed(planSection(*committedPlan, int(version))) != reportRightTrimmed(reportLf(plan)))
        co_return false;
    const std::optional<Json> parsed = json::parse(committedStatus->toUtf8());
    if (!parsed || !parsed->is_object())
        co_return false;
    co_return resultShape(*parsed, version) == resultShape(status, version);
}

// Reads the state to report from agentStatus, so a caller must store the new status there first.
// True means the report is in the queue, not that it was delivered; false also covers a finished
// status that the commit does not bear out.
QCoro::Task<bool> ExpressBuildReports::post(QString head, QString previous)
{
    const QString folder = _build.dir();
    if (_build.agentStatus().foreign(_build.agentStatus().json()) || _build._version <= 0 || folder.isEmpty())
        co_return false;
    const QPointer<ExpressBuild> self(&_build);
    const qint64 version = _build._version;
    // Version, revision and report text are taken before the first wait, so the report describes
    // the moment of the call even if the build moves on meanwhile.
    const QString revision = _build.receipt().activeRevision();
    const bool done = json::string(_build.agentStatus().json(), "state") == QLatin1String("done");
    const QString reportText = done ? _build.agentStatus().report() : QString();
    auto readingPlan = _build._plan.refreshPlan();
    const QString planText = co_await std::move(readingPlan);
    if (!self)
        co_return false;
    const QString plan = planSection(planText, int(version));
    QString at = head;
    if (at.isEmpty()) {
        auto heading = _build.workspaceHead();
        at = co_await std::move(heading);
        if (!self)
            co_return false;
    }
    const QString planPath = ExpressPaths::gitPath(folder, QStringLiteral("PLAN.md"));
    // A build whose receipt has no revision skips the comparison, and its finished status is
    // queued as it is.
    if (done && !revision.isEmpty()) {
        const Json judged = _build.agentStatus().json();
        auto matching = matchesBuildResult(at, version, judged, reportText, plan, planPath);
        const bool matches = co_await std::move(matching);
        // The answer holds for the status and revision that were compared. If either changed while
        // git was running, it is dropped and nothing is queued.
        if (!self || _build.receipt().activeRevision() != revision || _build.agentStatus().json() != judged)
            co_return false;
        if (!matches) {
            // The finished state is taken back to "building", so the platform is not told of a
            // result that the commit does not contain. No report is queued, and a later post can
            // judge the result again.
            Json reopened = judged;
            reopened["state"] = "building";
            _build.agentStatus().take(std::move(reopened));
            _build._setStage(QStringLiteral("Жду коммит агента с итоговым планом, статусом и отчётом"));
            // The user's action is raised only when the chat is idle; while it is busy the stage
            // text alone tells what is awaited.
            if (!_build.coding().chatSession().busy())
                ActionJournal::instance().report(_build._project, QStringLiteral("git/finish"), QStringLiteral("Сохранить и синхронизировать"),
                                                 QStringLiteral("Сохраните и отправьте изменения. Helper автоматически проверит коммит и завершит сборку."),
                                                 QStringLiteral("Сохраните итог сборки в Git"), int(version));
            co_return false;
        }
        ActionJournal::instance().resolve(_build._project.id, QStringLiteral("git/finish"));
        _build._stage.clear();
    }

    const Json receipt = _build.receipt().state();
    // The body starts as a copy of the agent's status. The keys set below are ones that
    // resultShape removes, or the version, which it turns into text. A new key needs the same
    // treatment there, or a status that carries it may no longer match the committed one.
    Json body = _build.agentStatus().json();
    body["version"] = version;
    body["commit_sha"] = json::str(at);
    // The commit this work started from: the caller's value, else the last reported commit in the
    // receipt, else the source commit. A first report without a last_commit therefore carries
    // source_sha.
    QString input = previous;
    if (input.isEmpty())
        input = json::text(receipt, "last_commit");
    if (input.isEmpty())
        input = json::text(receipt, "source_sha");
    body["input_sha"] = json::str(input);
    body["recorded_at"] = json::str(dates::isoUtc(CodingService::now()));
    body["plan_path"] = json::str(planPath);
    if (!plan.isEmpty())
        body["plan_md"] = json::str(plan);
    if (_build.mode().team())
        body["lanes"] = _build.mode().lanesTeam().summary(_build);
    auto queuing = _build.receipt().delivery().enqueue(body, reportText);
    co_await std::move(queuing);
    // The report is already queued, so the answer stays true even though the build is gone.
    if (!self)
        co_return true;
    auto looking = pendingReportsNow();
    co_await std::move(looking);
    if (!self)
        co_return true;
    // Until the launch is confirmed the report just waits in the queue; a later retryReports
    // confirms the launch first and then sends it.
    if (_build.receipt().confirmed())
        runDetached(retryReports(), "express report delivery");
    runDetached(checkPublication(at), "express publication check");
    co_return true;
}

// A caller that arrives during a run returns when that run ends and starts none of its own. There
// is no wait between testing the flag and raising it, so two callers on the same thread cannot
// both start a run.
QCoro::Task<void> ExpressBuildReports::retryReports()
{
    if (_reportRunning) {
        auto ended = nextSignal(&_build, &ExpressBuild::reportRunEnded);
        co_await std::move(ended);
        co_return;
    }
    if (_build.dir().isEmpty() || _build._version == 0)
        co_return;
    _reportRunning = true;
    auto running = _deliveryRun();
    co_await std::move(running);
}

// Expects _reportRunning to be raised already and lowers it near the end. The catch blocks do not
// return, so a failed delivery still gets there; an early return with the build alive would leave
// the flag up and later callers waiting for a signal that does not come.
QCoro::Task<void> ExpressBuildReports::_deliveryRun()
{
    const QPointer<ExpressBuild> self(&_build);
    const QString folder = _build.dir();
    const qint64 version = _build._version;
    const ExpressDelivery delivery(folder, version);
    const QString attempt = reportAttemptOf(_build.receipt().state());
    // The run belongs to one version, folder and attempt. When any of them changes, its outcome
    // must not be written to the build, which by then shows another attempt. `self` is tested
    // first because the rest reads through it.
    const auto current = [this, self, folder, version, attempt] {
        return self && _build._version == version && _build.dir() == folder && reportAttemptOf(_build.receipt().state()) == attempt;
    };
    try {
        const Json receipt = _build.receipt().state();
        bool deliver = true;
        // A build still in "launching" has to be confirmed before its reports go out. Without a
        // stored ack there is nothing to confirm with, so the queue stays as it is.
        if (json::string(receipt, "phase") == QLatin1String("launching")) {
            const Json *ack = json::field(receipt, "launch_ack");
            if (!ack || !ack->is_object()) {
                deliver = false;
            } else {
                Json body = *ack;
                body["confirm_launch"] = true;
                auto confirming = TrelkApi::expressOperation(_build._project.id, int(version), QStringLiteral("start"), body);
                co_await std::move(confirming);
                // If another attempt took over during the request, "building" must not be written
                // to the receipt, which now describes that attempt.
                if (!current()) {
                    deliver = false;
                } else {
                    // One update changes the phase and clears the ack together, so the receipt
                    // does not show a confirmed build that still asks for confirmation.
                    Json confirmed = Json::object();
                    confirmed["phase"] = "building";
                    confirmed["launch_ack"] = nullptr;
                    auto recording = delivery.update(confirmed);
                    co_await std::move(recording);
                    if (self && _build._running && _build._tick.followUpDue())
                        runDetached(_build._tick.check(), "express tick after the launch confirmation");
                }
            }
        }
        if (deliver && self) {
            // Passes the version and folder this run began with, so queued reports are sent under
            // their own version even if the build has switched since.
            const ExpressDelivery::Send send = [this, self, version, folder](Json status, QString report) {
                return _sendReport(std::move(status), std::move(report), version, folder);
            };
            auto flushing = delivery.flush(send);
            co_await std::move(flushing);
            if (current())
                ActionJournal::instance().resolve(_build._project.id, QStringLiteral("sync/report"));
        }
    } catch (const ApiError &refusal) {
        if (current()) {
            // A conflict or a ban (HTTP 409 or 403) will not pass by waiting, so the build stops
            // and the user gets an action. That open action also keeps the retry timer off at the
            // end of the run. Other refusals leave the build running and are retried.
            if (refusal.status == 409 || refusal.status == 403) {
                _build._running = false;
                _build._tick.stop();
                _build._error = QStringLiteral("Сборка остановлена на границе хода. Сверьте редакцию и исполнителя: ") + refusal.toString();
                ActionJournal::instance().report(_build._project, QStringLiteral("sync/report"), QStringLiteral("Открыть этап"), _build._error,
                                                 QStringLiteral("Проверьте исполнителя и редакцию"), int(version));
            } else {
                _build._error = QStringLiteral("Отчёт ожидает доставки: ") + refusal.toString();
            }
            _build.notifyListeners();
        }
    } catch (...) {
        if (current()) {
            _build._error = QStringLiteral("Отчёт сохранён на этой машине. Доставка на платформу: ") + failureText();
            _build.notifyListeners();
        }
    }
    if (!self)
        co_return;
    // The queue is looked at again because the decision about the timer below uses the kept
    // answer.
    auto looking = pendingReportsNow();
    co_await std::move(looking);
    if (!self)
        co_return;
    // The flag is lowered before the signal, so a listener that calls retryReports at once starts
    // a new run instead of waiting for one that has ended.
    _reportRunning = false;
    Q_EMIT _build.reportRunEnded();
    // Callers for the new attempt may have waited on this run and returned, although it sent
    // nothing of theirs; a fresh run takes their reports.
    if (!current()) {
        runDetached(retryReports(), "express report delivery of the new attempt");
        co_return;
    }
    _reportTimer.stop();
    if ((pendingReports() || launchAckPendingIn(_build.receipt().state())) && !ActionJournal::instance().pending(_build._project.id, QStringLiteral("sync/report")))
        _reportTimer.start(ExpressBuild::limits().reportRetry);
}

// Sends one queued report. When the platform finds a finished result incomplete, the same report
// is sent again as blocked and the build stops; any other refusal is rethrown to the delivery run.
QCoro::Task<void> ExpressBuildReports::_sendReport(Json status, QString report, qint64 version, QString folder)
{
    const QPointer<ExpressBuild> self(&_build);
    const bool done = json::string(status, "state") == QLatin1String("done");
    const auto current = [this, self, folder, version] { return self && _build._version == version && _build.dir() == folder; };
    bool incomplete = false;
    QString refused;
    try {
        auto posting = TrelkApi::expressBuildStatus(_build._project.id, int(version), status, report);
        co_await std::move(posting);
    } catch (const ApiError &refusal) {
        if (refusal.code != QLatin1String("EXPRESS_INCOMPLETE") || !current() || !done)
            throw;
        // C++ allows no co_await inside a catch handler, so the refusal is only noted here and
        // handled after it.
        incomplete = true;
        refused = refusal.message;
    }
    if (!incomplete) {
        if (current() && done) {
            ActionJournal::instance().resolve(_build._project.id, QStringLiteral("build/incomplete"));
            Notices::instance().post(_build._project.id, _build._project.name, NoticeKind::coding,
                                     QStringLiteral("Экспресс: код версии ") + QString::number(version) + QStringLiteral(" собран"),
                                     {.text = QStringLiteral("Запустите продукт и проверьте сценарий на этой машине.")});
        }
        co_return;
    }
    {
        QString reason = refused;
        if (!gitDenial(status).isEmpty())
            reason += QStringLiteral("\nGit отказал агенту в записи. В действиях сборки выберите «Сохранить и синхронизировать».");
        // The note now holds the platform's reason, and the agent's own note moves to agent_note.
        // The emptied questions matter later: resume turns a blocked status back to "building"
        // only when it has none.
        Json blocked = status;
        blocked["state"] = "blocked";
        blocked["note"] = json::str(reason);
        if (const QString note = json::string(status, "note"); !note.isEmpty())
            blocked["agent_note"] = json::str(note);
        blocked["questions"] = Json::array();
        auto reposting = TrelkApi::expressBuildStatus(_build._project.id, int(version), blocked, report);
        co_await std::move(reposting);
        if (!current())
            co_return;
        // The receipt remembers the rejected status and its reason; resume finds rejected_result
        // there and reopens the build.
        Json rejected = Json::object();
        rejected["status"] = status;
        rejected["reason"] = json::str(reason);
        Json change = Json::object();
        change["rejected_result"] = rejected;
        const ExpressDelivery delivery(folder, version);
        auto recording = delivery.update(change);
        co_await std::move(recording);
        // A report of an earlier attempt must not overwrite the status of the attempt now in the
        // folder.
        if (!self || _build._version != version || reportAttemptOf(_build.receipt().state()) != reportAttemptOf(status))
            co_return;
        _build.agentStatus().take(blocked);
        const QString answers = ExpressPaths::path(folder, QStringLiteral("answers.md"));
        const QString line = QStringLiteral("\n- Исправить результат сборки: ") + reason + QStringLiteral("\n");
        // The blocked status and the line for answers.md are written in one file turn. The answers
        // are read whole and replaced with the line added at the end; a file that does not exist
        // counts as empty.
        auto appending = expressFileTurn(folder, [folder, blocked, answers, line] {
            ExpressPaths::writeStatus(folder, blocked);
            const QString text = QString::fromUtf8(files::readIfAny(answers, files::Cap::answers).value_or(QByteArray()));
            files::replaceOrThrow(answers, (text + line).toUtf8());
        });
        co_await std::move(appending);
        if (!self)
            co_return;
        _build._error = reason;
        _build._running = false;
        _build._tick.stop();
        ActionJournal::instance().report(_build._project, QStringLiteral("build/incomplete"), QStringLiteral("Продолжить"), reason,
                                         QStringLiteral("Исправьте результат сборки"), int(version));
        _build.notifyListeners();
    }
}

// Asks git whether the commit is contained in the remote branch as this folder last saw it;
// nothing is fetched here. Any exit code other than zero counts as not yet published and raises
// the action.
QCoro::Task<void> ExpressBuildReports::checkPublication(QString commit)
{
    const QString folder = _build.dir();
    if (commit.isEmpty() || commit == _publicationChecked || folder.isEmpty())
        co_return;
    const QPointer<ExpressBuild> self(&_build);
    const QString checked = commit;
    const qint64 version = _build._version;
    const QString branch = _build._branch;
    // Set before the first wait, so a second call for the same commit returns at once instead of
    // asking git twice.
    _publicationChecked = checked;
    GitResult run;
    try {
        auto finding = GitSync::_git();
        const QString exe = co_await std::move(finding);
        auto asking = git_in_folder::git(exe, folder, {QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"), QStringLiteral("--"), checked,
                                                       QStringLiteral("refs/remotes/origin/") + branch},
                                         {.journal = false});
        run = co_await std::move(asking);
    } catch (...) {
        logSwallowed("express publication check");
        // A check that could not run is forgotten so that the next call repeats it, unless another
        // commit has taken the field meanwhile.
        if (self && _publicationChecked == checked)
            _publicationChecked.clear();
        co_return;
    }
    // forgetPublication or a check of a newer commit changes the field during the wait; this
    // answer is then out of date.
    if (!self || _publicationChecked != checked || _build._version != version)
        co_return;
    if (run.ok()) {
        ActionJournal::instance().resolve(_build._project.id, QStringLiteral("git/publish"));
        co_return;
    }
    Json checkpoint = Json::object();
    checkpoint["sha"] = json::str(checked);
    checkpoint["branch"] = json::str(branch);
    ActionJournal::instance().report(_build._project, QStringLiteral("git/publish"), QStringLiteral("Опубликовать изменения"),
                                     QStringLiteral("Для другой машины нужен ") + checked + QStringLiteral(" в ветке ") + branch + QStringLiteral("."),
                                     QStringLiteral("Коммит ещё не подтверждён в репозитории"), int(version), checkpoint);
}

// Reads the status file afresh and accepts it only if its state is one of three and it belongs to
// this revision and attempt. It then stores it, queues it and waits for the delivery.
QCoro::Task<void> ExpressBuildReports::postLocalCheckpoint(QString head)
{
    const QPointer<ExpressBuild> self(&_build);
    const QString folder = _build.dir();
    auto reading = onWorker([folder] { return ExpressPaths::readStatus(folder); });
    const Json agentStatus = co_await std::move(reading);
    if (!self)
        co_return;
    const QString state = json::string(agentStatus, "state");
    if (state != QLatin1String("building") && state != QLatin1String("blocked") && state != QLatin1String("done"))
        co_return;
    if (_build.agentStatus().foreign(agentStatus))
        co_return;
    // A status that names no revision passes; one that does must name the active one. The attempt
    // below is treated the same way.
    if (const Json *revision = json::field(agentStatus, "revision"); revision && json::textForm(*revision) != _build.receipt().activeRevision())
        co_return;
    if (json::field(agentStatus, "attempt_id") && reportAttemptOf(agentStatus) != reportAttemptOf(_build.receipt().state()))
        co_return;
    // Status and report text must be stored before post, which takes both from agentStatus.
    _build.agentStatus().take(agentStatus);
    if (state == QLatin1String("done"))
        _build.agentStatus().setReport(readReport());
    auto posting = post(head);
    const bool queued = co_await std::move(posting);
    if (!self || !queued)
        co_return;
    auto delivering = retryReports();
    co_await std::move(delivering);
}
