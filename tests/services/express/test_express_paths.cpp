#include "services/express/express_paths.h"
#include "test_env.h"

#include <QTest>

class TestExpressPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fixTask_data();
    void fixTask();
    void fixTaskLeavesArgument();
};

void TestExpressPaths::fixTask_data()
{
    QTest::addColumn<QByteArray>("task");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("prompt word after blank")
        << QByteArray(R"j({"prompt":"Read .express/PLAN.md now"})j")
        << QByteArray(R"j({"prompt":"Read .trelk/express/PLAN.md now"})j");
    QTest::newRow("word at start and end, several")
        << QByteArray(R"j({"prompt":".express and .express"})j")
        << QByteArray(R"j({"prompt":".trelk/express and .trelk/express"})j");
    QTest::newRow("part of a longer name stays")
        << QByteArray(R"j({"prompt":"a.express x.express _.express -.express ..express 1.express"})j")
        << QByteArray(R"j({"prompt":"a.express x.express _.express -.express ..express 1.express"})j");
    QTest::newRow("followed by word character or dash stays")
        << QByteArray(R"j({"prompt":".expressive .express_x .express-y .express9"})j")
        << QByteArray(R"j({"prompt":".expressive .express_x .express-y .express9"})j");
    QTest::newRow("followed by dot or slash is rewritten")
        << QByteArray(R"j({"loop":"(.express.)","lane_prompt":"`.express/`"})j")
        << QByteArray(R"j({"loop":"(.trelk/express.)","lane_prompt":"`.trelk/express/`"})j");
    QTest::newRow("case sensitive")
        << QByteArray(R"j({"prompt":".Express"})j") << QByteArray(R"j({"prompt":".Express"})j");
    QTest::newRow("non-text prompt and other keys copied")
        << QByteArray(R"j({"id":7,"prompt":5,"loop":null,"note":".express"})j")
        << QByteArray(R"j({"id":7,"prompt":5,"loop":null,"note":".express"})j");
    QTest::newRow("file keys rewritten, values and order kept")
        << QByteArray(R"j({"files":{".express/PLAN.md":"a","./.express/x/y.json":{"k":1},"docs/a.md":"c",".expressx/z":"d","src/.express/q":"e"}})j")
        << QByteArray(R"j({"files":{".trelk/express/PLAN.md":"a",".trelk/express/x/y.json":{"k":1},"docs/a.md":"c",".expressx/z":"d","src/.express/q":"e"}})j");
    QTest::newRow("files not a map stays")
        << QByteArray(R"j({"files":[".express/a"],"prompt":".express"})j")
        << QByteArray(R"j({"files":[".express/a"],"prompt":".trelk/express"})j");
    QTest::newRow("cyrillic around the word")
        << QByteArray(R"j({"prompt":"Смотри .express/status.json."})j")
        << QByteArray(R"j({"prompt":"Смотри .trelk/express/status.json."})j");
}

void TestExpressPaths::fixTask()
{
    QFETCH(QByteArray, task);
    QFETCH(QByteArray, expected);
    const Json fixed = ExpressPaths::fixTask(Json::parse(task.toStdString()));
    QCOMPARE(QByteArray::fromStdString(fixed.dump()), expected);
}

void TestExpressPaths::fixTaskLeavesArgument()
{
    const Json task = Json::parse(R"j({"prompt":".express","files":{".express/a":1}})j");
    const Json before = task;
    (void)ExpressPaths::fixTask(task);
    QCOMPARE(QByteArray::fromStdString(task.dump()), QByteArray::fromStdString(before.dump()));
    QCOMPARE(QByteArray::fromStdString(ExpressPaths::fixTask(Json()).dump()), QByteArray("null"));
}

TRELK_TEST_MAIN(TestExpressPaths)
#include "test_express_paths.moc"
