#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// The stage information dialog's working state: the gates reply, the next stage and what it still
// lacks, and the move to it.
class StageInfoDialogState : public Notifier {
    Q_OBJECT
public:
    // One missing requirement: its name, and the grey status note after it (empty for none).
    struct Requirement {
        QString label;
        QString note;
    };

    explicit StageInfoDialogState(Project project, QObject *parent = nullptr);

    const Project &project() const { return _project; }
    const std::optional<Json> &data() const { return _data; }
    const QString &error() const { return _error; }
    bool advancing() const { return _advancing; }
    // Neither the reply nor a failure has come yet.
    bool waiting() const { return !_data && _error.isEmpty(); }
    bool loadFailed() const { return !_data && !_error.isEmpty(); }

    int currentStage() const;
    // "Этап N", with " · " and the stage's name when there is one.
    QString title() const;
    // The gate entry of the current stage plus one, or nothing.
    std::optional<Json> _next() const;
    bool ready() const;
    QList<Requirement> missing() const;
    QStringList skipped() const;
    // A document status's label; an unknown one as it stands.
    static QString statusLabel(const QString &status);

    // Fetches the gates reply once; after the dialog closed nothing changes.
    QCoro::Task<void> _load();
    // Moves the project to the next stage; true when it moved (the dialog then closes).
    QCoro::Task<bool> _advance();
    // The snack bar after a move.
    QString movedText() const;
    void dispose();

private:
    QList<Json> _gates() const;
    static QList<Json> _requirements(const Json &gate, const char *key);

    Project _project;
    std::optional<Json> _data;
    QString _error;
    bool _advancing = false;
    bool _disposed = false;
};
