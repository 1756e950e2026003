/*
 * Builds the development track from the platform's JSON and runs the actions around it: full
 * review, local check, preparation and workplace. The track is worked out from arguments alone,
 * while the folder and its synced flag are read from disk, kept here and announced only when they
 * change. Whether a review is running is not stored but asked from shared hooks each time, and
 * their news is passed on as this object's own change. Actions are coroutines, and those that use
 * members after a wait first check that the object is still alive.
 */
#include "ui/wizard/wizard_review_state.h"

#include "core/app_settings.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/coding_chats/coding_service.h"
#include "services/platform_client/interviews_api.h"
#include "services/platform_client/projects_api.h"
#include "services/projects/wizard_busy.h"
#include "ui/projects/project_screen_state.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QDir>

#include <cmath>

namespace {

// The order matters: a step's position here is compared with the row's index. The rows use 1 to 4,
// so "done" at 5 puts them all in the past, and "prep" at 0 leaves them all ahead.
const QStringList trackSteps{QStringLiteral("prep"), QStringLiteral("coding"), QStringLiteral("audit"), QStringLiteral("conclusion"),
                             QStringLiteral("local"), QStringLiteral("done")};

QString trackText(const Json &object, const char *key) { return json::asText(json::field(object, key)); }

} // namespace

WizardReviewState::WizardReviewState(WizardScreenState &wizard, Workplace workplace, QObject *parent)
    : Notifier(parent), _wizard(wizard), _workplace_(std::move(workplace))
{
    // Both sources are shared between wizards, so a change may concern another project; listeners
    // simply read the state again.
    connect(&WizardScreenState::fullReviewNews(), &Notifier::changed, this, &Notifier::changed);
    connect(&WizardBusy::instance(), &Notifier::changed, this, &Notifier::changed);
}

WizardReviewState::Track WizardReviewState::track(const Json &development, bool synced, const QString &folder, bool allowedReview, bool localGiven)
{
    Track out;
    // A missing step counts as coding, while an unknown one gets index -1 and is handled in
    // byStep.
    const QString step = json::field(development, "step") ? trackText(development, "step") : QStringLiteral("coding");
    const int current = int(trackSteps.indexOf(step));
    // Fractions are cut and anything below 1 is raised to 1: 2.7 gives round 2, 0 gives round 1.
    // The heading names the round only from the second on.
    const int round = std::max(1, int(std::trunc(json::number(development, "round", 1))));
    out.heading = QStringLiteral("🛠 Ход разработки") + (round >= 2 ? QStringLiteral(" · круг %1").arg(round) : QString());
    const auto byStep = [current](int index) {
        if (current < 0)
            return QStringLiteral("todo");
        return index < current ? QStringLiteral("done") : index == current ? QStringLiteral("now") : QStringLiteral("todo");
    };
    out.rows << TrackRow{synced ? QStringLiteral("done") : current > 1 ? QStringLiteral("todo") : QStringLiteral("now"),
                         QStringLiteral("Папка проекта на этом компьютере"),
                         synced ? folder : QStringLiteral("агент работает в синхронизированной папке: код, docs/ с документами, эпики"),
                         {QStringLiteral("wizard.to-files")}};
    const double accepted = json::number(development, "accepted");
    QString coding = QStringLiteral("эпиков принято %1 из %2").arg(trackText(development, "accepted").isEmpty() ? QStringLiteral("0") : trackText(development, "accepted"),
                                                                   trackText(development, "epics").isEmpty() ? QStringLiteral("0") : trackText(development, "epics"));
    const Json currentEpic = json::object(development, "current");
    if (!currentEpic.empty())
        coding += QStringLiteral(" · сейчас %1 «%2»").arg(trackText(currentEpic, "id"), trackText(currentEpic, "title"));
    if (json::boolean(development, "stalled"))
        coding += QStringLiteral(" · стоит: эпики ждут ответа на вопросы");
    out.rows << TrackRow{synced ? byStep(1) : QStringLiteral("todo"), QStringLiteral("Кодинг всех эпиков"), coding,
                         allowedReview ? QStringList{accepted > 0 || round > 1 ? QStringLiteral("wizard.dev.continue") : QStringLiteral("wizard.dev.start")}
                                       : QStringList{}};
    out.rows << TrackRow{byStep(2), QStringLiteral("Сверка: что запланировано и что сделано"),
                         QStringLiteral("полная сверка читает весь код и отвечает по каждому требованию"),
                         allowedReview ? QStringList{QStringLiteral("wizard.review.full")} : QStringList{}};
    const Json conclusion = json::object(development, "conclusion");
    const QString conclusionState = trackText(conclusion, "state");
    QString concluded;
    // A proposal with no epics matches no branch and leaves the subtitle empty, as does an unknown
    // state.
    if (conclusionState == QLatin1String("generating"))
        concluded = QStringLiteral("итог подводится…");
    else if (conclusionState == QLatin1String("proposed") && json::number(conclusion, "epics") > 0)
        concluded = QStringLiteral("предложено эпиков: %1 — внесите их в план, ниже").arg(trackText(conclusion, "epics"));
    else if (conclusionState == QLatin1String("applied"))
        concluded = QStringLiteral("эпики внесены в план");
    out.rows << TrackRow{byStep(3), QStringLiteral("Итог сверки: пробелы — эпиками следующего круга"), concluded, {}};
    QStringList local{QStringLiteral("wizard.workplace")};
    if (localGiven)
        local << QStringLiteral("wizard.open-local");
    local << QStringLiteral("wizard.local.checked");
    out.rows << TrackRow{byStep(4), QStringLiteral("Локальная проверка"),
                         QStringLiteral("поднять проект у себя: окружение, пакеты, запуск — и убедиться, что работает"), local};
    const double questions = json::number(development, "questions");
    if (questions > 0)
        out.questions = QStringLiteral("❓ Агент ждёт ответа на вопросы: ") + trackText(development, "questions");
    out.decisionsPending = int(json::number(development, "decisions_pending"));
    out.done = step == QLatin1String("done");
    return out;
}

// Cuts the fraction of a second and the T: "2030-01-02T03:04:05.678" becomes "2030-01-02
// 03:04:05". Text without a dot keeps its full length, including any zone suffix.
QString WizardReviewState::shownDate(const QString &createdAt)
{
    return createdAt.section(QLatin1Char('.'), 0, 0).replace(QLatin1Char('T'), QLatin1Char(' '));
}

QCoro::Task<void> WizardReviewState::readFolder()
{
    const QPointer<WizardReviewState> self(this);
    AppSettings *settings = AppSettings::instance();
    const QString folder = settings ? settings->syncDir(_wizard.project().id) : QString();
    bool synced = false;
    if (!folder.isEmpty()) {
        // Any kind of .git entry counts, since it may be a plain file as well as a directory. The
        // folder is captured by value because the check runs on a worker.
        auto looking = onWorker([folder] { return files::kindOf(QDir(folder).filePath(QStringLiteral(".git"))) != files::Kind::Missing; });
        synced = co_await std::move(looking);
    }
    // The wizard may have been closed during the disk check, so no member is touched before this.
    if (!self)
        co_return;
    // Notifying only on a real change lets a listener call this again without an endless round of
    // redraws.
    if (folder != _folder || synced != _synced) {
        _folder = folder;
        _synced = synced;
        notifyChanged();
    }
}

// Looks at the wizard's own preparation first, then at the shared list of busy jobs for the same
// project.
bool WizardReviewState::prepRunning() const
{
    if (_wizard.prep().running())
        return true;
    for (const Json &job : WizardBusy::instance().busyFor(_wizard.project().id))
        if (json::string(job, "kind") == QLatin1String("prep"))
            return true;
    return false;
}

// Three answers: no value when no review runs in any project, an empty string when one runs
// without a named part, and otherwise the part with a leading colon, ready to append to a label.
std::optional<QString> WizardReviewState::runningPart() const
{
    const std::optional<QString> project = WizardScreenState::hooks().fullReviewProject();
    if (!project)
        return std::nullopt;
    const QString part = ProjectScreenState::hooks().fullReview(*project).value_or(QString());
    return part.isEmpty() ? QString() : QStringLiteral(": ") + part;
}

// Unlike runningPart(), this is true only when the running review belongs to this wizard's
// project.
bool WizardReviewState::runningHere() const
{
    return WizardScreenState::hooks().fullReviewProject().value_or(QString()) == _wizard.project().id;
}

// A review of another project blocks this one too, because runningPart() does not look at whose it
// is.
bool WizardReviewState::mayRunFullReview() const { return CodingService::hooks().fullReview.installed() && !runningPart(); }

QStringList WizardReviewState::lastNotes() const
{
    const QStringList notes = WizardScreenState::hooks().fullReviewNotes();
    // Keeps the last four notes: with six, it starts at index 2. With fewer than four the
    // difference is negative, and the bound at 0 returns them all.
    return notes.mid(std::max<qsizetype>(0, notes.size() - 4));
}

QCoro::Task<void> WizardReviewState::_fullReview()
{
    const QPointer<WizardReviewState> self(this);
    if (!mayRunFullReview())
        co_return;
    auto asking = _wizard.links()._confirm(QStringLiteral("Полная сверка кода с требованиями"),
                                   QStringLiteral("Агент в папке проекта прочтёт весь код и по каждому требованию реестра скажет: реализовано, частично или нет. Код он не меняет. Это займёт несколько минут."),
                                   QStringLiteral("Запустить"));
    const bool confirmed = co_await std::move(asking);
    // The object is checked first, as the dialog may outlive it; a refusal ends quietly.
    if (!self || !confirmed)
        co_return;
    auto running = CodingService::hooks().fullReview(_wizard.project());
    const FullReviewOutcome outcome = co_await std::move(running);
    if (!self)
        co_return;
    // Success reloads the wizard so that it shows the new verdict. A failure only shows its error
    // and leaves the loaded data alone.
    if (outcome.ok) {
        _wizard._snack(QStringLiteral("Сверка отправлена: вердикт ") + json::asText(json::field(outcome.result, "verdict")));
        auto loading = _wizard.load();
        co_await std::move(loading);
    } else {
        _wizard._snack(outcome.error);
    }
}

QCoro::Task<void> WizardReviewState::_localChecked()
{
    const QString projectId = _wizard.project().id;
    // The platform's answer decides what the user is told: a lost event is reported, not praised.
    auto acting = _wizard._act(QStringLiteral("local"), [projectId]() -> QCoro::Task<void> {
        // The event's task is returned rather than detached, so that _act can wait for its
        // outcome.
        return ProjectsApi::reportAppEvent(projectId, QStringLiteral("app.local.checked"));
    }, QStringLiteral("Отмечено: проект работает локально"));
    co_await std::move(acting);
}

QCoro::Task<void> WizardReviewState::_applyPrep()
{
    const QString projectId = _wizard.project().id;
    auto acting = _wizard._act(QStringLiteral("prep"), [projectId]() -> QCoro::Task<void> {
        // The inner coroutine captures nothing and takes the id as a parameter, which is copied
        // into its frame. A capture would live in the lambda object and could be gone when the
        // coroutine resumes.
        return [](QString project) -> QCoro::Task<void> {
            auto starting = InterviewsApi::startPrep(project);
            co_await std::move(starting);
        }(projectId);
    }, QStringLiteral("Подготовка запущена: вносит ответы в документацию"));
    co_await std::move(acting);
}

QCoro::Task<void> WizardReviewState::_workplace()
{
    // The workplace callback is optional, and calling an empty one would throw.
    if (!_workplace_)
        co_return;
    // Passes the folder as readFolder() last stored it, which is empty until a read has found one.
    auto showing = _workplace_(_folder);
    co_await std::move(showing);
}
