#include "services/express/express_lanes.h"

#include "core/json.h"
#include "services/express/express_build.h"
#include "services/express/express_paths.h"
#include "services/shell/notices.h"

#include "git_repos.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTest>

#include "../coding_chats/coding_fixture.h"

namespace {

// The build as the ticks see it: the main agent's instructions are recorded, everything else is set
// by the test between ticks.
struct TicksHost : LaneHost {
    Project shown;
    QString dir;
    qint64 number = 3;
    qint64 count = 2;
    QString revision = QStringLiteral("r1");
    bool dispatch = true;
    bool questionsOpen = false;
    bool mainRunning = false;
    QString errorText;
    QSet<QString> limited;
    QSet<QString> retrying;
    const CodingService *mainEngine = nullptr;
    QList<std::pair<QString, QString>> instructions; // (text, label)
    int posts = 0;

    Project project() const override { return shown; }
    QString folder() const override { return dir; }
    qint64 version() const override { return number; }
    QString branch() const override { return QStringLiteral("main"); }
    qint64 agents() const override { return count; }
    QString lanePrompt() const override { return QStringLiteral("Дорожка {{lane}}"); }
    bool turnRuns(const CodingService &engine) const override { return &engine == mainEngine ? mainRunning : engine.chatSession().busy(); }
    bool canDispatch() const override { return dispatch; }
    bool hasQuestions() const override { return questionsOpen; }
    QString activeRevision() const override { return revision; }
    QString error() const override { return errorText; }
    bool waitingForLimit(const QString &lane) const override { return limited.contains(lane); }
    bool retryingLane(const QString &lane) const override { return retrying.contains(lane); }
    QCoro::Task<bool> instruct(QString text, QString label) override
    {
        instructions.append({text, label});
        co_return errorText.isEmpty();
    }
    QCoro::Task<void> post() override
    {
        ++posts;
        co_return;
    }
};

const QString ticksFull = QStringLiteral("Загрузи полный контекст дорожки по .trelk/express/LANE.md, включая текущий план и договорённости.");
const QString ticksShort = QStringLiteral("Сверь изменения от главной ветки, открытый пункт и новые ответы по .trelk/express/LANE.md.");

QString ticksGit(const QString &dir, const QStringList &args) { return gitrepo::must(dir, args).trimmed(); }

void ticksWriteLaneStatus(const QString &lane, const Json &status)
{
    gitrepo::writeFile(lane + QStringLiteral("/.trelk/express/lane-status.json"), QString::fromUtf8(json::dump(status)));
}

bool ticksNoticed(const QString &title)
{
    const QList<NoticeEntry> &history = Notices::instance().history();
    return std::any_of(history.cbegin(), history.cend(), [&](const NoticeEntry &entry) { return entry.title == title; });
}

} // namespace

// The team's ticks against real git worktrees: each lane agent talks to a scripted session whose turn
// ends at once unless the test keeps it running, the lanes' status files are written by the test
// between ticks, and the main agent's instructions are recorded by the host.
class TestExpressLaneTicks : public CodingTest
{
    Q_OBJECT

    TicksHost *_host = nullptr;
    std::unique_ptr<ExpressLanes> _lanes;
    QString _folder;
    QSet<QString> _keepRunning; // lane folders whose next turn does not end

    QString planPath() const { return _folder + QStringLiteral("/.trelk/express/PLAN.md"); }
    void writePlan(const QString &text) { gitrepo::writeFile(planPath(), text); }
    QString laneDir(const QString &id) const { return _lanes->laneDir(id); }
    LaneAgent &agent(const QString &id) const { return *_lanes->agentOf(id); }
    bool tick() { return settled(testenv::awaitVoid(_lanes->tick(), 30000)); }
    // The scripted turns end through the event loop: wait until every lane not kept running is free.
    bool settled(bool ok)
    {
        return ok && QTest::qWaitFor([this] {
            for (const auto &lane : _lanes->laneAgents())
                if (!_keepRunning.contains(laneDir(lane->id)) && lane->service->chatSession().busy())
                    return false;
            return true;
        }, 5000);
    }

    // The messages a lane's sessions were sent, oldest first.
    QStringList sentTo(const QString &id) const
    {
        QStringList texts;
        for (qsizetype i = 0; i < _maker.sessions.size() && i < _maker.requests.size(); ++i)
            if (_maker.requests.at(i).folder == laneDir(id) && _maker.sessions.at(i))
                texts << _maker.sessions.at(i)->sent;
        return texts;
    }
    ScriptedSession *sessionOf(const QString &id) const
    {
        for (qsizetype i = std::min(_maker.sessions.size(), _maker.requests.size()) - 1; i >= 0; --i)
            if (_maker.requests.at(i).folder == laneDir(id) && _maker.sessions.at(i))
                return _maker.sessions.at(i).data();
        return nullptr;
    }
    QString laneLabel(const QString &id) const
    {
        const CodingService &engine = CodingRegistry::forLane(_host->shown, id);
        for (const ChatPtr &chat : engine.store().chats())
            for (qsizetype i = chat->messages.size() - 1; i >= 0; --i)
                if (chat->messages.at(i).role == QStringLiteral("user"))
                    return chat->messages.at(i).label;
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(signIn());
        _maker.install();
        for (const char *name : {"codex", "claude"}) {
            QFile program(_tmp.filePath(QString::fromLatin1(name)));
            QVERIFY(program.open(QIODevice::WriteOnly));
            program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
        }
        QVERIFY(testenv::awaitVoid(_settings->setCodexPath(_tmp.filePath("codex"))));
        QVERIFY(testenv::awaitVoid(_settings->setAgentPath(_tmp.filePath("claude"))));
        QVERIFY(testenv::awaitVoid(_settings->setUserEmail(QStringLiteral("dev@example.ru"))));
        _platform.replyJson("POST", "/api/projects/*/express/actions", 200, Json::object());
        ExpressBuild::limits().interruptWait = std::chrono::milliseconds(60);
        ExpressBuild::limits().interruptPoll = std::chrono::milliseconds(10);
        // A turn ends as soon as its message arrives, unless the test keeps that lane running.
        _maker.prepare = [this](ScriptedSession &session, CodingSession &) {
            session.onSend = [this, raw = &session](const QString &) {
                if (_keepRunning.contains(raw->folder()))
                    raw->turns.clear();
                else if (raw->turns.isEmpty())
                    raw->turns << QList<AgentEvent>{AgentTurnDone{}};
            };
        };
    }

    void init()
    {
        static int made = 0;
        _keepRunning.clear();
        const QString root = _tmp.filePath(QStringLiteral("t%1").arg(++made));
        QDir().mkpath(root);
        const QString origin = gitrepo::makeBare(root, QStringLiteral("origin.git"),
                                                 {{QStringLiteral("README.md"), QStringLiteral("магазин\n")},
                                                  {QStringLiteral(".trelk/express/BUILD.md"), QStringLiteral("сборка\n")}});
        _folder = root + QStringLiteral("/shop");
        gitrepo::clone(origin, _folder);
        auto host = std::make_unique<TicksHost>();
        host->shown = shopProject(QStringLiteral("ticks-%1").arg(made));
        host->dir = _folder;
        host->mainEngine = &CodingRegistry::of(host->shown);
        _host = host.get();
        _lanes = std::make_unique<ExpressLanes>(std::move(host));
    }

    void cleanup()
    {
        _lanes.reset();
        _host = nullptr;
    }

    // From the plan request to the finish: lanes wait for the main agent's item, hand over commits that
    // the main agent merges (one of them after a conflict between the two lanes), and every text the
    // agents get is the one the team sends.
    void teamRunsAVersion()
    {
        QVERIFY(tick());
        QCOMPARE(_host->instructions.size(), 1);
        QCOMPARE(_host->instructions.last().first,
                 QStringLiteral("Составь план версии 3 по `.trelk/express/BUILD.md` — раздел «Сборка командой агентов»: пункты дорожками, "
                                "договорённости частей — твоими первыми пунктами. Только план, код не пиши."));
        QCOMPARE(_host->instructions.last().second, QStringLiteral("Составить план v3 дорожками"));
        QCOMPARE(_lanes->task, QStringLiteral("plan"));
        QCOMPARE(_lanes->state, QStringLiteral("working"));
        QCOMPARE(_host->posts, 1);

        // The plan's turn ends with a plan: the main agent's own item comes first, the api lane waits for it.
        const QString plan = QStringLiteral("## Версия 3\n1. [%1] Договорённости\n### Дорожка api — Сервер\n2. [%2] Эндпоинты\n   после: 1\n"
                                            "3. [%3] Ещё\n### Дорожка web — Веб\n4. [%4] Страница\n");
        writePlan(plan.arg(" ", " ", " ", " "));
        {
            // A second tick asked for while one runs (here preparing the web lane) does nothing.
            QCoro::Task<void> first = _lanes->tick();
            QVERIFY(_lanes->ticking);
            QVERIFY(testenv::awaitVoid(_lanes->tick()));
            QVERIFY(_lanes->ticking);
            QVERIFY(settled(testenv::awaitVoid(std::move(first), 30000)));
        }
        QCOMPARE(_host->instructions.size(), 2);
        QCOMPARE(_lanes->task, QStringLiteral("item:1"));
        QCOMPARE(_host->instructions.last().first, QStringLiteral("Выполни пункт 1 по `.trelk/express/BUILD.md` (ты — главный агент): Договорённости"));
        QCOMPARE(_host->instructions.last().second, QStringLiteral("Пункт 1"));
        QCOMPARE(agent("api").state, QStringLiteral("waiting"));
        QCOMPARE(agent("api").note, QStringLiteral("пункт 2 ждёт 1"));
        QCOMPARE(agent("web").item, QStringLiteral("4"));
        QCOMPARE(agent("web").state, QStringLiteral("working"));
        QCOMPARE(sentTo("web"), QStringList{QStringLiteral("Пункт 4: Страница\n\nВыполни его по `.trelk/express/LANE.md`.\nВерсия 3, редакция r1.\n")
                                            + ticksFull});
        QCOMPARE(laneLabel("web"), QStringLiteral("Пункт 4"));
        QCOMPARE(ticksGit(laneDir("web"), {"rev-parse", "--abbrev-ref", "HEAD"}), QStringLiteral("main-web"));


        // The web lane commits and marks its item; the main agent closes its own.
        gitrepo::commit(laneDir("web"), {{QStringLiteral("shared.txt"), QStringLiteral("веб\n")}}, QStringLiteral("страница"));
        const QString webHead = ticksGit(laneDir("web"), {"rev-parse", "HEAD"});
        ticksWriteLaneStatus(laneDir("web"), Json{{"item", 4}, {"state", "done"}, {"questions", Json::array({Json{{"text", "?"}}, 5})}});
        writePlan(plan.arg("x", " ", " ", " "));
        QVERIFY(tick());
        QCOMPARE(agent("web").state, QStringLiteral("merging"));
        QCOMPARE(agent("web").note, QStringLiteral("ждёт слияния: 4"));
        QCOMPARE(agent("web").questions.size(), 1);
        QCOMPARE(agent("web").ready.value("4"), webHead);
        QVERIFY(agent("web").item.isEmpty());
        QCOMPARE(sentTo("api").last(), QStringLiteral("Пункт 2: Эндпоинты\n\nВыполни его по `.trelk/express/LANE.md`.\nВерсия 3, редакция r1.\n"
                                                      "Зависимости: 1.\n")
                                           + ticksFull);
        QCOMPARE(_lanes->task, QStringLiteral("merge"));
        QCOMPARE(_host->instructions.last().first,
                 QStringLiteral("Влей дорожки по `.trelk/express/BUILD.md` (поручение «Влей дорожки»):\n- ветка `main-web`, коммит `") + webHead
                     + QStringLiteral("` — пункт 4"));
        QCOMPARE(_host->instructions.last().second, QStringLiteral("Влить дорожки"));
        QCOMPARE(_lanes->status().readyItems(), (QMap<QString, QString>{{"4", "Веб"}}));
        _host->mainRunning = true;
        QCOMPARE(_lanes->status().mainLine(), QStringLiteral("вливает: Веб — пункт 4"));
        _host->mainRunning = false;

        // The api lane writes the same file differently, and hands over two items on one commit.
        gitrepo::commit(laneDir("api"), {{QStringLiteral("shared.txt"), QStringLiteral("сервер\n")}}, QStringLiteral("эндпоинты"));
        const QString apiHead = ticksGit(laneDir("api"), {"rev-parse", "HEAD"});
        ticksWriteLaneStatus(laneDir("api"), Json{{"item", "2"}, {"state", "done"}});
        QVERIFY(tick());
        QCOMPARE(agent("api").item, QStringLiteral("3"));
        QCOMPARE(_host->instructions.last().first,
                 QStringLiteral("Не все пункты отмечены в `.trelk/express/PLAN.md` после слияния: 4. Влей ветки помощников и отметь их."));
        QCOMPARE(_host->instructions.last().second, QStringLiteral("Напоминание"));
        ticksWriteLaneStatus(laneDir("api"), Json{{"item", "3"}, {"state", "done"}});
        // The main agent merges the web lane and marks its item.
        ticksGit(_folder, {"merge", "--no-edit", "main-web"});
        writePlan(plan.arg("x", " ", " ", "x"));
        QVERIFY(tick());
        QCOMPARE(agent("api").state, QStringLiteral("merging"));
        QCOMPARE(agent("api").note, QStringLiteral("ждёт слияния: 2, 3"));
        QVERIFY(agent("web").ready.isEmpty());
        QCOMPARE(agent("web").state, QStringLiteral("done"));
        QCOMPARE(_host->instructions.last().first,
                 QStringLiteral("Влей дорожки по `.trelk/express/BUILD.md` (поручение «Влей дорожки»):\n- ветка `main-api`, коммит `") + apiHead
                     + QStringLiteral("` — пункты 2, 3"));
        QCOMPARE(_lanes->sent, (QList<std::pair<QString, QString>>{{"api", "2"}, {"api", "3"}}));

        // The two lanes conflict; the main agent resolves the conflict, merges and marks both items.
        QVERIFY(gitrepo::run(_folder, {"merge", "--no-edit", "main-api"}).code != 0);
        ticksGit(_folder, {"checkout", "--theirs", "shared.txt"});
        ticksGit(_folder, {"add", "shared.txt"});
        ticksGit(_folder, {"commit", "--no-edit", "-q"});
        writePlan(plan.arg("x", "x", "x", "x"));
        QVERIFY(tick());
        QCOMPARE(agent("api").state, QStringLiteral("done"));
        QCOMPARE(_lanes->task, QStringLiteral("finish"));
        QCOMPARE(_host->instructions.last().first,
                 QStringLiteral("Все пункты версии 3 влиты или заблокированы — заверши версию по разделу «Готово» `.trelk/express/BUILD.md`. "
                                "Сохрани итоговые статус, план, отчёт и доказательства в Git вместе с готовым кодом и опубликуй коммит в рабочую ветку."));
        QCOMPARE(_host->instructions.last().second, QStringLiteral("Завершить версию 3"));

        // What survives a restart: the lane state file of this version, once its writes in turn are done.
        QVERIFY(testenv::awaitVoid(_lanes->store().settled()));
        const Json saved = json::parse(testfiles::readAll(_folder + QStringLiteral("/.trelk/express/lanes.json")).toUtf8()).value_or(Json());
        QCOMPARE(json::string(json::object(saved, "main"), "task"), QStringLiteral("finish"));
        QCOMPARE(QString::fromUtf8(json::dump(json::object(json::object(saved, "lanes"), "api")["done"])), QStringLiteral("[\"2\",\"3\"]"));

        // A tick while the build cannot dispatch does nothing.
        const int before = int(_host->instructions.size());
        _host->dispatch = false;
        QVERIFY(tick());
        QCOMPARE(int(_host->instructions.size()), before);
    }

    // A lane that marks an item done without a new commit hands it over as failed and goes on; reminders
    // end in "stuck" for both kinds of agent, a place is given only while the agent count allows, and
    // kick and team messages free the agents again.
    void remindersStuckKickAndMessages()
    {
        _host->count = 1;
        writePlan(QStringLiteral("## Версия 3\n### Дорожка api — Сервер\n2. [ ] Эндпоинты\n3. [ ] Ещё\n### Дорожка web — Веб\n5. [ ] Страница\n"));
        QVERIFY(tick());
        QCOMPARE(agent("api").item, QStringLiteral("2"));
        QCOMPARE(agent("web").state, QStringLiteral("queued"));
        QCOMPARE(agent("web").note, QStringLiteral("ждёт свободного места: одновременно — 1"));
        QCOMPARE(_lanes->state, QStringLiteral("waiting"));
        QCOMPARE(_lanes->note, QStringLiteral("ждёт помощников"));

        ticksWriteLaneStatus(laneDir("api"), Json{{"item", "2"}, {"state", "done"}});
        QVERIFY(tick());
        const QString missing = QStringLiteral("Дорожка отметила пункт готовым, но не передала новый коммит в main-api.");
        QCOMPARE(agent("api").blocked.value("2"), missing);
        QCOMPARE(agent("api").item, QStringLiteral("3"));
        QCOMPARE(_host->instructions.last().first,
                 QStringLiteral("Влей дорожки по `.trelk/express/BUILD.md` (поручение «Влей дорожки»):\n\nНе вышли у помощников — отметь `[!]` с "
                                "причиной:\n- пункт 2 (дорожка Сервер): ")
                     + missing);

        // Item 3 stays unmarked: two reminders, then stuck; the main agent's merge likewise.
        for (int reminder = 1; reminder <= 2; ++reminder) {
            QVERIFY(tick());
            QCOMPARE(agent("api").reminders, reminder);
            QCOMPARE(_lanes->reminders, reminder);
        }
        QCOMPARE(sentTo("api").last().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("Пункт 3 ещё не отмечен в `.trelk/express/lane-status.json`. Продолжи его по `.trelk/express/LANE.md` и отметь."));
        QCOMPARE(laneLabel("api"), QStringLiteral("Продолжить пункт 3"));
        const int sentBefore = int(sentTo("api").size());
        QVERIFY(tick());
        QCOMPARE(agent("api").state, QStringLiteral("stuck"));
        QCOMPARE(agent("api").note, QStringLiteral("пункт 3 не закончен после 2 напоминаний"));
        QCOMPARE(_lanes->state, QStringLiteral("stuck"));
        QCOMPARE(_lanes->note, QStringLiteral("поручение не выполнено после 2 напоминаний: вливает: Сервер — пункт 2"));
        QVERIFY(ticksNoticed(QStringLiteral("Экспресс: Помощник «Сервер» встал")));
        QVERIFY(ticksNoticed(QStringLiteral("Экспресс: Главный агент встал")));
        // Stuck agents get nothing more, and the stuck lane keeps the web lane queued.
        QVERIFY(tick());
        QCOMPARE(int(sentTo("api").size()), sentBefore);
        QCOMPARE(agent("web").state, QStringLiteral("queued"));

        // The kick frees both and starts the count anew.
        QVERIFY(settled(testenv::awaitVoid(_lanes->kick(), 30000)));
        QCOMPARE(agent("api").state, QStringLiteral("working"));
        QCOMPARE(agent("api").reminders, 1);
        QCOMPARE(_lanes->reminders, 1);

        // A team message: same chat, revision and live session give the short context line; a new
        // revision gives the full one. A running turn or an unknown lane gets nothing.
        QVERIFY(testenv::await(_lanes->say(QStringLiteral("api"), QStringLiteral("  Посмотри ещё раз  "))).value_or(false));
        QVERIFY(settled(true));
        QCOMPARE(sentTo("api").last(), QStringLiteral("Посмотри ещё раз\nВерсия 3, редакция r1.\n") + ticksShort);
        QCOMPARE(laneLabel("api"), QString());
        QCOMPARE(agent("api").item, QStringLiteral("3"));
        _host->revision = QStringLiteral("r2");
        QVERIFY(testenv::await(_lanes->say(QStringLiteral("api"), QStringLiteral("Ещё"))).value_or(false));
        QVERIFY(settled(true));
        QCOMPARE(sentTo("api").last(), QStringLiteral("Ещё\nВерсия 3, редакция r2.\n") + ticksFull);
        QVERIFY(!testenv::await(_lanes->say(QStringLiteral("nope"), QStringLiteral("Ещё"))).value_or(true));
        QVERIFY(!testenv::await(_lanes->say(QStringLiteral("api"), QStringLiteral("   "))).value_or(true));
        _keepRunning.insert(laneDir("api"));
        QVERIFY(testenv::await(_lanes->say(QStringLiteral("api"), QStringLiteral("Долгий"))).value_or(false));
        QVERIFY(QTest::qWaitFor([this] { return agent("api").service->chatSession().busy(); }, 5000));
        const int whileRunning = int(sentTo("api").size());
        QVERIFY(!testenv::await(_lanes->say(QStringLiteral("api"), QStringLiteral("Ещё"))).value_or(true));
        QCOMPARE(int(sentTo("api").size()), whileRunning);

        // A message to the main agent goes through the build with no label and keeps the assignment.
        QVERIFY(testenv::await(_lanes->say(QString(), QStringLiteral("Главному"))).value_or(false));
        QCOMPARE(_host->instructions.last(), (std::pair<QString, QString>{"Главному", ""}));
        QCOMPARE(_lanes->task, QStringLiteral("merge"));
        _host->mainRunning = true;
        QVERIFY(!testenv::await(_lanes->say(QString(), QStringLiteral("Ещё"))).value_or(true));
    }

    void classification_data()
    {
        QTest::addColumn<QString>("lane");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("reminded");
        QTest::newRow("lane: a retry holds it") << "api" << "retry" << "working" << "раньше" << false;
        QTest::newRow("lane: a permission waits") << "api" << "permission" << "asking" << "спрашивает разрешения — откройте его чат" << false;
        QTest::newRow("lane: its turn runs") << "api" << "running" << "working" << "" << false;
        QTest::newRow("lane: the chat's limit text") << "api" << "limit text" << "limit" << "Лимит Claude исчерпан, сброс в " << false;
        QTest::newRow("lane: a continuation waits") << "api" << "continuation" << "limit" << "Ждёт автопродолжения после лимита" << false;
        QTest::newRow("lane: sign-in expired") << "api" << "login" << "login" << "вход в Codex истёк" << false;
        QTest::newRow("lane: stuck") << "api" << "stuck" << "stuck" << "раньше" << false;
        QTest::newRow("lane: idle and healthy") << "api" << "" << "working" << "" << true;
        QTest::newRow("main: open questions") << "" << "questions" << "asking" << "ждёт ответа на шаге «Сборка»" << false;
        QTest::newRow("main: questions while its turn runs") << "" << "questions running" << "working" << "" << false;
        QTest::newRow("main: a continuation waits") << "" << "continuation" << "limit" << "Ждёт автопродолжения после лимита" << false;
        QTest::newRow("main: a retry holds it") << "" << "retry" << "working" << "раньше" << false;
        QTest::newRow("main: idle and healthy") << "" << "" << "working" << "" << true;
    }

    // Each agent's tick first reads its chat engine; the first row that holds decides.
    void classification()
    {
        QFETCH(QString, lane);
        QFETCH(QString, condition);
        QFETCH(QString, state);
        QFETCH(QString, note);
        QFETCH(bool, reminded);
        writePlan(QStringLiteral("## Версия 3\n1. [ ] Своё\n### Дорожка api — Сервер\n2. [ ] Эндпоинты\n"));
        QVERIFY(tick());
        QCOMPARE(_lanes->task, QStringLiteral("item:1"));
        QCOMPARE(agent("api").item, QStringLiteral("2"));
        ScriptedSession *session = sessionOf(QStringLiteral("api"));
        QVERIFY(session);
        const int laneSent = int(session->sent.size());
        const int mainSent = int(_host->instructions.size());
        QString &agentState = lane.isEmpty() ? _lanes->state : agent("api").state;
        QString &agentNote = lane.isEmpty() ? _lanes->note : agent("api").note;
        agentNote = QStringLiteral("раньше");
        if (condition == QLatin1String("retry"))
            _host->retrying.insert(lane);
        else if (condition == QLatin1String("continuation"))
            _host->limited.insert(lane);
        else if (condition == QLatin1String("stuck"))
            agentState = QStringLiteral("stuck");
        else if (condition.startsWith(QLatin1String("questions"))) {
            _host->questionsOpen = true;
            _host->mainRunning = condition.endsWith(QLatin1String("running"));
        } else if (condition == QLatin1String("permission"))
            session->play({AgentPermissionRequest{QStringLiteral("p1"), QStringLiteral("Bash"), QStringLiteral("ls"), Json::object(), {}}});
        else if (condition == QLatin1String("running")) {
            _keepRunning.insert(laneDir(QStringLiteral("api")));
            session->play({AgentToolUse{QStringLiteral("Bash"), Json::object()}});
        }
        else if (condition == QLatin1String("limit text"))
            session->play({AgentStatus{QStringLiteral("Claude AI usage limit reached|1767225600")}});
        else if (condition == QLatin1String("login"))
            session->play({AgentLoginExpired{QStringLiteral("401"), QStringLiteral("codex")}});
        // Played events reach the engine through the event loop.
        CodingService &engine = *agent("api").service;
        const std::function<bool()> arrived = condition == QLatin1String("permission") ? std::function<bool()>([&] { return engine.permissions().waiting(); })
                                              : condition == QLatin1String("running")  ? std::function<bool()>([&] { return engine.chatSession().busy(); })
                                              : condition == QLatin1String("limit text") ? std::function<bool()>([&] { return !engine.usageLimits().limitNote().isEmpty(); })
                                              : condition == QLatin1String("login") ? std::function<bool()>([&] { return !engine.chatHalt().loginExpired().isEmpty(); })
                                                                                    : std::function<bool()>([] { return true; });
        QVERIFY(QTest::qWaitFor(arrived, 5000));
        QVERIFY(tick());
        QCOMPARE(agentState, state);
        if (note.isEmpty() && state == QLatin1String("working") && !lane.isEmpty())
            QCOMPARE(agentNote, QString());
        else if (!note.isEmpty())
            QVERIFY2(agentNote.startsWith(note), qPrintable(agentNote));
        if (lane.isEmpty())
            QCOMPARE(int(_host->instructions.size()) > mainSent, reminded);
        else
            QCOMPARE(int(session->sent.size()) > laneSent, reminded);
    }

    // Work held up by a blocked item: the main agent waits with the reason, and a kick that retries
    // blocked work asks it to check the blocking once more.
    void kickRechecksBlockedItems()
    {
        writePlan(QStringLiteral("## Версия 3\n1. [!] Сломано\n2. [ ] Дальше\n   после: 1\n"));
        QVERIFY(tick());
        QCOMPARE(_lanes->state, QStringLiteral("waiting"));
        QCOMPARE(_lanes->note, QStringLiteral("Оставшиеся задачи ждут заблокированные пункты: 1."));
        QVERIFY(_host->instructions.isEmpty());
        QVERIFY(settled(testenv::awaitVoid(_lanes->kick(true), 30000)));
        QCOMPARE(_host->instructions.size(), 1);
        QCOMPARE(_host->instructions.last().second, QStringLiteral("Перепроверить блокировку: 1"));
        QCOMPARE(_host->instructions.last().first,
                 QStringLiteral("Проверь блокировку пунктов 1 по `.trelk/express/PLAN.md` и `.trelk/express/status.json`. Сверь HEAD, коммиты "
                                "дорожек и доказательства передачи. Если блокировка снята, влей подтверждённые изменения и проверь результат. "
                                "Если работу можно продолжить в дорожке, верни её пункт в [ ] с пояснением. Если причина осталась, оставь [!] и "
                                "опиши, что ещё мешает. Не отмечай пункт готовым без проверки и не обходи зависимости."));
        QVERIFY(_lanes->task.isEmpty());
        // With the build's questions open the kick asks nothing.
        _host->questionsOpen = true;
        QVERIFY(settled(testenv::awaitVoid(_lanes->kick(true), 30000)));
        QCOMPARE(_host->instructions.size(), 1);
    }

    // A pause that comes while a lane is made ready takes no item: the item goes out when the pause ends,
    // as the item and not as a reminder.
    void pauseDuringPreparationSendsTheItemLater()
    {
        writePlan(QStringLiteral("## Версия 3\n### Дорожка api — Сервер\n2. [ ] Эндпоинты\n"));
        {
            QCoro::Task<void> ticking = _lanes->tick();
            _host->dispatch = false; // the user pauses while the tick makes the lane's worktree
            QVERIFY(settled(testenv::awaitVoid(std::move(ticking), 30000)));
        }
        QVERIFY(QFileInfo::exists(laneDir("api") + QStringLiteral("/.git")));
        QVERIFY(sentTo("api").isEmpty());
        QVERIFY(agent("api").item.isEmpty());
        _host->dispatch = true;
        QVERIFY(tick());
        QCOMPARE(agent("api").item, QStringLiteral("2"));
        QCOMPARE(agent("api").state, QStringLiteral("working"));
        QCOMPARE(sentTo("api"), QStringList{QStringLiteral("Пункт 2: Эндпоинты\n\nВыполни его по `.trelk/express/LANE.md`.\nВерсия 3, редакция r1.\n")
                                            + ticksFull});
    }

    // A lane's new commits are counted against the working branch itself: a tag of the branch's name
    // at the lane's head does not hide them.
    void handOverCountsAgainstTheBranch()
    {
        writePlan(QStringLiteral("## Версия 3\n### Дорожка api — Сервер\n2. [ ] Эндпоинты\n"));
        QVERIFY(tick());
        QCOMPARE(agent("api").item, QStringLiteral("2"));
        gitrepo::commit(laneDir("api"), {{QStringLiteral("api.txt"), QStringLiteral("сервер\n")}}, QStringLiteral("эндпоинты"));
        const QString head = ticksGit(laneDir("api"), {"rev-parse", "HEAD"});
        ticksGit(laneDir("api"), {"tag", "main", "HEAD"});
        ticksWriteLaneStatus(laneDir("api"), Json{{"item", "2"}, {"state", "done"}});
        QVERIFY(tick());
        QVERIFY2(agent("api").blocked.isEmpty(), qPrintable(agent("api").blocked.value("2")));
        QCOMPARE(agent("api").ready.value("2"), head);
    }

    // A lane's continuation after a usage limit goes out only to a lane that still holds that item,
    // once the lane is ready.
    void continuationCheck()
    {
        writePlan(QStringLiteral("## Версия 3\n### Дорожка api — Сервер\n2. [ ] Эндпоинты\n"));
        QVERIFY(tick());
        QVERIFY(!testenv::await(_lanes->readyForContinuation(QStringLiteral("web"), QString()), 30000).value_or(true));
        QVERIFY(!testenv::await(_lanes->readyForContinuation(QStringLiteral("api"), QStringLiteral("3")), 30000).value_or(true));
        QFile::remove(_lanes->laneDir(QStringLiteral("api")) + QStringLiteral("/.trelk/express/LANE.md"));
        QVERIFY(testenv::await(_lanes->readyForContinuation(QStringLiteral("api"), QStringLiteral("2")), 30000).value_or(false));
        QVERIFY(QFileInfo::exists(_lanes->laneDir(QStringLiteral("api")) + QStringLiteral("/.trelk/express/LANE.md")));
    }

    // A turn without agent activity for longer than the stall bound is interrupted and, still running
    // after the wait, stopped.
    void stalledTurnIsStopped()
    {
        writePlan(QStringLiteral("## Версия 3\n### Дорожка api — Сервер\n2. [ ] Эндпоинты\n"));
        _keepRunning.insert(_lanes->laneDir(QStringLiteral("api")));
        QVERIFY(tick());
        CodingService &engine = CodingRegistry::forLane(_host->shown, QStringLiteral("api"));
        QVERIFY(engine.chatSession().busy());
        CodingService::limits().clock = [] { return QDateTime::currentDateTimeUtc().addSecs(1801); };
        QVERIFY(tick());
        CodingService::limits() = {};
        QVERIFY(!engine.chatSession().busy());
        QVERIFY(!engine.chatSession().hasLiveSession());
    }
};

TRELK_TEST_MAIN(TestExpressLaneTicks)
#include "test_express_lane_ticks.moc"
