/*
 * Writes raw agent output into a temporary work folder and checks what the readers make of it:
 * documents, questions, tokens, components and prototypes. Cases that touch files put them under
 * trelk-out, run the reader on a worker and compare the parsed value. The work folder is wiped
 * before each case, while files placed beside it in the temporary root stay. Bad input has two
 * outcomes to tell apart: entries that are dropped without a word, and files that fail the whole
 * read with a FileError.
 */
#include "core/app_error.h"
#include "core/worker.h"
#include "services/code_docs/code_docs_result.h"

#include "hostile_files.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Puts question and reason into one string, so a single comparison covers order, text and gaps. A
// question without a reason ends in a bare bar, as in "Сроки?|".
QString questionsText(const CodeDocsResult &result)
{
    QStringList out;
    for (const auto &question : result.questions)
        out << question.value("question") + '|' + question.value("why");
    return out.join(QStringLiteral("; "));
}

// The readers run on a worker, as the program calls them.
CodeDocsResult readDocs(const QString &work)
{
    // A wait that yields nothing becomes an empty result. An exception thrown by the reader still
    // gets through, which the UTF-8 case depends on.
    return testenv::await(onWorker([work] { return readCodeDocs(work); })).value_or(CodeDocsResult{});
}

std::optional<CodePrototype> readPrototype(const QString &file, const QString &name, const QString &path)
{
    // The wait wraps the reader's own optional in another, and value_or folds the two into one.
    // "No prototype" and "no answer" therefore look alike here; hostileOutputs calls the reader
    // directly to keep them apart.
    return testenv::await(onWorker([file, name, path] { return readCodePrototype(file, name, path); })).value_or(std::nullopt);
}

} // namespace

class TestCodeDocsResult : public QObject {
    Q_OBJECT

    QTemporaryDir _tmp;
    QString work() const { return _tmp.filePath("work"); }
    void out(const QString &name, const QByteArray &bytes) { testfiles::writeFile(work() + "/trelk-out/" + name, bytes); }

private Q_SLOTS:
    // Qt Test calls this before every data row as well, so a row can't pass on a file that an
    // earlier row left behind.
    void init() { QDir(work()).removeRecursively(); }

    void readsTheOutputFolder()
    {
        out("idea.md", "\n  # Идея\n\nМагазин  \n");
        // Blank after trimming, so brd must be missing from the documents.
        out("brd.md", "   \n");
        out("design.md", "Стиль");
        // Not one of the known document names, so it is ignored although it has text.
        out("notes.md", "не документ");
        // Five entries give three questions: the object is trimmed, the bare string has no reason,
        // 7 is turned into text, and the entries with a missing or empty question go.
        out("questions.json", R"([{"question":" Кто платит? ","why":" цены "},"  Сроки?  ",{"why":"нет вопроса"},7,""])");
        // The code fence around the JSON has to be stripped before parsing.
        out("tokens.json", "```json\n{\"color\":{\"primary\":\"#123456\"}}\n```");
        // Four entries, two components: the blank name and the bare string "x" are dropped.
        out("components.json",
            R"({"components":[{"name":" Витрина ","kind":" web ","path":"web","stack":"React","platforms":["web",2],"purpose":"продажи"},)"
            R"({"name":"  "},"x",{"name":"api","platforms":"linux"}]})");
        const CodeDocsResult result = readDocs(work());
        QCOMPARE(result.documents.size(), 2);
        QCOMPARE(result.documents.at(0), (std::pair<QString, QString>{"idea", "# Идея\n\nМагазин"}));
        QCOMPARE(result.documents.at(1).first, QStringLiteral("design"));
        QCOMPARE(questionsText(result), QStringLiteral("Кто платит?|цены; Сроки?|; 7|"));
        QCOMPARE(json::dump(result.tokens), QByteArray("{\"color\":{\"primary\":\"#123456\"}}"));
        QCOMPARE(result.components.size(), 2);
        QCOMPARE(json::dump(result.components.at(0)),
                 QByteArray(R"({"name":"Витрина","kind":"web","path":"web","stack":"React","platforms":["web","2"],"purpose":"продажи"})"));
        // "linux" is text and not a list, so platforms comes out empty instead of holding one
        // entry. A missing kind falls back to "other".
        QCOMPARE(json::dump(result.components.at(1)),
                 QByteArray(R"({"name":"api","kind":"other","path":"","stack":"","platforms":[],"purpose":""})"));
        QVERIFY(result.prototypes.isEmpty());
        QVERIFY(!result.isEmpty());
        // A missing folder is an empty result, not an error.
        QVERIFY(readDocs(_tmp.filePath("none")).isEmpty());
    }

    void questionsWithoutJson_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("questions");
        // Text that isn't JSON is read line by line. Markers are stripped even when stacked, so "-
        // * 3. Где?" leaves "Где?", and "---" leaves nothing and is dropped.
        QTest::newRow("numbered list") << QByteArray("1. Кто платит?\n2) Когда запуск?\n\n- * 3. Где?\n---\n") << "Кто платит?|; Когда запуск?|; Где?|";
        QTest::newRow("fenced list") << QByteArray("```json\n[\"Один?\"]\n```") << "Один?|";
        // Valid JSON of the wrong shape does not fall back to the line reader; otherwise the raw
        // object would show up as a question.
        QTest::newRow("JSON but not a list") << QByteArray(R"({"question":"x"})") << "";
        QTest::newRow("blank") << QByteArray("  \n") << "";
    }

    void questionsWithoutJson()
    {
        QFETCH(QByteArray, text);
        out("questions.json", text);
        QTEST(questionsText(readDocs(work())), "questions");
    }

    void tokensNeedAColorObject_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("kept");
        // An empty color object is enough, and other keys don't matter.
        QTest::newRow("color object") << QByteArray(R"({"color":{},"font":1})") << true;
        QTest::newRow("color text") << QByteArray(R"({"color":"red"})") << false;
        QTest::newRow("no color") << QByteArray(R"({"font":{}})") << false;
        QTest::newRow("a list") << QByteArray(R"([{"color":{}}])") << false;
        QTest::newRow("not JSON") << QByteArray("{color") << false;
    }

    void tokensNeedAColorObject()
    {
        QFETCH(QByteArray, text);
        out("tokens.json", text);
        QTEST(!readDocs(work()).tokens.empty(), "kept");
    }

    void aFileNotInUtf8FailsTheRead_data()
    {
        QTest::addColumn<QString>("name");
        // The same holds for all kinds of output: one undecodable file fails the read rather than
        // being skipped.
        for (const char *name : {"idea.md", "questions.json", "tokens.json", "components.json"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void aFileNotInUtf8FailsTheRead()
    {
        QFETCH(QString, name);
        // The bytes FF and FE never occur in valid UTF-8.
        out(name, "\xff\xfe broken");
        QVERIFY_THROWS_EXCEPTION(FileError, readDocs(work()));
    }

    // The agent may leave a link to a file outside its work folder: it is not read.
    void linksOutOfTheWorkFolderAreNotRead()
    {
        testfiles::writeFile(_tmp.filePath("secret.txt"), "пароль");
        QVERIFY(QDir().mkpath(work() + "/trelk-out"));
        QVERIFY(QFile::link(_tmp.filePath("secret.txt"), work() + "/trelk-out/idea.md"));
        out("brd.md", "BRD");
        // A link that stays inside the work folder is followed, so frs counts as a document of its
        // own.
        QVERIFY(QFile::link(work() + "/trelk-out/brd.md", work() + "/trelk-out/frs.md"));
        const CodeDocsResult result = readDocs(work());
        QCOMPARE(result.documents.size(), 2);
        QCOMPARE(result.documents.at(0).first, QStringLiteral("brd"));
        QCOMPARE(result.documents.at(1).first, QStringLiteral("frs"));
    }

    // Whatever the agent leaves in place of a document or a prototype: the read settles at once (a pipe
    // never blocks), what a link points at is never read, and anything else fails with its reason.
    void hostileOutputs_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<bool>("prototype");
        for (const bool prototype : {false, true})
            for (const hostile::Shape shape : hostile::allShapes())
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(prototype ? "prototype" : "document", hostile::nameOf(shape))))
                    << int(shape) << prototype;
    }
    void hostileOutputs()
    {
        QFETCH(int, shape);
        QFETCH(bool, prototype);
        // An ordinary document beside the hostile one shows whether the rest of the output is
        // still read.
        out("brd.md", "BRD");
        const QString file = work() + (prototype ? "/trelk-out/prototype/0.json" : "/trelk-out/idea.md");
        // Stopped by reset: a Planted is never assigned over a running writer.
        std::optional<hostile::Planted> planted(std::in_place, hostile::plant(hostile::Shape(shape), file, 8 << 20));
        // Outside the work copy: a link within the copy is read as the file it names.
        const QString outside = _tmp.filePath("outside.txt");
        testfiles::writeFile(outside, R"({"screens":[{"title":"чужой"}]})");
        // Points the link at content that would parse, so following it would yield a prototype
        // with one screen and be noticed.
        if (hostile::Shape(shape) == hostile::Shape::linkOutside) {
            QFile::remove(file);
            QVERIFY(QFile::link(outside, file));
        }
        QString failure;
        std::optional<CodeDocsResult> docs;
        // The outer optional tells that the read finished, the inner one whether it found a
        // prototype.
        std::optional<std::optional<CodePrototype>> proto;
        // If the wait gives nothing, both results and the failure text stay empty, and each branch
        // below rejects that.
        try {
            if (prototype)
                proto = testenv::await(onWorker([file] { return readCodePrototype(file, "", "./"); }), 30000);
            else
                docs = testenv::await(onWorker([this] { return readCodeDocs(work()); }), 30000);
        } catch (const FileError &error) {
            failure = error.text();
        }
        planted.reset();
        const bool link = hostile::Shape(shape) == hostile::Shape::linkOutside || hostile::Shape(shape) == hostile::Shape::linkDangling;
        if (link) {
            // Not read, and the rest of the output still is.
            QCOMPARE(failure, QString());
            if (prototype) {
                QVERIFY(proto && !*proto);
            } else {
                QVERIFY(docs);
                QCOMPARE(docs->documents.size(), 1);
                QCOMPARE(docs->documents.at(0).first, QStringLiteral("brd"));
            }
        } else if (hostile::Shape(shape) == hostile::Shape::growing && failure.isEmpty()) {
            // Read before it grew past the cap: never more than the cap.
            QVERIFY(prototype ? proto.has_value() : docs && docs->documents.size() == 2 && docs->documents.at(0).second.size() <= (8 << 20));
        } else {
            // A growing file that passed the cap of 8 << 20 = 8,388,608 bytes before it was read
            // also ends up here, and must be refused by name.
            QVERIFY2(!failure.isEmpty(), "the refusal is reported");
            QVERIFY2(failure.contains(QDir::toNativeSeparators(file)), qPrintable(failure));
        }
        QCOMPARE(testfiles::readAll(outside), QStringLiteral(R"({"screens":[{"title":"чужой"}]})"));
    }

    void readsPrototypes()
    {
        const QString file = work() + "/trelk-out/prototype/0.json";
        testfiles::writeFile(file, R"({"screens":[{"title":"Главная","id":"s1"},{"id":"s2"},{},"x"]})");
        const std::optional<CodePrototype> prototype = readPrototype(file, "Витрина", "web");
        QVERIFY(prototype);
        QCOMPARE(prototype->component, QStringLiteral("Витрина"));
        QCOMPARE(prototype->path, QStringLiteral("web"));
        // The count takes in all four entries, while the titles skip "x", which is no object. A
        // screen without a title shows its id, and one with neither shows an empty title.
        QCOMPARE(prototype->screens(), 4);
        QCOMPARE(prototype->screenTitles(), (QStringList{"Главная", "s2", ""}));
        // No screens, screens of the wrong type, a list at the root and an empty file all mean "no
        // prototype", without an exception.
        for (const QByteArray &none : {QByteArray(R"({"screens":[]})"), QByteArray(R"({"screens":{}})"), QByteArray("[1]"), QByteArray("")}) {
            testfiles::writeFile(file, none);
            QVERIFY(!readPrototype(file, "", "./"));
        }
        QVERIFY(!readPrototype(work() + "/none.json", "", "./"));
        testfiles::writeFile(_tmp.filePath("outside.json"), R"({"screens":[{"title":"чужой"}]})");
        QVERIFY(QFile::remove(file) && QFile::link(_tmp.filePath("outside.json"), file));
        QVERIFY(!readPrototype(file, "", "./"));
    }

    void parsesComponents()
    {
        QVERIFY(parseCodeComponents(std::nullopt).isEmpty());
        QVERIFY(parseCodeComponents(Json("x")).isEmpty());
        // A bare list works without the "components" wrapper, and an empty kind is treated like a
        // missing one.
        QCOMPARE(parseCodeComponents(Json::parse(R"([{"name":"a","kind":""}])")).value(0).value("kind", ""), "other");
    }
};

TRELK_TEST_MAIN(TestCodeDocsResult)
#include "test_code_docs_result.moc"
