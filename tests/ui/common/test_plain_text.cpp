// Outside text is never markup: the plain tip's own cases, then one table over the screens whose tips
// and labels carry a teammate's, the platform's or the cluster's words, each fed a title that holds
// markup, an entity and a line break.
#include "ui/common/plain_text.h"

#include "core/app_settings.h"
#include "ui/common/app_style.h"
#include "ui/infra/infra_screen.h"
#include "ui/infra/infra_screen_state.h"
#include "ui/standups/standup_calendar.h"
#include "ui/standups/team_standup_screen.h"
#include "ui/standups/team_standup_state.h"

#include "fake_platform.h"
#include "queued_run.h"
#include "test_env.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <memory>

namespace {

// A document that notes every resource its HTML asks for (an image is read on layout, as on hover).
class NotingDocument : public QTextDocument {
public:
    QList<QUrl> asked;

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        asked.append(name);
        return QTextDocument::loadResource(type, name);
    }
};

// What a tip or label of `text` shows, read as Qt reads it (HTML exactly when Qt::mightBeRichText says
// so, or always); a resource the HTML asks for goes to `asked`.
QString rendered(const QString &text, bool rich, QStringList *asked)
{
    if (!rich)
        return text;
    NotingDocument document;
    document.setHtml(text);
    document.setTextWidth(2000);
    document.documentLayout()->documentSize();
    for (const QUrl &url : std::as_const(document.asked))
        asked->append(url.toString());
    return document.toPlainText();
}

QString renderedTip(const QString &tip, QStringList *asked) { return rendered(tip, Qt::mightBeRichText(tip), asked); }

const QString hostile = QStringLiteral("<img src=\"file:///tmp/trelk-outside.png\"><b>x</b> &amp; y\nвторая строка");
const std::string hostileJson = hostile.toStdString();

// Every tip and label text under `root`, as shown, with the resources they ask for.
struct Shown {
    QStringList tips;
    QStringList labels;
    QStringList asked;

    void take(QWidget *root)
    {
        QList<QWidget *> widgets = root->findChildren<QWidget *>();
        widgets.prepend(root);
        for (QWidget *widget : std::as_const(widgets)) {
            if (!widget->toolTip().isEmpty())
                tips << renderedTip(widget->toolTip(), &asked);
            if (auto *label = qobject_cast<QLabel *>(widget)) {
                const bool rich = label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
                labels << rendered(label->text(), rich, &asked);
            }
        }
    }
    // The tip shown on hovering `point` of `widget`.
    void hover(QWidget *widget, const QPoint &point)
    {
        QHelpEvent help(QEvent::ToolTip, point, widget->mapToGlobal(point));
        QApplication::sendEvent(widget, &help);
        if (QToolTip::isVisible())
            tips << renderedTip(QToolTip::text(), &asked);
        QToolTip::hideText();
    }
};

Json calendarReply()
{
    return Json{{"items", Json::array({Json{{"kind", "task"}, {"id", "t1"}, {"title", hostileJson}, {"due_date", "2026-03-05"}, {"status", "open"},
                                             {"assignee", hostileJson}, {"color", "#E53935"}}})},
                {"legend", Json::array({Json{{"key", "t:1"}, {"label", "Ядро"}, {"team", hostileJson}, {"workgroup", "Сайт"}, {"color", "#1E88E5"}}})}};
}

// Hovers every item of the calendars under `root`.
void hoverCalendarItems(QWidget *root, Shown &shown)
{
    for (CalendarBody *body : root->findChildren<CalendarBody *>())
        for (const CalHit &hit : body->hits())
            if (hit.isItem)
                shown.hover(body, hit.rect.center());
}

} // namespace

class TestPlainText : public QObject {
    Q_OBJECT

    FakePlatform platform;
    AppSettings *settings = nullptr;

    void infraReplies(const QString &base)
    {
        platform.replyJson("GET", base + QStringLiteral("/deploy"), 200, Json{{"exists", true}});
        for (const char *path : {"/components", "/domains", "/repo", "/services"})
            platform.replyJson("GET", base + QString::fromUtf8(path), 200, Json::object());
        platform.replyJson("POST", base + QStringLiteral("/errors/seen"), 200, Json::object());
        platform.replyJson("GET", base + QStringLiteral("/errors"), 200,
                           Json{{"items", Json::array({Json{{"env", "dev"}, {"occurred_at", "2026-12-17T10:00:00Z"}, {"status", 502}, {"message", hostileJson},
                                                           {"component", "api"}, {"reached_app", true}, {"source", "app"}}})},
                                {"counts", {{"dev", {{"total", 1}, {"unseen", 1}}}}}});
        platform.replyJson("GET", base + QStringLiteral("/jobs"), 200,
                           Json{{"enabled", true},
                                {"items", Json::array({Json{{"name", "migrate"}, {"component", "api"}, {"command", Json::array({hostileJson})}, {"timeout_min", 10}}})},
                                {"runs", Json::array({Json{{"id", 1}, {"name", hostileJson}, {"env", "dev"}, {"status", "failed"}, {"started_at", "2026-12-17T10:00:00Z"}}})}});
        platform.replyJson("GET", base + QStringLiteral("/builds"), 200,
                           Json{{"enabled", true}, {"builds", {{"dev", {{"web", {{"outcome", "failure"}, {"number", 41}, {"status_text", hostileJson + " " + std::string(300, 'z')}}}}}}}});
        platform.replyJson("GET", base + QStringLiteral("/files"), 200,
                           Json{{"available", true}, {"items", Json::array({Json{{"name", hostileJson}, {"type", "file"}, {"size", 1536}}})}});
    }

private Q_SLOTS:
    void initTestCase()
    {
        applyTrelkTheme(false);
        testenv::isolateUserFolders();
        settings = testenv::signedInTo(platform);
        QVERIFY(settings);
    }

    void init()
    {
        platform.clearReplies();
        platform.clearRequests();
    }

    // A tip renders its text as it is, markup and entities and breaks and blanks included, and asks
    // for no file; shown as a tool tip, the tip's text is that same form.
    void tipShowsTheTextAsItIs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("image") << QStringLiteral("<img src=\"file:///tmp/trelk-tip.png\"> план");
        QTest::newRow("image on the second line") << QStringLiteral("план\n<img src=\"file:///tmp/trelk-tip.png\">");
        QTest::newRow("bold, entity, breaks, blanks") << QStringLiteral("<b>x</b> &amp;  y\n\n  вторая строка");
        QTest::newRow("escaped bracket") << QStringLiteral("a &lt;b&gt; c");
        QTest::newRow("blanks") << QStringLiteral("a    b\n\n  c");
        QTest::newRow("plain") << QStringLiteral("Закрыть");
    }
    void tipShowsTheTextAsItIs()
    {
        QFETCH(QString, text);
        const QString tip = plainToolTip(text);
        QStringList asked;
        QCOMPARE(renderedTip(tip, &asked), text);
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join(QLatin1Char(' '))));

        QLabel host;
        host.resize(100, 40);
        host.show();
        showPlainToolTip(host.mapToGlobal(QPoint(10, 10)), text, &host);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tip);
        QToolTip::hideText();
    }

    // An empty text clears the tip instead of showing an empty one.
    void emptyTextClearsTheTip()
    {
        QLabel label;
        setPlainToolTip(&label, QStringLiteral("<b>x</b>"));
        QVERIFY(!label.toolTip().isEmpty());
        setPlainToolTip(&label, QString());
        QVERIFY(label.toolTip().isEmpty());
    }

    // Each screen given the title: its tips (hovered ones too) show it as typed, at least `tips` of
    // them whole, and no tip or label reads the file it names.
    void screensShowOutsideTextAsTyped_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("tips");
        // The item's tip and the legend's.
        QTest::newRow("calendar") << QStringLiteral("calendar") << 2;
        // The error's message, the job's command and run, the build's status; the file's name in its label.
        QTest::newRow("infrastructure") << QStringLiteral("infra") << 4;
        // The team's legend in its calendar; its names and titles in labels.
        QTest::newRow("team board") << QStringLiteral("board") << 1;
    }
    void screensShowOutsideTextAsTyped()
    {
        QFETCH(QString, screen);
        QFETCH(int, tips);
        Shown shown;
        std::unique_ptr<QWidget> root;
        platform.replyJson("GET", QStringLiteral("/api/standups/calendar"), 200, calendarReply());
        if (screen == QLatin1String("calendar")) {
            auto services = StandupCalendarState::Services::global();
            services.today = [] { return QDate(2026, 3, 5); };
            auto *calendar = new StandupCalendar(QString(), false, services);
            root.reset(calendar);
            root->resize(1100, 800);
            root->show();
            QTRY_VERIFY(!root->findChildren<QPushButton *>(QStringLiteral("calendar.color")).isEmpty());
            QTRY_VERIFY(!root->findChild<CalendarBody *>()->hits().isEmpty());
        } else if (screen == QLatin1String("infra")) {
            const Project project{.id = QStringLiteral("pt"), .slug = QStringLiteral("tips")};
            infraReplies(QStringLiteral("/api/projects/pt"));
            QVERIFY(testenv::awaitVoid(settings->setInfraSection(QStringLiteral("dev"))));
            auto *infra = new InfraScreen(project, Json{{"permission", "admin"}}, nullptr);
            root.reset(infra);
            root->resize(1280, 900);
            root->show();
            QTRY_VERIFY(infra->state()->loaded());
            QVERIFY(testenv::awaitVoid(infra->state()->errors().toggleErrors(QStringLiteral("dev"))));
            QTRY_VERIFY(!root->findChildren<QFrame *>(QStringLiteral("infraErrorRow")).isEmpty());
        } else {
            Json board{{"team", {{"name", hostileJson}, {"admin", true}}},
                       {"sfu", true},
                       {"agenda", Json::array()},
                       {"meetings", Json::array({Json{{"id", "u1"}, {"title", hostileJson}, {"status", "scheduled"}, {"scheduled_at", "2026-03-09T06:30:00Z"}}})},
                       {"members", Json::array({Json{{"id", "a"}, {"name", hostileJson}}})},
                       {"projects", Json::array({Json{{"id", "p"}, {"name", hostileJson}}})},
                       {"tasks", Json::array({Json{{"id", "o1"}, {"status", "open"}, {"title", hostileJson}, {"assignee", hostileJson}, {"assignee_id", "a"}}})}};
            platform.replyJson("GET", QStringLiteral("/api/teams/team1/standup"), 200, board);
            auto *team = new TeamStandupScreen(QStringLiteral("team1"));
            root.reset(team);
            root->resize(1280, 800);
            root->show();
            QTRY_VERIFY(team->state()->board().has_value());
            QTRY_VERIFY(!root->findChildren<QPushButton *>(QStringLiteral("calendar.color")).isEmpty());
        }
        QVERIFY(testenv::queuedRun());
        hoverCalendarItems(root.get(), shown);
        shown.take(root.get());
        QVERIFY2(shown.asked.isEmpty(), qPrintable(QStringLiteral("read: ") + shown.asked.join(QLatin1Char(' '))));
        const qsizetype whole = std::count_if(shown.tips.cbegin(), shown.tips.cend(), [](const QString &tip) { return tip.contains(hostile); });
        QVERIFY2(whole >= tips, qPrintable(shown.tips.join(QStringLiteral("\n---\n"))));
        // What names the file shows its markup as characters wherever it shows, cut or whole.
        for (const QString &text : shown.tips + shown.labels)
            if (text.contains(QLatin1String("trelk-outside")))
                QVERIFY2(text.contains(QLatin1String("<img src=\"file:///tmp/trelk-")), qPrintable(text));
    }
};

TRELK_TEST_MAIN(TestPlainText)
#include "test_plain_text.moc"
