#pragma once

#include "core/json.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class ChildStop;

// The tools an API agent may call, sent with every request: the file tools, the project's documents
// when `docs`, "run_command" when `commands`.
Json apiAgentTools(bool commands, bool docs);

// A path the model gave, as a Windows path inside `root`; nothing when it would leave the root. Purely
// by the text: links are judged where a tool uses the path.
std::optional<QString> resolveInside(const QString &root, const QString &path);

// Commands refused whatever the user allows: sudo, forced pushes, pushes to main, dev or prod, hard
// resets, removing the root or the home folder.
bool apiAgentDenied(const QString &command);

// How a call is shown in a chat and carried in a permission request: Claude Code's tool name and input.
std::pair<QString, Json> apiToolView(const QString &name, const Json &arguments, const QString &folder);

// Runs the API agent's tools in the project folder. The model's input is not trusted: every path stays
// inside the folder once links are resolved, nothing is written through a link or junction, and a
// command runs as one process tree that ends at its time limit or when the session stops it. Every
// tool answers with a text for the model; its failures become texts beginning with "Ошибка: ".
class ApiAgentTools : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype outputCap = 30'000;
    static constexpr std::chrono::seconds commandLimit{600};

    ApiAgentTools(QString folder, QString projectId, QObject *parent = nullptr);
    ~ApiAgentTools() override;

    const QString &folder() const { return _folder; }

    // One file or document tool; "run_command" goes through the session to runCommand.
    QCoro::Task<QString> call(QString name, Json arguments);
    // The command through the system's interpreter in the project folder, its output and how it ended.
    QCoro::Task<QString> runCommand(QString command);
    // Ends the running command with its whole tree, if one runs; its result then says it was stopped.
    QCoro::Task<void> stopCommand();

    // A command's limit; tests shorten it and put it back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds command = commandLimit;
    };
    static Limits &limits();

private:
    QCoro::Task<QString> documentTool(QString name, Json arguments);

    QString _folder;
    QString _projectId;
    std::shared_ptr<ChildStop> _command; // the running command's stop
};
