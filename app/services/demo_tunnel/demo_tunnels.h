#pragma once

#include "core/notifier.h"
#include "models.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

class AgentOutputLines;
#include <QProcess>

// The public demo tunnels of one project: one frp client per shown component, its state from the
// client's output, the public addresses the platform gave. Problems end as states and messages,
// never as failures of `start` or `stop`.
class DemoTunnels : public Notifier {
    Q_OBJECT
public:
    static DemoTunnels *of(const Project &project);

    QCoro::Task<void> start(QString component, int port, QString source);
    QCoro::Task<void> stop(QString component);
    static QCoro::Task<void> stopAll();
    static QStringList workingNow();
    QCoro::Task<QList<Json>> refresh();
    // Component -> permanent address; also writes "demo.json" into the folder's express folder. Throws the
    // platform's failure.
    QCoro::Task<QMap<QString, QString>> addresses(QStringList components, QString folder);
    // Off the UI thread: it writes the file.
    static void writeAddresses(const QString &folder, const QMap<QString, QString> &addresses);

    bool showing(const QString &component, const QString &source) const;
    QString onlineUrl(const QString &component, const QString &source) const;

    static QString sourceWhat(const QString &source);
    static QString sourceLabel(const QString &source);
    // The state change one client output line reports: (state, message).
    static std::optional<std::pair<QString, QString>> frpcEvent(const QString &line);
    // The client configuration's file name for a component.
    static QString configName(const QString &slug, const QString &component);

    const Project &project() const { return _project; }
    QMap<QString, QString> states() const { return _states; }
    QMap<QString, QString> urls() const { return _urls; }
    QMap<QString, QString> errors() const { return _errors; }
    QMap<QString, QString> sources() const { return _sources; }
    std::optional<bool> enabled() const { return _enabled; }
    bool running(const QString &component) const { return _processes.contains(component); }
    qint64 pid(const QString &component) const;

private:
    explicit DemoTunnels(Project project);
    void _attach(const QString &component, const QString &executable, const QString &config,
                 std::unique_ptr<QProcess> started);
    void _line(const QString &component, QProcess *process, const QString &line);
    void _exited(const QString &component, QProcess *process);
    QCoro::Task<QString> _configFile(QString component);

    struct Client {
        QPointer<QProcess> process;
        AgentOutputLines *lines = nullptr;
        qint64 pid = 0;
    };

    Project _project;
    QMap<QString, Client> _processes;
    QMap<QString, QString> _states;
    QMap<QString, QString> _urls;
    QMap<QString, QString> _errors;
    QMap<QString, QString> _sources;
    QMap<QString, QString> _configFiles;
    std::optional<bool> _enabled;
};
