#pragma once

#include "core/json.h"

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

class ExpressBuild;

// The agent's questions of one build and their answers. The open questions are the last status's
// objects with a non-blank "text", while it builds or is blocked, less those answered in the current
// scope; the platform's unanswered records come with the task, and each answer goes into "answers.md".
class ExpressBuildQuestions {
public:
    explicit ExpressBuildQuestions(ExpressBuild &build) : _build(build) {}

    QList<Json> questions() const;
    QString questionScope() const;
    // SHA-256 of the JSON forms of revision, tick, current item and text; the platform forms the same.
    static QString taskQuestionKey(const QString &revision, const Json &status, const QString &text);
    // Single flight: a caller during a reload waits for that one.
    QCoro::Task<void> refreshTaskQuestions();
    QCoro::Task<void> _refreshTaskQuestions();
    bool canAnswer(const QString &question) const;
    bool answering(const QString &question) const;
    QCoro::Task<void> answer(QString question, QString answer);
    QCoro::Task<void> submitClarification(QString text);
    QCoro::Task<void> _recordAnswer(QString question, QString answer, QString key = {});
    // Writes the answer's entry into "answers.md" in the folder's turn; an entry already marked with
    // the key is replaced in its place only when the answer differs.
    QCoro::Task<void> _appendAnswer(QString question, QString answer, QString key);
    const QString &answerSyncNote() const { return _answerSyncNote; }
    const Json &taskQuestions() const { return _taskQuestions; }

private:
    ExpressBuild &_build;
    Json _taskQuestions = Json::object(); // key -> the platform's unanswered record
    QString _taskQuestionsScope;
    bool _taskQuestionsLoading = false;
    QString _answerSyncNote;
    QSet<QString> _answeredQuestions;
    QString _answeredScope;
    QSet<QString> _answersInFlight;
};
