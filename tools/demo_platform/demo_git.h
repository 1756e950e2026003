#pragma once

#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class FakePlatform;
struct FakeRequest;
struct FakeReply;

// A demo project's git repository, served over git's smart HTTP on the demo platform's own port
// (through `git http-backend`), so the program can clone, pull and push without an outside server.
// The bare repository lives next to the state file and is seeded with the project's own small product
// on first use.
class DemoGit {
public:
    // Whether the demo has a product for the project of that slug.
    static bool seeded(const QString &slug);
    // `stateFile` empty: the repository lives in a temporary folder for this run.
    DemoGit(FakePlatform &server, const QString &stateFile, QString slug, QString login, QString key);

    // The address to clone, e.g. "http://127.0.0.1:8123/git/demo/delivery.git".
    QString cloneUrl() const;
    // Lets in a further pair of Basic credentials (a git token the platform issued to a program).
    void allow(const QString &user, const QString &password);
    // The bare repository's folder, made on first use; "" when it could not be made.
    QString bare();

private:
    bool seed();
    bool fill(const QString &bare);
    FakeReply serve(const FakeRequest &request, const QString &service);
    bool authorised(const FakeRequest &request) const;

    FakePlatform &server_;
    QString slug_;
    QString repoPath_;
    std::unique_ptr<QTemporaryDir> temporary_;
    QString root_;
    QSet<QByteArray> allowed_; // "Basic <base64>" headers
    bool seeded_ = false;
};
