/*
 * Checks which screen names reach the telemetry queue as a Navigator moves between pages and
 * dialogs. TelemetryRoutes turns each route into a key, or into none, and the queue then gets
 * "screen" and "leave" events for the keyed ones. The queue is shared static state: tests that
 * read it reset it first, and reading does not empty it, so later checks skip the entries already
 * compared.
 */
#include "services/platform_client/telemetry.h"
#include "ui/common/navigator.h"
#include "ui/common/telemetry_routes.h"

#include "test_env.h"

#include <QDialog>
#include <QStackedWidget>

namespace {

// Gives each queued event as "type name", oldest first, after running pending events so that
// reports made through the event loop are included.
QStringList screens()
{
    QCoreApplication::processEvents();
    QStringList out;
    for (const Json &event : Telemetry::queued())
        out << json::string(event, "type") + QLatin1Char(' ') + json::string(event, "name");
    return out;
}

} // namespace

class TestTelemetryRoutes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QString>("key");
        // "(none)" stands for an empty optional. A dialog without a usable name still counts, as
        // dialog/other, while such a page has no key; "-" suppresses the key even for a dialog.
        QTest::newRow("named page") << "projects" << false << "projects";
        QTest::newRow("named dialog") << "dialog/whats-new" << true << "dialog/whats-new";
        QTest::newRow("self-reporting window") << "-" << true << "(none)";
        QTest::newRow("unnamed dialog") << "" << true << "dialog/other";
        QTest::newRow("root-named dialog") << "/" << true << "dialog/other";
        QTest::newRow("unnamed page") << "" << false << "(none)";
        QTest::newRow("root-named page") << "/" << false << "(none)";
    }

    void keys()
    {
        QFETCH(QString, name);
        QFETCH(bool, dialog);
        QFETCH(QString, key);
        const auto found = TelemetryRoutes::keyOf(NavRoute{name, dialog, nullptr});
        QCOMPARE(found.value_or(QStringLiteral("(none)")), key);
    }

    void routesBecomeLayers()
    {
        Telemetry::resetForTests();
        // The lists below expect neither a "screen" nor a "leave" entry for this name; the first
        // entry is login.
        Telemetry::screen(QStringLiteral("projects"));
        QStackedWidget stack;
        Navigator navigator(&stack);
        new TelemetryRoutes(&navigator);
        stack.show();

        navigator.push(new QWidget, QStringLiteral("login"));
        navigator.push(new QWidget); // unnamed: not a layer
        QCOMPARE(screens(), (QStringList{"screen login"}));
        navigator.pop();
        // The unnamed page was popped just before, so this replaces login. Exactly two new entries
        // show that the pop itself reported nothing.
        navigator.replace(new QWidget, QStringLiteral("settings"));
        QCOMPARE(screens().mid(1), (QStringList{"leave login", "screen settings"}));

        auto *dialog = new QDialog;
        bool closed = false;
        // The navigator, dialog and flag are parameters, not captures: the lambda object is gone
        // after this statement, while the coroutine's frame keeps its parameters until the dialog
        // closes. The references stay valid because the locals outlive the wait.
        auto showing = [](Navigator &nav, QDialog *shown, bool &done) -> QCoro::Task<void> {
            co_await nav.showDialog(shown);
            done = true;
        }(navigator, dialog, closed);
        QCOMPARE(screens().mid(3), (QStringList{"leave settings", "screen dialog/other"}));
        dialog->reject();
        QTRY_VERIFY(closed);
        // Closing the dialog reports the page beneath it again, which brings the queue to seven
        // entries.
        QCOMPARE(screens().mid(5), (QStringList{"leave dialog/other", "screen settings"}));

        auto *own = new QDialog;
        bool ownClosed = false;
        auto showingOwn = [](Navigator &nav, QDialog *shown, bool &done) -> QCoro::Task<void> {
            co_await nav.showDialog(shown, QStringLiteral("-"));
            done = true;
        }(navigator, own, ownClosed);
        own->reject();
        QTRY_VERIFY(ownClosed);
        // Still the seven from before: a dialog named "-" adds no entry of its own and does not
        // make settings leave or return.
        QCOMPARE(screens().size(), 7);
    }

    void onlyShownViewsReportTheirScreen()
    {
        Telemetry::resetForTests();
        QStackedWidget stack;
        auto *shown = new QWidget;
        auto *covered = new QWidget;
        stack.addWidget(shown);
        stack.addWidget(covered);
        stack.setCurrentWidget(shown);
        // The stack is not shown yet, so no page in it is visible and nothing is queued.
        Telemetry::screenOf(covered, QStringLiteral("project/files"), QStringLiteral("p1"));
        QCOMPARE(screens(), QStringList());
        stack.show();
        // Now the stack is visible but this page is not its current one, so the same call still
        // queues nothing.
        Telemetry::screenOf(covered, QStringLiteral("project/files"), QStringLiteral("p1"));
        Telemetry::screenOf(shown, QStringLiteral("project/chat"), QStringLiteral("p1"));
        QCOMPARE(screens(), QStringList{"screen project/chat"});
    }
};

TRELK_TEST_MAIN(TestTelemetryRoutes)
#include "test_telemetry_routes.moc"
