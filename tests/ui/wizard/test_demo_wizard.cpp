// The wizard tab against the demo platform: its stages, the current stage's gate and the hint, on screen.
#include "core/app_settings.h"
#include "demo_platform.h"
#include "fake_platform.h"
#include "layout_check.h"
#include "screenshots.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/projects/wizard_memory.h"
#include "ui/wizard/wizard_screen.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Opens the wizard screen in a navigator on a 1280 by 800 window and checks what a user would see
// there. The set-up signs in to the fake server on which the demo platform is built, so the screen
// loads its data through the same path as any other. The single test then walks through three
// stages in a fixed order, requirements, mockups and preparation, waiting at each for that stage's
// widgets before it measures the layout and takes a picture.
class TestDemoWizard : public QObject {
    Q_OBJECT

    QTemporaryDir _scratch;
    // Members are destroyed in reverse order, so the demo platform goes before the server it was
    // given by reference, and the scratch folder with its state file goes last.
    FakePlatform _server;
    std::unique_ptr<DemoPlatform> _demo;

private Q_SLOTS:
    void initTestCase()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _demo = std::make_unique<DemoPlatform>(_server, _scratch.filePath(QStringLiteral("state.json")));
        QVERIFY(testenv::signedInTo(_server));
    }

    void theTabOnDemoData()
    {
        QStackedWidget window;
        window.resize(QSize(1280, 800));
        window.show();
        Navigator navigator(&window);
        WizardMemory memory;
        auto *screen = new WizardScreen(Project{.id = QStringLiteral("p-101"), .name = QStringLiteral("Доставка продуктов")}, 0, &memory, {}, &navigator);
        navigator.push(screen);
        // Both conditions are needed: the wizard must have arrived and the load must have ended,
        // or the checks below could read a half-filled screen.
        QVERIFY(QTest::qWaitFor([&] { return screen->state()->wizard() && !screen->state()->loading(); }, 10000));
        QCOMPARE(screen->state()->error(), QString());
        QCOMPARE(screen->state()->stages()._phases().size(), 8);
        QCOMPARE(screen->state()->stages().selected(), QStringLiteral("requirements"));
        QStringList gate;
        for (QLabel *label : screen->findChildren<QLabel *>(QStringLiteral("wizardGateItem")))
            gate << label->text();
        // A met item gets a tick and its status; an open one gets a circle with the status it
        // needs and the one it has now.
        QCOMPARE(gate, (QStringList{"✓ Бизнес-требования — утверждён", "○ Техническое задание: нужен «подписан», сейчас «на подписи»",
                                    "○ Глоссарий: нужен «утверждён», документа ещё нет (по желанию)"}));
        QVERIFY(memory.snapshot);
        // The list is looked up again at each retry, and the emptiness test comes first because
        // first() must not be called on an empty list.
        QTRY_VERIFY(!screen->findChildren<QWidget *>(QStringLiteral("wizard.document")).isEmpty()
                    && screen->findChildren<QWidget *>(QStringLiteral("wizard.document")).first()->isVisibleTo(screen));
        QStringList documents;
        // Rows may exist without being on view, so hidden ones are left out of the comparison.
        for (QWidget *row : screen->findChildren<QWidget *>(QStringLiteral("wizard.document")))
            if (row->isVisibleTo(screen))
                documents << row->findChild<QLabel *>(QStringLiteral("wizard.document.title"))->text();
        QCOMPARE(documents, (QStringList{"Бизнес-требования (BRD)", "Функциональные требования", "Глоссарий"}));
        LAYOUT_CHECK(&window, QSize(1280, 800), QStringLiteral("demo wizard"));
        testshots::shoot(&window, QStringLiteral("wizard"));
        // The stages of the prototypes and of the preparation.
        screen->state()->stages()._select(QStringLiteral("mockups"));
        // Selecting a stage does not promise its widgets at once, so the layout check has to wait
        // for the first component to exist.
        QTRY_VERIFY(!screen->findChildren<QWidget *>(QStringLiteral("wizard.component")).isEmpty());
        LAYOUT_CHECK(&window, QSize(1280, 800), QStringLiteral("demo wizard components"));
        testshots::shoot(&window, QStringLiteral("wizard-components"));
        screen->state()->stages()._select(QStringLiteral("prep"));
        QTRY_VERIFY(!screen->findChildren<QWidget *>(QStringLiteral("wizard.prep-question")).isEmpty());
        LAYOUT_CHECK(&window, QSize(1280, 800), QStringLiteral("demo wizard preparation"));
        testshots::shoot(&window, QStringLiteral("wizard-prep"));
    }
};

TRELK_TEST_MAIN(TestDemoWizard)
#include "test_demo_wizard.moc"
