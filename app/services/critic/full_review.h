#pragma once

#include "core/app_error.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// The full code review ("Сверка кода"): the routed agent reads the project folder part by part against
// the platform's requirements registry, writing each part's verdicts into an answer file; the parts are
// merged into one review and submitted. One shared object, notifying on every change.
class FullReview : public Notifier {
    Q_OBJECT
public:
    static FullReview &instance();
    explicit FullReview(QObject *parent = nullptr);

    // True when the merged review was submitted; false when another agent task blocked it or it failed,
    // with the reason in `error`.
    QCoro::Task<bool> run(Project project);

    // The JSON object in an agent's text: a code fence around it and text before or after are left
    // out (from the first "{" to the last "}"); none when no object can be read.
    static std::optional<Json> parseResult(const QString &text);
    // The folder's HEAD commit; "" when git fails.
    static QCoro::Task<QString> _head(QString folder);

    const QString &projectId() const { return _projectId; }
    bool running() const { return _running; }
    const QString &error() const { return _error; }
    const std::optional<Json> &result() const { return _result; }
    // "часть N из M" of the part under way; "" with one part and after a successful review.
    const QString &partLabel() const { return _partLabel; }
    // The work line of the exit guard while a review runs.
    QStringList workingNow() const;

private:
    // A review that stops with a ready message.
    class Stop : public AppError {
    public:
        using AppError::AppError;
    };
    void _set(std::optional<bool> running, std::optional<QString> error, std::optional<std::optional<Json>> result);
    QCoro::Task<Json> _task(QString projectId, int part);
    QCoro::Task<Json> _part(Project project, QString folder, Json task);

    QString _projectId;
    bool _running = false;
    QString _error;
    std::optional<Json> _result;
    QString _partLabel;
};
