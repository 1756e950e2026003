#pragma once

#include "services/shell/error_info.h"

#include <QString>
#include <QWidget>

#include <functional>

class ErrorNotice;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class SmallSpinner;

// Asks for the project's idea when it has none, typed or dictated: the text goes to the project's
// zero document, from which the platform's agent starts the interview. `initialIdea` is a sketch
// written from imported documents (empty when there is none).
class ZeroIdeaCard : public QWidget {
    Q_OBJECT
public:
    ZeroIdeaCard(QString projectId, QString initialIdea, std::function<void()> onSaved, QWidget *parent = nullptr);

    // Fewer trimmed characters keep the save disabled.
    static constexpr int leastLength = 20;

    // Adds recognised speech after what the field holds, trimmed, on a line of its own.
    void addDictated(const QString &text);

Q_SIGNALS:
    // The text as the user types it (a rebuilt card starts from it).
    void edited(const QString &text);

protected:
    void changeEvent(QEvent *event) override;

private:
    void _save();
    void _refresh();

    QString _projectId;
    std::function<void()> _onSaved;
    QLabel *_bulb;
    QPlainTextEdit *_text;
    QPushButton *_saveButton;
    SmallSpinner *_spinner;
    QLabel *_hint;
    ErrorNotice *_errorNotice;
    bool _saving = false;
    ErrorSubject _error;
};
