// The promotion tools check over a PATH of stand-in programs: the first of two matches, Chromium in
// place of Chrome, the agent row by routing, and what each kind lacks.
#include "core/app_settings.h"
#include "services/admin/promo_tools.h"
#include "services/agents/shell_env.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Makes a program that does nothing and succeeds. The execute permission matters: without it the
// file would not count as a program on the PATH.
void standIn(const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    testfiles::writeFile(path, "#!/bin/sh\nexit 0\n");
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}

// Builds a row by hand with the fields that missing() is tested on; an empty found stands for a
// program that is not there.
PromoTool tool(const QString &name, const QString &found, QSet<QString> neededFor)
{
    return PromoTool{name, QString(), found, QString(), std::move(neededFor)};
}

} // namespace

// The two folders take the place of the whole PATH, so the results do not depend on what the
// machine has installed. The engine set by theAgentRow stays in the shared settings, which is why
// theCheck looks only at the start of the agent's name.
class TestPromoTools : public QObject {
    Q_OBJECT

    QTemporaryDir _first;
    QTemporaryDir _second;
    // Filled in initTestCase before the PATH is replaced, and put back at the end.
    QByteArray _savedPath;

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::await(AppSettings::init()));
        _savedPath = qgetenv("PATH");
        standIn(_first.path(), QStringLiteral("ffmpeg"));
        // The same name in both folders makes the order of the PATH decide; the other programs are
        // in the second folder alone.
        standIn(_second.path(), QStringLiteral("ffmpeg"));
        standIn(_second.path(), QStringLiteral("chromium"));
        standIn(_second.path(), QStringLiteral("espeak-ng"));
        qputenv("PATH", (_first.path() + QLatin1Char(':') + _second.path()).toUtf8());
        // Must follow the PATH change, so that ShellEnv takes in the new value before the first
        // lookup.
        QVERIFY(testenv::await(ShellEnv::refresh()));
    }

    void cleanupTestCase()
    {
        qputenv("PATH", _savedPath);
        // Refreshed again, so that ShellEnv does not go on with the temporary folders.
        testenv::await(ShellEnv::refresh());
    }

    void theFirstMatchWins()
    {
        const auto found = testenv::await(PromoTools::which(QStringLiteral("ffmpeg")));
        QVERIFY(found);
        QCOMPARE(QDir::cleanPath(*found), QDir(_first.path()).filePath(QStringLiteral("ffmpeg")));
        // An unknown program is an ordinary answer, an empty path, and not a failed call.
        const auto none = testenv::await(PromoTools::which(QStringLiteral("no-such-tool-here")));
        QVERIFY(none);
        QVERIFY(none->isEmpty());
    }

    void theCheck()
    {
        const auto tools = testenv::await(PromoTools::check());
        QVERIFY(tools);
        QStringList names;
        for (const PromoTool &each : *tools)
            names << each.name;
        // The number and order of the rows are fixed here because the checks below reach them by
        // index.
        QCOMPARE(names.size(), 5);
        QVERIFY(names.first().startsWith(QStringLiteral("Агент (")));
        QCOMPARE(names.mid(1), (QStringList{"Google Chrome или Chromium", "ffmpeg", "Голос (espeak-ng)", "Python 3"}));
        // Chromium stands in for Chrome when no Chrome is on the PATH.
        QCOMPARE(QDir::cleanPath(tools->at(1).found), QDir(_second.path()).filePath(QStringLiteral("chromium")));
        QCOMPARE(QDir::cleanPath(tools->at(2).found), QDir(_first.path()).filePath(QStringLiteral("ffmpeg")));
        // The install line is the machine's own: winget only where there is winget.
#ifdef Q_OS_WIN
        QCOMPARE(tools->at(2).install, QStringLiteral("winget install Gyan.FFmpeg  — затем перезапустите Helper"));
#else
        QCOMPARE(tools->at(2).install, QStringLiteral("sudo apt install ffmpeg  — затем перезапустите Helper"));
        for (const PromoTool &each : *tools)
            QVERIFY2(!each.install.contains(QStringLiteral("winget")), qPrintable(each.install));
#endif
        QCOMPARE(tools->at(2).neededFor, QSet<QString>{"video"});
        // The voice and Python are needed for neither kind, so their absence must not hold up a
        // build.
        QVERIFY(tools->at(3).neededFor.isEmpty());
        QVERIFY(tools->at(4).neededFor.isEmpty());
    }

    void theAgentRow_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("label");
        QTest::newRow("Codex") << "codex" << "Агент (Codex)";
        QTest::newRow("Claude Code") << "claude" << "Агент (Claude Code)";
    }
    void theAgentRow()
    {
        QFETCH(QString, engine);
        QFETCH(QString, label);
        AppSettings *settings = AppSettings::instance();
        QVERIFY(settings);
        QVERIFY(testenv::awaitVoid(settings->setCodingEngine(engine)));
        QCOMPARE(PromoTools::agentEngine(), engine);
        const auto tools = testenv::await(PromoTools::check());
        QVERIFY(tools);
        QCOMPARE(tools->first().name, label);
        QCOMPARE(tools->first().neededFor, (QSet<QString>{"pdf", "video"}));
    }

    void missing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("lacking");
        // ffmpeg is absent from the list of tools as well, but only a video needs it, so it is not
        // reported here.
        QTest::newRow("pdf") << "pdf" << QStringList{"Google Chrome или Chromium"};
        QTest::newRow("video") << "video" << QStringList{"Google Chrome или Chromium", "ffmpeg"};
    }
    void missing()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, lacking);
        const QSet<QString> both{QStringLiteral("pdf"), QStringLiteral("video")};
        // The agent is needed for both kinds and found, so it is left out. The voice and Python
        // are not found but needed for nothing, so they are left out too.
        const QList<PromoTool> tools{tool(QStringLiteral("Агент (Claude Code)"), QStringLiteral("/usr/bin/claude"), both),
                                     tool(QStringLiteral("Google Chrome или Chromium"), QString(), both),
                                     tool(QStringLiteral("ffmpeg"), QString(), {QStringLiteral("video")}),
                                     tool(QStringLiteral("Голос (espeak-ng)"), QString(), {}), tool(QStringLiteral("Python 3"), QString(), {})};
        QStringList names;
        for (const PromoTool &each : PromoTools::missing(tools, kind))
            names << each.name;
        // Compares the order as well: the lacking tools come in the order of the given list.
        QCOMPARE(names, lacking);
    }
};

TRELK_TEST_MAIN(TestPromoTools)
#include "test_promo_tools.moc"
