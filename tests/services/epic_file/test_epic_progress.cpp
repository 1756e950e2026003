/*
 * Checks how an epic file's front matter becomes a status, an ordered task list and the raw text,
 * and how those facts and a review record give a phase. Parsing is tested on plain strings first,
 * then through files in temporary folders, read on a worker thread. Progress values are flattened
 * to one string by a helper, so a row can state status, order and task states together. Qt Test
 * runs a slot once per row of the `_data` slot that shares its name, so columns and fetched names
 * must match.
 */
#include "core/files.h"
#include "core/worker.h"
#include "services/epic_file/epic_progress.h"

#include "../agents/warning_capture.h"
#include "hostile_files.h"
#include "test_env.h"

#include <QElapsedTimer>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// "status|id=status,id=status" for a compact comparison.
QString shape(const EpicProgress &progress)
{
    QStringList tasks;
    for (const auto &[id, status] : progress.tasks)
        tasks << id + QLatin1Char('=') + status;
    // The bar is always present, so an empty progress gives "|" and an empty status with one
    // finished task A gives "|A=done".
    return progress.status + QLatin1Char('|') + tasks.join(QLatin1Char(','));
}

// The file read on a worker, as its callers read it.
EpicProgress epicOffUi(const QString &folder, const QString &relative)
{
    // The lambda copies both strings because it runs on another thread. When no answer comes, the
    // fallback status "<no answer>" keeps a stalled worker from comparing equal to the empty
    // progress "|".
    return testenv::await(onWorker([folder, relative] { return EpicProgress::read(folder, relative); })).value_or(EpicProgress{"<no answer>", {}, {}});
}

} // namespace


class TestEpicProgress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsesTheFrontMatter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("done");

        // Front matter has to open on the first line; after a heading the same block is plain
        // text, so even its status is ignored.
        QTest::newRow("heading first") << "# Корзина\n---\nstatus: done\n---\n" << "|" << 0;
        QTest::newRow("tasks and CRLF") << "---\r\nstatus: inprogress\r\ntasks:\r\n  - id: T-1\r\n    status: done\r\n  - id: T-2\r\n---\r\n"
                                        << "inprogress|T-1=done,T-2=todo" << 1;
        // Item A comes before the list opens, so it is dropped, and its indented status must not
        // leak into the file's own status, which stays empty.
        QTest::newRow("task lines before tasks: are none") << "---\n- id: A\n  status: done\ntasks:\n- id: B\n  status: done\n---\n"
                                                           << "|B=done" << 1;
        QTest::newRow("top-level status keeps the list open")
            << "---\ntasks:\n  - id: A\nstatus: inprogress\n  - id: B\n    status: done\n---\n" << "inprogress|A=todo,B=done" << 1;
        QTest::newRow("another key closes the list") << "---\ntasks:\n  - id: A\nowner: me\n  - id: B\n---\n" << "|A=todo" << 0;
        // Quotes of either kind are stripped but case is kept, and the count matches "done"
        // exactly: T-1=Done does not count, T-2 does, giving 1.
        QTest::newRow("quotes and a capital Done")
            << "---\nstatus: 'done'\ntasks:\n  - id: 'T-1'\n    status: \"Done\"\n  - id: \"T-2\"\n    status: done\n  - id: T-3\n---\n"
            << "done|T-1=Done,T-2=done,T-3=todo" << 1;
        // The second A overwrites done with inprogress in the first slot, so the order stays A, B
        // and the count falls to 0.
        QTest::newRow("repeated id keeps its place with the later status")
            << "---\ntasks:\n  - id: A\n    status: done\n  - id: B\n  - id: A\n    status: inprogress\n---\n" << "|A=inprogress,B=todo" << 0;
        // A leading tab is not taken as indentation, so the note acts like a top-level key, closes
        // the list and B is lost.
        QTest::newRow("tab-indented line is a key") << "---\ntasks:\n  - id: A\n\tnote: x\n  - id: B\n---\n" << "|A=todo" << 0;
        // Without a closing line the text is parsed to its end, including a last line that has no
        // newline.
        QTest::newRow("never closed") << "---\ntasks:\n - id: A\n   status: done" << "|A=done" << 1;
        QTest::newRow("after the closing line nothing counts") << "---\nstatus: todo\n---\nstatus: done\n" << "todo|" << 0;
    }

    void parsesTheFrontMatter()
    {
        QFETCH(QString, text);
        QFETCH(int, done);
        const EpicProgress progress = EpicProgress::parse(text);
        // QTEST fetches the "expected" column itself, which is why there is no QFETCH for it.
        QTEST(shape(progress), "expected");
        QCOMPARE(progress.done(), done);
        QCOMPARE(progress.total(), int(progress.tasks.size()));
    }

    void readsFromTheFolder()
    {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("docs/epics"));
        QFile good(dir.filePath("docs/epics/a.md"));
        QVERIFY(good.open(QIODevice::WriteOnly));
        good.write("---\nstatus: inprogress\ntasks:\n  - id: Т-1\n    status: done\n---\n# Эпик\n");
        good.close();
        QFile bad(dir.filePath("docs/epics/b.md"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // The bytes FF and FE never occur in UTF-8. The file is refused as a whole, so even its
        // readable first lines do not reach `raw`.
        bad.write("---\nstatus: done\xff\xfe\n---\n");
        bad.close();
        const EpicProgress read = epicOffUi(dir.path(), "docs/epics/a.md");
        QCOMPARE(shape(read), QStringLiteral("inprogress|Т-1=done"));
        QVERIFY(read.raw.endsWith(QStringLiteral("# Эпик\n")));
        QVERIFY(epicOffUi(dir.path(), "docs/epics/b.md").raw.isEmpty()); // not UTF-8
        QCOMPARE(shape(epicOffUi(dir.path(), "docs/epics/none.md")), QStringLiteral("|"));
        // An empty folder name gives the same empty progress as a missing file.
        QCOMPARE(shape(epicOffUi(QString(), "docs/epics/a.md")), QStringLiteral("|"));
    }

    // Epic files as the planner writes them and the development agent updates them.
    void readsEpicSamples_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("done");
        QTest::newRow("planned") << QByteArray("---\r\nid: E-3\r\ntitle: \"Корзина: оплата\"\r\nstatus: todo\r\ndepends_on: [E-1, E-2]\r\n"
                                               "tasks:\r\n  - id: E-3.1\r\n    title: Форма оплаты\r\n    status: todo\r\n"
                                               "  - id: E-3.2\r\n    title: 'Вебхук: статус'\r\n---\r\n\r\n# Корзина\r\n\r\n---\r\nstatus: done\r\n")
                                 << "todo|E-3.1=todo,E-3.2=todo" << 0;
        // Items may start at column zero. The nested file list adds no task, and "acceptance:"
        // closes the list, so the finished K-1 is not counted and the total done is 1.
        QTest::newRow("half done, lists after the tasks")
            << QByteArray("---\nstatus: \"inprogress\"\ntasks:\n- id: \"A-1\"\n  status: \"done\"\n  files:\n    - src/a.ts\n- id: A-2\n"
                          "  status: inprogress\nacceptance:\n  - id: K-1\n    status: done\n---\nТекст\n")
            << "inprogress|A-1=done,A-2=inprogress" << 1;
        QTest::newRow("finished") << QByteArray("---\nstatus: done\ntasks:\n  - id: 1\n    status: done\n  - id: 2\n    status: done\n---\n")
                                  << "done|1=done,2=done" << 2;
    }

    void readsEpicSamples()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, done);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("docs/roadmap/epics"));
        QFile sample(dir.filePath("docs/roadmap/epics/epic.md"));
        QVERIFY(sample.open(QIODevice::WriteOnly));
        sample.write(file);
        sample.close();
        // The trailing slash checks that a folder given with one still resolves to the same file.
        const EpicProgress progress = epicOffUi(dir.path() + "/", "docs/roadmap/epics/epic.md");
        QTEST(shape(progress), "expected");
        QCOMPARE(progress.done(), done);
        // `raw` keeps the file's text unchanged, carriage returns included.
        QCOMPARE(progress.raw, QString::fromUtf8(file));
    }

    // The development agent writes the file: whatever stands in its place is refused at once, never
    // read through a link nor past the cap, and gives the empty progress.
    void refusesHostileFiles_data()
    {
        QTest::addColumn<int>("shapeIndex"); // a hostile::Shape
        // Rows come from the shared list, so a shape added there is tested here too.
        for (const hostile::Shape kind : hostile::allShapes())
            QTest::newRow(hostile::nameOf(kind)) << int(kind);
    }

    void refusesHostileFiles()
    {
        QFETCH(int, shapeIndex);
        const auto kind = hostile::Shape(shapeIndex);
        QTemporaryDir dir;
        const QString path = dir.filePath("docs/epics/a.md");
        const qint64 cap = files::capOf(files::Cap::plan);
        const hostile::Planted planted = hostile::plant(kind, path, cap);
        // What a followed link would show.
        QFile target(hostile::outsideTarget(QFileInfo(path).absolutePath()));
        // The target is a valid epic, so a read that followed a link would show "done|SECRET=done"
        // instead of "|".
        QVERIFY(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
        target.write("---\nstatus: done\ntasks:\n  - id: SECRET\n    status: done\n---\n");
        target.close();
        // Has to exist before the read, since the warning checked below is raised during it.
        const WarningCapture warnings;
        QElapsedTimer clock;
        clock.start();
        const EpicProgress progress = epicOffUi(dir.path(), "docs/epics/a.md");
        QVERIFY2(clock.elapsed() < 5000, "the read held on");
        QCOMPARE(shape(progress), QStringLiteral("|"));
        QVERIFY(!progress.raw.contains(QStringLiteral("SECRET")));
        // A growing file may still be under the cap when it is read, so text is allowed here and
        // no warning is demanded. Decoded UTF-8 never has more UTF-16 units than bytes, so the
        // byte cap also bounds the string's size.
        if (kind == hostile::Shape::growing) {
            // Read up to the cap at most, or refused once it grew past it.
            QVERIFY(progress.raw.size() <= cap);
        } else {
            QVERIFY(progress.raw.isEmpty());
            QVERIFY2(WarningCapture::saw(QStringLiteral("reading an epic file failed:")), qPrintable(WarningCapture::lines().join('\n')));
        }
    }

    void emptyProgressIsOneConstant()
    {
        // Compares addresses, not contents: repeated calls must return the same object.
        QCOMPARE(&EpicProgress::empty(), &EpicProgress::empty());
        QCOMPARE(shape(EpicProgress::empty()), QStringLiteral("|"));
        QVERIFY(EpicProgress::empty().raw.isEmpty());
        QCOMPARE(EpicProgress::empty().total(), 0);
    }

    void phases_data()
    {
        QTest::addColumn<bool>("allDone");
        QTest::addColumn<bool>("hasChat");
        QTest::addColumn<QString>("review");
        QTest::addColumn<bool>("reviewing");
        QTest::addColumn<QString>("reworkFor");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("working");
        QTest::addColumn<int>("phase");
        const int notStarted = int(EpicPhase::notStarted), working = int(EpicPhase::working), inProgress = int(EpicPhase::inProgress),
                  ready = int(EpicPhase::readyForReview), reviewing = int(EpicPhase::reviewing), rework = int(EpicPhase::reworkNeeded);
        // The rows pin the precedence: a running review, then a working agent, then an unanswered
        // rework verdict, then readiness, then a chat or an inprogress status, and last not
        // started.
        QTest::newRow("review running wins") << true << true << "" << true << "" << "done" << true << reviewing;
        QTest::newRow("working") << false << true << R"({"verdict":"rework","id":"r1"})" << false << "" << "todo" << true << working;
        // The review id is the number 7 and the mark is the text "7"; they must match. The rework
        // then counts as handled, and the epic is ready although its status is inprogress.
        QTest::newRow("rework mark of that review") << false << true << R"({"verdict":"rework","id":7})" << false << "7" << "inprogress" << false << ready;
        // The mark names r1 but the verdict is from r2, so rework is still due and outranks the
        // finished tasks.
        QTest::newRow("rework mark of another review") << true << true << R"({"verdict":"rework","id":"r2"})" << false << "r1" << "done" << false << rework;
        QTest::newRow("accepted review, all tasks done") << true << false << R"({"verdict":"accepted","id":"r1"})" << false << "" << "todo" << false << ready;
        QTest::newRow("done by status") << false << false << "" << false << "" << "done" << false << ready;
        QTest::newRow("a chat") << false << true << "" << false << "" << "todo" << false << inProgress;
        QTest::newRow("in progress") << false << false << "" << false << "" << "inprogress" << false << inProgress;
        QTest::newRow("nothing") << false << false << "" << false << "" << "todo" << false << notStarted;
    }

    void phases()
    {
        QFETCH(bool, allDone);
        QFETCH(bool, hasChat);
        QFETCH(QString, review);
        QFETCH(bool, reviewing);
        QFETCH(QString, reworkFor);
        QFETCH(QString, status);
        QFETCH(bool, working);
        // Empty text stands for an epic without a review, passed on as no record.
        const std::optional<Json> record = review.isEmpty() ? std::nullopt : json::parse(review.toUtf8());
        QTEST(int(epicPhase(allDone, hasChat, record, reviewing, reworkFor, status, working)), "phase");
    }

    void furtherOfTwoStatuses()
    {
        QCOMPARE(furtherStatus("done", "todo"), QStringLiteral("done"));
        QCOMPARE(furtherStatus("todo", "inprogress"), QStringLiteral("inprogress"));
        QCOMPARE(furtherStatus("blocked", "todo"), QStringLiteral("todo"));
        QCOMPARE(furtherStatus("", "done"), QStringLiteral("done"));
        QCOMPARE(furtherStatus("x", "y"), QStringLiteral("x"));
        QCOMPARE(furtherStatus("inprogress", "blocked"), QStringLiteral("inprogress"));
    }
};

// The class uses Q_OBJECT inside a .cpp, so moc's output has to be included after it, or its
// meta-object would be undefined at link time.
TRELK_TEST_MAIN(TestEpicProgress)
#include "test_epic_progress.moc"
