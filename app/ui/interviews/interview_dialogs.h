#pragma once

#include "models.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class Navigator;

// The interview tab's small dialogs, each reported as "dialog/" and its name.
// "interview-finish": true for "Завершить".
QCoro::Task<bool> showInterviewFinish(Navigator *navigator, int left);
// "answer-edit": the field's text trimmed, or nothing for "Отмена".
QCoro::Task<std::optional<QString>> showAnswerEdit(Navigator *navigator, QString projectId, Question question);
// "question-dismiss": the reason as typed, or nothing for "Отмена".
QCoro::Task<std::optional<QString>> showQuestionDismiss(Navigator *navigator);
// "digest" and "transcript": a text to read, with "Закрыть".
void showInterviewDigest(Navigator *navigator, const QString &markdown);
void showTranscript(Navigator *navigator, const QString &title, const QString &text);
