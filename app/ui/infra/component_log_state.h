#pragma once

#include "core/notifier.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The last log lines of one component in one environment, for the console dialog of the errors card.
class ComponentLogState : public Notifier {
    Q_OBJECT
public:
    ComponentLogState(QString projectId, QString env, QString component, QObject *parent = nullptr);

    const QString &pod() const { return _pod; }
    // None while loading.
    const std::optional<QString> &log() const { return _log; }
    QString title() const;
    // Clears the log and reads it again; a failure's text takes the log's place.
    QCoro::Task<void> load();

private:
    QString _projectId;
    QString _env;
    QString _component;
    QString _pod;
    std::optional<QString> _log;
};
