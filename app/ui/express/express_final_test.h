#pragma once

#include "core/json.h"
#include "services/local_run/local_run.h"

#include <QList>
#include <QMap>
#include <QString>

#include <exception>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ExpressScreenState;
struct ExpressFixFlow;
struct ExpressFixRun;

// The final test and fixation of the tab's version: the build's final commit, the local acceptance in
// the version's launch session, the independent review, the tag and the platform's fixation. Every
// step that fails stops the flow with its own text; a failed fixation's retry goes on from the step
// that failed while the version, revision, attempt and commit stay.
class ExpressFinalTest {
public:
    explicit ExpressFinalTest(ExpressScreenState &tab) : _tab(tab) {}

    const QString &fixProgress() const { return _fixProgress; }
    const QString &finalTestError() const { return _finalTestError; }
    void setFixProgress(const QString &text);
    void setFinalTestError(const QString &text);
    // The independent review runs of the releases by version.
    const QMap<int, Json> &releaseReviews() const { return _releaseReviews; }
    void setReleaseReview(int version, Json run);

    // Runs the final test as the tab's operation "fix".
    QCoro::Task<void> fix();
    QCoro::Task<std::optional<QString>> chooseDevice(QString component, QList<RunDevice> devices);
    // The step a retry of the project's fixation starts from ("" when it starts over).
    static QString fixResumeStep(const QString &projectId);
    static void forgetFixResume(const QString &projectId);

private:
    QCoro::Task<void> _flow(std::shared_ptr<ExpressFixRun> run);
    // The steps; each throws with the user's text when it stops the flow.
    static QCoro::Task<bool> _offer(std::shared_ptr<ExpressFixFlow> flow);
    static QCoro::Task<void> _accept(std::shared_ptr<ExpressFixFlow> flow, std::function<void(QString)> setStatus);
    static QCoro::Task<void> _verify(std::shared_ptr<ExpressFixFlow> flow);
    static QCoro::Task<void> _confirm(std::shared_ptr<ExpressFixFlow> flow);
    static QCoro::Task<void> _review(std::shared_ptr<ExpressFixFlow> flow);
    static QCoro::Task<void> _tag(std::shared_ptr<ExpressFixFlow> flow);
    static QCoro::Task<void> _fixate(std::shared_ptr<ExpressFixFlow> flow);
    static void _failed(const ExpressFixFlow &flow, std::exception_ptr failure);

    ExpressScreenState &_tab;
    QString _fixProgress;
    QString _finalTestError;
    QMap<int, Json> _releaseReviews;
};
