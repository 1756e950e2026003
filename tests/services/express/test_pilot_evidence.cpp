#include "services/express/pilot_evidence.h"

#include "core/files.h"
#include "core/worker.h"
#include "hostile_files.h"
#include "test_env.h"
#include "test_files.h"
#include "ui_stall.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

using testfiles::pathIn;
using testfiles::writeFile;

const QString pilotChanged = QStringLiteral("Протокол в папке проекта изменился. Откройте действие ещё раз.");
const QString pilotUnfilled = QStringLiteral("Выберите заполненный JSON-протокол по процедуре проекта.");
const QString pilotLinked = QStringLiteral("В пути к протоколу обнаружена символическая ссылка.");

// The text of the refusal that `work` raises, or "" when it went through. The work reads files: on a
// worker, as the program runs it.
template<typename Work>
QString pilotRefusal(Work work)
{
    return testenv::await(onWorker([work]() -> QString {
                              try {
                                  work();
                              } catch (const AppError &error) {
                                  return error.text();
                              }
                              return {};
                          }),
                          30000)
        .value_or(QStringLiteral("<not finished>"));
}

// What `work` gives, from a worker.
template<typename Work>
auto pilotOffUi(Work work)
{
    return *testenv::await(onWorker(work), 30000);
}

// Files of the folder's evidence folder other than pilot.json (a leftover temporary folder).
QStringList pilotLeftovers(const QString &folder)
{
    QStringList names = QDir(pathIn(folder, QStringLiteral("docs/express/evidence")))
                            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral("pilot.json"));
    return names;
}

} // namespace

class TestPilotEvidence : public QObject {
    Q_OBJECT

    QTemporaryDir _temp;
    QString _folder;

    QString picked(const QByteArray &bytes, const QString &name = QStringLiteral("picked.json"))
    {
        const QString path = _temp.filePath(name);
        writeFile(path, bytes);
        return path;
    }
    QString protocol() const { return pathIn(_folder, PilotEvidence::protocolPath); }

private Q_SLOTS:
    void init()
    {
        _folder = _temp.filePath(QStringLiteral("project-") + QString::number(QDateTime::currentMSecsSinceEpoch()) + QTest::currentDataTag());
        QVERIFY(QDir().mkpath(_folder));
    }

    void requested_data()
    {
        QTest::addColumn<QByteArray>("build");
        QTest::addColumn<bool>("asked");
        QTest::newRow("blocked, both in lists") << QByteArray(R"({"state":"blocked","current":"приёмка",
            "questions":["Где протокол?", "Заполните docs/express/evidence/pilot.json"],"blockers":[{"text":"docs/express/pilot.md"}]})")
                                                << true;
        QTest::newRow("blocked, both in the note") << QByteArray(R"({"state":"blocked","note":"docs/express/pilot.md и docs/express/evidence/pilot.json"})")
                                                   << true;
        QTest::newRow("building") << QByteArray(R"({"state":"building","note":"docs/express/pilot.md docs/express/evidence/pilot.json"})") << false;
        QTest::newRow("only the instructions") << QByteArray(R"({"state":"blocked","note":"docs/express/pilot.md"})") << false;
        QTest::newRow("nothing") << QByteArray("null") << false;
    }
    void requested()
    {
        QFETCH(QByteArray, build);
        QFETCH(bool, asked);
        const Json value = *json::parse(build);
        QCOMPARE(PilotEvidence::requested(value.is_null() ? std::nullopt : std::optional<Json>(value)), asked);
    }

    // What a store accepts and refuses, and that a refused one leaves the previous protocol and no
    // temporary folder behind.
    void save_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("filled object") << QByteArray(R"({"run":"пилот 1","ok":true})") << QString();
        QTest::newRow("filled array") << QByteArray(R"([{"step":1}])") << QString();
        QTest::newRow("empty object") << QByteArray("{}") << pilotUnfilled;
        QTest::newRow("empty array") << QByteArray(" [ ] ") << pilotUnfilled;
        QTest::newRow("a number") << QByteArray("42") << pilotUnfilled;
        QTest::newRow("not JSON") << QByteArray("{\"run\":") << pilotUnfilled;
        QTest::newRow("not UTF-8") << QByteArray("{\"run\":\"\xff\xfe\"}") << pilotUnfilled;
    }
    void save()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusal);
        writeFile(protocol(), "{\"old\":1}");
        const std::optional<QByteArray> shown = pilotOffUi([this] { return PilotEvidence::existing(_folder); });
        QVERIFY(shown);
        QCOMPARE(pilotRefusal([&] { PilotEvidence::save(_folder, picked(bytes), shown); }), refusal);
        QCOMPARE(testfiles::readAll(protocol()).toUtf8(), refusal.isEmpty() ? bytes : QByteArray("{\"old\":1}"));
        QCOMPARE(pilotLeftovers(_folder), QStringList());
    }

    // Exactly 8 MiB goes in; one byte more is refused, both as the picked file and as the protocol read.
    void sizeLimit()
    {
        QByteArray exact = "[\"" + QByteArray(PilotEvidence::sizeLimit - 4, 'a') + "\"]";
        QCOMPARE(exact.size(), PilotEvidence::sizeLimit);
        QCOMPARE(pilotRefusal([&] { PilotEvidence::save(_folder, picked(exact), std::nullopt); }), QString());
        QCOMPARE(QFileInfo(protocol()).size(), PilotEvidence::sizeLimit);

        QByteArray over = "[\"" + QByteArray(PilotEvidence::sizeLimit - 3, 'b') + "\"]";
        QCOMPARE(pilotRefusal([&] { PilotEvidence::save(_folder, picked(over, QStringLiteral("over.json")), exact); }),
                 QStringLiteral("Файл больше 8 МБ."));
        QCOMPARE(QFileInfo(protocol()).size(), PilotEvidence::sizeLimit);
        writeFile(protocol(), over);
        QCOMPARE(pilotRefusal([&] { PilotEvidence::existing(_folder); }), QStringLiteral("Файл больше 8 МБ."));
    }

    // The protocol shown when the action opened must still be the one in the folder.
    void shownVersusCurrent()
    {
        const QString file = picked("{\"run\":2}");
        // None shown, none there: the folders are made.
        QCOMPARE(pilotRefusal([&] { PilotEvidence::save(_folder, file, std::nullopt); }), QString());
        QCOMPARE(testfiles::readAll(protocol()), QStringLiteral("{\"run\":2}"));
        // Picking the very protocol again is done without writing, whatever was shown.
        const QDateTime written = QFileInfo(protocol()).lastModified();
        QCOMPARE(pilotRefusal([&] { PilotEvidence::save(_folder, file, QByteArray("{\"other\":1}")); }), QString());
        QCOMPARE(QFileInfo(protocol()).lastModified(), written);
        // Shown nothing, now there is one: refused.
        QCOMPARE(pilotRefusal([&] { PilotEvidence::save(_folder, picked("{\"run\":3}"), std::nullopt); }), pilotChanged);
        // Shown one, another is there now: refused.
        QCOMPARE(pilotRefusal([&] { PilotEvidence::save(_folder, picked("{\"run\":3}"), QByteArray("{\"run\":1}")); }), pilotChanged);
        QCOMPARE(testfiles::readAll(protocol()), QStringLiteral("{\"run\":2}"));
        // The one shown is the one there: replaced.
        QCOMPARE(pilotRefusal([&] { PilotEvidence::save(_folder, picked("{\"run\":3}"), QByteArray("{\"run\":2}")); }), QString());
        QCOMPARE(testfiles::readAll(protocol()), QStringLiteral("{\"run\":3}"));
    }

    // A "docs" or "evidence" folder reached through a link is refused when reading and storing; a link
    // in the project folder's own path is fine.
    void links_data()
    {
        QTest::addColumn<QString>("linked");
        QTest::newRow("docs") << QStringLiteral("docs");
        QTest::newRow("evidence") << QStringLiteral("docs/express/evidence");
    }
    void links()
    {
        QFETCH(QString, linked);
        const QString elsewhere = _temp.filePath(QStringLiteral("elsewhere-") + QTest::currentDataTag());
        QVERIFY(QDir().mkpath(elsewhere));
        writeFile(pathIn(elsewhere, QStringLiteral("pilot.md")), "Инструкция");
        const QString link = pathIn(_folder, linked);
        QVERIFY(QDir().mkpath(QFileInfo(link).absolutePath()));
        QVERIFY(QFile::link(elsewhere, link));
        QCOMPARE(pilotRefusal([&] { PilotEvidence::existing(_folder); }), pilotLinked);
        QCOMPARE(pilotRefusal([&] { PilotEvidence::save(_folder, picked("{\"run\":1}"), std::nullopt); }), pilotLinked);
        QVERIFY(!QFileInfo::exists(pathIn(elsewhere, QStringLiteral("pilot.json"))));
        QVERIFY(!QFileInfo::exists(pathIn(elsewhere, QStringLiteral("express/evidence/pilot.json"))));

        const QString plain = _temp.filePath(QStringLiteral("plain-") + QTest::currentDataTag());
        QVERIFY(QDir().mkpath(plain));
        const QString viaLink = _temp.filePath(QStringLiteral("via-") + QTest::currentDataTag());
        QVERIFY(QFile::link(plain, viaLink));
        writeFile(pathIn(plain, PilotEvidence::instructionsPath), "Шаги пилота");
        QCOMPARE(pilotOffUi([viaLink] { return PilotEvidence::instructions(viaLink); }), QStringLiteral("Шаги пилота"));
        QCOMPARE(pilotRefusal([&] { PilotEvidence::save(viaLink, picked("{\"run\":1}"), std::nullopt); }), QString());
        QCOMPARE(testfiles::readAll(pathIn(plain, PilotEvidence::protocolPath)), QStringLiteral("{\"run\":1}"));
    }

    // The instructions and the protocol are files an agent or the user leaves: whatever stands there,
    // the read is refused with its reason at once, the UI thread keeps turning, and nothing from
    // outside the folder is read.
    void hostileFiles_data()
    {
        QTest::addColumn<bool>("protocol"); // else the instructions
        QTest::addColumn<int>("shape");
        for (const bool protocol : {false, true})
            for (const hostile::Shape shape : hostile::allShapes())
                QTest::addRow("%s, %s", protocol ? "protocol" : "instructions", hostile::nameOf(shape)) << protocol << int(shape);
    }
    void hostileFiles()
    {
        QFETCH(bool, protocol);
        QFETCH(int, shape);
        const QString file = pathIn(_folder, protocol ? PilotEvidence::protocolPath : PilotEvidence::instructionsPath);
        const hostile::Planted planted = hostile::plant(hostile::Shape(shape), file, PilotEvidence::sizeLimit);
        UiStallMeter meter;
        QElapsedTimer clock;
        clock.start();
        const QString folder = _folder;
        auto read = std::make_shared<QByteArray>();
        const QString refusal = protocol ? pilotRefusal([folder, read] { *read = PilotEvidence::existing(folder).value_or("-"); })
                                         : pilotRefusal([folder, read] { *read = PilotEvidence::instructions(folder).toUtf8(); });
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(meter.longest() < stallBound(200), qPrintable(QString::number(meter.longest())));
        QVERIFY(refusal != QLatin1String("<not finished>"));
        QVERIFY(!read->contains("outside the folder"));
        // A file that grows may still be read whole before it passes the cap; every other shape is refused.
        if (hostile::Shape(shape) == hostile::Shape::growing && refusal.isEmpty())
            QVERIFY(read->size() <= PilotEvidence::sizeLimit);
        else
            QVERIFY2(!refusal.isEmpty() && read->isEmpty(), qPrintable(refusal));
    }

    void noFolder()
    {
        for (const QString &folder : {QString(), _temp.filePath(QStringLiteral("missing"))})
            QCOMPARE(pilotRefusal([&] { PilotEvidence::instructions(folder); }), QStringLiteral("Откройте папку проекта на машине сборки."));
    }
};

TRELK_TEST_MAIN(TestPilotEvidence)
#include "test_pilot_evidence.moc"
