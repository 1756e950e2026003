#pragma once

#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// The help text of agent programs (standard output, "\n", standard error of one run with the given
// arguments, at most 15 s, the child environment), read at most once per executable until `forget`.
class ProgramHelp {
public:
    explicit ProgramHelp(QStringList arguments);

    // Nothing when the program could not be run in time.
    QCoro::Task<std::optional<QString>> of(QString executable);
    void forget();

private:
    QStringList _arguments;
    QHash<QString, std::optional<QString>> _known;
    // Runs under way: a second caller for the same path awaits the first one's answer.
    QHash<QString, QFuture<std::optional<QString>>> _reading;
};
