/*
 * Feeds a fake run with states and reads back the widgets that the panel draws from them. Each
 * test makes its own run, fills in components, lines, port holders or devices, builds the panel on
 * it and finds widgets by object name or button text. A change made after that is drawn on a later
 * turn of the event loop, so settle() stands between the change and the look at it, and widgets
 * found earlier are looked up again. Clicks go the other way, from the panel to the fake, which
 * notes them in calls and can be told to hold or to fail.
 */
#include "ui/common/app_style.h"
#include "ui/demo_tunnel/demo_share_controls.h"
#include "ui/product_run/product_run_panel.h"

#include "fake_express_run.h"
#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Null when the component has no row, which is how the tests see that something is left out.
QWidget *row(QWidget *panel, const QString &name) { return panel->findChild<QWidget *>(QStringLiteral("row:") + name); }

// The labels in the order of the widget tree, so the tests can compare whole lists. A button
// without text counts by its tooltip, and hidden buttons are listed too.
QStringList buttons(QWidget *root)
{
    QStringList texts;
    for (QPushButton *button : root->findChildren<QPushButton *>())
        texts << (button->text().isEmpty() ? button->toolTip() : button->text());
    return texts;
}

// The first match, or null. The tooltip is compared only when the button has no text, so a
// labelled button cannot be found by its tooltip.
QPushButton *buttonIn(QWidget *root, const QString &text)
{
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->text() == text || (button->text().isEmpty() && button->toolTip() == text))
            return button;
    return nullptr;
}

// The panel rebuilds once per turn of the event loop.
void settle()
{
    // What runs in one pass may queue work for the next, and three passes let such a short chain
    // finish. Timers and longer work are not waited for; the tests use the QTRY macros there.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// The product run panel over a fake express run: rows by kind and state, the port card per holder and its
// actions, the device picker with the emulator lookup, the banners, and the layout in both themes.
class TestProductRunPanel : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    Project shop{QStringLiteral("p-shop"), QStringLiteral("shop"), QStringLiteral("Магазин")};

    // All runs share the one temporary folder, so files made there by one test are still there for
    // the next.
    std::unique_ptr<FakeExpressRun> newRun(const QString &version = {})
    {
        return std::make_unique<FakeExpressRun>(shop, version, folder.path());
    }

private Q_SLOTS:
    void initTestCase() { applyTrelkTheme(false); }

    // The rules behind the rows: a starting component offers its output even with no lines, a
    // failed one only from two lines on, and a running one does not. The hint belongs to
    // applications that are starting.
    void rows_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<bool>("lastLine");
        QTest::addColumn<bool>("output");
        QTest::addColumn<QString>("hint");
        // The same state for two kinds: a service is said to work and keeps its lines to itself,
        // while an application is said to be open and shows its last line.
        QTest::newRow("running service") << "compose" << "running" << 3 << "c · работает" << "Компонент запущен" << false << false << "";
        QTest::newRow("running application") << "node" << "running" << 3 << "c · открыто" << "Компонент запущен" << true << false << "";
        QTest::newRow("starting application without lines")
            << "node" << "starting" << 0 << "c · собирается и запускается" << "Компонент ещё запускается" << false << true
            << "Запускается — строка ниже показывает, что происходит.";
        // A flutter start has a hint of its own, since its first build takes minutes.
        QTest::newRow("starting flutter")
            << "flutter" << "starting" << 1 << "c · собирается и запускается" << "Компонент ещё запускается" << true << true
            << "Первая сборка приложения занимает несколько минут — строка ниже показывает, что происходит. Когда оно откроется, здесь будет «открыто».";
        // A starting service offers its output as an application does, but gets no hint.
        QTest::newRow("starting service") << "dockerfile" << "starting" << 0 << "c · запускается" << "Компонент ещё запускается" << false << true
                                          << "";
        // A single line is already shown in full as the last line, so there is nothing more to
        // open; the second line in the next row brings the output button.
        QTest::newRow("failed with one line") << "compose" << "failed" << 1 << "c · не запустилось" << "Запуск завершился ошибкой" << true
                                              << false << "";
        QTest::newRow("failed with two lines") << "compose" << "failed" << 2 << "c · не запустилось" << "Запуск завершился ошибкой" << true
                                               << true << "";
        QTest::newRow("stopped") << "compose" << "stopped" << 0 << "c · закрыто" << "Компонент не запущен" << false << false << "";
        QTest::newRow("never started") << "node" << "" << 0 << "c · не запущено" << "Компонент не запущен" << false << false << "";
        // A state the panel does not know is drawn like a component that was never started.
        QTest::newRow("other state") << "node" << "odd" << 0 << "c · не запущено" << "Компонент не запущен" << false << false << "";
    }

    void rows()
    {
        QFETCH(QString, kind);
        QFETCH(QString, state);
        QFETCH(int, lineCount);
        auto run = newRun();
        // The library comes first to show that it is skipped without disturbing the row of the
        // component after it.
        run->setComponents({FakeExpressRun::component(QStringLiteral("lib"), QStringLiteral("library")),
                            FakeExpressRun::component(QStringLiteral("c"), kind)});
        run->status().setState(QStringLiteral("c"), state);
        // The lines are numbered from 1, so with three of them the last line has to be number 3.
        for (int i = 1; i <= lineCount; ++i)
            run->status().addLine(QStringLiteral("c"), QStringLiteral("строка %1").arg(i));
        // Everything is set before the panel exists, so its first drawing already has it and no
        // settle() is needed.
        ProductRunPanel panel(run.get());
        QVERIFY(!row(&panel, QStringLiteral("lib")));
        QWidget *line = row(&panel, QStringLiteral("c"));
        QVERIFY(line);
        // QTEST compares with the data column of the given name, which is why the expected values
        // are not fetched above.
        QTEST(line->findChild<QLabel *>(QStringLiteral("title"))->text(), "title");
        QTEST(line->findChild<QLabel *>(QStringLiteral("status"))->toolTip(), "tooltip");
        QLabel *last = line->findChild<QLabel *>(QStringLiteral("lastLine"));
        // The label has to be absent, not merely empty, when the row expects no last line.
        QTEST(last != nullptr, "lastLine");
        if (last)
            QCOMPARE(last->toolTip(), QStringLiteral("строка %1").arg(lineCount));
        QTEST(line->findChild<QWidget *>(QStringLiteral("output")) != nullptr, "output");
        // A missing hint label is read as an empty text, so an empty cell in the data fits either.
        QLabel *hint = line->findChild<QLabel *>(QStringLiteral("startingHint"));
        QTEST(hint ? hint->text() : QString(), "hint");
    }

    // An opened output must stay open when new lines make the panel rebuild itself, and must take
    // in the new line.
    void outputOpensAndKeepsOpenAcrossRepaints()
    {
        auto run = newRun();
        run->setComponents({FakeExpressRun::component(QStringLiteral("api"), QStringLiteral("compose"))});
        run->status().setState(QStringLiteral("api"), QStringLiteral("failed"));
        // Two lines are the least for which a failed component offers its whole output.
        run->status().addLine(QStringLiteral("api"), QStringLiteral("первая"));
        run->status().addLine(QStringLiteral("api"), QStringLiteral("вторая"));
        ProductRunPanel panel(run.get());
        buttonIn(&panel, QStringLiteral("Весь вывод"))->click();
        settle();
        run->status().addLine(QStringLiteral("api"), QStringLiteral("третья"));
        settle();
        // Looked up only after the last repaint, as an earlier pointer could belong to a widget
        // that has been replaced.
        auto *text = panel.findChild<QPlainTextEdit *>(QStringLiteral("outputText"));
        QVERIFY(text);
        QCOMPARE(text->toPlainText(), QStringLiteral("первая\nвторая\nтретья"));
    }

    void runningAddressOpensAndCopies()
    {
        auto run = newRun();
        run->setComponents({FakeExpressRun::component(QStringLiteral("web"), QStringLiteral("node"), 0, QStringLiteral(" http://0.0.0.0:3000/ ")),
                            FakeExpressRun::component(QStringLiteral("api"), QStringLiteral("compose"), 8080)});
        // Only web is started; api has a port but no state, which makes it the row without an
        // address.
        run->status().setState(QStringLiteral("web"), QStringLiteral("running"));
        run->setError(QStringLiteral("Docker не ответил"));
        ProductRunPanel panel(run.get());
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("banner"))->text(), QStringLiteral("Docker не ответил"));
        QWidget *web = row(&panel, QStringLiteral("web"));
        QCOMPARE(web->findChild<QPushButton *>(QStringLiteral("url"))->text(), QStringLiteral("http://127.0.0.1:3000/"));
        // Stopped: no address, no share controls.
        QVERIFY(!row(&panel, QStringLiteral("api"))->findChild<QPushButton *>(QStringLiteral("url")));
        QVERIFY(!row(&panel, QStringLiteral("api"))->findChild<DemoShareControls *>());
        DemoShareControls *share = web->findChild<DemoShareControls *>();
        QVERIFY(share);
        // Output lines repaint the panel; the share controls stay the same, so demos are not asked again.
        run->status().addLine(QStringLiteral("web"), QStringLiteral("GET / 200"));
        settle();
        // The row is found again after the repaint, while the share controls inside it must be the
        // very same object, moved over from the old row.
        web = row(&panel, QStringLiteral("web"));
        QCOMPARE(web->findChild<DemoShareControls *>(), share);
        // isVisibleTo asks whether the controls would show together with the panel, which works
        // although the panel itself is never shown.
        QVERIFY(share->isVisibleTo(&panel));
        // What is copied is the address as rewritten for the button, not the one the component was
        // given.
        buttonIn(web, QStringLiteral("Скопировать ссылку"))->click();
        settle();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://127.0.0.1:3000/"));
        // The run's own error stays while the note about the copied link is added, and the error
        // comes first.
        QStringList banners;
        for (QLabel *label : panel.findChildren<QLabel *>(QStringLiteral("banner")))
            banners << label->text();
        QCOMPARE(banners, (QStringList{QStringLiteral("Docker не ответил"), QStringLiteral("✓ Ссылка скопирована")}));
    }

    // The address comes from the version's run file: one that is no web address is neither a button nor a link.
    void onlyWebAddressesOpen()
    {
        auto run = newRun();
        run->setComponents({FakeExpressRun::component(QStringLiteral("web"), QStringLiteral("node"), 0,
                                                      QStringLiteral("file:///C:/Windows/System32/cmd.exe")),
                            FakeExpressRun::component(QStringLiteral("tool"), QStringLiteral("node"), 0, QStringLiteral("ms-msdt:/id x"))});
        // Both have to be running: a stopped component shows no address in any case, and the check
        // would then prove nothing.
        run->status().setState(QStringLiteral("web"), QStringLiteral("running"));
        run->status().setState(QStringLiteral("tool"), QStringLiteral("running"));
        ProductRunPanel panel(run.get());
        for (const char *name : {"web", "tool"}) {
            QWidget *line = row(&panel, QString::fromLatin1(name));
            // The row is checked together with the button, so a missing row cannot pass for a
            // missing button.
            QVERIFY2(line && !line->findChild<QPushButton *>(QStringLiteral("url")), name);
        }
    }

    // One row for each way a port can be taken. The holder's kind travels as an int and is cast
    // back in portCard(); canMove says whether the panel is given a way to move the service.
    void portCard_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("project");
        QTest::addColumn<bool>("canMove");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("buttons");
        const QString move = QStringLiteral("Перенести наш сервис на свободный порт");
        // Moving is possible here but is not offered: the service that holds the port is the
        // product's own, so the choice is to use it or restart it.
        QTest::newRow("same project")
            << int(HolderKind::sameProject) << "trelk-shop-api" << true << "Этот сервис уже работает"
            << "Пока агент собирал продукт, он сам запустил его (в Docker это проект «trelk-shop-api»), и он до сих пор работает. Второй "
               "экземпляр запустить нельзя: порт 8080 — «дверь», через которую к сервису подключаются, — занят первым. Проще всего "
               "пользоваться уже запущенным."
            << QStringList{"Пользоваться запущенным", "Перезапустить заново"};
        // Another project's service can be stopped, and as moving is possible too, both answers
        // are offered.
        QTest::newRow("docker of another project")
            << int(HolderKind::docker) << "blog" << true << "Порт 8080 занят другим проектом"
            << "Нашему сервису нужен порт 8080 — «дверь», через которую к нему подключаются. Её занял сервис другого проекта в Docker "
               "(«blog»). Его можно остановить — тот проект поднимет его снова, когда понадобится, — или перенести наш сервис на свободный "
               "порт."
            << QStringList{"Остановить чужой сервис и запустить наш", move};
        // With no project name the text names the containers instead, joined by a comma. Without a
        // move callback only the stop button is left.
        QTest::newRow("docker containers without a project")
            << int(HolderKind::docker) << "" << false << "Порт 8080 занят другим проектом"
            << "Нашему сервису нужен порт 8080 — «дверь», через которую к нему подключаются. Её занял сервис другого проекта в Docker "
               "(«pg-1, cache»). Его можно остановить — тот проект поднимет его снова, когда понадобится, — или перенести наш сервис на "
               "свободный порт."
            << QStringList{"Остановить чужой сервис и запустить наш"};
        // Nothing can be stopped when Windows itself keeps the port, so without a way to move the
        // service the card has no buttons at all.
        QTest::newRow("reserved without move") << int(HolderKind::windowsReserved) << "" << false << "Порт 8080 зарезервирован Windows"
                                               << "Windows исключила этот номер из доступных TCP-портов. Для запуска нужен другой порт."
                                               << QStringList{};
        // With the holder unknown there is nobody to stop, and moving is the one answer left.
        QTest::newRow("unknown with move")
            << int(HolderKind::unknown) << "" << true << "Порт 8080 занят"
            << "Нашему сервису нужен порт 8080 — «дверь», через которую к нему подключаются, но её уже кто-то занял, а кто — понять не "
               "вышло. Надёжнее всего перенести наш сервис на свободный порт."
            << QStringList{move};
    }

    void portCard()
    {
        QFETCH(int, kind);
        QFETCH(QString, project);
        QFETCH(bool, canMove);
        auto run = newRun();
        run->setComponents({FakeExpressRun::component(QStringLiteral("api"), QStringLiteral("compose"), 8080)});
        run->status().setState(QStringLiteral("api"), QStringLiteral("failed"));
        // This line is here so that the missing last line at the end proves that the card took its
        // place.
        run->status().addLine(QStringLiteral("api"), QStringLiteral("port is already allocated"));
        // The container names are given for every kind, yet they may appear in the text only for a
        // docker holder without a project.
        run->status().setHolder(QStringLiteral("api"), PortHolder{8080, HolderKind(kind), {QStringLiteral("pg-1"), QStringLiteral("cache")}, project});
        QStringList moved;
        // Left empty, it tells the panel that the service cannot be moved, and the card then has
        // no move button.
        ProductRunPanelState::MoveToFreePort move;
        if (canMove)
            move = [&moved](QString name) -> QCoro::Task<QString> {
                moved << name;
                co_return QString();
            };
        ProductRunPanel panel(run.get(), move);
        QWidget *card = panel.findChild<QWidget *>(QStringLiteral("portCard"));
        QVERIFY(card);
        QTEST(card->findChild<QLabel *>(QStringLiteral("portTitle"))->text(), "title");
        QTEST(card->findChild<QLabel *>(QStringLiteral("portText"))->text(), "text");
        QTEST(buttons(card), "buttons");
        // The card takes the place of the last line.
        QVERIFY(!panel.findChild<QLabel *>(QStringLiteral("lastLine")));
    }

    // Goes through one action that is held and then succeeds, and a second one that fails.
    void portActionsRunOneAtATimeAndShowFailures()
    {
        auto run = newRun();
        run->setComponents({FakeExpressRun::component(QStringLiteral("api"), QStringLiteral("compose"), 8080)});
        // No state is set: the holder alone is enough to bring up the card.
        run->status().setHolder(QStringLiteral("api"), PortHolder{8080, HolderKind::sameProject, {}, QStringLiteral("trelk-shop")});
        // While held is set the fake leaves the action unfinished, which gives the test time to
        // look at the busy panel.
        run->held = true;
        ProductRunPanel panel(run.get());
        buttonIn(&panel, QStringLiteral("Пользоваться запущенным"))->click();
        settle();
        QCOMPARE(panel.state()->busy(), QStringLiteral("port"));
        // One busy mark covers the whole card, so the button that was not pressed is locked as
        // well.
        QVERIFY(!buttonIn(&panel, QStringLiteral("Перезапустить заново"))->isEnabled());
        QVERIFY(!buttonIn(&panel, QStringLiteral("Пользоваться запущенным"))->isEnabled());
        run->held = false;
        // The action ends some turns of the event loop after the release, so the test polls;
        // settle() then lets the buttons be drawn anew.
        QTRY_VERIFY(panel.state()->busy().isEmpty());
        settle();
        QVERIFY(buttonIn(&panel, QStringLiteral("Перезапустить заново"))->isEnabled());
        QCOMPARE(run->calls, QStringList{"use-running api"});

        // The word in front of the colon must not reach the user: "Exception: docker не ответил"
        // is shown as "docker не ответил".
        run->failure = QStringLiteral("Exception: docker не ответил");
        buttonIn(&panel, QStringLiteral("Перезапустить заново"))->click();
        QTRY_COMPARE(panel.state()->error(), QStringLiteral("docker не ответил"));
        settle();
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("banner"))->text(), QStringLiteral("docker не ответил"));
        // A failed action is noted too, and each press made exactly one call.
        QCOMPARE(run->calls, (QStringList{"use-running api", "restart api"}));
    }

    // The move callback reports trouble by returning a text, not by throwing. Such an answer has
    // to appear as the error and leave no note of success.
    void moveAnswerBecomesTheError()
    {
        auto run = newRun();
        run->setComponents({FakeExpressRun::component(QStringLiteral("api"), QStringLiteral("compose"), 8080)});
        run->status().setHolder(QStringLiteral("api"), PortHolder{8080, HolderKind::unknown, {}, {}});
        ProductRunPanel panel(run.get(), [](QString) -> QCoro::Task<QString> { co_return QStringLiteral("Агент сборки сейчас занят"); });
        buttonIn(&panel, QStringLiteral("Перенести наш сервис на свободный порт"))->click();
        QTRY_COMPARE(panel.state()->error(), QStringLiteral("Агент сборки сейчас занят"));
        QVERIFY(panel.state()->done().isEmpty());
    }

    // Covers choosing a device, refreshing the list, cancelling, and the lock while a launch is
    // under way.
    void devicePicker()
    {
        auto run = newRun();
        run->setComponents({FakeExpressRun::component(QStringLiteral("mobile"), QStringLiteral("flutter"))});
        run->status().setState(QStringLiteral("mobile"), QStringLiteral("needs_device"));
        run->status().setDevices(QStringLiteral("mobile"), QList<RunDevice>{{QStringLiteral("emulator-5554"), QStringLiteral("Pixel 7")},
                                                                   {QStringLiteral("windows"), QStringLiteral("Windows")}});
        ProductRunPanel panel(run.get());
        QWidget *picker = panel.findChild<QWidget *>(QStringLiteral("devicePicker"));
        QCOMPARE(picker->findChild<QLabel *>(QStringLiteral("deviceHeading"))->text(), QStringLiteral("Где запустить «mobile»?"));
        // The devices come in the order of the list, with the refresh after them. The cancel
        // button lies outside the picker and is therefore searched for in the whole panel below.
        QCOMPARE(buttons(picker), (QStringList{"Pixel 7", "Windows", "Обновить"}));
        // The three clicks follow each other without settle(): the panel is rebuilt only from the
        // event loop, so the picker found above is still the current one.
        buttonIn(picker, QStringLiteral("Windows"))->click();
        buttonIn(picker, QStringLiteral("Обновить"))->click();
        buttonIn(&panel, QStringLiteral("Отмена"))->click();
        // The device goes out by its id "windows", not by its label "Windows". A refresh is a
        // launch that names no device, and a cancel is a stop.
        QTRY_COMPARE(run->calls, (QStringList{"launch mobile windows", "launch mobile", "stop mobile"}));

        // While the component is being launched, neither a device nor the refresh can be pressed.
        run->status().setLaunching(QStringLiteral("mobile"), true);
        settle();
        // The old pointer belongs to the picker from before the repaint, so it is fetched again.
        picker = panel.findChild<QWidget *>(QStringLiteral("devicePicker"));
        QVERIFY(!buttonIn(picker, QStringLiteral("Pixel 7"))->isEnabled());
        QVERIFY(!buttonIn(picker, QStringLiteral("Обновить"))->isEnabled());
        // With devices to choose from there is no reason to look for emulators.
        QCOMPARE(run->emulatorLookups, 0);
    }

    // Android is recognised in two ways: by the component's kind, or by an android folder inside
    // the component's own folder.
    void emulators_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("androidFolder");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<bool>("looksUp");
        const QString android = QStringLiteral(
            "Приложению для Android нужен телефон или эмулятор (телефон на экране компьютера). Подключите телефон кабелем — на нём должна "
            "быть включена «Отладка по USB» (Настройки → Для разработчиков) — или запустите эмулятор кнопкой ниже.");
        QTest::newRow("android kind") << "android" << false << android << true;
        QTest::newRow("android folder of a flutter app") << "flutter" << true << android << true;
        // Neither sign of Android is there, so the advice is just to connect a device and no
        // lookup may start.
        QTest::newRow("no android") << "ios" << false
                                    << "Не нашлось, где запустить приложение. Подключите устройство и нажмите «Обновить»." << false;
    }

    void emulators()
    {
        QFETCH(QString, kind);
        QFETCH(bool, androidFolder);
        QFETCH(bool, looksUp);
        // The folder is shared by the data rows, so the android folder made for one row would
        // still be there for the next. removeRecursively() deletes the folder itself as well,
        // hence the mkpath() after it.
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        if (androidFolder)
            QDir().mkpath(folder.filePath(QStringLiteral("app/android")));
        auto run = newRun();
        // The last argument is the component's folder within the project; "app" has to match the
        // "app/android" made above.
        run->setComponents({FakeExpressRun::component(QStringLiteral("mobile"), kind, 0, {}, QStringLiteral("app"))});
        run->status().setState(QStringLiteral("mobile"), QStringLiteral("needs_device"));
        // An empty list is set explicitly: the devices were asked for and there are none, which is
        // the case that leads on to the emulators.
        run->status().setDevices(QStringLiteral("mobile"), QList<RunDevice>{});
        // Filled for every row, so that in the row without Android the missing lookup, and not an
        // empty answer, is what gets tested.
        run->emulatorList = {{QStringLiteral("Pixel_7"), QStringLiteral("Pixel 7")}};
        ProductRunPanel panel(run.get());
        QTEST(panel.findChild<QLabel *>(QStringLiteral("deviceHeading"))->text(), "heading");
        // Where no lookup is expected the next check would pass at once, so this gives a wrong
        // lookup the time to start. Where one is expected, emulators() holds a value only after it
        // has ended.
        settle();
        QTRY_COMPARE(panel.state()->emulators().has_value(), looksUp);
        settle();
        QCOMPARE(run->emulatorLookups, looksUp ? 1 : 0);
        if (!looksUp)
            return;
        QPushButton *start = buttonIn(&panel, QStringLiteral("Запустить эмулятор «Pixel 7»"));
        QVERIFY(start);
        start->click();
        QTRY_COMPARE(panel.state()->done(), QStringLiteral("Эмулятор «Pixel 7» запущен — выберите его"));
        // From here on the fake's emulator does not come up, so the same button leads to the
        // error.
        run->emulatorAppears = false;
        settle();
        buttonIn(&panel, QStringLiteral("Запустить эмулятор «Pixel 7»"))->click();
        // The two minutes are only in the text: QTRY_COMPARE polls for five seconds by default,
        // and the fake has to answer within them.
        QTRY_COMPARE(panel.state()->error(), QStringLiteral("Эмулятор «Pixel 7» не появился за две минуты — попробуйте ещё раз или запустите его "
                                                            "из Android Studio"));
        // One lookup for the panel's life, however often it repaints.
        QCOMPARE(run->emulatorLookups, 1);
    }

    // The fake's list is left as it comes, without an emulator; the panel then explains how to
    // create one instead of offering a start button.
    void noEmulators()
    {
        auto run = newRun();
        run->setComponents({FakeExpressRun::component(QStringLiteral("mobile"), QStringLiteral("android"))});
        run->status().setState(QStringLiteral("mobile"), QStringLiteral("needs_device"));
        run->status().setDevices(QStringLiteral("mobile"), QList<RunDevice>{});
        ProductRunPanel panel(run.get());
        // The label can come only after the lookup has answered, so the test waits for it before
        // reading its text.
        QTRY_VERIFY(panel.findChild<QLabel *>(QStringLiteral("noEmulators")));
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("noEmulators"))->text(),
                 QStringLiteral("Эмуляторов нет. Их создают в Android Studio: Device Manager → «+» → выбрать телефон → Finish. Потом нажмите "
                                "«Обновить»."));
    }

    // A port held by another project's service, in a side panel's width: the long answers wrap.
    void portCardInAPanel()
    {
        auto run = newRun();
        run->setComponents({FakeExpressRun::component(QStringLiteral("api"), QStringLiteral("compose"), 8080)});
        run->status().setState(QStringLiteral("api"), QStringLiteral("failed"));
        run->status().setHolder(QStringLiteral("api"), PortHolder{8080, HolderKind::docker, {}, QStringLiteral("blog")});
        // Declared after the run, so it is destroyed before it: the panel inside keeps a plain
        // pointer to the run and must not outlive it.
        QWidget window;
        auto *scroll = new QScrollArea(&window);
        // The panel takes the width of the scroll area, and with the horizontal bar switched off
        // nothing can be reached by scrolling sideways, so long texts have to wrap.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *panel = new ProductRunPanel(run.get(), [](QString) -> QCoro::Task<QString> { co_return QString(); });
        // The scroll area becomes the owner of the panel, which is why it is created with new and
        // never deleted here.
        scroll->setWidget(panel);
        (new QVBoxLayout(&window))->addWidget(scroll);
        settle();
        QVERIFY(buttonIn(panel, QStringLiteral("Остановить чужой сервис и запустить наш")));
        LAYOUT_CHECK(&window, layoutcheck::panelSize, QStringLiteral("port card in a side panel"));
        testshots::shoot(&window, QStringLiteral("port-card-420"));
    }

    // Puts the tallest and longest states together in one panel: a port card, a running service
    // with a note, a device picker and a start with its step and output.
    void layout()
    {
        auto run = newRun();
        run->setComponents({FakeExpressRun::component(QStringLiteral("api"), QStringLiteral("compose"), 8080),
                            FakeExpressRun::component(QStringLiteral("web"), QStringLiteral("node"), 3000),
                            FakeExpressRun::component(QStringLiteral("mobile"), QStringLiteral("flutter")),
                            FakeExpressRun::component(QStringLiteral("admin"), QStringLiteral("node"), 4000)});
        run->status().setState(QStringLiteral("api"), QStringLiteral("failed"));
        run->status().setHolder(QStringLiteral("api"), PortHolder{8080, HolderKind::docker, {}, QStringLiteral("blog")});
        run->status().setState(QStringLiteral("web"), QStringLiteral("running"));
        // A note that is longer than a row usually needs, so the row has to cope with it next to
        // the address.
        run->status().setNote(QStringLiteral("web"), QStringLiteral("работают сервисы, что поднял агент сборки (Docker, проект «trelk-shop»)"));
        // Far wider than the window, so the last line has to be shortened instead of pushing the
        // row out.
        run->status().addLine(QStringLiteral("web"), QStringLiteral("VITE v5.0.0 ready in 312 ms ➜ Local: http://127.0.0.1:3000/ ➜ Network: use --host to expose "
                                                          "and a very long tail that has to be cut with an ellipsis somewhere"));
        run->status().setState(QStringLiteral("mobile"), QStringLiteral("needs_device"));
        run->status().setDevices(QStringLiteral("mobile"), QList<RunDevice>{{QStringLiteral("emulator-5554"), QStringLiteral("Pixel 7")}});
        run->status().setState(QStringLiteral("admin"), QStringLiteral("starting"));
        run->status().setStep(QStringLiteral("admin"), QStringLiteral("поднимаю «api» — без него «admin» не работает"));
        // Five lines, from 0 to 160 packages in steps of 40, to give the opened output some
        // height.
        for (int i = 0; i < 5; ++i)
            run->status().addLine(QStringLiteral("admin"), QStringLiteral("npm install: added %1 packages").arg(i * 40));
        QWidget window;
        auto *scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *panel = new ProductRunPanel(run.get(), [](QString) -> QCoro::Task<QString> { co_return QString(); });
        scroll->setWidget(panel);
        (new QVBoxLayout(&window))->addWidget(scroll);
        // The output is opened before the check so that its text box takes part in the layout;
        // buttonIn() takes the first such button in the panel.
        buttonIn(panel, QStringLiteral("Весь вывод"))->click();
        settle();
        LAYOUT_CHECK(&window, QSize(720, 900), QStringLiteral("product run panel"));
        LAYOUT_CHECK(&window, layoutcheck::windowSize, QStringLiteral("product run panel, full window"));
        // Fixed and higher than the checked size, to get more of the panel into the picture.
        window.setFixedSize(720, 1000);
        testshots::shoot(&window, QStringLiteral("product_run_panel"));
    }
};

// The include after this line is needed because a class with Q_OBJECT is declared in a source
// file, not in a header.
TRELK_TEST_MAIN(TestProductRunPanel)
#include "test_product_run_panel.moc"
