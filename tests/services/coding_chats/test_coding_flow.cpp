#include "coding_fixture.h"

#include <QTest>

namespace {

Json epic(const char *id, const char *component, const char *path)
{
    return Json{{"id", id}, {"title", std::string("Эпик ") + id}, {"component", component}, {"path", path}, {"status", "todo"}};
}

Json question(const char *id, Json extra)
{
    Json made{{"id", id}, {"state", "open"}, {"duplicate_of", nullptr}, {"critical", false}, {"origin", "analyst"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        made[it.key()] = it.value();
    return made;
}

QStringList idsOf(const QList<Json> &records)
{
    QStringList ids;
    for (const Json &record : records)
        ids << QString::fromStdString(record.value("id", std::string()));
    return ids;
}

} // namespace

class TestCodingFlow : public QObject {
    Q_OBJECT

    FakePlatform _platform;
    QTemporaryDir _tmp;
    AppSettings *_settings = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        _settings = testenv::signedInTo(_platform);
        QVERIFY(_settings);
    }

    // The four views come in together; the epics' files are found in the folder and never outside it.
    void loadsTheFlow()
    {
        const Project project = shopProject(QStringLiteral("f1"));
        const QString folder = _tmp.filePath(QStringLiteral("f1"));
        QDir().mkpath(folder + QStringLiteral("/docs/epics"));
        QFile file(folder + QStringLiteral("/docs/epics/cart.md"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# Корзина\n- [x] список\n");
        file.close();
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(project.id, folder)));

        const Json flow{{"current", "e2"},
                        {"my_components", Json::array({"web"})},
                        {"epics", Json::array({epic("e1", "web", "docs/epics/cart.md"), epic("e2", "api", "../outside.md"),
                                               epic("e3", "", "/etc/passwd"), "не эпик", epic("e4", "web", "C:\\Windows\\x.md")})},
                        {"stalled", Json::array({Json{{"question", true}, {"question_id", "q4"}}, Json{{"question", false}, {"question_id", "q5"}}})}};
        _platform.replyJson("GET", "/api/projects/f1/coding/flow", 200, flow);
        _platform.replyJson("GET", "/api/projects/f1/merge-requests", 200, Json{{"my_branch", "dev/me"}});
        _platform.replyJson("GET", "/api/projects/f1/prep/questions", 200,
                            Json{{"items", Json::array({question("q1", Json{{"critical", true}}), question("q2", Json{{"origin", "dev_agent"}}),
                                                        question("q3", Json::object()), question("q4", Json::object()),
                                                        question("q5", Json::object()), question("q6", Json{{"origin", "review"}}),
                                                        question("q7", Json{{"critical", true}, {"state", "answered"}}),
                                                        question("q8", Json{{"critical", true}, {"duplicate_of", "q1"}})})}});
        _platform.replyJson("GET", "/api/projects/f1/docs/impact", 200,
                            Json{{"tasks", Json::array({Json{{"id", "t1"}}, 5, Json{{"id", "t2"}}})}});

        CodingService &service = CodingService::of(project);
        QVERIFY(testenv::awaitVoid(service.load()));
        QVERIFY(testenv::awaitVoid(service.loadFlow()));
        QCOMPARE(service.flowError(), QString());
        QCOMPARE(service.myBranch(), QStringLiteral("dev/me"));
        QCOMPARE(idsOf(service.openQuestions()), (QStringList{"q1", "q2", "q4", "q6"}));
        QCOMPARE(idsOf(service.impactTasks()), (QStringList{"t1", "t2"}));
        const QList<Json> epics = service.epics();
        QCOMPARE(idsOf(epics), (QStringList{"e1", "e2", "e3", "e4"}));
        QVERIFY(service.currentEpic().has_value());
        QCOMPARE(idsOf({*service.currentEpic()}), QStringList{"e2"});
        QCOMPARE(service.myComponents(), QStringList{"web"});
        QVERIFY(service.isMine(epics[0]));
        QVERIFY(!service.isMine(epics[1]));
        QVERIFY(service.isMine(epics[2])); // no component

        const QString cart = service.epicFile(epics[0]);
        QVERIFY(QFile::exists(cart));
        QCOMPARE(QFileInfo(cart).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
        for (int i : {1, 2, 3})
            QVERIFY2(service.epicFile(epics[i]).isEmpty(), qPrintable(service.epicFile(epics[i])));

        // A dev chat of the epic is its chat; another kind is not.
        QVERIFY(!service.chatFor(QStringLiteral("e1")));
        const ChatPtr chat = *testenv::await(service.newChat(QStringLiteral("e1"), QStringLiteral("dev")));
        QVERIFY(testenv::await(service.newChat(QStringLiteral("e1"), QStringLiteral("review"))).has_value());
        QCOMPARE(service.chatFor(QStringLiteral("e1")), chat);

        // A failed reload keeps the last good flow and says why; the event reload asks again.
        _platform.replyJson("GET", "/api/projects/f1/coding/flow", 500, Json{{"detail", "сбой"}});
        _platform.clearRequests();
        QVERIFY(testenv::awaitVoid(CodingService::refreshFlow(project.id)));
        QVERIFY(_platform.waitForRequests("GET", "/api/projects/f1/coding/flow", 1));
        QVERIFY(!service.flowError().isEmpty());
        QCOMPARE(service.epics().size(), 4);
        QCOMPARE(idsOf(service.openQuestions()), (QStringList{"q1", "q2", "q4", "q6"})); // the old flow's held-up list
        QVERIFY(!CodingService::writingFor(project.id));
        QVERIFY(testenv::awaitVoid(CodingService::closeProject(project.id)));
    }

    void currentAndNothingLoaded()
    {
        const Project project = shopProject(QStringLiteral("f2"));
        _platform.replyJson("GET", "/api/projects/f2/coding/flow", 200, Json{{"current", "zz"}, {"epics", Json::array({epic("e1", "", "a.md")})}});
        CodingService &service = CodingService::of(project);
        // Never loaded: the event reload does nothing.
        _platform.clearRequests();
        QVERIFY(testenv::awaitVoid(CodingService::refreshFlow(project.id)));
        QCOMPARE(_platform.requests("GET", "/api/projects/f2/coding/flow").size(), 0);
        QVERIFY(!service.flow());
        QVERIFY(testenv::awaitVoid(service.loadFlow()));
        QVERIFY(!service.currentEpic()); // names no listed epic
        QVERIFY(service.isMine(service.epics().first())); // nothing assigned
        QVERIFY(service.epicFile(service.epics().first()).isEmpty()); // no folder
        QVERIFY(testenv::awaitVoid(CodingService::closeProject(project.id)));
    }
};

TRELK_TEST_MAIN(TestCodingFlow)
#include "test_coding_flow.moc"
