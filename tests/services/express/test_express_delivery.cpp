/*
 * Runs ExpressDelivery against kits built in memory and temporary project folders, then compares
 * the resulting files byte for byte. Kits come from one helper that computes matching hashes, and
 * tests spoil or extend them; refusals are turned into text, so success and failure go through the
 * same comparison. Pins, the record of delivered documents and their hashes, link one install to
 * the next: they decide what may be replaced or removed later. The last test starts this same
 * executable as a child process that does nothing but write, and kills it.
 */
#include "services/express/express_delivery.h"
#include "off_ui.h"

#include "core/json.h"
#include "test_env.h"
#include "test_files.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

#include "express_preambles.h"

namespace {

using expresstexts::kitNote;
using expresstexts::pathsNote;
// The user-facing refusal, compared literally, so a change of wording in the product has to be
// made here too. It says that the kit is incomplete or a hash is wrong and asks to fetch the task
// again.
const char *const incomplete = "Получен неполный комплект или неверный хэш. Повторите получение задания.";

// Switches the executable into its writer role: when it is set, its value is the file to write and
// no test runs.
const char *const writerVariable = "TRELK_TEST_WRITER_TARGET";


using testfiles::pathIn;

// A file that can't be opened gives a marker text instead of empty bytes, so a missing file never
// passes for an empty one in a comparison.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A build task whose hashes are those of its files, BUILD.md and LANE.md included; binary files go
// Base64-encoded.
Json kit(const QList<std::pair<QString, QByteArray>> &files, const QString &prompt, const QList<std::pair<QString, QByteArray>> &binary = {})
{
    Json task = Json::object();
    task["files"] = Json::object();
    task["hashes"] = Json::object();
    for (const auto &[path, bytes] : files) {
        task["files"][path.toStdString()] = bytes.toStdString();
        task["hashes"][path.toStdString()] = testfiles::sha256Hex(bytes);
    }
    if (!binary.isEmpty()) {
        task["binary_files"] = Json::object();
        for (const auto &[path, bytes] : binary) {
            task["binary_files"][path.toStdString()] = bytes.toBase64().toStdString();
            // The hash covers the decoded bytes, not the Base64 text that travels in the task.
            task["hashes"][path.toStdString()] = testfiles::sha256Hex(bytes);
        }
    }
    task["prompt"] = prompt.toStdString();
    // The prompt travels in its own field, not among the files, yet its hash is listed under the
    // path where it gets installed.
    task["hashes"][".trelk/express/BUILD.md"] = testfiles::sha256Hex(prompt.toUtf8());
    return task;
}

// Turns the outcome of the work into a string. A kit refusal gives its own text and a JSON type
// error gets the prefix "type: ", so a test can tell the two apart; other exceptions pass through
// and fail the test.
QString kitFailure(const std::function<void()> &work)
{
    try {
        work();
    } catch (const ExpressKitError &error) {
        return error.text();
    } catch (const JsonTypeError &error) {
        return QStringLiteral("type: ") + error.message();
    }
    return QStringLiteral("<no failure>");
}

QString installFailure(const ExpressDelivery &delivery, const Json &task, bool docsOnly = false)
{
    return kitFailure([&] { testenv::awaitVoid(delivery.install(task, docsOnly), 30000); });
}

// Dereferences the parse result without a check, so call it only after an install that left a
// valid pins file.
Json pinsOf(const QString &dir) { return *json::parse(bytesOf(ExpressDelivery::pins(dir))); }

// The child's side of the kill test: replaces the file whole, for ever, with two large contents in turn.
[[noreturn]] void writeUntilKilled(const QString &target)
{
    // The parity of the round is stored beside the fill: even rounds hold 0 and 4194304 letters
    // 'a', odd rounds 1 and as many 'b'. A mixture of two writes would therefore show up in the
    // reader. The size makes a write long enough for a kill to have a chance of landing inside it.
    for (int round = 0;; ++round) {
        Json object = Json::object();
        object["round"] = round % 2;
        object["fill"] = std::string(4 << 20, round % 2 ? 'b' : 'a');
        testenv::offUi([&] { ExpressDelivery::write(target, object); });
        // Printed only after the write has returned, so the parent can count finished
        // replacements. The flush is needed because output to a pipe is buffered and these short
        // lines would otherwise stay in the child.
        std::printf("written\n");
        std::fflush(stdout);
    }
}

} // namespace

// Installing the platform's kit: every hash and path checked first, the docs layout and the task
// files' preambles, links refused, pins kept and released, and the receipt of the attempt.
class TestExpressDelivery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before the first test function. In the child it never returns, so the
    // child runs no tests and starts no children of its own.
    void initTestCase()
    {
        if (qEnvironmentVariableIsSet(writerVariable))
            writeUntilKilled(qEnvironmentVariable(writerVariable));
    }

    void safePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("safe");

        QTest::newRow("document") << "docs/brief.md" << true;
        // Under .trelk only the express folder is open to a kit; the helper folder, where the pins
        // are kept, is refused further down.
        QTest::newRow("task file") << ".trelk/express/run.json" << true;
        QTest::newRow("nested design") << "docs/design/screens/main.png" << true;
        QTest::newRow("step up") << "docs/../secret.md" << false;
        QTest::newRow("empty segment") << "docs//a.md" << false;
        QTest::newRow("dot segment") << "docs/./a.md" << false;
        // The name is refused whatever its case, because on a file system that ignores case it
        // would reach the real .git folder.
        QTest::newRow(".git in capitals") << "docs/.GIT/config" << false;
        QTest::newRow("backslash") << "docs/a\\b.md" << false;
        QTest::newRow("colon") << "docs/a:b.md" << false;
        QTest::newRow("other first segment") << "src/a.md" << false;
        QTest::newRow("state folder") << ".trelk/helper/pinned-docs.json" << false;
        // Windows reserves such names in any folder, in any case and even with an extension. The
        // blank before the extension in the next row doesn't make the name an ordinary one.
        QTest::newRow("device name") << "docs/CON.md" << false;
        QTest::newRow("device name with blank") << "docs/lpt1 .txt" << false;
        // Windows drops dots and blanks at the end of a name, so two different paths in a kit
        // could end up as one file.
        QTest::newRow("trailing dot") << "docs/a.md." << false;
        QTest::newRow("trailing blank") << "docs/notes /a.md" << false;
        QTest::newRow("wildcard") << "docs/a?.md" << false;
    }

    void safePaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, safe);
        QCOMPARE(ExpressDelivery::safe(path), safe);
    }

    // A valid kit is changed in one way per row, so the expected failure has a single cause.
    void verified_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("failure");

        QTest::newRow("as delivered") << "" << "<no failure>";
        QTest::newRow("wrong hash") << "wrong hash" << incomplete;
        QTest::newRow("one hash more") << "extra hash" << incomplete;
        QTest::newRow("file without hash") << "missing hash" << incomplete;
        QTest::newRow("unsafe path") << "unsafe path" << incomplete;
        QTest::newRow("broken Base64") << "bad base64" << incomplete;
        // A field of the wrong type is reported as a JsonTypeError naming the field, not as an
        // incomplete kit.
        QTest::newRow("files not an object") << "files list" << "type: Данные пришли в неожиданном виде: files";
    }

    void verified()
    {
        QFETCH(QString, change);
        QFETCH(QString, failure);
        // The length is given because the data contains a zero byte, at which a plain C string
        // would end and lose the last two bytes.
        const QByteArray png("\x89PNG\r\n\x1a\n\x00\xff", 10);
        Json task = kit({{QStringLiteral("docs/a.md"), "A"}}, QStringLiteral("prompt"), {{QStringLiteral("docs/design/logo.png"), png}});
        // A well-formed hash of other content, so the comparison itself fails and not the format.
        if (change == QLatin1String("wrong hash"))
            task["hashes"]["docs/a.md"] = testfiles::sha256Hex("B");
        // The files and the hashes must match in both directions: a hash without its file is
        // refused just like a file without its hash.
        if (change == QLatin1String("extra hash"))
            task["hashes"]["docs/none.md"] = testfiles::sha256Hex("");
        if (change == QLatin1String("missing hash"))
            task["hashes"].erase("docs/a.md");
        if (change == QLatin1String("unsafe path")) {
            task["files"]["docs/../a.md"] = "A";
            // The hash is correct, which leaves the path as the only reason to refuse.
            task["hashes"]["docs/../a.md"] = testfiles::sha256Hex("A");
        }
        // The asterisk is outside the Base64 alphabet; a decoder that skips unknown characters
        // would let it by.
        if (change == QLatin1String("bad base64"))
            task["binary_files"]["docs/design/logo.png"] = "iVBO*w0K";
        if (change == QLatin1String("files list"))
            task["files"] = Json::array();

        QMap<QString, QByteArray> files;
        QCOMPARE(kitFailure([&] { files = ExpressDelivery::verified(task); }), failure);
        if (change.isEmpty()) {
            QCOMPARE(files.value(QStringLiteral("docs/design/logo.png")), png);
            QCOMPARE(files.value(QStringLiteral(".trelk/express/BUILD.md")), QByteArray("prompt"));
            // The document, the decoded image and BUILD.md, which is made from the prompt.
            QCOMPARE(files.size(), 3);
        }
    }

    void taskFile_data()
    {
        QTest::addColumn<QString>("phase"); // "" : the task has none
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("expected");

        // Without a phase the prompt is written untouched, even its old .express path. With one,
        // the path is rewritten to .trelk/express and the note about input documents is put in
        // front. An empty prompt stays empty and gets no note.
        QTest::newRow("no phase: as received") << "" << "Читай .express/PLAN.md" << "Читай .express/PLAN.md";
        QTest::newRow("phase with input documents") << "building" << "Читай .express/PLAN.md"
                                                    << QString::fromUtf8(kitNote) + "Читай .trelk/express/PLAN.md";
        QTest::newRow("empty prompt") << "building" << "" << "";
    }

    void taskFile()
    {
        QFETCH(QString, phase);
        QFETCH(QString, prompt);
        QFETCH(QString, expected);
        QTemporaryDir temp;
        // The hash belongs to the prompt as received, while the installed BUILD.md may differ from
        // it, so hashes have to be checked before the text is rewritten.
        Json task = kit({{QStringLiteral("docs/brief.md"), "бриф"}}, prompt);
        if (!phase.isEmpty())
            task["phase"] = phase.toStdString();
        const ExpressDelivery delivery(temp.path(), 2);
        QCOMPARE(installFailure(delivery, task), QStringLiteral("<no failure>"));
        QCOMPARE(QString::fromUtf8(bytesOf(pathIn(temp.path(), QStringLiteral(".trelk/express/BUILD.md")))), expected);
        QCOMPARE(bytesOf(pathIn(temp.path(), QStringLiteral("docs/brief.md"))), QByteArray("бриф"));
        QVERIFY(!delivery.installing());
    }

    // A planning kit moves the folder to the docs layout first; the receipt follows the attempt.
    void applyPlanningKit()
    {
        QTemporaryDir temp;
        const QString dir = temp.path();
        // Lies in the old folder before the kit arrives and isn't part of it; the move to
        // docs/express has to carry it along.
        testfiles::writeFile(pathIn(dir, QStringLiteral(".trelk/express/DECISIONS.md")), "решения");
        Json task = kit({{QStringLiteral(".trelk/express/PLAN.md"), "# План\n"}, {QStringLiteral("docs/brief.md"), "бриф"},
                         {QStringLiteral(".trelk/express/run.json"), "{}"}},
                        QStringLiteral("Читай .trelk/express/PLAN.md"));
        // The lane prompt works like the main one: the text in its own field, the hash under the
        // path it is installed to.
        task["lane_prompt"] = "Полоса";
        task["hashes"][".trelk/express/LANE.md"] = testfiles::sha256Hex("Полоса");
        task["phase"] = "planning";
        task["revision"] = 7;
        task["attempt_id"] = "a1";
        task["agents"] = 2;
        task["event_seq"] = 2;
        // Must lose against the device passed to apply(): the receipt below is expected to hold
        // dev-1.
        task["device_id"] = "not-this-one";
        const ExpressDelivery delivery(dir, 3);

        const std::optional<ExpressDelivery::Applied> first = testenv::await(delivery.apply(task, QStringLiteral("dev-1")), 30000);
        QVERIFY(first);
        QVERIFY(first->newAttempt);
        QVERIFY(first->team());
        // The note on paths comes first, then the one on the kit, then the text. The returned lane
        // prompt is the same text that is written to LANE.md.
        QCOMPARE(first->lanePrompt, QString::fromUtf8(pathsNote) + QString::fromUtf8(kitNote) + QStringLiteral("Полоса"));
        QCOMPARE(bytesOf(pathIn(dir, QStringLiteral("docs/express/PLAN.md"))), QByteArray("# План\n"));
        QCOMPARE(bytesOf(pathIn(dir, QStringLiteral("docs/express/DECISIONS.md"))), QByteArray("решения"));
        QCOMPARE(bytesOf(pathIn(dir, QStringLiteral("docs/express/.layout"))), QByteArray("1\n"));
        // The run file stays in .trelk/express; the docs layout doesn't take everything out of
        // that folder.
        QCOMPARE(bytesOf(pathIn(dir, QStringLiteral(".trelk/express/run.json"))), QByteArray("{}"));
        QCOMPARE(QString::fromUtf8(bytesOf(pathIn(dir, QStringLiteral("docs/express/LANE.md")))),
                 QString::fromUtf8(pathsNote) + QString::fromUtf8(kitNote) + QStringLiteral("Полоса"));
        QCOMPARE(QString::fromUtf8(bytesOf(pathIn(dir, QStringLiteral("docs/express/BUILD.md")))),
                 QString::fromUtf8(pathsNote) + QString::fromUtf8(kitNote) + QStringLiteral("Читай docs/express/PLAN.md"));
        QVERIFY(!QFileInfo::exists(pathIn(dir, QStringLiteral(".trelk/express/DECISIONS.md"))));
        // Compared as bytes, so the order of keys counts too. The version is the 3 given to the
        // constructor and the revision comes from the task. Only docs/brief.md is pinned: PLAN.md,
        // though delivered and now under docs, isn't an input document.
        QCOMPARE(bytesOf(ExpressDelivery::pins(dir)),
                 QByteArray(R"({"version":3,"revision":7,"hashes":{"docs/brief.md":")") + QByteArray::fromStdString(testfiles::sha256Hex("бриф")) + "\"}}");
        // Fields without a value are written as explicit nulls. The task's event_seq of 2 becomes
        // seq.
        QCOMPARE(bytesOf(delivery.receipt()),
                 QByteArray(R"({"launch_ack":null,"rejected_result":null,"queued_change":null,"acceptance":null,"last_commit":null,)"
                            R"("saved_git_denial":null,"seq":2,"revision":7,"attempt_id":"a1","phase":"planning","source_sha":null,)"
                            R"("plan_sha":null,"plan_md":null,"device_id":"dev-1"})"));

        // The same attempt keeps its report numbering and what the launch recorded.
        Json later = Json::object();
        // update() merges: only these three fields change, and the attempt id stays a1, which is
        // why the next apply() sees the same attempt. Its task still says event_seq 2, but the
        // recorded 5 must win, or report numbers would be used twice.
        later["seq"] = 5;
        later["launch_ack"] = Json::object({{"attempt_id", "a1"}});
        later["agent_tune"] = "opus";
        QVERIFY(testenv::awaitVoid(delivery.update(later)));
        const std::optional<ExpressDelivery::Applied> again = testenv::await(delivery.apply(task, QStringLiteral("dev-1")), 30000);
        QVERIFY(again && !again->newAttempt);
        QVERIFY(delivery.state()["seq"] == Json(5));
        QVERIFY(delivery.state()["launch_ack"]["attempt_id"] == Json("a1"));

        // A new attempt starts afresh but keeps the tune.
        task["attempt_id"] = "a2";
        task["event_seq"] = 1;
        // With one agent there is no team, although the task still carries the lane prompt.
        task["agents"] = 1;
        const std::optional<ExpressDelivery::Applied> fresh = testenv::await(delivery.apply(task, QStringLiteral("dev-1")), 30000);
        QVERIFY(fresh && fresh->newAttempt && !fresh->team());
        Json receipt = delivery.state();
        // Numbering restarts from the new event_seq, and the old attempt's launch_ack is back to
        // null.
        QVERIFY(receipt["seq"] == Json(1));
        QVERIFY(receipt["launch_ack"] == Json());
        QVERIFY(receipt["agent_tune"] == Json("opus"));
    }

    void linksOnTheWay_data()
    {
        QTest::addColumn<QString>("linked"); // the folder-relative path made a link to a folder outside

        QTest::newRow("documents folder") << "docs";
        QTest::newRow("helper folder of the marker and pins") << ".trelk/helper";
        QTest::newRow("express folder") << ".trelk/express";
    }

    void linksOnTheWay()
    {
        QFETCH(QString, linked);
        QTemporaryDir temp;
        // The project is a subfolder, so that the link's target can lie beside it and still vanish
        // with the temporary folder.
        const QString dir = temp.filePath(QStringLiteral("p"));
        const QString outside = temp.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        // Creates only the parents of the link. The linked folder itself must not exist yet, or
        // the link couldn't take its place.
        QVERIFY(QDir().mkpath(QFileInfo(pathIn(dir, linked)).absolutePath()));
        QVERIFY(QFile::link(outside, pathIn(dir, linked)));
        const ExpressDelivery delivery(dir, 1);

        const QString refusal = installFailure(delivery, kit({{QStringLiteral("docs/a.md"), "A"}}, QStringLiteral("prompt")));
        // The message names the link itself, not the file that would have been written beneath it.
        QCOMPARE(refusal, QStringLiteral("Ссылка в пути комплекта: ") + QDir::toNativeSeparators(pathIn(dir, linked)));
        // Hidden entries are listed too, so nothing at all may have been written through the link
        // before the refusal.
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QVERIFY(!QFileInfo::exists(ExpressDelivery::pins(dir)));
        // A refusal has to leave no sign of an install in progress behind.
        QVERIFY(!delivery.installing());
    }

    // Documents dropped by the next kit go when untouched; an edited one stays, and a pinned path
    // that leads out of the folder through a link is never deleted.
    void stalePins()
    {
        QTemporaryDir temp;
        const QString dir = temp.filePath(QStringLiteral("p"));
        const QString outside = temp.filePath(QStringLiteral("outside"));
        testfiles::writeFile(outside + QStringLiteral("/x.md"), "X");
        const ExpressDelivery delivery(dir, 1);
        // Pins a.md, b.md and c.md with the hashes of A, B and C, the starting point for the
        // second kit.
        QCOMPARE(installFailure(delivery, kit({{QStringLiteral("docs/a.md"), "A"}, {QStringLiteral("docs/b.md"), "B"}, {QStringLiteral("docs/c.md"), "C"}},
                                              QStringLiteral("p"))),
                 QStringLiteral("<no failure>"));
        testfiles::writeFile(pathIn(dir, QStringLiteral("docs/b.md")), "B edited");
        QVERIFY(QFile::link(outside, pathIn(dir, QStringLiteral("docs/out"))));
        Json pins = pinsOf(dir);
        // Plants a pin that leads through the link and whose hash fits the outside file. The file
        // counts as untouched, so only the check for links can keep it from being deleted.
        pins["hashes"]["docs/out/x.md"] = testfiles::sha256Hex("X");
        testenv::offUi([&] { ExpressDelivery::write(ExpressDelivery::pins(dir), pins); });

        QCOMPARE(installFailure(delivery, kit({{QStringLiteral("docs/c.md"), "C2"}}, QStringLiteral("p"))), QStringLiteral("<no failure>"));
        QVERIFY(!QFileInfo::exists(pathIn(dir, QStringLiteral("docs/a.md"))));
        QCOMPARE(bytesOf(pathIn(dir, QStringLiteral("docs/b.md"))), QByteArray("B edited"));
        QCOMPARE(bytesOf(pathIn(dir, QStringLiteral("docs/c.md"))), QByteArray("C2"));
        QCOMPARE(bytesOf(outside + QStringLiteral("/x.md")), QByteArray("X"));
        // The pins are rebuilt from the new kit alone. The edited b.md stays on disk but is no
        // longer tracked, and the planted entry is gone as well.
        QVERIFY(pinsOf(dir)["hashes"] == Json::object({{"docs/c.md", testfiles::sha256Hex("C2")}}));
    }

    // Documents only: the input documents alone, and never over a local change.
    void documentsOnly()
    {
        QTemporaryDir temp;
        const QString dir = temp.path();
        const ExpressDelivery delivery(dir, 4);
        // PLAN.md lies under docs but in the express folder, so it is no input document and must
        // be left out, as must BUILD.md.
        const Json first = kit({{QStringLiteral("docs/a.md"), "A"}, {QStringLiteral("docs/express/PLAN.md"), "план"}}, QStringLiteral("p"));
        QCOMPARE(installFailure(delivery, first, true), QStringLiteral("<no failure>"));
        QCOMPARE(bytesOf(pathIn(dir, QStringLiteral("docs/a.md"))), QByteArray("A"));
        QVERIFY(!QFileInfo::exists(pathIn(dir, QStringLiteral("docs/express/PLAN.md"))));
        QVERIFY(!QFileInfo::exists(pathIn(dir, QStringLiteral(".trelk/express/BUILD.md"))));

        // Still as delivered: the next version replaces it.
        QCOMPARE(installFailure(delivery, kit({{QStringLiteral("docs/a.md"), "A2"}}, QStringLiteral("p")), true), QStringLiteral("<no failure>"));
        QCOMPARE(bytesOf(pathIn(dir, QStringLiteral("docs/a.md"))), QByteArray("A2"));

        testfiles::writeFile(pathIn(dir, QStringLiteral("docs/a.md")), "mine");
        // One conflict stops the whole delivery: new.md has none, yet it must not appear either.
        // The comparison with local files thus has to be complete before the first write.
        QCOMPARE(installFailure(delivery, kit({{QStringLiteral("docs/a.md"), "A3"}, {QStringLiteral("docs/new.md"), "N"}}, QStringLiteral("p")), true),
                 QStringLiteral("Есть отличающиеся локальные материалы. Сохраните их или выберите отдельную папку. docs/a.md"));
        QCOMPARE(bytesOf(pathIn(dir, QStringLiteral("docs/a.md"))), QByteArray("mine"));
        QVERIFY(!QFileInfo::exists(pathIn(dir, QStringLiteral("docs/new.md"))));
        QVERIFY(!delivery.installing());
    }

    void pinQueries()
    {
        QTemporaryDir temp;
        const QString dir = temp.path();
        // Without a pins file nothing counts as pinned, not even a path in the design folder.
        QVERIFY(!testenv::offUi([&] { return ExpressDelivery::pinnedDoc(dir, QStringLiteral("docs/design/a.png")); }));
        QVERIFY(!testenv::offUi([&] { return ExpressDelivery::hasPinnedInputs(dir); }));

        // Once a pins file exists, design files and the brief variant count as pinned by their
        // path alone, while docs/a.md needs an entry of its own. Empty hashes still mean that
        // there are no pinned inputs.
        testenv::offUi([&] { ExpressDelivery::write(ExpressDelivery::pins(dir), Json::object({{"version", 5}, {"revision", "r"}, {"hashes", Json::object()}})); });
        QVERIFY(testenv::offUi([&] { return ExpressDelivery::pinnedDoc(dir, QStringLiteral("docs/design/a.png")); }));
        QVERIFY(testenv::offUi([&] { return ExpressDelivery::pinnedDoc(dir, QStringLiteral("docs/brief-v2.md")); }));
        QVERIFY(!testenv::offUi([&] { return ExpressDelivery::pinnedDoc(dir, QStringLiteral("docs/a.md")); }));
        QVERIFY(!testenv::offUi([&] { return ExpressDelivery::hasPinnedInputs(dir); }));

        testenv::offUi([&] { ExpressDelivery::write(ExpressDelivery::pins(dir), Json::object({{"version", 5}, {"hashes", Json::object({{"docs/a.md", testfiles::sha256Hex("A")}})}})); });
        QVERIFY(testenv::offUi([&] { return ExpressDelivery::pinnedDoc(dir, QStringLiteral("docs/a.md")); }));
        QVERIFY(testenv::offUi([&] { return ExpressDelivery::hasPinnedInputs(dir); }));

        // Pins are released only for the version they were written for: 4 leaves the pins of
        // version 5 alone, 5 removes the file.
        QVERIFY(testenv::awaitVoid(ExpressDelivery::releaseInputs(dir, 4)));
        QVERIFY(testenv::offUi([&] { return ExpressDelivery::hasPinnedInputs(dir); }));
        QVERIFY(testenv::awaitVoid(ExpressDelivery::releaseInputs(dir, 5)));
        QVERIFY(!QFileInfo::exists(ExpressDelivery::pins(dir)));
    }

    // A writer killed while it replaces the receipt leaves the previous content whole.
    void killedWriteKeepsOldFile()
    {
        QTemporaryDir temp;
        // The v1 folder doesn't exist yet, so the child's first write has to create it.
        const QString target = temp.filePath(QStringLiteral("v1/receipt.json"));
        QProcess child;
        // Starts from the full system environment, since the child is the same program and may
        // need its library paths and platform settings.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(writerVariable), target);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(30000));
        QByteArray said;
        // The macro evaluates the expression again until it holds, so the output is collected in
        // said; a word split between two reads is still counted. Three finished writes mean that
        // an old file is being replaced by now, not created.
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).count("written") >= 3, 60000);
        // Ends the process at once, without destructors or any other cleanup that could tidy up a
        // half-done write.
        child.kill();
        QVERIFY(child.waitForFinished(30000));

        const std::optional<Json> left = json::parse(bytesOf(target));
        QVERIFY(left && left->is_object());
        const std::string fill = (*left)["fill"].get<std::string>();
        // Length, a single repeated letter and the letter that fits the round together show that
        // the file comes from one write. For example, round 1 with 4194304 letters 'b' passes,
        // while a 'b' file with a tail of 'a' fails the count.
        QCOMPARE(fill.size(), size_t(4 << 20));
        QCOMPARE(std::count(fill.begin(), fill.end(), fill.front()), std::ptrdiff_t(fill.size()));
        QCOMPARE(fill.front(), (*left)["round"] == Json(1) ? 'b' : 'a');
    }
};

TRELK_TEST_MAIN(TestExpressDelivery)
#include "test_express_delivery.moc"
