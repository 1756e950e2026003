#pragma once

#include "core/json.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class BusyButton;
class QLabel;

// Offers to skip the platform's coding stage when the code is already in the project's repository,
// and asks the platform to do so. Shows nothing until the platform says the skip is available.
class SkipCodingCard : public QWidget {
    Q_OBJECT
public:
    SkipCodingCard(QString project, std::function<void()> done = {}, QWidget *parent = nullptr);

    const std::optional<Json> &check() const { return _check; }
    bool busy() const { return _busy; }
    QString error() const { return _error; }
    // What the confirmation dialog would say for the current check reply.
    QString confirmText() const;

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _skip();
    void _rebuild();

    QString _project;
    std::function<void()> _done;
    std::optional<Json> _check;
    bool _busy = false;
    QString _error;

    QLabel *_text;
    QLabel *_errorLabel;
    BusyButton *_open;
};
