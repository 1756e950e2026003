/*
 * Holds what the user picked and typed for each question in lists that run parallel to the
 * question list, and puts the answers together from them on request. Each real change is announced
 * through Notifier, which is how the dialog learns whether it may be accepted.
 */
#include "ui/interviews/questions_dialog_state.h"

#include <algorithm>

QuestionsDialogState::QuestionsDialogState(QList<AgentQuestion> questions, QObject *parent)
    : Notifier(parent), _questions(std::move(questions))
{
    // One empty entry per question in both lists; the methods below check an index against the
    // questions alone and then use it on these lists.
    for (qsizetype i = 0; i < _questions.size(); ++i) {
        _picked.append(QStringList());
        _own.append(QString());
    }
}

void QuestionsDialogState::_tap(int question, const QString &label)
{
    if (question < 0 || question >= _questions.size())
        return;
    QStringList &picked = _picked[question];
    if (_questions[question].multiSelect) {
        // removeOne returns false when the label wasn't there, and only then is it appended. Taps
        // on A, B, A, A give [A], [A, B], [B], [B, A].
        if (!picked.removeOne(label))
            picked.append(label);
    } else if (picked == QStringList{label}) {
        picked.clear();
    } else {
        picked = QStringList{label};
    }
    notifyChanged();
}

void QuestionsDialogState::setOwn(int question, const QString &text)
{
    // An unchanged text ends here, so it causes no signal.
    if (question < 0 || question >= _questions.size() || _own[question] == text)
        return;
    _own[question] = text;
    notifyChanged();
}

QStringList QuestionsDialogState::_answer(int question) const
{
    // value() gives an empty list or string for an index out of range. Picked [A] with the own
    // text "  B " gives [A, B]; an own text of spaces adds nothing.
    QStringList out = _picked.value(question);
    const QString own = _own.value(question).trimmed();
    if (!own.isEmpty())
        out << own;
    return out;
}

bool QuestionsDialogState::_ready() const
{
    // With no questions the loop doesn't run and the answer is true.
    for (qsizetype i = 0; i < _questions.size(); ++i)
        if (_answer(int(i)).isEmpty())
            return false;
    return true;
}

QList<QStringList> QuestionsDialogState::result() const
{
    QList<QStringList> out;
    for (qsizetype i = 0; i < _questions.size(); ++i)
        out << _answer(int(i));
    return out;
}
