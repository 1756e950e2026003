#pragma once

#include <QDialog>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class Navigator;
class QPlainTextEdit;
class QPushButton;

// The team's reason for a decision on the review conclusion: a title, a text and a note field; a required
// note needs at least three characters before the button takes it.
class ConclusionNoteDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int shortest = 3;

    ConclusionNoteDialog(QString title, QString text, QString button, bool required, QWidget *parent = nullptr);

    QString note() const;
    QPlainTextEdit *field() const { return _field; }
    QPushButton *confirm() const { return _confirm; }

private:
    QPlainTextEdit *_field;
    QPushButton *_confirm;
};

// Shown as the dialog "wizard-note"; none when cancelled.
QCoro::Task<std::optional<QString>> askConclusionNote(Navigator *navigator, QString title, QString text, QString button, bool required);
