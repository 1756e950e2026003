/*
 * Installs callbacks that pass requests to the review services and report their state back. The
 * full-review callbacks all use the one FullReview instance, so a run started from a coding chat
 * is the run that the sync, the project screen and the exit guard see. The installed callbacks
 * capture nothing, so they do not depend on this function's locals.
 */
#include "ui/critic/code_review_hooks.h"

#include "services/coding_chats/coding_service.h"
#include "services/critic/full_review.h"
#include "services/critic/independent_review.h"
#include "services/repo_sync/auto_sync.h"
#include "services/shell/exit_guard.h"
#include "ui/common/navigator.h"
#include "ui/critic/independent_review_panel.h"
#include "ui/express/express_screen.h"
#include "ui/express/express_screen_state.h"
#include "ui/projects/project_screen_state.h"

void installCodeReviewHooks()
{
    CodingService::Hooks &coding = CodingService::hooks();
    coding.independentReview.install([](IndependentReviewRequest request) -> QCoro::Task<Json> {
        std::function<void(const QString &)> given = std::move(request.progress);
        // The wrapper can be called even when the request brought no progress callback; calling an
        // empty std::function would throw.
        IndependentReview::Progress progress = [given](QString text) {
            if (given)
                given(text);
        };
        // The run takes only whether a release is pinned: a non-empty name becomes true, an empty
        // one false.
        return IndependentReview::run(request.folder, std::move(progress), request.projectId, request.subjectId, request.kind, request.commit,
                                      !request.pinnedRelease.isEmpty());
    });
    coding.fullReview.install([](Project project) -> QCoro::Task<FullReviewOutcome> {
        FullReview &review = FullReview::instance();
        auto running = review.run(std::move(project));
        const bool ok = co_await std::move(running);
        // The result and the error live in the shared instance, so they are read after the await.
        // Without a result the outcome carries an empty object.
        co_return FullReviewOutcome{ok, review.result().value_or(Json::object()), review.error()};
    });
    AutoSync::hooks().fullReviewRunning.install([](const QString &projectId) {
        const FullReview &review = FullReview::instance();
        return review.running() && review.projectId() == projectId;
    });
    ProjectScreenState::hooks().fullReview.install([](const QString &projectId) -> std::optional<QString> {
        const FullReview &review = FullReview::instance();
        // A run on another project gives no label, so its progress does not appear on this one.
        if (!review.running() || review.projectId() != projectId)
            return std::nullopt;
        return review.partLabel();
    });
    ExitGuard::addWork(40, QStringLiteral("full review"), [] { return FullReview::instance().workingNow(); });

    ExpressScreenState::Hooks &express = ExpressScreenState::hooks();
    express.independentReview.install([](QString folder, std::function<void(QString)> progress, QString projectId, QString id, QString kind,
                                         QString commit, bool pinnedRelease) {
        return IndependentReview::run(std::move(folder), std::move(progress), std::move(projectId), std::move(id), std::move(kind),
                                      std::move(commit), pinnedRelease);
    });
    // The navigator is looked up at each call, not when the hook is installed.
    express.reviewOverride.install([](ExpressScreenState *) { return requestCodeReviewOverride(appNavigator()); });
    // The release's panel: the run its final test kept, no acceptance and no override in it.
    ExpressScreen::hooks().releaseReview.install([](ExpressScreen *screen, QString mode, QWidget *parent) -> QWidget * {
        ExpressScreenState *state = screen ? screen->state() : nullptr;
        if (!state)
            return nullptr;
        const int number = state->_number();
        const QMap<int, Json> &kept = state->finalTest().releaseReviews();
        IndependentReviewPanelState::Inputs inputs;
        inputs.projectId = state->project().id;
        inputs.target = QStringLiteral("release");
        inputs.subject = QString::number(number);
        inputs.mode = mode;
        // Without a kept run for this release number, the run input stays at its default.
        if (kept.contains(number))
            inputs.run = kept.value(number);
        return new IndependentReviewPanel(std::move(inputs), parent);
    });
}
