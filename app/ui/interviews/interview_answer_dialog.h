#pragma once

#include <QDialog>
#include <QString>

#include <qcoro/qcorotask.h>

class DictationButton;
class InterviewAnswerState;
class Navigator;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// "Ответ на вопрос": a text, a dictation, a file dropped or picked with a comment, or a spoken answer
// for the platform to transcribe. A tap outside does not close it; while it sends or dictates nothing
// closes it.
class InterviewAnswerDialog : public QDialog {
    Q_OBJECT
public:
    InterviewAnswerDialog(QString projectId, QString questionId, QString title, QString rationale, bool attachmentOnly,
                          QWidget *parent = nullptr);

    InterviewAnswerState &state() const { return *_state; }
    QPlainTextEdit *textField() const { return _text; }
    // Recognised speech after what the field holds, one blank between, trimmed.
    void addDictated(const QString &text);

    void reject() override;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void _refresh();
    QCoro::Task<void> _pick();

    InterviewAnswerState *_state;
    QPlainTextEdit *_text;
    QPushButton *_attach;
    QPushButton *_detach;
    DictationButton *_record;
    DictationButton *_dictate;
    QLabel *_note;
    QLabel *_error;
    QPushButton *_cancel;
    QPushButton *_send;
};

// Opens the dialog over the navigator ("dialog/answer-by-hand"); true when an answer was sent.
QCoro::Task<bool> showInterviewAnswer(Navigator *navigator, QString projectId, QString questionId, QString title,
                                      QString rationale = {}, bool attachmentOnly = false);
