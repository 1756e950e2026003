#pragma once

#include "core/json.h"
#include "ui/infra/infra_screen_state_record.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class InfraScreenState;

// The repository card: the repository as the platform reports it, creating it, publishing the
// documents, the move into the built-in git, the outside host's access and a personal git token.
class InfraRepo {
public:
    explicit InfraRepo(InfraScreenState &state) : _state(state) {}

    const Json &record() const { return _record.value(); }
    // Another value for every reply kept: what a card key compares.
    quint64 generation() const { return _record.generation(); }
    static QString builtInGitHost();
    bool repoExists() const;
    bool repoExternal() const;
    QString cloneUrl() const;
    QString defaultBranch() const;
    int commitCount() const;
    // The first five commits, "hash cut or padded to eight", two blanks and the subject.
    QStringList commitLines() const;
    static QString commitLine(const Json &commit);
    // The user keeps a login and token for the clone address's outside host.
    bool hasOwnGitAccess() const;
    bool mayMoveToGitea() const;
    // "git clone" with the encoded e-mail and "@" after the scheme: never the token.
    static QString cloneCommand(const QString &cloneUrl, const QString &email);
    QCoro::Task<void> createRepo();
    QCoro::Task<void> publishDocs();
    QCoro::Task<void> moveToGitea();
    QCoro::Task<void> externalAccess();
    QCoro::Task<void> gitToken();

private:
    friend class InfraScreenState;

    InfraScreenState &_state;
    InfraRecord _record{Json::object()};
};
