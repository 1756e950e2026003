/*
 * Drives the demo share rows against the tunnel manager that DemoTunnels::of returns for one
 * project, with FakePlatform answering the HTTP calls and a small shell script run as the frpc
 * client. The usual path is to build a row, start a tunnel through the manager, and wait until the
 * row's labels and buttons show the new state, so a row has to follow changes it did not make
 * itself. The manager and its tunnels outlive a single test, so a test that brings a tunnel online
 * stops it at its end.
 */
#include "core/app_settings.h"
#include "services/demo_tunnel/demo_tunnels.h"
#include "services/demo_tunnel/frp_binary.h"
#include "ui/common/app_style.h"
#include "ui/demo_tunnel/demo_share_controls.h"
#include "ui/demo_tunnel/demo_share_controls_state.h"

#include "fake_platform.h"
#include "layout_check.h"
#include "test_env.h"
#include "url_catcher.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

// Lists the non-empty label texts first, then the button texts in square brackets. The brackets
// let a comparison of the whole list also prove that there is no button. findChildren does not
// look at visibility, so hidden widgets are listed too.
QStringList texts(QWidget *root)
{
    QStringList found;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            found << label->text();
    for (QPushButton *button : root->findChildren<QPushButton *>())
        found << QStringLiteral("[") + button->text() + QStringLiteral("]");
    return found;
}

// Matches the whole button text and returns null when there is no such button, so tests verify the
// result before they click it.
QPushButton *button(QWidget *root, const QString &text)
{
    for (QPushButton *found : root->findChildren<QPushButton *>())
        if (found->text() == text)
            return found;
    return nullptr;
}

} // namespace

// The share row over the project's tunnel manager, with a fake frpc that reports the proxy online and stays.
class TestDemoShareControls : public QObject {
    Q_OBJECT

    FakePlatform platform;
    Project shop;

private Q_SLOTS:
    void initTestCase()
    {
        applyTrelkTheme(false);
        AppSettings *settings = testenv::signedInTo(platform);
        QVERIFY(settings);
        shop.id = QStringLiteral("p-shop");
        shop.slug = QStringLiteral("shop");
        const QString tools = *testenv::await(FrpBinary::folder());
        QDir().mkpath(tools);
        QFile client(QDir(tools).filePath(QStringLiteral("frpc.exe")));
        QVERIFY(client.open(QIODevice::WriteOnly));
        // The script prints the success line and then stays for 30 seconds. With exec, sleep takes
        // over the shell's process, so ending that process leaves no orphaned sleep behind.
        client.write("#!/bin/sh\necho '[I] [web] start proxy success'\nexec sleep 30\n");
        // Closed before it is run: the text has to be on disk, and Linux refuses to execute a file
        // that is still open for writing. The execute permission below is needed for the same
        // launch.
        client.close();
        client.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        Json reply = Json::object();
        reply["url"] = "https://web.demo.trelk.ru";
        reply["frpc_toml"] = "serverAddr = \"demo.trelk.ru\"\nserverPort = 7000\nauth.token = \"t\"\n[[proxies]]\nname = \"web\"\n"
                             "type = \"http\"\nsubdomain = \"web\"\n";
        platform.replyJson("POST", QStringLiteral("/api/projects/p-shop/demo/web/start"), 200, reply);
        // One reply for the whole project: the star stands where the component's name goes, so
        // stopping "odd" and stopping "web" both find it.
        platform.replyJson("POST", QStringLiteral("/api/projects/p-shop/demo/*/stop"), 200, Json::object());
        platform.replyJson("POST", QStringLiteral("/api/projects/p-shop/demo/broken/start"), 409, Json{{"detail", "Поддомен занят"}});
    }

    // A failed QVERIFY returns from its test at once and skips the stop at the end, so whatever is
    // still running is stopped here.
    void cleanupTestCase() { testenv::awaitVoid(DemoTunnels::stopAll()); }

    void unknownOverviewStillOffersShowing()
    {
        platform.replyJson("GET", QStringLiteral("/api/projects/p-shop/demo"), 500, Json::object());
        DemoShareControls row(shop, QStringLiteral("web"), 3000, QString());
        QTRY_COMPARE(platform.requests("GET", "/api/projects/p-shop/demo").size(), 1);
        QVERIFY(button(&row, QStringLiteral("Показать заказчику")));
        // Port 0 means that no port is set. The list has this one text and no bracketed entry, so
        // the row offers no button at all.
        DemoShareControls noPort(shop, QStringLiteral("web"), 0, QString());
        QCOMPARE(texts(&noPort), QStringList{QStringLiteral("Показать заказчику нельзя: у части не указан порт")});
    }

    void failedTunnelIsRemoved()
    {
        DemoTunnels *demo = DemoTunnels::of(shop);
        DemoShareControls row(shop, QStringLiteral("broken"), 8080, QString());
        // The start has to complete normally although the platform answers 409. The refusal
        // reaches the user through the row, which shows the reply's detail text under its own
        // heading.
        QVERIFY(testenv::awaitVoid(demo->start(QStringLiteral("broken"), 8080, QString())));
        QTRY_VERIFY(button(&row, QStringLiteral("Убрать")));
        QVERIFY(texts(&row).contains(QStringLiteral("Показ не запустился")));
        QVERIFY(texts(&row).contains(QStringLiteral("Поддомен занят")));
        button(&row, QStringLiteral("Убрать"))->click();
        QTRY_VERIFY(button(&row, QStringLiteral("Показать заказчику")));
    }

    // The public address is the platform's word: one that is no web address is shown, never a link.
    void onlyWebAddressesOpen_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("file") << "file:///C:/Windows/System32/cmd.exe" << false;
        QTest::newRow("share") << "\\\\host\\share\\run.bat" << false;
        QTest::newRow("https") << "https://odd.demo.trelk.ru" << true;
    }
    void onlyWebAddressesOpen()
    {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        Json reply = Json::object();
        reply["url"] = address.toStdString();
        reply["frpc_toml"] = "serverAddr = \"demo.trelk.ru\"\nserverPort = 7000\nauth.token = \"t\"\n[[proxies]]\nname = \"odd\"\n"
                             "type = \"http\"\nsubdomain = \"odd\"\n";
        // The same path is registered again for each data row, with that row's address in the
        // reply.
        platform.replyJson("POST", QStringLiteral("/api/projects/p-shop/demo/odd/start"), 200, reply);
        DemoTunnels *demo = DemoTunnels::of(shop);
        DemoShareControls row(shop, QStringLiteral("odd"), 3000, QString());
        QVERIFY(testenv::awaitVoid(demo->start(QStringLiteral("odd"), 3000, QString())));
        QTRY_VERIFY(texts(&row).contains(QStringLiteral("Показывается текущая разработка:")));
        // The label named demoAddress exists just for an address that may be opened; otherwise the
        // address is found among the plain texts.
        QCOMPARE(bool(row.findChild<QLabel *>(QStringLiteral("demoAddress"))), opens);
        if (!opens)
            QVERIFY(texts(&row).contains(address));

        // Whatever label of the row is activated, only a web address reaches the desktop.
        auto catcher = std::make_unique<testui::UrlCatcher>(QStringList{"http", "https", "file"});
        for (QLabel *label : row.findChildren<QLabel *>())
            Q_EMIT label->linkActivated(label->text());
        const QStringList opened = catcher->texts();
        catcher.reset();
        QCOMPARE(opened, opens ? QStringList{address} : QStringList{});
        // The next data row starts the same component with another address, so this tunnel has to
        // be gone first.
        QVERIFY(testenv::awaitVoid(demo->stop(QStringLiteral("odd"))));
    }

    void onlineCopySwitch()
    {
        DemoTunnels *demo = DemoTunnels::of(shop);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        // Two rows for one component share one public address. The empty version means the current
        // development on port 3000, the other row is version 1.4 on port 3001. With the first one
        // running, the second has to say what the link shows now and offer to switch.
        auto *current = new DemoShareControls(shop, QStringLiteral("web"), 3000, QString(), &window);
        auto *version = new DemoShareControls(shop, QStringLiteral("web"), 3001, QStringLiteral("1.4"), &window);
        column->addWidget(current);
        column->addWidget(version);
        column->addStretch(1);
        QVERIFY(testenv::awaitVoid(demo->start(QStringLiteral("web"), 3000, QString())));
        QTRY_VERIFY(button(current, QStringLiteral("Копировать ссылку")));
        QVERIFY(texts(current).contains(QStringLiteral("Показывается текущая разработка:")));
        QVERIFY(texts(version).contains(QStringLiteral("По ссылке https://web.demo.trelk.ru сейчас показывается текущая разработка")));
        QVERIFY(button(version, QStringLiteral("Показывать версию 1.4")));
        LAYOUT_CHECK(&window, layoutcheck::panelSize, QStringLiteral("demo share rows"));

        QElapsedTimer clock;
        // Started before the click, so the measured time cannot come out shorter than the wait
        // itself.
        clock.start();
        button(current, QStringLiteral("Копировать ссылку"))->click();
        QTRY_VERIFY(button(current, QStringLiteral("Скопировано")));
        // A second copy a second later does not hold it longer: it ends 2 s after the first click, where
        // a restarted wait would end 3 s after it.
        QVERIFY(QTest::qWaitFor([&] { return clock.elapsed() >= 1000; }, 1500));
        QVERIFY(button(current, QStringLiteral("Скопировано")));
        button(current, QStringLiteral("Скопировано"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://web.demo.trelk.ru"));
        QTRY_VERIFY_WITH_TIMEOUT(button(current, QStringLiteral("Копировать ссылку")), 4000);
        // A coarse Qt timer may fire up to 5% early, which makes 1900 ms the lower bound for a
        // 2000 ms wait. The upper bound of 2900 ms stays below the 3000 ms or so that a wait
        // restarted by the second click would take.
        QVERIFY2(clock.elapsed() >= 1900 && clock.elapsed() < 2900, qPrintable(QString::number(clock.elapsed())));

        QVERIFY(testenv::awaitVoid(demo->stop(QStringLiteral("web"))));
        // The row still names the address after the stop.
        QTRY_VERIFY(texts(current).contains(QStringLiteral("по ссылке https://web.demo.trelk.ru")));
    }
};

TRELK_TEST_MAIN(TestDemoShareControls)
#include "test_demo_share_controls.moc"
