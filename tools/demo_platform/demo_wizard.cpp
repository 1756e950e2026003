#include "demo_wizard.h"

#include "demo_wizard_docs.h"
#include "fake_platform.h"

#include <QFile>

void installDemoWizard(FakePlatform &server)
{
    QFile file(QStringLiteral(":/demo/demo_wizard.json"));
    const Json snapshot = file.open(QIODevice::ReadOnly) ? json::parse(file.readAll()).value_or(Json::object()) : Json::object();
    server.replyJson("GET", "/api/projects/*/wizard", 200, snapshot);
    server.replyJson("GET", "/api/projects/*/reviews", 200, Json{{"items", Json::array()}});
    server.replyJson("GET", "/api/projects/*/review-conclusion", 200, Json::object());
    server.replyJson("POST", "/api/projects/*/repo", 200, Json::object());
    installDemoWizardDocs(server);
}
