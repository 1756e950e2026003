#pragma once

#include "core/app_error.h"
#include "core/json.h"

#include "services/local_run/docker_desktop_recovery.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Why this computer cannot build or run a version: the text for the user, a code for the platform and
// the program concerned (empty when none).
class ExpressEnvironmentError : public AppError {
public:
    ExpressEnvironmentError(const QString &message, QString code, QString tool = {})
        : AppError(message), _code(std::move(code)), _tool(std::move(tool)) {}
    const QString &code() const { return _code; }
    const QString &tool() const { return _tool; }

private:
    QString _code;
    QString _tool;
};

// Docker's engine does not answer; the recovery, when found, lets the local run restart Docker Desktop.
class DockerEngineUnavailable : public ExpressEnvironmentError {
public:
    DockerEngineUnavailable(const QString &message, std::optional<DockerDesktopRecovery> recovery)
        : ExpressEnvironmentError(message, QStringLiteral("docker_unavailable"), QStringLiteral("docker")),
          _recovery(std::move(recovery)) {}
    const std::optional<DockerDesktopRecovery> &recovery() const { return _recovery; }

private:
    std::optional<DockerDesktopRecovery> _recovery;
};

// A value of environment.json in a form that cannot be used.
class ExpressFormatError : public AppError {
public:
    using AppError::AppError;
};

// A tool name from environment.json that is not a bare program name.
class ExpressToolNameError : public ExpressFormatError {
public:
    using ExpressFormatError::ExpressFormatError;
};

// A test endpoint that is not a plain readiness address.
class ExpressAddressError : public ExpressFormatError {
public:
    using ExpressFormatError::ExpressFormatError;
};

// A test endpoint that answered with a status other than 2xx.
class ExpressEndpointError : public AppError {
public:
    using AppError::AppError;
};

// What a version's environment.json asks of this computer, compared with it.
class ExpressEnvironment {
public:
    // This program's ABI name.
    static QString abi();
    // Whether two ABI names mean the same architecture ("AMD64", "x86_64" and "windows_x64" are one).
    static bool abiMatches(const QString &thisAbi, const QString &required);

    // The file of the express folder; an empty object when there is none. Throws ExpressEnvironmentError.
    static Json read(const QString &folder);
    // Absent: nothing; a text: itself; a list of non-blank texts: those, trimmed. Throws ExpressEnvironmentError.
    static QStringList stringValues(const Json &environment, const char *key);
    // Throws ExpressEnvironmentError "unsupported_host" when this machine is not among the systems and
    // ABIs asked for the development (or, for a launch, the product).
    static void checkHost(const Json &environment, bool forLaunch);
    static ExpressEnvironmentError invalid(const QString &detail);

    // How long a version command and "docker info" may take; tests shorten them.
    struct Limits {
        std::chrono::milliseconds tool{std::chrono::seconds(15)};
        std::chrono::milliseconds docker{std::chrono::seconds(20)};
        std::chrono::milliseconds endpointPhase{std::chrono::seconds(5)};
    };
    static Limits &limits();

    // Runs the version command of git, docker (with `needsDocker`) and the file's "tools" in turn: program
    // name -> the first line of its answer. Throws ExpressEnvironmentError naming the program, or
    // ExpressToolNameError for a name that is not a program's.
    static QCoro::Task<Json> checkTools(Json environment, bool needsDocker);
    // Whether Docker's engine answers "docker info"; throws DockerEngineUnavailable or "tool_missing".
    static QCoro::Task<void> checkDocker();
    // GETs each test endpoint (local ones only with `includeLocal` or an outside test environment) without
    // redirects or proxy; the addresses that answered 2xx. Throws ExpressEndpointError or "check_failed";
    // `forAcceptance` throws AcceptanceCommandError with the address's port instead.
    static QCoro::Task<QStringList> checkEndpoints(Json environment, bool includeLocal, bool forAcceptance = false);
    // The whole check before a build (or, with `forLaunch`, before a local run): the result object.
    static QCoro::Task<Json> check(QString folder, bool forLaunch = false, bool needsDocker = false);
};
