#pragma once

#include "core/hook.h"
#include "core/notifier.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

class AppSettings;

// Where Python and Docker are: the two path fields, their statuses, the search and the file pick.
class ToolPathsState : public Notifier {
    Q_OBJECT
public:
    enum class Tool { Python, Docker };

    static constexpr std::chrono::milliseconds pythonVersionLimit{10000};
    // As long as the local run's own Docker probe waits.
    static constexpr std::chrono::milliseconds dockerProbeLimit{15000};

    // The Docker engine's state ("running", "stopped", "missing") and its detail.
    struct DockerAnswer {
        QString detail;
        QString state;
    };
    // The Docker probe belongs to the local run, a later subsystem; not installed, Docker reads as missing.
    struct Hooks {
        Hook<QCoro::Task<DockerAnswer>(std::chrono::milliseconds limit)> dockerProbe;
    };
    static Hooks &hooks();

    // The fields start with the stored paths.
    explicit ToolPathsState(AppSettings *settings, QObject *parent = nullptr);

    QString text(Tool tool) const;
    QString status(Tool tool) const;
    bool searching() const { return _searching; }
    bool picking() const { return _picking; }

    // The user typed: the field takes the text and the path is saved.
    void edit(Tool tool, const QString &text);

    QCoro::Task<void> _findAndCheck();
    // A failing file dialog is rethrown.
    QCoro::Task<void> _pick(Tool tool);
    QCoro::Task<void> _savePath(Tool tool, QString path);
    void _pathStatus(Tool tool, const QString &status);

    // The waits of the version and engine checks; tests shorten them.
    struct Limits {
        std::chrono::milliseconds python;
        std::chrono::milliseconds docker;
    };
    Limits &limits() { return _limits; }

private:
    QCoro::Task<QString> pythonCheck();
    QCoro::Task<QString> dockerCheck();
    QString &field(Tool tool) { return tool == Tool::Python ? _python : _docker; }
    // Stores and shows a path the search found; a bare name (nothing found) changes nothing.
    QCoro::Task<void> _keepFound(Tool tool, QString path);

    AppSettings *_settings;
    QString _python;
    QString _docker;
    QString _pythonStatus;
    QString _dockerStatus;
    bool _searching = false;
    bool _picking = false;
    Limits _limits;
};
