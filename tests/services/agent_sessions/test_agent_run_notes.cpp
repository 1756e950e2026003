#include "services/agent_sessions/agent_run_notes.h"

#include "../agents/stored_settings.h"
#include "test_env.h"

#include <QSignalSpy>

class TestAgentRunNotes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // At most 50 notes of at most 400 characters; a cut note ends in "…", an empty text is no note.
    void bounded()
    {
        AgentRunNotes notes;
        notes.begin();
        for (int i = 1; i <= 60; ++i)
            notes.add("note " + QString::number(i));
        notes.add(QString(401, 'x'));
        notes.add("");
        QCOMPARE(notes.list().size(), 50);
        QCOMPARE(notes.list().first(), QStringLiteral("note 12"));
        QCOMPARE(notes.last(), QString(400, 'x') + QStringLiteral("…"));
        notes.begin();
        QCOMPARE(notes.list(), QStringList());
    }

    // The server token as stored when the run begins never shows in a note, not even in part where
    // the note is cut.
    void tokenHidden_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("note");
        QTest::newRow("inside") << "--key=tok-secret-1 --say" << "--key=•••••• --say";
        QTest::newRow("across the cut") << QString(395, 'a') + " tok-secret-1" << QString(395, 'a') + " ••••…";
        QTest::newRow("past the cut") << QString(500, 'a') + "tok-secret-1" << QString(400, 'a') + "…";
    }
    void tokenHidden()
    {
        QFETCH(QString, text);
        QVERIFY(storeOnly({{"agent_server_token", "tok-secret-1"}}));
        AgentRunNotes notes;
        notes.begin();
        notes.add(text);
        QTEST(notes.last(), "note");
        QVERIFY(notes.hidden().contains("tok-secret-1"));
    }

    // A burst is heard at once and its last note when the throttle ends; when the owner tells its
    // listeners itself (a phase change), a note waiting for the throttle goes with that, and the next
    // note is heard at once.
    void throttled()
    {
        AgentRunNotes notes;
        QSignalSpy changes(&notes, &Notifier::changed);
        notes.add("one");
        QCOMPARE(changes.count(), 1);
        notes.add("two");
        notes.add("three");
        QCOMPARE(changes.count(), 1);
        QVERIFY(changes.wait(10000));
        QCOMPARE(changes.count(), 2);
        QCOMPARE(notes.last(), QStringLiteral("three"));

        notes.add("four");
        notes.add("five");
        QCOMPARE(changes.count(), 3);
        notes.dropPending();
        notes.add("six");
        QCOMPARE(changes.count(), 4);
    }
};

TRELK_TEST_MAIN(TestAgentRunNotes)
#include "test_agent_run_notes.moc"
