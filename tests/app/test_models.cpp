/*
 * Checks how the model records are built from JSON replies: which defaults fill the gaps, which
 * odd values are converted or dropped, and which make fromJson throw JsonTypeError. Most tests
 * parse a literal text, pass it to a record's fromJson and compare fields and the predicates
 * derived from them. Two tests are driven by rows from a matching _data function; the last one
 * builds its records without JSON.
 */
#include "core/json.h"
#include "models.h"
#include "test_env.h"

#include <QTest>

namespace {
// Dereferences the parse result unchecked, so the text passed in must be valid JSON.
Json parsed(const char *text) { return *json::parse(QByteArray(text)); }
} // namespace

class TestModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void projectFromPartialJson()
    {
        // A numeric id becomes the text "42", and stage 2.9 is cut to 2, not rounded to 3. The
        // fields left out show their defaults below.
        const Project p = Project::fromJson(parsed(R"({"id": 42, "stage": 2.9, "name": "Склад"})"));
        QCOMPARE(p.id, QStringLiteral("42"));
        QCOMPARE(p.name, QStringLiteral("Склад"));
        QCOMPARE(p.stage, 2);
        QCOMPARE(p.openQuestions, 0);
        QCOMPARE(p.stagesTotal, 8);
        QCOMPARE(p.flow, QStringLiteral("classic"));
        QVERIFY(!p.isExpress());
        QVERIFY(!p.isClient());
        QVERIFY(!p.createdAt);
    }

    void projectFromFullJson()
    {
        // The func here is "developer", so only wg_role can make this project a client's. The
        // unknown "extra" key must not disturb the reading.
        const Project p = Project::fromJson(parsed(R"({"id":"p1","slug":"sklad","workgroup":"wg","wg_role":"guest",
            "func":"developer","func_label":"Разработчик","stage":3,"status":"active","open_questions":4,"customer":"ООО",
            "phase_label":"Дизайн","stages_total":9,"infra_dev":"dev","infra_prod":"prod","flow":"express",
            "created_at":"2026-03-01T10:20:30+03:00","extra":{"ignored":true}})"));
        QCOMPARE(p.slug, QStringLiteral("sklad"));
        QVERIFY(p.isClient()); // a guest of the workgroup, whatever the function
        QVERIFY(p.isExpress());
        QCOMPARE(p.stage, 3);
        QCOMPARE(p.openQuestions, 4);
        QCOMPARE(p.stagesTotal, 9);
        QCOMPARE(p.infraProd, QStringLiteral("prod"));
        QVERIFY(p.createdAt);
        // 10:20:30 at +03:00 is 07:20:30 UTC; comparing in UTC keeps the result independent of the
        // machine's time zone.
        QCOMPARE(p.createdAt->toUTC(), QDateTime(QDate(2026, 3, 1), QTime(7, 20, 30), Qt::UTC));
    }

    // Qt Test calls the function without the _data suffix once for each row added here.
    void projectFlowAndDates_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("flow");
        QTest::addColumn<bool>("hasDate");
        // Null counts as a missing flow and gives "classic", while an empty text is kept as it is.
        QTest::newRow("null flow") << QByteArray(R"({"flow":null})") << "classic" << false;
        QTest::newRow("empty flow") << QByteArray(R"({"flow":""})") << "" << false;
        QTest::newRow("numeric flow") << QByteArray(R"({"flow":7})") << "7" << false;
        // An unreadable date leaves createdAt empty and does not throw, unlike the wrong kinds in
        // wrongKindsFail.
        QTest::newRow("not a date") << QByteArray(R"({"created_at":"вчера"})") << "classic" << false;
        QTest::newRow("date without zone") << QByteArray(R"({"created_at":"2026-01-02T03:04:05"})") << "classic" << true;
    }
    void projectFlowAndDates()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, flow);
        QFETCH(bool, hasDate);
        const Project p = Project::fromJson(*json::parse(text));
        QCOMPARE(p.flow, flow);
        QCOMPARE(p.createdAt.has_value(), hasDate);
        QCOMPARE(p.isExpress(), false);
    }

    void wrongKindsFail_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("record"); // 0 project, 1 mockup, 2 question, 3 interview
        // The text "3" is refused even though its digits would convert; a fractional number such
        // as 2.9 is accepted and cut.
        QTest::newRow("stage as text") << QByteArray(R"({"stage":"3"})") << 0;
        QTest::newRow("version as bool") << QByteArray(R"({"version":true})") << 1;
        QTest::newRow("attachments an object") << QByteArray(R"({"attachments":{"a":1}})") << 2;
        QTest::newRow("coverage a list") << QByteArray(R"({"coverage":[1]})") << 3;
        QTest::newRow("digest a text") << QByteArray(R"({"digest":"ready"})") << 3;
        QTest::newRow("questions an object") << QByteArray(R"({"questions":{}})") << 3;
        // The check reaches into nested objects: coverage itself is of the right kind here, its
        // done is not.
        QTest::newRow("done as text") << QByteArray(R"({"coverage":{"done":"1"}})") << 3;
    }
    void wrongKindsFail()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, record);
        const Json value = *json::parse(text);
        // The record number picks the type to build; 3 falls to the default branch, so a new
        // record type needs its own case.
        switch (record) {
        case 0:
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, Project::fromJson(value));
            break;
        case 1:
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, Mockup::fromJson(value));
            break;
        case 2:
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, Question::fromJson(value));
            break;
        default:
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, InterviewState::fromJson(value));
        }
    }

    void mockupAndPinDefaults()
    {
        // Version 3.7 is cut to 3, and null open_pins reads as 0. The missing status makes the
        // mockup a draft.
        const Mockup m = Mockup::fromJson(parsed(R"({"id":"m1","version":3.7,"open_pins":null,"component_id":null})"));
        QCOMPARE(m.version, 3);
        QCOMPARE(m.openPins, 0);
        QCOMPARE(m.format, QStringLiteral("html"));
        QVERIFY(m.isDraft());
        QVERIFY(!m.isShared());
        QCOMPARE(m.componentId, QString());
        QVERIFY(Mockup::fromJson(parsed(R"({"status":"shared","format":"blocks"})")).isShared());

        // The text "yes" does not count as true, but it does not throw either: flags are more
        // lenient than numbers.
        const Pin p = Pin::fromJson(parsed(R"({"text":"Кнопка мелкая","guest":"yes"})"));
        QVERIFY(p.isOpen());
        QVERIFY(!p.isAccepted());
        QCOMPARE(p.kind, QStringLiteral("element"));
        QVERIFY(!p.guest);
        QVERIFY(Pin::fromJson(parsed(R"({"status":"accepted","guest":true})")).isAccepted());
    }

    void interviewFromReply()
    {
        // Lists mix good entries with stray ones, which are dropped: five questions entries
        // without "x" leave four, so q3 sits at index 2. In the same way one scenario, one
        // attachment and two topics remain.
        const InterviewState s = InterviewState::fromJson(parsed(R"({
            "session": {"id": "s1", "scenario": {"id": "sc", "title": "Знакомство"}},
            "scenarios": [{"id": "sc"}, "skip"],
            "questions": [{"id": "q1"}, "x", {"id": "q2", "status": "asked"}, {"id": "q3", "status": "answered",
                          "answer_text": "Да", "attachments": [{"name": "a.wav"}, 3]}, {"id": "q4", "status": "dismissed"}],
            "coverage": {"topics": [{"title": "Цели", "covered": true}, {"title": "Сроки"}, 5], "done": 1, "total": 2},
            "ready_for_requirements": true, "llm": 1,
            "agent": {"state": "thinking", "error": null},
            "digest": {"audit": "running", "ready": true, "fresh": "true"}})"));
        QCOMPARE(s.sessionId, QStringLiteral("s1"));
        QCOMPARE(s.scenarioTitle, QStringLiteral("Знакомство"));
        QCOMPARE(s.scenarioId, QStringLiteral("sc"));
        QCOMPARE(s.scenarios.size(), 1);
        QCOMPARE(s.questions.size(), 4);
        QCOMPARE(s.questions[0].status, QStringLiteral("open"));
        QCOMPARE(s.questions[2].attachments.size(), 1);
        // Pending covers both "open" and "asked": q1, which has no status and so defaults to
        // "open", and q2, in the order of the reply.
        QCOMPARE(s.pending().size(), 2);
        QCOMPARE(s.pending()[1].id, QStringLiteral("q2"));
        QCOMPARE(s.answered().size(), 1);
        QCOMPARE(s.answered()[0].answerText, QStringLiteral("Да"));
        QCOMPARE(s.dismissed()[0].id, QStringLiteral("q4"));
        QCOMPARE(s.topics.size(), 2);
        QVERIFY(s.topics[0].covered);
        QVERIFY(!s.topics[1].covered);
        QCOMPARE(s.done, 1);
        QCOMPARE(s.total, 2);
        QVERIFY(s.readyForRequirements);
        // Only a real JSON true sets a flag: llm is the number 1 here, and fresh below is the text
        // "true"; both read as false.
        QVERIFY(!s.llm);
        QCOMPARE(s.agentState, QStringLiteral("thinking"));
        // A null error reads as an empty text.
        QCOMPARE(s.agentError, QString());
        QVERIFY(s.auditing());
        QVERIFY(s.digestReady());
        QVERIFY(!s.digestFresh());
        // A running audit alone does not make the digest count as being built.
        QVERIFY(!s.digestBuilding());
    }

    void interviewFromEmptyReply()
    {
        // Despite the name, the reply holds one usable question and a finished audit; session,
        // coverage and agent are missing and fall back to defaults.
        const InterviewState s = InterviewState::fromJson(parsed(R"({"questions":[{"id":"q1"},"x"],"digest":{"audit":"done"}})"));
        QVERIFY(s.topics.isEmpty());
        QCOMPARE(s.done, 0);
        QCOMPARE(s.total, 0);
        QCOMPARE(s.agentState, QStringLiteral("idle"));
        QCOMPARE(s.pending().size(), 1);
        QVERIFY(!s.auditing());
        // Not even an object: every field keeps its default.
        QCOMPARE(InterviewState::fromJson(Json::array()).agentState, QStringLiteral("idle"));
    }

    void questionMadeDirectly()
    {
        // The values follow the order in which Question declares its fields, so reordering them
        // there changes this record. The fourth is the status, "asked", which makes the question
        // pending.
        const Question q{QStringLiteral("q9"), QStringLiteral("Кто пользователи?"), QString(), QStringLiteral("asked"), QString(), {}, false};
        const InterviewState s{.questions = {q}};
        QCOMPARE(s.pending().size(), 1);
    }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included after the class, hence the
// include below.
TRELK_TEST_MAIN(TestModels)
#include "test_models.moc"
