/*
 * Drives the workplace dialog, its check rows and the banner state through Qt Test, with a fake
 * server answering the toolchain request and a fake bin supplying the commands. A test opens the
 * dialog as a detached task, reads the widgets by object name, and learns of finished checks
 * through a callback that appends to a shared list. The server's replies are often delayed so that
 * the state during a check can be observed before the final rows arrive. Fixtures are rebuilt
 * around every test, and an open dialog has to be closed before they are torn down.
 */
#include "services/coding_chats/workplace.h"
#include "ui/coding_chats/workplace_banner.h"
#include "ui/coding_chats/workplace_check_row.h"
#include "ui/coding_chats/workplace_dialog.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/local_run/local_env_panel_state.h"

#include "../../services/agents/stored_settings.h"
#include "../../services/coding_chats/test_workplace_bin.h"
#include "core/detached.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "shown_widgets.h"
#include "queued_run.h"
#include "round_trip.h"
#include "test_env.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The id has to match the p1 in the toolchain path that the fake server answers. No other field is
// set, which is why the folder row is expected to fail in the tests below.
Project workplaceProject()
{
    Project made;
    made.id = QStringLiteral("p1");
    return made;
}

// The label repeats the key, so a test can compare either with one string. The defaults describe a
// required check with nothing to report.
WorkplaceCheck row(const QString &key, bool ok, const QString &problem = {}, const QString &fix = {}, bool required = true)
{
    WorkplaceCheck check;
    check.key = key;
    check.label = key;
    check.ok = ok;
    check.problem = problem;
    check.fix = fix;
    check.required = required;
    return check;
}

// Gives null when no such dialog is on show; cleanup and the closing test rely on that.
QDialog *openWorkplace() { return testui::shownDialog(QStringLiteral("workplace")); }

// The keys of the rows on show, in order.
QStringList shownKeys(QWidget *dialog)
{
    QList<WorkplaceCheckRow *> rows;
    // isVisibleTo ignores whether the dialog itself is on screen and asks only if the row would
    // show with it, so hidden rows are left out.
    for (WorkplaceCheckRow *row : dialog->findChildren<WorkplaceCheckRow *>())
        if (row->isVisibleTo(dialog))
            rows << row;
    // findChildren follows the object tree, not the layout, so the rows are ordered by their
    // vertical position. The y values are relative to the parent widget, so the comparison holds
    // for rows that share one.
    std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    QStringList keys;
    for (WorkplaceCheckRow *row : rows)
        keys << row->check().key;
    return keys;
}

// The bar is found by name and used without a null check: it has to exist in the dialog even while
// it is hidden.
bool progressShown(QWidget *dialog) { return dialog->findChild<QProgressBar *>(QStringLiteral("workplace.progress"))->isVisibleTo(dialog); }

QPushButton *button(QWidget *dialog, const char *name) { return dialog->findChild<QPushButton *>(QString::fromLatin1(name)); }

// The hue of the status mark's most opaque pixel, in degrees.
int markHue(WorkplaceCheckRow *row)
{
    // Edge pixels of a smoothed shape are partly transparent, so the hue is read where the mark is
    // most solid.
    const QImage image = row->findChild<QLabel *>(QStringLiteral("workplace.mark"))->pixmap().toImage();
    QColor strongest;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The first pixel is taken because the colour starts invalid; after that only a
            // strictly higher alpha replaces it. With alphas 0, 90, 255, 255 the third pixel wins.
            if (!strongest.isValid() || pixel.alpha() > strongest.alpha())
                strongest = pixel;
        }
    return strongest.hsvHue();
}

} // namespace

// Qt Test uses one object for the whole run and calls init and cleanup around each test slot, so
// state left in a member would reach the next test unless it is reset.
class TestWorkplaceDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> _platform;
    std::unique_ptr<FakeBin> _bin;
    // Declared before the navigator, which is built on a raw pointer to it: members are destroyed
    // in reverse, so the navigator goes first.
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;
    // One entry for each call of the dialog's callback. The outer size counts reported checks, the
    // inner size counts the rows of one check.
    QList<QList<WorkplaceCheck>> _checked;

    // Without an argument the dialog starts with no list. The lookup follows the launch with no
    // event loop in between, so a test gets a pointer only if the dialog is shown before its task
    // first waits.
    QDialog *open(std::optional<QList<WorkplaceCheck>> checks = std::nullopt)
    {
        runDetached(showWorkplaceDialog(_navigator.get(), workplaceProject(), QString(), std::move(checks),
                                        [this](const QList<WorkplaceCheck> &list) { _checked << list; }),
                    "workplace dialog");
        return openWorkplace();
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        // Set once here and not again in init, so the pair holds for all the tests.
        Workplace::limits() = {1500ms, 400ms};
    }
    void init()
    {
        // Created first because the stored settings need its base URL.
        _platform = std::make_unique<FakePlatform>();
        _bin = std::make_unique<FakeBin>();
        QVERIFY(storeOnly({{"server_url", _platform->baseUrl()}, {"token", "tok"}}));
        // Version 2.45.1 is above the 2.25 asked for in the toolchain reply, so git passes. No
        // flutter is added here, so that optional check fails unless a test adds the command.
        _bin->add(QStringLiteral("git"), QStringLiteral("git version 2.45.1.windows.1"));
        _bin->add(QStringLiteral("claude"), QStringLiteral("готов"));
        _platform->replyJson("GET", "/api/me", 200, Json::object());
        // Two items give four rows, because the check adds its own platform and folder rows after
        // the server's list.
        _platform->replyJson("GET", "/api/projects/p1/toolchain", 200,
                             Json{{"items", Json::array({{{"key", "git"}, {"label", "git"}, {"command", {"git", "--version"}}, {"min_version", "2.25"}},
                                                         {{"key", "flutter"},
                                                          {"label", "Flutter"},
                                                          {"command", {"flutter", "--version"}},
                                                          {"install", {{"windows", "winget install Google.Flutter"}}},
                                                          {"why", "мобильное приложение"},
                                                          {"required", false}}})}});
        _window = std::make_unique<QStackedWidget>();
        _navigator = std::make_unique<Navigator>(_window.get());
        _window->resize(layoutcheck::windowSize);
        _window->show();
        _checked.clear();
    }
    void cleanup()
    {
        // A failed assertion leaves its test slot at once, so the dialog may still be open here.
        if (QDialog *dialog = openWorkplace())
            dialog->reject();
        // Closing finishes through the event loop. The wait keeps the navigator, window and fakes
        // alive until the dialog is gone; they are then released in the reverse of the order in
        // init.
        QTRY_VERIFY(!openWorkplace());
        _navigator.reset();
        _window.reset();
        _bin.reset();
        _platform.reset();
    }

    void opensWithoutAListAndChecks()
    {
        // Replaces the two-item reply from init. The 400 ms delay keeps the check running while
        // the assertions on the busy state are made.
        _platform->reply("GET", "/api/projects/p1/toolchain", FakeReply::json(200, Json{{"items", Json::array()}}).withDelay(400));
        QDialog *dialog = open();
        QVERIFY(dialog);
        QVERIFY(progressShown(dialog));
        QVERIFY(shownKeys(dialog).isEmpty());
        QVERIFY(!button(dialog, "workplace.check")->isEnabled());
        QVERIFY(!button(dialog, "workplace.login-check")->isEnabled());
        // The terminal button does not depend on the check, unlike the other two.
        QVERIFY(button(dialog, "workplace.terminal")->isEnabled());
        QTRY_COMPARE(shownKeys(dialog), (QStringList{"platform", "folder"}));
        QVERIFY(!progressShown(dialog));
        QVERIFY(button(dialog, "workplace.check")->isEnabled());
        QCOMPARE(_checked.size(), 1);
        QCOMPARE(_checked.first().size(), 2);
    }

    void opensWithAListUnderTheProgress()
    {
        _platform->reply("GET", "/api/projects/p1/toolchain", FakeReply::json(200, Json{{"items", Json::array()}}).withDelay(400));
        // The keys differ from the final ones on purpose: git has to disappear and platform has to
        // appear, which tells a replaced list from one merely kept.
        QDialog *dialog = open(QList<WorkplaceCheck>{row("git", true), row("folder", false, "папка проекта не выбрана")});
        QVERIFY(dialog);
        QCOMPARE(shownKeys(dialog), (QStringList{"git", "folder"}));
        QVERIFY(progressShown(dialog));
        QTRY_COMPARE(shownKeys(dialog), (QStringList{"platform", "folder"}));
        QVERIFY(!progressShown(dialog));
    }

    void loginRowStandsLastAndOnce()
    {
        QDialog *dialog = open();
        // The first check has to end before the loop, since click() does nothing on a disabled
        // button.
        QTRY_COMPARE(shownKeys(dialog), (QStringList{"git", "flutter", "platform", "folder"}));
        for (int round = 0; round < 2; ++round) {
            button(dialog, "workplace.login-check")->click();
            // Shows that the run started at once. Without it the wait below could be met by the
            // state from before the click.
            QVERIFY(!button(dialog, "workplace.check")->isEnabled());
            QTRY_VERIFY(button(dialog, "workplace.check")->isEnabled());
        }
        // Two login checks leave one login row: the second result takes the place of the first.
        QCOMPARE(shownKeys(dialog), (QStringList{"git", "flutter", "platform", "folder", "agent-login"}));
        // The login check does not go through the callback, so the count still stands at the
        // opening check.
        QCOMPARE(_checked.size(), 1);
        // A full check has no login row.
        button(dialog, "workplace.check")->click();
        QTRY_COMPARE(_checked.size(), 2);
        QTRY_COMPARE(shownKeys(dialog), (QStringList{"git", "flutter", "platform", "folder"}));
    }

    void closedDialogDropsItsResult()
    {
        _platform->reply("GET", "/api/projects/p1/toolchain", FakeReply::json(200, Json{{"items", Json::array()}}).withDelay(300));
        // The server's own delay, on a timer started after the server's: it ends once the reply went out.
        bool replied = false;
        // Connected before the dialog opens, as opening it sends the request.
        const QMetaObject::Connection asked = connect(_platform.get(), &FakePlatform::requestReceived, this, [&](const FakeRequest &request) {
            if (request.path == QLatin1String("/api/projects/p1/toolchain"))
                QTimer::singleShot(0, this, [&] { QTimer::singleShot(300, this, [&] { replied = true; }); });
        });
        QDialog *dialog = open();
        QVERIFY(dialog);
        dialog->reject();
        QTRY_VERIFY(!openWorkplace());
        // The delayed reply goes out and comes in after the dialog is gone.
        QVERIFY(testenv::waitFor([&] { return replied; }, 10000));
        // The slot holds a reference to a local variable while the platform outlives this
        // function, so the connection is cut here.
        disconnect(asked);
        // A further exchange with the server and a pass of queued work give a late result time to
        // arrive, so the empty list below means it was dropped.
        QVERIFY(testenv::roundTrip(*_platform));
        QVERIFY(testenv::queuedRun());
        QVERIFY(_checked.isEmpty());
    }

    void rows()
    {
        // Key and label differ here to show that the title uses the label. The check passed yet
        // carries a problem and a fix: the problem is shown, the copy button is not.
        WorkplaceCheck remark = row("slow", true, "найден, но не ответил за 60 с — версию не проверили", "winget install Slow");
        remark.label = QStringLiteral("Slow");
        WorkplaceCheck git = row("git", false, "версия 2.24.3, нужна не ниже 2.25", "winget install Git.Git");
        git.version = QStringLiteral("2.24.3");
        git.note = QStringLiteral("репозиторий");
        // Failed but not required and without a fix, so it gets the orange mark and no copy
        // button.
        const WorkplaceCheck optional = row("adb", false, "не установлен", "", false);
        const WorkplaceCheck passed = row("platform", true);
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        QList<WorkplaceCheckRow *> made;
        // The order sets the indices used below: 0 remark, 1 git, 2 optional, 3 passed. The page
        // owns the rows, so the list holds plain pointers.
        for (const WorkplaceCheck &check : {remark, git, optional, passed})
            column->addWidget(made.emplace_back(new WorkplaceCheckRow(check, &page)));
        column->addStretch(1);
        page.resize(620, 520);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        // A version is joined to the label with a dot; the next line shows that an empty one adds
        // nothing.
        QCOMPARE(made[1]->findChild<QLabel *>(QStringLiteral("workplace.title"))->text(), QStringLiteral("git · 2.24.3"));
        QCOMPARE(made[0]->findChild<QLabel *>(QStringLiteral("workplace.title"))->text(), QStringLiteral("Slow"));
        // The remark of a passed check, and no copy button for it.
        QVERIFY(made[0]->findChild<QLabel *>(QStringLiteral("workplace.problem")));
        QVERIFY(!made[0]->findChild<QPushButton *>(QStringLiteral("workplace.copy-install")));
        QVERIFY(!made[2]->findChild<QPushButton *>(QStringLiteral("workplace.copy-install")));
        QVERIFY(!made[3]->findChild<QLabel *>(QStringLiteral("workplace.problem")));
        auto *copy = made[1]->findChild<QPushButton *>(QStringLiteral("workplace.copy-install"));
        QVERIFY(copy);
        QCOMPARE(copy->toolTip(), QStringLiteral("Скопировать команду"));
        QCOMPARE(made[1]->findChild<QLabel *>(QStringLiteral("workplace.fix"))->text(), QStringLiteral("winget install Git.Git"));
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("winget install Git.Git"));

        const auto between = [](int hue, int from, int to) { return hue >= from && hue <= to; };
        QVERIFY2(between(markHue(made[0]), 120, 170), qPrintable(QString::number(markHue(made[0]))));             // green
        // Red lies on both sides of zero on the hue circle, so two bounds are joined with "or":
        // 350 and 5 both pass, 200 does not.
        QVERIFY2(markHue(made[1]) >= 340 || markHue(made[1]) <= 12, qPrintable(QString::number(markHue(made[1])))); // red
        QVERIFY2(between(markHue(made[2]), 25, 55), qPrintable(QString::number(markHue(made[2]))));              // orange
        LAYOUT_CHECK(&page, QSize(620, 520), QStringLiteral("workplace rows"));
    }

    // The coding screen's banner: one check a day per project across screens, the missing labels
    // with the folder row kept live, and a dialog's check replacing the stored list.
    void bannerChecksOnceADay()
    {
        // The record of the day's check is shared between states, so it is cleared for the first
        // state to run a real check.
        WorkplaceBannerState::forgetChecks();
        const auto noService = [] { return static_cast<CodingService *>(nullptr); };
        WorkplaceBannerState first(workplaceProject(), noService);
        QVERIFY(testenv::awaitVoid(first.checkOnce(), 8000));
        QVERIFY(first.stored());
        // Flutter is missing too but optional, so only the folder is named.
        QCOMPARE(first.missingLabels(), QStringList{QStringLiteral("Папка проекта")});

        WorkplaceBannerState later(workplaceProject(), noService);
        WorkplaceBanner banner(&later, [] {});
        QVERIFY(testenv::awaitVoid(later.checkOnce(), 1000));
        // The second state finds the day's check already made for p1 and ends without a list, so
        // its banner stays hidden.
        QVERIFY(!later.stored());
        QVERIFY(banner.isHidden());

        // Of the three, git passed and Flutter is optional, which leaves Docker. The banner is
        // expected to follow within the call, with no event loop run in between.
        later.take({row(QStringLiteral("git"), true), row(QStringLiteral("Docker"), false), row(QStringLiteral("Flutter"), false, {}, {}, false)});
        QCOMPARE(later.missingLabels(), QStringList{QStringLiteral("Docker")});
        QVERIFY(!banner.isHidden());
        QCOMPARE(banner.findChild<QLabel *>()->text(), QStringLiteral("🧰 Рабочее место: не хватает — Docker"));
        later.take({row(QStringLiteral("Docker"), true)});
        QVERIFY(banner.isHidden());
    }

    void layoutAndLook()
    {
        _bin->add(QStringLiteral("flutter"), QStringLiteral("Flutter 2.8.1"), 1);
        QDialog *dialog = open();
        // Four rows mean the opening check is done and the login button can be clicked; the login
        // result makes the fifth.
        QTRY_COMPARE(shownKeys(dialog).size(), 4);
        button(dialog, "workplace.login-check")->click();
        QTRY_COMPARE(shownKeys(dialog).size(), 5);
        dialog->adjustSize();
        LAYOUT_CHECK(dialog, dialog->size(), QStringLiteral("workplace dialog"));
        const QWidget *content = dialog->findChild<QWidget *>(QStringLiteral("workplace.content"));
        // The content keeps its set size even with the fifth row.
        QCOMPARE(content->size(), WorkplaceDialog::contentSize);
        testshots::shoot(dialog, QStringLiteral("workplace-dialog"));
    }

    // The local environment panel lists the same checks with the same rows.
    void localEnvironmentPanelUsesTheCheck()
    {
        // Nothing here installs the hooks; they have to be in place already when the test starts.
        QVERIFY(LocalEnvPanelState::hooks().checkWorkplace.installed());
        QVERIFY(LocalEnvPanelState::hooks().openTerminal.installed());
        const auto items = testenv::await(LocalEnvPanelState::hooks().checkWorkplace(workplaceProject(), QString()), 20000);
        QVERIFY(items);
        QStringList seen;
        for (const LocalEnvPanelState::WorkplaceCheckItem &item : *items) {
            // The item makes a new widget for its caller, so it is owned here and freed on each
            // pass.
            std::unique_ptr<QWidget> made(item.row());
            auto *rowWidget = qobject_cast<WorkplaceCheckRow *>(made.get());
            QVERIFY(rowWidget);
            seen << rowWidget->check().key + (item.required ? QStringLiteral(" required") : QString())
                        + (item.ok ? QStringLiteral(" ok") : QString());
        }
        // Flutter stands bare because it is neither required nor found, while folder is required
        // but fails.
        QCOMPARE(seen, (QStringList{"git required ok", "flutter", "platform required ok", "folder required"}));
    }
};

// The class with Q_OBJECT is declared in a source file, so its moc output is included below, after
// the full declaration.
TRELK_TEST_MAIN(TestWorkplaceDialog)
#include "test_workplace_dialog.moc"
