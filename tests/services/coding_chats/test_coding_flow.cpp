/*
 * Runs the coding flow against canned platform replies and real files in a temporary folder, then
 * checks what the service exposes. Each test creates a project, registers its replies, points the
 * sync folder at the files when it needs them, loads the service through the registry, and closes
 * the project at the end. The replies set the epics, questions and components, while the files
 * supply task progress. The phase checks combine both with the chats and the running turn. Replies
 * must be registered before the load that consumes them, and files are stamped with explicit times
 * because rereading depends on modification time.
 */
#include "coding_fixture.h"
#include "core/files.h"
#include "off_ui.h"
#include "hostile_files.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

Json flowEpic(const char *id, const char *component, const char *path)
{
    return Json{{"id", id}, {"title", std::string("Эпик ") + id}, {"component", component}, {"path", path}, {"status", "todo"}};
}

// Starts from an open, non-critical analyst question that duplicates nothing, then lets the fields
// in extra replace those defaults. A test therefore names only what makes its question different:
// q7 becomes critical and answered but keeps the null duplicate_of.
Json question(const char *id, Json extra)
{
    Json made{{"id", id}, {"state", "open"}, {"duplicate_of", nullptr}, {"critical", false}, {"origin", "analyst"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        made[it.key()] = it.value();
    return made;
}

// Creates missing parent folders, replaces the content and sets the modification time by hand. It
// returns void because QVERIFY leaves the function with a bare return. A failure here ends only
// this helper: the test is marked failed, but its body carries on.
void writeEpic(const QString &path, const QByteArray &text, const QDateTime &modified)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    QVERIFY(file.flush()); // a later flush would stamp the time of the write
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Flattens progress to "status|id=status,id=status" so one comparison covers the status, the tasks
// and their order. Progress with neither status nor tasks becomes "|", which the tests below use
// to mean that nothing was read.
QString tasksOf(const EpicProgress &progress)
{
    QStringList tasks;
    for (const auto &[id, status] : progress.tasks)
        tasks << id + QLatin1Char('=') + status;
    return progress.status + QLatin1Char('|') + tasks.join(QLatin1Char(','));
}

// Keeps the order of the records, so the comparisons check order as well as membership. A record
// without an id adds an empty string instead of vanishing from the list.
QStringList recordIdsOf(const QList<Json> &records)
{
    QStringList ids;
    for (const Json &record : records)
        ids << QString::fromStdString(record.value("id", std::string()));
    return ids;
}

} // namespace

// The tests share the fixture's settings, platform and temporary folder, so each one uses its own
// project id to keep replies, files and registry entries apart.
class TestCodingFlow : public CodingTest {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test; if the sign-in check fails, the tests do not
    // run.
    void initTestCase()
    {
        QVERIFY(signIn());
        _maker.install();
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

        // Only e1 has a path that stays inside the folder: e2 climbs out, e3 is absolute and e4
        // uses a Windows drive. The plain string among the epics must be dropped. The stalled
        // entries differ only in their question flag, which decides below that q4 is listed and q5
        // is not.
        const Json flow{{"current", "e2"},
                        {"my_components", Json::array({"web"})},
                        {"epics", Json::array({flowEpic("e1", "web", "docs/epics/cart.md"), flowEpic("e2", "api", "../outside.md"),
                                               flowEpic("e3", "", "/etc/passwd"), "не эпик", flowEpic("e4", "web", "C:\\Windows\\x.md")})},
                        {"stalled", Json::array({Json{{"question", true}, {"question_id", "q4"}}, Json{{"question", false}, {"question_id", "q5"}}})}};
        _platform.replyJson("GET", "/api/projects/f1/coding/flow", 200, flow);
        _platform.replyJson("GET", "/api/projects/f1/merge-requests", 200, Json{{"my_branch", "dev/me"}});
        // Each question tests one reason to be listed or left out. q1 is critical, q2 comes from
        // dev_agent, q4 is named by a stalled entry and q6 comes from review. q3 has no such
        // reason, q5 has its stalled flag off, q7 is already answered and q8 duplicates q1.
        _platform.replyJson("GET", "/api/projects/f1/prep/questions", 200,
                            Json{{"items", Json::array({question("q1", Json{{"critical", true}}), question("q2", Json{{"origin", "dev_agent"}}),
                                                        question("q3", Json::object()), question("q4", Json::object()),
                                                        question("q5", Json::object()), question("q6", Json{{"origin", "review"}}),
                                                        question("q7", Json{{"critical", true}, {"state", "answered"}}),
                                                        question("q8", Json{{"critical", true}, {"duplicate_of", "q1"}})})}});
        // The bare 5 is not a record and must not reach the impact list.
        _platform.replyJson("GET", "/api/projects/f1/docs/impact", 200,
                            Json{{"tasks", Json::array({Json{{"id", "t1"}}, 5, Json{{"id", "t2"}}})}});

        CodingService &service = CodingRegistry::of(project);
        QVERIFY(testenv::awaitVoid(service.load()));
        QVERIFY(testenv::awaitVoid(service.codingFlow().loadFlow()));
        QCOMPARE(service.codingFlow().flowError(), QString());
        QCOMPARE(service.codingFlow().myBranch(), QStringLiteral("dev/me"));
        QCOMPARE(recordIdsOf(service.codingFlow().openQuestions()), (QStringList{"q1", "q2", "q4", "q6"}));
        QCOMPARE(recordIdsOf(service.codingFlow().impactTasks()), (QStringList{"t1", "t2"}));
        const QList<Json> epics = service.codingFlow().epics();
        // With the string entry gone, the indexes used below are 0 for e1, 1 for e2, 2 for e3 and
        // 3 for e4.
        QCOMPARE(recordIdsOf(epics), (QStringList{"e1", "e2", "e3", "e4"}));
        // Checked first because the next line dereferences the optional.
        QVERIFY(service.codingFlow().currentEpic().has_value());
        QCOMPARE(recordIdsOf({*service.codingFlow().currentEpic()}), QStringList{"e2"});
        QCOMPARE(service.codingFlow().myComponents(), QStringList{"web"});
        QVERIFY(service.codingFlow().isMine(epics[0]));
        QVERIFY(!service.codingFlow().isMine(epics[1]));
        QVERIFY(service.codingFlow().isMine(epics[2])); // no component

        const auto epicFile = [&service](const Json &epic) { return testenv::offUi([&service, epic] { return service.codingFlow().epicFile(epic); }); };
        const QString cart = epicFile(epics[0]);
        QVERIFY(QFile::exists(cart));
        // Canonical paths are compared because the same file can be spelled differently, for
        // instance when the temporary folder is reached through a symbolic link.
        QCOMPARE(QFileInfo(cart).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
        for (int i : {1, 2, 3})
            QVERIFY2(epicFile(epics[i]).isEmpty(), qPrintable(epicFile(epics[i])));

        // A dev chat of the epic is its chat; another kind is not.
        QVERIFY(!service.codingFlow().chatFor(QStringLiteral("e1")));
        // The dev chat is created before the review chat of the same epic, so a lookup that simply
        // took the newest chat would fail the comparison below.
        const ChatPtr chat = *testenv::await(service.newChat(QStringLiteral("e1"), QStringLiteral("dev")));
        QVERIFY(testenv::await(service.newChat(QStringLiteral("e1"), QStringLiteral("review"))).has_value());
        QCOMPARE(service.codingFlow().chatFor(QStringLiteral("e1")), chat);

        // A failed reload keeps the last good flow and says why; the event reload asks again.
        _platform.replyJson("GET", "/api/projects/f1/coding/flow", 500, Json{{"detail", "сбой"}});
        // Forgets the requests of the first load, so the wait below can be satisfied only by the
        // reload's own request.
        _platform.clearRequests();
        QVERIFY(testenv::awaitVoid(CodingRegistry::refreshFlow(project.id)));
        QVERIFY(_platform.waitForRequests("GET", "/api/projects/f1/coding/flow", 1));
        QVERIFY(!service.codingFlow().flowError().isEmpty());
        QCOMPARE(service.codingFlow().epics().size(), 4);
        // q4 is the telling entry: nothing but the stalled list in the flow reply puts it here, so
        // it would disappear if the failed reload had cleared the flow.
        QCOMPARE(recordIdsOf(service.codingFlow().openQuestions()), (QStringList{"q1", "q2", "q4", "q6"})); // the old flow's held-up list
        QVERIFY(!CodingRegistry::writingFor(project.id));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // Each epic's progress comes from its file, read again only when the file's time changes; its phase
    // joins the file, the platform's record, the chats and the running turn.
    void progressAndPhaseFromTheEpicFiles()
    {
        const Project project = shopProject(QStringLiteral("f3"));
        const QString folder = _tmp.filePath(QStringLiteral("f3"));
        const QDateTime monday(QDate(2026, 3, 2), QTime(10, 0));
        // All four tasks are done while the file's own status still says inprogress, so a phase of
        // ready for review must come from counting the tasks.
        const QByteArray fourDone = "---\nstatus: inprogress\ntasks:\n  - id: T1\n    status: done\n  - id: T2\n    status: done\n"
                                    "  - id: T3\n    status: done\n  - id: T4\n    status: done\n---\n# Корзина\n";
        writeEpic(folder + QStringLiteral("/docs/epics/e1.md"), fourDone, monday);
        // The same tasks without a status of its own.
        writeEpic(folder + QStringLiteral("/docs/epics/e2.md"), QByteArray(fourDone).replace("status: inprogress\n", ""), monday);
        writeEpic(folder + QStringLiteral("/docs/epics/e3.md"), "---\nstatus: inprogress\ntasks:\n  - id: A\n---\n", monday);
        // Holds valid progress on purpose: if e4's path were followed out of the folder, four
        // tasks would show up instead of "|".
        writeEpic(_tmp.filePath(QStringLiteral("outside.md")), fourDone, monday);
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(project.id, folder)));

        auto epicWith = [](const char *id, const char *path, Json extra) {
            Json made = flowEpic(id, "", path);
            for (auto it = extra.begin(); it != extra.end(); ++it)
                made[it.key()] = it.value();
            return made;
        };
        // The platform's counts deliberately disagree with the files. For e1 it reports 3 done and
        // no total, for e2 3 of 5, while both files have 4 done. e5 and e6 point to a file that
        // does not exist, so their phase can rest only on the platform's record.
        const Json flow{{"epics", Json::array({epicWith("e1", "docs/epics/e1.md", Json{{"tasks_done", 3}}),
                                               epicWith("e2", "docs/epics/e2.md", Json{{"tasks_done", 3}, {"tasks_total", 5}, {"status", "inprogress"}}),
                                               epicWith("e3", "docs/epics/e3.md", Json{{"review", Json{{"verdict", "rework"}, {"id", "r9"}}}}),
                                               epicWith("e4", "../outside.md", Json::object()),
                                               epicWith("e5", "docs/epics/missing.md", Json{{"status", "done"}}),
                                               epicWith("e6", "docs/epics/missing.md", Json{{"tasks_done", 2}, {"tasks_total", 2}})})}};
        _platform.replyJson("GET", "/api/projects/f3/coding/flow", 200, flow);
        CodingService &service = CodingRegistry::of(project);
        QVERIFY(testenv::awaitVoid(service.load()));
        QVERIFY(testenv::awaitVoid(service.codingFlow().loadFlow()));
        const QList<Json> epics = service.codingFlow().epics();
        QCOMPARE(epics.size(), 6);

        // No separate read is requested here: the progress is already in place once loadFlow has
        // settled.
        QCOMPARE(tasksOf(service.codingFlow().progressOf(epics[0])), QStringLiteral("inprogress|T1=done,T2=done,T3=done,T4=done"));
        QCOMPARE(tasksOf(service.codingFlow().progressOf(epics[3])), QStringLiteral("|")); // never read outside the folder
        // The file's count beats the platform's 3, and since the platform gives no total, the
        // file's own 4 tasks are the total.
        QCOMPARE(service.codingFlow().phaseOf(epics[0]), EpicPhase::readyForReview);   // 4 of the file's 4
        // The done count comes from the file but the total from the platform, so 4 of 5 leaves one
        // task open.
        QCOMPARE(service.codingFlow().phaseOf(epics[1]), EpicPhase::inProgress);       // 4 of the plan's 5
        QCOMPARE(service.codingFlow().phaseOf(epics[3]), EpicPhase::notStarted);
        QCOMPARE(service.codingFlow().phaseOf(epics[4]), EpicPhase::readyForReview);   // done by the platform
        QCOMPARE(service.codingFlow().phaseOf(epics[5]), EpicPhase::readyForReview);   // the plan's 2 of 2

        // A returned epic needs rework until its chat was opened for that very review.
        QCOMPARE(service.codingFlow().phaseOf(epics[2]), EpicPhase::reworkNeeded);
        const ChatPtr devChat = *testenv::await(service.newChat(QStringLiteral("e3"), QStringLiteral("dev"), QStringLiteral("e3 · Эпик e3")));
        // The phase follows this field at once, without a reload. The id of another review, r8,
        // does not count; only r9, the id in the epic's review record, lifts the rework state.
        devChat->reworkFor = QStringLiteral("r8");
        QCOMPARE(service.codingFlow().phaseOf(epics[2]), EpicPhase::reworkNeeded);
        devChat->reworkFor = QStringLiteral("r9");
        QCOMPARE(service.codingFlow().phaseOf(epics[2]), EpicPhase::readyForReview);

        // While the agent works in the epic's dev chat, the epic is being worked on.
        QVERIFY(testenv::await(service.newChat(QStringLiteral("e1"), QStringLiteral("dev"), QStringLiteral("e1"))).has_value());
        // The message goes to the chat created just above, which is why e1 turns to working below
        // while e3 keeps its phase.
        QVERIFY(testenv::await(service.chatSession().send(QStringLiteral("Начинай"))).value_or(false));
        QVERIFY(service.chatSession().busy());
        QCOMPARE(service.codingFlow().phaseOf(epics[0]), EpicPhase::working);
        QCOMPARE(service.codingFlow().phaseOf(epics[2]), EpicPhase::readyForReview);
        QVERIFY(testenv::awaitVoid(service.chatSession().stop()));
        QCOMPARE(service.codingFlow().phaseOf(epics[0]), EpicPhase::readyForReview);

        // The file is parsed again only when its time changes; the reads run on a worker, and one the
        // screen's question starts tells the service when it found something new.
        const QString e1 = folder + QStringLiteral("/docs/epics/e1.md");
        const auto reread = [&service] { return testenv::awaitVoid(service.codingFlow().readProgress()); };
        // No read the phases above started may see the file between its write and its time.
        QVERIFY(testenv::waitFor([&service] { return !service.codingFlow().readingProgress(); }, 10000));
        // New content under the old time: the earlier progress must survive, which shows that the
        // time, not the content, triggers parsing.
        writeEpic(e1, "---\nstatus: todo\ntasks:\n  - id: T1\n---\n", monday);
        QVERIFY(reread());
        QCOMPARE(tasksOf(service.codingFlow().progressOf(epics[0])), QStringLiteral("inprogress|T1=done,T2=done,T3=done,T4=done"));
        writeEpic(e1, "---\nstatus: todo\ntasks:\n  - id: T1\n---\n", monday.addSecs(60));
        QVERIFY(reread());
        QCOMPARE(tasksOf(service.codingFlow().progressOf(epics[0])), QStringLiteral("todo|T1=todo"));
        // A removed file must clear the progress instead of leaving the last parsed tasks
        // standing.
        QVERIFY(QFile::remove(e1));
        QVERIFY(reread());
        QCOMPARE(tasksOf(service.codingFlow().progressOf(epics[0])), QStringLiteral("|"));
        // The question above may have started a read. It has to end before the file returns, or it
        // could pick up the new content before the spy is listening.
        QVERIFY(testenv::waitFor([&service] { return !service.codingFlow().readingProgress(); }, 10000));
        writeEpic(e1, fourDone, monday.addSecs(120));
        // The spy has to exist before progressOf is called, because that call starts the read
        // whose signal is awaited.
        QSignalSpy changes(&service, &Notifier::changed);
        // The question answers immediately from what is known, 0 done, and the worker's result
        // arrives later with the changed signal, after which the same call gives 4.
        QCOMPARE(service.codingFlow().progressOf(epics[0]).done(), 0); // the last read still stands
        QVERIFY(testenv::waitFor([&changes] { return !changes.isEmpty(); }, 10000));
        QCOMPARE(service.codingFlow().progressOf(epics[0]).done(), 4);
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // The agent keeps the epic files: whatever it leaves in place of one, the read settles at once on a
    // worker, gives no progress and logs why.
    void hostileEpicFilesGiveNoProgress_data()
    {
        // The shape travels as a plain int and is cast back in the test, so the enum needs no
        // metatype registration for the data table.
        QTest::addColumn<int>("shape");
        for (const hostile::Shape shape : hostile::allShapes())
            QTest::addRow("%s", hostile::nameOf(shape)) << int(shape);
    }
    void hostileEpicFilesGiveNoProgress()
    {
        QFETCH(int, shape);
        const auto planted = hostile::Shape(shape);
        // The shape's number becomes part of the project id, so every row gets a folder and a
        // service of its own.
        const Project project = shopProject(QStringLiteral("fh%1").arg(shape));
        const QString folder = _tmp.filePath(project.id);
        // The returned object is held in a named variable so that it lives until the test ends; an
        // unnamed result would be destroyed with this statement, before the file is read.
        const hostile::Planted running = hostile::plant(planted, folder + QStringLiteral("/docs/epics/e1.md"), files::capOf(files::Cap::plan));
        QVERIFY(testenv::awaitVoid(_settings->setSyncDir(project.id, folder)));
        _platform.replyJson("GET", "/api/projects/" + project.id + "/coding/flow", 200,
                            Json{{"epics", Json::array({flowEpic("e1", "", "docs/epics/e1.md")})}});
        // A growing file read before it passes the cap is text without front matter: nothing to refuse. A
        // link to nothing is refused earlier, as a path whose end cannot be found, and never read.
        if (planted != hostile::Shape::growing && planted != hostile::Shape::linkDangling)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^epic file failed: ")));
        // The expected warning is registered before anything loads, since loading may already read
        // the epic file. Qt Test also fails a row whose expected message never arrives.
        CodingService &service = CodingRegistry::of(project);
        QVERIFY(testenv::awaitVoid(service.load()));
        QVERIFY(testenv::awaitVoid(service.codingFlow().loadFlow()));
        QElapsedTimer clock;
        clock.start();
        // The waits allow 20000 ms, more than the 15000 ms limit checked below, so a read taking
        // 17000 ms fails with its measured time rather than as a bare timeout.
        QVERIFY(testenv::awaitVoid(service.codingFlow().readProgress(), 20000));
        QVERIFY(testenv::waitFor([&service] { return !service.codingFlow().readingProgress(); }, 20000));
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        const EpicProgress progress = service.codingFlow().progressOf(service.codingFlow().epics().first());
        QCOMPARE(tasksOf(progress), QStringLiteral("|"));
        // Checked separately because tasksOf shows only the status and tasks; text carried along
        // in raw would pass the comparison above.
        QVERIFY(!progress.raw.contains(QStringLiteral("outside the folder")));
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }

    // Covers the flow's empty answers: before any load, with a current id that matches no epic,
    // and without a sync folder.
    void currentAndNothingLoaded()
    {
        const Project project = shopProject(QStringLiteral("f2"));
        _platform.replyJson("GET", "/api/projects/f2/coding/flow", 200, Json{{"current", "zz"}, {"epics", Json::array({flowEpic("e1", "", "a.md")})}});
        CodingService &service = CodingRegistry::of(project);
        // Never loaded: the event reload does nothing.
        _platform.clearRequests();
        // The reload must still settle successfully, and the request count of 0 shows that it did
        // so without asking the platform.
        QVERIFY(testenv::awaitVoid(CodingRegistry::refreshFlow(project.id)));
        QCOMPARE(_platform.requests("GET", "/api/projects/f2/coding/flow").size(), 0);
        QVERIFY(!service.codingFlow().flow());
        QVERIFY(testenv::awaitVoid(service.codingFlow().loadFlow()));
        QVERIFY(!service.codingFlow().currentEpic()); // names no listed epic
        QVERIFY(service.codingFlow().isMine(service.codingFlow().epics().first())); // nothing assigned
        // Copied out so that the lambda below can hold the epic by value.
        const Json first = service.codingFlow().epics().first();
        QVERIFY(testenv::offUi([&service, first] { return service.codingFlow().epicFile(first); }).isEmpty()); // no folder
        QVERIFY(testenv::awaitVoid(CodingRegistry::closeProject(project.id)));
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output is included after the
// class, where the full definition is visible.
TRELK_TEST_MAIN(TestCodingFlow)
#include "test_coding_flow.moc"
