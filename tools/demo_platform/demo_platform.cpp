#include "demo_platform.h"

#include "fake_platform.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

namespace {

FakeReply problem(int status, const char *detail) { return FakeReply::json(status, Json{{"detail", detail}}); }

Json readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    return json::parse(file.readAll()).value_or(Json::object());
}

} // namespace

DemoPlatform::DemoPlatform(FakePlatform &server, QString stateFile) : server_(server), stateFile_(std::move(stateFile))
{
    const Json data = readResource(QStringLiteral(":/demo/demo_data.json"));
    account_ = data.value("account", Json::object());
    projects_ = data.value("projects", Json::array());
    loadState();
    install();
}

void DemoPlatform::install()
{
    server_.handle("POST", "/api/auth/login", [this](const FakeRequest &r) { return login(r); });
    server_.handle("POST", "/api/mcp/tokens", [this](const FakeRequest &r) { return issueToken(r); });
    server_.handle("GET", "/api/me", [this](const FakeRequest &r) { return me(r); });
    server_.handle("PATCH", "/api/me", [this](const FakeRequest &r) { return updateMe(r); });
    server_.handle("GET", "/api/projects", [this](const FakeRequest &r) { return projects(r); });
    server_.replyJson("GET", "/api/auth/options", 200, Json{{"registration_open", false}});
    // No platform-side AI traffic in the demo: the AI log panel gets an empty feed.
    server_.replyJson("GET", "/api/ai-log", 200, Json{{"items", Json::array()}});
    // Every demo project has the same local development environment, so the local environment panel shows filled cards.
    server_.replyJson("GET", "/api/projects/*/dev-environment", 200,
                      readResource(QStringLiteral(":/demo/demo_data.json")).value("dev_environment", Json::object()));
}

QString DemoPlatform::newToken(const char *prefix)
{
    QByteArray random(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    return QString::fromLatin1(prefix) + QString::fromLatin1(random.toHex());
}

bool DemoPlatform::authorised(const FakeRequest &request, const QSet<QString> &tokens) const
{
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Bearer "))
        return false;
    return tokens.contains(QString::fromLatin1(header.mid(7).trimmed()));
}

FakeReply DemoPlatform::login(const FakeRequest &request)
{
    const Json body = request.json();
    if (!body.is_object())
        return problem(422, "Ожидался JSON с полями email и password");
    const bool known = json::string(body, "email").trimmed().compare(json::string(account_, "email"),
                                                                      Qt::CaseInsensitive) == 0 &&
                       json::string(body, "password") == json::string(account_, "password");
    if (!known)
        return problem(401, "Неверная почта или пароль");
    const QString token = newToken("demo-access-");
    accessTokens_.insert(token);
    return FakeReply::json(200, Json{{"access_token", token.toStdString()}, {"token_type", "bearer"}});
}

FakeReply DemoPlatform::issueToken(const FakeRequest &request)
{
    if (!authorised(request, accessTokens_))
        return problem(401, "Not authenticated");
    const Json body = request.json();
    const QString name = json::string(body, "name");
    if (name.trimmed().isEmpty())
        return problem(422, "Нужно имя токена");
    const QString token = newToken("trelk_demo_");
    programTokens_.insert(token);
    saveState();
    return FakeReply::json(201, Json{{"token", token.toStdString()}, {"name", name.toStdString()}});
}

FakeReply DemoPlatform::me(const FakeRequest &request)
{
    if (!authorised(request, programTokens_))
        return problem(401, "Not authenticated");
    Json record = account_;
    record.erase("password");
    return FakeReply::json(200, record);
}

FakeReply DemoPlatform::updateMe(const FakeRequest &request)
{
    if (!authorised(request, programTokens_))
        return problem(401, "Not authenticated");
    const Json body = request.json();
    if (!body.is_object())
        return problem(422, "Ожидался JSON-объект");
    if (const Json *timezone = json::field(body, "timezone"); timezone && timezone->is_string())
        account_["timezone"] = *timezone;
    return me(request);
}

FakeReply DemoPlatform::projects(const FakeRequest &request)
{
    if (!authorised(request, programTokens_))
        return problem(401, "Not authenticated");
    return FakeReply::json(200, Json{{"items", projects_}});
}

void DemoPlatform::loadState()
{
    QFile file(stateFile_);
    if (stateFile_.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const Json state = json::parse(file.readAll()).value_or(Json::object());
    for (const Json &token : state.value("tokens", Json::array()))
        if (token.is_string())
            programTokens_.insert(QString::fromStdString(token.get<std::string>()));
}

void DemoPlatform::saveState() const
{
    if (stateFile_.isEmpty())
        return;
    Json tokens = Json::array();
    for (const QString &token : programTokens_)
        tokens.push_back(token.toStdString());
    QSaveFile file(stateFile_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(json::dump(Json{{"tokens", tokens}}, 2));
        if (!file.commit())
            qWarning("demo platform: cannot write %s", qPrintable(stateFile_));
    }
}
