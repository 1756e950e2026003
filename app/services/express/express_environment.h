#pragma once

#include "core/app_error.h"
#include "core/json.h"

#include <QString>
#include <QStringList>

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
};
