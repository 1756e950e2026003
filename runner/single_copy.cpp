/*
 * Keeps one running copy per profile: a native lock decides who holds it, and a local socket named
 * after the profile carries a one-line request from a later start to the holder. hold() comes
 * first; only after it returns true may listen() run, since that removes any socket of the same
 * name. The socket work runs in signals and timers, so both sides need an event loop.
 */
#include "single_copy.h"

#include "native_shell.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

const QByteArray frontRequest = QByteArrayLiteral("front\n");
constexpr int askLimitMs = 5000;

} // namespace

SingleCopy::SingleCopy()
    : profile_(QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)))
{
    // A short name of the profile: socket paths have a small length limit.
    const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(profile_).toUtf8(), QCryptographicHash::Sha256);
    serverName_ = QStringLiteral("trelk-helper-") + QString::fromLatin1(digest.toHex().left(24));
}

bool SingleCopy::hold()
{
    // The folder has to exist before the lock is taken: the posix lock file is created inside it.
    QDir().mkpath(profile_);
    return nativeshell::holdProfile(profile_.toStdU16String());
}

void SingleCopy::listen(std::function<void()> toFront)
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A crashed holder leaves its socket behind; the profile is ours now, so is the name.
    QLocalServer::removeServer(serverName_);
    if (!server_->listen(serverName_))
        return;
    connect(server_, &QLocalServer::newConnection, this, [this, toFront = std::move(toFront)] {
        while (QLocalSocket *socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [socket, toFront] {
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == frontRequest)
                    toFront();
                // Hanging up is the answer: it raises disconnected on the asking side, which ends
                // its wait.
                socket->disconnectFromServer();
            });
        }
    });
}

void SingleCopy::askHolder(std::function<void()> done)
{
    nativeshell::yieldForeground();
    auto *socket = new QLocalSocket(this);
    // An error, the hang-up and the time-out may each call this; the exchange empties `done`, so
    // it runs once.
    auto finish = std::make_shared<std::function<void()>>([socket, done = std::move(done)]() mutable {
        if (!done)
            return;
        std::exchange(done, nullptr)();
        socket->deleteLater();
    });
    connect(socket, &QLocalSocket::connected, socket, [socket] { socket->write(frontRequest); });
    connect(socket, &QLocalSocket::disconnected, socket, [finish] { (*finish)(); });
    connect(socket, &QLocalSocket::errorOccurred, socket, [finish] { (*finish)(); });
    QTimer::singleShot(askLimitMs, socket, [finish] { (*finish)(); });
    // From inside the event loop, so that even an at once failure ends it.
    QTimer::singleShot(0, socket, [socket, name = serverName_] { socket->connectToServer(name); });
}
