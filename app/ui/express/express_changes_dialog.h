#pragma once

#include "ui/express/express_tab_links.h"

#include <QDialog>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class Navigator;
class QCheckBox;
class QPlainTextEdit;
class QPushButton;

// "Что меняем в версии N?": the customer's change list, typed or dictated. Required: the list must be
// given; otherwise the user may also go on without one.
class ExpressChangesDialog : public QDialog {
    Q_OBJECT
public:
    ExpressChangesDialog(int number, bool required, QWidget *parent = nullptr);

    // The input after a dictation: the trimmed text, a line break and the dictated text, or only the
    // dictated text when the input is blank.
    static QString withDictated(const QString &input, const QString &dictated);
    void addDictated(const QString &dictated);
    // The trimmed list, or "" when the user went on without one.
    QString result() const { return _result; }
    QPlainTextEdit *input() const { return _input; }
    QPushButton *sendButton() const { return _send; }

private:
    void _follow();

    bool _required;
    QPlainTextEdit *_input = nullptr;
    QPushButton *_send = nullptr;
    QString _result;
};

// Opens the dialog for version `number`: the trimmed list, "" without a list, none when cancelled.
QCoro::Task<std::optional<QString>> showChangesDialog(Navigator *navigator, int number, bool required = false);

// "Перевести в основной процесс?": none when cancelled, else whether the security audit is wanted.
class ExpressClassicDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExpressClassicDialog(QWidget *parent = nullptr);
    bool audit() const;
    QCheckBox *auditBox() const { return _audit; }

private:
    QCheckBox *_audit = nullptr;
};
QCoro::Task<std::optional<bool>> showClassicDialog(Navigator *navigator);

// The real questions of the build step, the versions and the critic, over `navigator`.
ExpressTabLinks::StepDialogs expressStepDialogs(Navigator *navigator);
