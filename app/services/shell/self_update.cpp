/*
 * Downloads a newer version of the program, checks and unpacks it in a work folder under the
 * temporary folder, and hands it to a script that swaps the folders after exit. Control runs from
 * startDownload() through download() and stage() to the Ready phase, and later from
 * applyAndRestart() through applyOnce() to startWindowsSwap(). Phase, progress and error are
 * changed through set(), which notifies the listeners. Disk work goes to workers, and the
 * coroutines check after their waits whether the object still exists. At the next start
 * cleanLeftovers() shows why a swap failed and empties the work folder.
 */
#include "services/shell/self_update.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/files_under.h"
#include "core/next_signal.h"
#include "core/time_limit.h"
#include "core/wake.h"
#include "core/worker.h"
#include "platform/swap_command.h"
#include "services/agents/child_process.h"
#include "services/platform_client/download_file.h"
#include "services/platform_client/http_client.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/exit_guard.h"
#include "services/shell/start_up.h"
#include "services/shell/update_archive.h"
#include "services/shell/update_site.h"

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {

// Kept as a bare name because the files::…Under calls take a path relative to the temporary
// folder; workFolderPath() gives the full one.
const QString workFolderName = QStringLiteral("trelk-helper-update");

QString moduleFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("app.dll");
#else
    return QStringLiteral("libapp.so");
#endif
}

// A complete program folder holds the application module in its "data" folder.
bool looksLikeBundle(const QString &folder)
{
    return QFileInfo(QDir(folder).filePath(QStringLiteral("data/") + moduleFileName())).isFile();
}

// One segment of a file name, so two versions never share a file or folder.
QString versionSegment(const QString &version)
{
    QString safe = version;
    // A version such as 1.2.0+7 becomes 1.2.0_7, and a slash cannot turn into a path separator.
    // The archive and the staged folder both get their names this way.
    safe.replace(QRegularExpression(QStringLiteral("[^0-9A-Za-z._-]")), QStringLiteral("_"));
    return safe.isEmpty() ? QStringLiteral("unknown") : safe;
}

QString stripBom(QString text)
{
    // Done before the caller trims: the mark is not white space, so trimmed() would leave it in
    // front of the text.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

} // namespace

SelfUpdate &SelfUpdate::instance()
{
    // Created at the first call and handed the application object, so that call has to come after
    // the application has been constructed.
    static SelfUpdate *update = new SelfUpdate(QCoreApplication::instance());
    return *update;
}

QString SelfUpdate::programPath() const
{
    return _programPath.isEmpty() ? QCoreApplication::applicationFilePath() : _programPath;
}

QString SelfUpdate::bundleDir() const { return QFileInfo(programPath()).absolutePath(); }

QString SelfUpdate::exeName() const { return QFileInfo(programPath()).fileName(); }

bool SelfUpdate::supported() const
{
    // Separators are unified first, so that a Windows path with backslashes is also recognised as
    // lying in a build folder. Such a program is not replaced, nor is one whose folder lacks the
    // application module.
    const QString path = QDir::fromNativeSeparators(programPath());
    return !path.contains(QLatin1String("/build/")) && !bundleDir().isEmpty() && looksLikeBundle(bundleDir());
}

bool SelfUpdate::isReadyFor(const QString &version) const
{
    // Both parts count: the staged version is kept when a later attempt fails, but the phase is
    // then Failed.
    return _phase == UpdatePhase::Ready && _stagedVersion == version;
}

QString SelfUpdate::workFolderPath() { return QDir(QDir::tempPath()).filePath(workFolderName); }

void SelfUpdate::set(UpdatePhase phase, double progress, const QString &error)
{
    // Callers that pass only a phase get progress 0 and an empty error, so a new attempt clears
    // the text of the previous failure. Listeners are told last, when the three values agree.
    _phase = phase;
    _progress = progress;
    _error = error;
    notifyChanged();
}

void SelfUpdate::failWith(const QString &text) { set(UpdatePhase::Failed, 0, text); }

void SelfUpdate::fail(const QString &reason, const QString &text)
{
    // The phase changes before the report goes out. failWith() alone shows a failure without
    // reporting it, as cleanLeftovers() does.
    failWith(text);
    report(_target, reason);
}

void SelfUpdate::reportCommand(const QString &name, const QVariantMap &properties)
{
    if (_report) {
        _report(name, properties);
        return;
    }
    // Telemetry gets the values as strings, while an installed reporter receives the properties
    // unchanged.
    Json props = Json::object();
    for (auto it = properties.begin(); it != properties.end(); ++it)
        props[it.key().toStdString()] = it.value().toString().toStdString();
    Telemetry::command(name, {}, props);
}

void SelfUpdate::report(const QString &to, const QString &reason)
{
    reportCommand(QStringLiteral("app.update.failed"), QVariantMap{{QStringLiteral("to"), to}, {QStringLiteral("reason"), reason}});
}

void SelfUpdate::startDownload(const QString &url, const QString &version, const ArchiveCheck &check)
{
    // Asking again for the version in progress, or for one already staged, does nothing and
    // reports nothing, so repeated clicks do not start a second download.
    if ((_phase == UpdatePhase::Downloading || _phase == UpdatePhase::Unpacking) && _target == version)
        return;
    if (isReadyFor(version))
        return;
    _target = version;
    reportCommand(QStringLiteral("app.update"), QVariantMap{{QStringLiteral("from"), Telemetry::version()}, {QStringLiteral("to"), version}});
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine's frame, while captures would be gone with the lambda at the end of this
    // statement.
    runDetached([](SelfUpdate *self, QString address, QString wanted, ArchiveCheck expected) -> QCoro::Task<void> {
        auto downloading = self->download(address, wanted, expected);
        co_await std::move(downloading);
    }(this, url, version, check),
                "self-update download");
}

// Gives true once the version is staged and Ready. False comes with the Failed phase and a report,
// unless the object was destroyed during a wait. The parameters are taken by value because the
// coroutine outlives the call that started it.
QCoro::Task<bool> SelfUpdate::download(QString url, QString version, ArchiveCheck check)
{
    if (!supported()) {
        fail(QStringLiteral("unsupported"), QStringLiteral("сюда обновление сами не ставим"));
        co_return false;
    }
    _target = version;
    set(UpdatePhase::Downloading);

    // Becomes null when the object is destroyed. It is looked at after a wait and before any
    // member is touched.
    QPointer<SelfUpdate> self(this);
    const QString work = workFolderPath();
    const QString archive = QDir(work).filePath(QStringLiteral("update-") + versionSegment(version) + QStringLiteral(".zip"));
    try {
        auto preparing = onWorker([work, archive] {
            // Level by level from the temporary folder, which others share: the work folder is never a link.
            if (!files::makeFolderUnder(QDir::tempPath(), workFolderName))
                throw AppError(QStringLiteral("не удалось создать папку ") + QDir::toNativeSeparators(work));
            (void)files::removeUnder(QDir::tempPath(), workFolderName + QLatin1Char('/') + QFileInfo(archive).fileName());
        });
        co_await std::move(preparing);
        if (!self)
            co_return false;

        // Only the download site itself, and only over HTTPS, may hand us a program to run.
        const QUrl address(url);
        // The host is compared without regard to case, and the check comes before the request is
        // made, so a foreign address is not contacted.
        const QUrl site(update_site::baseUrl());
        if (address.scheme() != QLatin1String("https") || address.host().compare(site.host(), Qt::CaseInsensitive) != 0)
            throw AppError(QStringLiteral("архив обновления должен лежать на сайте загрузок по https"));

        // Written by a worker as it arrives, in place under its name only once whole.
        DownloadFile saving(archive);

        QNetworkRequest request(address);
        // A redirect must not lead the download away from the site.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        QNetworkReply *reply = HttpClient::manager().get(request);
        // Deleted with the coroutine's end, never while it waits on the reply.
        const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });
        // Set when headers arrive. It decides the text for a failed reply below: the network's own
        // error after that point, "did not answer" before it.
        bool connected = false;
        QString failure;
        // The text is stored before abort(), because aborting finishes the reply and the code
        // after the wait then looks for it.
        const auto abortWith = [&failure, reply](const QString &text) {
            failure = text;
            reply->abort();
        };
        QTimer connectLimit;
        connectLimit.setSingleShot(true);
        // Aborts without a text of its own: no headers have come, so the error check after the
        // wait picks the message.
        QObject::connect(&connectLimit, &QTimer::timeout, reply, [reply] { reply->abort(); });
        connectLimit.start(_limits.connect);
        // The transfer itself may take long, but not stand still.
        QTimer silence;
        silence.setSingleShot(true);
        QObject::connect(&silence, &QTimer::timeout, reply,
                         [&] { abortWith(QStringLiteral("сайт обновлений перестал присылать архив")); });

        qint64 received = 0;
        qint64 notified = 0;
        qint64 length = -1;
        // The smaller of the expected size and the announced length, or -1 for no bound. Expected
        // 5000 with 4000 announced gives 4000; with 6000 announced it stays 5000. A missing length
        // header reads as 0 and changes nothing.
        qint64 allowed = check.size >= 0 ? check.size : -1;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
            connected = true;
            connectLimit.stop();
            silence.start(_limits.stall);
            length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (length > 0 && (allowed < 0 || length < allowed))
                allowed = length;
        });
        QObject::connect(reply, &QIODevice::readyRead, reply, [&] {
            // The body of any other answer is not saved; the status itself is dealt with after the
            // wait.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status != 200)
                return;
            silence.start(_limits.stall);
            const QByteArray chunk = reply->read(reply->bytesAvailable()); // a piece, bounded by `allowed` below
            // Counted before the piece is queued, so the piece that crosses the bound is not
            // written.
            received += chunk.size();
            if (allowed >= 0 && received > allowed) {
                abortWith(QStringLiteral("архив больше объявленного размера"));
                return;
            }
            if (!saving.queue(chunk)) {
                abortWith(QStringLiteral("не удалось записать ") + QDir::toNativeSeparators(archive));
                return;
            }
            // Listeners are told at steps of 102400 bytes and at the end. For 250000 bytes in
            // pieces of 50000 that is at 150000 (0.6) and at 250000 (1.0). Without a known length
            // the progress is -1.
            if (received - notified >= progressStep || received == length) {
                notified = received;
                set(UpdatePhase::Downloading, length > 0 ? std::clamp(double(received) / double(length), 0.0, 1.0) : -1.0);
            }
        });

        // A reply that has already finished would not signal again, so it is not waited for.
        if (!reply->isFinished())
            co_await reply;
        if (!self)
            co_return false;
        // The event loop keeps running during the commit below, so the timers must not be left to
        // fire on a finished reply.
        connectLimit.stop();
        silence.stop();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Status 0 means no HTTP answer came, which is left to the checks below. This one comes
        // first because a 404 also sets a reply error, and the number tells the user more.
        if (status != 0 && status != 200) {
            fail(QStringLiteral("download"), QStringLiteral("сайт ответил ") + QString::number(status));
            co_return false;
        }
        // Looked at before the reply's error: after an abort that error only says the operation
        // was cancelled and would hide the real reason.
        if (!failure.isEmpty())
            throw AppError(failure);
        if (reply->error() != QNetworkReply::NoError)
            throw AppError(connected ? reply->errorString() : QStringLiteral("сайт обновлений не ответил за 30 секунд"));
        auto placing = saving.commit();
        co_await std::move(placing);
        if (!self)
            co_return false;
    } catch (const std::exception &error) {
        if (self)
            fail(QStringLiteral("download"), failureText(error));
        co_return false;
    }
    auto staging = stage(archive, version, check);
    const bool staged = co_await std::move(staging);
    co_return staged;
}

// Turns the downloaded archive into a complete program folder and ends in Ready or Failed. The
// staged folder and version are recorded only after the checks have passed, so a failure leaves
// the earlier values in place.
QCoro::Task<bool> SelfUpdate::stage(QString archive, QString version, ArchiveCheck check)
{
    QPointer<SelfUpdate> self(this);
    set(UpdatePhase::Unpacking);
    const QString staging = QDir(workFolderPath()).filePath(QStringLiteral("staged-") + versionSegment(version));
    // Read here, so that the worker gets a copy and does not use the object from another thread.
    const QString executable = exeName();

    // An empty reason means success. The reason is a short word for the report, the text is what
    // the user sees.
    struct Outcome {
        QString reason;
        QString text;
    };
    // Checking and unpacking read and write the whole program: off the UI thread.
    auto work = onWorker([=]() -> Outcome {
        // The download only stops an archive that is too large; a short one is caught here. With
        // 1000 bytes expected, 900 pass the download and fail this test. It also spares hashing a
        // file that is plainly wrong.
        if (check.size >= 0 && QFileInfo(archive).size() != check.size)
            return {QStringLiteral("verify"), QStringLiteral("размер архива не совпал с объявленным")};
        if (!check.sha256.isEmpty() && !sameDigest(update_archive::sha256(archive), check.sha256))
            return {QStringLiteral("verify"), QStringLiteral("контрольная сумма архива не совпала")};
        const QString staged = workFolderName + QLatin1Char('/') + QFileInfo(staging).fileName();
        // Whatever an earlier attempt at this version unpacked is removed first, otherwise its
        // files would mix with the new ones and be swapped in with them.
        if (!files::removeTreeUnder(QDir::tempPath(), staged))
            return {QStringLiteral("unpack"), QStringLiteral("не удалось очистить папку ") + QDir::toNativeSeparators(staging)};
        if (!files::makeFolderUnder(QDir::tempPath(), staged))
            return {QStringLiteral("unpack"), QStringLiteral("не удалось создать папку ") + QDir::toNativeSeparators(staging)};
        const QString unpackError = update_archive::unpack(archive, staging);
        if (!unpackError.isEmpty())
            return {QStringLiteral("unpack"), unpackError};
        // The program must have the same file name as the running one, since that name is passed
        // to the swap script.
        if (!QFileInfo(QDir(staging).filePath(executable)).isFile())
            return {QStringLiteral("verify"), QStringLiteral("в архиве нет исполняемого файла")};
        if (!looksLikeBundle(staging))
            return {QStringLiteral("verify"), QStringLiteral("в архиве не приложение целиком")};
        return {};
    });
    const Outcome outcome = co_await std::move(work);
    if (!self)
        co_return false;
    if (!outcome.reason.isEmpty()) {
        fail(outcome.reason, outcome.text);
        co_return false;
    }
    // Stored before the phase changes, because set() notifies and a listener may ask isReadyFor()
    // at once.
    _stagedDir = staging;
    _stagedVersion = version;
    set(UpdatePhase::Ready, 1);
    co_return true;
}

// Lets one apply run at a time. An empty result means that the exit is under way or that the user
// chose to stay; other results are texts to show.
QCoro::Task<QString> SelfUpdate::applyAndRestart()
{
    if (_applying) {
        // A second caller starts nothing: it waits for the running apply and returns the same
        // result.
        co_await nextSignal(this, &SelfUpdate::applyFinished);
        co_return _applyFailure;
    }
    _applying = true;
    auto applying = applyOnce();
    const QString failure = co_await std::move(applying);
    // The flag and the result are in place before the signal, since callers resumed by it read the
    // stored failure.
    _applying = false;
    _applyFailure = failure;
    Q_EMIT applyFinished(failure);
    co_return failure;
}

QCoro::Task<QString> SelfUpdate::applyOnce()
{
    QPointer<SelfUpdate> self(this);
    const QString bundle = bundleDir();
    if (bundle.isEmpty() || _stagedDir.isEmpty()) {
        report(_stagedVersion, QStringLiteral("install"));
        co_return QStringLiteral("нечего устанавливать");
    }
    // Whole folders are renamed, which needs write access to the folder above: for a program in
    // /opt/app/bin the test file is put in /opt/app. This is tested before the user is asked, so
    // no work is stopped for an update that cannot be installed.
    const QString parent = QFileInfo(bundle).absolutePath();
    {
        const QString probe = QDir(parent).filePath(QStringLiteral(".trelk-write-test"));
        auto probing = onWorker([probe] { return files::replace(probe, "x") && files::remove(probe); });
        const bool writable = co_await std::move(probing);
        if (!self)
            co_return QString();
        if (!writable) {
            report(_stagedVersion, QStringLiteral("permission"));
            co_return QStringLiteral("нет прав на запись в ") + QDir::toNativeSeparators(parent)
                + QStringLiteral(" — перенесите новую версию вручную");
        }
    }

    // Running work is listed, and stopped once the user agrees, before the program goes away.
    if (_beforeRestart) {
        // An installed hook takes the place of the exit guard. A refusal ends the apply with an
        // empty text and without a report, and the staged version stays ready for another try.
        auto asking = _beforeRestart();
        const bool proceed = co_await std::move(asking);
        if (!self || !proceed)
            co_return QString();
    } else {
        auto asking = ExitGuard::onExitRequested();
        const ExitGuard::Answer answer = co_await std::move(asking);
        if (!self || answer != ExitGuard::Answer::Exit)
            co_return QString();
    }

    const QString work = workFolderPath();
    const QString script = QDir(work).filePath(swapScriptFileName());
    try {
        const QByteArray bytes = swapScriptBytes();
        auto writing = onWorker([script, bytes] {
            const QString name = workFolderName + QLatin1Char('/') + QFileInfo(script).fileName();
            if (!files::makeFolderUnder(QDir::tempPath(), workFolderName) || !files::replaceUnder(QDir::tempPath(), name, bytes))
                throw AppError(QStringLiteral("не удалось записать ") + QDir::toNativeSeparators(script));
        });
        co_await std::move(writing);
        if (!self)
            co_return QString();
        // The script receives these by position: the process id of this program, the installed
        // folder, the staged folder, the executable's name and the log file.
        const QStringList arguments{QString::number(QCoreApplication::applicationPid()), QDir::toNativeSeparators(bundle),
                                    QDir::toNativeSeparators(_stagedDir), exeName(),
                                    QDir::toNativeSeparators(QDir(work).filePath(QStringLiteral("swap.log")))};
        // Returns only when the script has said it is ready. Until then a failure can still be
        // shown, as the program has not begun to exit.
        auto starting = startWindowsSwap(script, arguments);
        co_await std::move(starting);
    } catch (const std::exception &error) {
        if (self)
            report(_stagedVersion, QStringLiteral("install"));
        co_return QStringLiteral("Не удалось запустить установку обновления: ") + failureText(error);
    }
    if (!self)
        co_return QString();

    // The pending version and the last telemetry are waited for here, because the program ends
    // soon after.
    if (AppSettings *settings = AppSettings::instance()) {
        auto storing = settings->setUpdatePending(_stagedVersion);
        co_await std::move(storing);
    }
    auto flushing = Telemetry::shutdown();
    co_await std::move(flushing);
    if (_exitProgram) {
        _exitProgram();
    } else {
        // The delay lets this coroutine return and applyFinished go out before the event loop
        // ends.
        QTimer::singleShot(200, qApp, [] { QCoreApplication::exit(0); });
    }
    co_return QString();
}

// Returns normally on the ready line only; a failed start, an early end of the process and a
// passed limit are thrown as AppError with a text for the user.
QCoro::Task<void> SelfUpdate::startWindowsSwap(QString script, QStringList arguments)
{
    const SwapCommand command = swapCommand(script, arguments);
    // The script outlives the program, so nothing of ours may kill it.
    QProcess *process = nullptr;
    try {
        auto starting = ChildProcess::startOutliving(command.program, command.arguments, QFileInfo(script).absolutePath(),
                                                     _limits.swapReady);
        process = co_await std::move(starting);
    } catch (const ProcessStartError &error) {
        throw AppError(error.message());
    }
    const auto abandon = [process] { ChildProcess::abandon(process, "update swap"); };
    Wake wake;
    // Output and the end come queued to an object of this wait, so none reaches it once it has ended.
    const auto watching = std::make_unique<QObject>();
    const auto look = [&wake] { wake.fire(); };
    QObject::connect(process, &QProcess::readyReadStandardOutput, watching.get(), look, Qt::QueuedConnection);
    QObject::connect(process, &QProcess::stateChanged, watching.get(), look, Qt::QueuedConnection);
    const LimitTimer limit(_limits.swapReady, look);
    QByteArray pending;
    for (;;) {
        // Output comes in pieces, so an unfinished line is kept for the next round: "TRELK_SWAP_"
        // followed by "READY" and a line end is still recognised. Reading before the first wait
        // also picks up what was printed before the signals were connected.
        pending += process->readAllStandardOutput();
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(newline)).trimmed();
            pending.remove(0, newline + 1);
            if (line == QLatin1String("TRELK_SWAP_READY"))
                co_return;
        }
        // Tested after the output was read, so a ready line printed just before the process ended
        // still counts. The time limit comes last for the same reason.
        if (process->state() == QProcess::NotRunning) {
            abandon();
            throw AppError(QStringLiteral("PowerShell завершился до начала установки."));
        }
        if (limit.passed()) {
            abandon();
            throw AppError(QStringLiteral("установка не ответила за 20 секунд"));
        }
        co_await wake.wait();
    }
}

// Builds the message about a failed swap, or an empty text when the script left no reason.
QString SelfUpdate::swapFailure(const QString &workFolder)
{
    // The swap script wrote it: read without following a link, and only as much as a log holds.
    const QString reason
        = stripBom(files::readTextOrEmpty(QDir(workFolder).filePath(QStringLiteral("swap-failed.txt")), files::Cap::log)).trimmed();
    if (reason.isEmpty())
        return {};
    QString page = update_site::downloadPage();
    // Drops the scheme, so the sentence shows the page from its host name on.
    page.remove(QRegularExpression(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*://")));
    return QStringLiteral("прошлая попытка сорвалась — ") + reason
        + QStringLiteral(". Закройте все окна Trelk Helper и окна Проводника в папке программы и повторите — или поставьте новую версию установщиком с ")
        + page + QStringLiteral(".");
}

QCoro::Task<void> SelfUpdate::cleanLeftovers()
{
    QPointer<SelfUpdate> self(this);
    const QString work = workFolderPath();
    // Reading what the swap left and deleting a large staged program are disk work: off the UI thread,
    // errors of the removal ignored.
    auto reading = onWorker([work] { return files::kindOf(work) == files::Kind::Dir ? swapFailure(work) : QString(); });
    // The reason lies inside the work folder, so it has to be read before the removal below
    // starts.
    const QString failure = co_await std::move(reading);
    if (!self)
        co_return;
    if (!failure.isEmpty())
        failWith(failure);
    auto removing = onWorker([] { (void)files::removeTreeUnder(QDir::tempPath(), workFolderName); });
    co_await std::move(removing);
}

namespace {

// Start-up reads what a failed swap left behind and cleans the work folder.
const bool leftoversStep = StartUp::program().add(StartUpStep::SelfUpdateLeftovers, [] {
    // Registered while static objects are built, but run later by start-up. instance() is
    // therefore called inside the step, not at registration, when there is no application object
    // yet.
    runDetached(SelfUpdate::instance().cleanLeftovers(), "self-update leftovers");
});

} // namespace
