// The info list of a version: which buttons a team member and a customer see, and which are enabled,
// by the version's format, status and notes.
#include "ui/prototypes/mockup_details.h"
#include "ui/prototypes/mockup_screen_state.h"

#include "fake_platform.h"
#include "mockup_fixture.h"
#include "test_env.h"

#include <QTest>

namespace {

// Finishes without suspending, so the links callback given to the state below opens nothing and
// holds nothing up.
QCoro::Task<void> noLinks() { co_return; }

// Flattens the list into one string so that a single comparison covers texts, order and enabled
// state: a disabled button reads "Text (off)", and the entries are joined by " | ".
QString shown(const QList<prototypes::DetailButton> &buttons)
{
    QStringList out;
    for (const prototypes::DetailButton &button : buttons)
        out << button.text + (button.enabled ? QString() : QStringLiteral(" (off)"));
    return out.join(QStringLiteral(" | "));
}

} // namespace

class TestMockupDetails : public QObject {
    Q_OBJECT
    FakePlatform _platform;
    // Numbers the projects d1, d2 and so on. The test object lives through all data rows, so the
    // replies served for one row's project are not taken for another's.
    int _count = 0;

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        QVERIFY(testenv::signedInTo(_platform));
    }

    void buttons_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QByteArray>("pins");
        QTest::addColumn<bool>("engine");
        QTest::addColumn<QString>("buttons");
        // The number on the rebuild button counts new and accepted notes; the rejected one is left
        // out, so three notes give 2.
        QTest::newRow("team, draft, two notes to rebuild by") << "blocks" << "draft" << "" << QByteArray("[{'status':'new'},{'status':'accepted'},{'status':'rejected'}]") << true
                                                              << "Открыть | Показать заказчику | Пересобрать ИИ по заметкам (2) | История | Зафиксировать";
        // Without the engine the rebuild button keeps its place and count but is disabled, rather
        // than dropped from the list.
        QTest::newRow("team, shared, no engine") << "blocks" << "shared" << "" << QByteArray("[{'status':'new'}]") << false
                                                 << "Открыть | Показать снова | Пересобрать ИИ по заметкам (1) (off) | История | Зафиксировать";
        // Rejected and applied notes count for nothing, and the bare 7 is no note at all but must
        // not break the reading. A count of zero removes the button instead of showing "(0)".
        QTest::newRow("team, only settled notes: no rebuild") << "html" << "draft" << "" << QByteArray("[{'status':'rejected'},{'status':'applied'},7]") << true
                                                              << "Открыть | Показать заказчику | История | Зафиксировать";
        // Approval wins over the notes: the new one here brings no rebuild button.
        QTest::newRow("team, approved blocks") << "blocks" << "approved" << "" << QByteArray("[{'status':'new'}]") << true
                                               << "Открыть | Вернуть на редактирование | История";
        QTest::newRow("team, approved html: no reopening") << "html" << "approved" << "" << QByteArray("[]") << true << "Открыть | История";
        QTest::newRow("customer, shown") << "blocks" << "shared" << "client" << QByteArray("[{'status':'new'}]") << true << "Открыть | Утвердить прототип";
        QTest::newRow("customer, draft") << "blocks" << "draft" << "client" << QByteArray("[]") << true << "Открыть";
    }
    void buttons()
    {
        QFETCH(QString, format);
        QFETCH(QString, status);
        QFETCH(QString, role);
        QFETCH(QByteArray, pins);
        QFETCH(bool, engine);
        Project project;
        project.id = QStringLiteral("d%1").arg(++_count);
        project.name = QStringLiteral("Магазин");
        // An empty role is a team member, "client" is the customer.
        project.func = role;
        const Json mockup{{"id", "m1"}, {"version", 2}, {"format", format.toStdString()}, {"status", status.toStdString()},
                          {"pins", Json::parse(testenv::jsonLine(pins.constData()).toStdString())}};
        mockuptest::serveMockups(_platform, project.id, Json::array({mockup}));
        MockupScreenState::Services services = MockupScreenState::Services::global();
        services.catalog = nullptr;
        services.viewerOpen = [] { return false; };
        MockupScreenState::Ui ui;
        ui.links = [](Project, Mockup) { return noLinks(); };
        auto *state = new MockupScreenState(project, QStringLiteral("u1"), ui, services, this);
        QVERIFY(testenv::awaitVoid(state->start()));
        // The state selects the sole version by itself once start() has finished; selectedMockup()
        // is dereferenced below and relies on that.
        QCOMPARE(state->selectedId(), QStringLiteral("m1"));
        // The notes come from the loaded detail, not from the row's bytes, so the counts also
        // depend on how the reply was parsed.
        const QList<Pin> read = prototypes::pinsOf(state->detail());
        QTEST(shown(prototypes::detailButtons(*state, *state->selectedMockup(), read, engine)), "buttons");
        // The last branch takes whatever is neither draft nor shared, so a row with a fourth
        // status would be expected to read as approved.
        QCOMPARE(prototypes::statusLine(status), status == QLatin1String("draft") ? QStringLiteral("черновик")
                                                 : status == QLatin1String("shared") ? QStringLiteral("у заказчика") : QStringLiteral("утверждён"));
    }
};

TRELK_TEST_MAIN(TestMockupDetails)
#include "test_mockup_details.moc"
