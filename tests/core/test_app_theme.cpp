#include "core/app_theme.h"
#include "core/trelk_tokens.h"

#include "test_env.h"

class TestAppTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followsTheSystemPreference()
    {
        std::optional<bool> system = false;
        AppTheme &theme = AppTheme::instance();
        theme.setSource([&system] { return system; });
        QVERIFY(!theme.isDark());
        QSignalSpy changed(&theme, &AppTheme::changed);
        system = true;
        theme.refresh();
        QVERIFY(theme.isDark());
        QCOMPARE(changed.count(), 1);
        // The answer is still true, so this refresh must stay silent and the count stays at 1.
        theme.refresh();
        QCOMPARE(changed.count(), 1);
        // No answer from the system keeps the variant in effect.
        system.reset();
        theme.refresh();
        QVERIFY(theme.isDark());
        QCOMPARE(TrelkTokens(theme.isDark()).muted().name(), QStringLiteral("#98a3b3"));
    }
};

TRELK_TEST_MAIN(TestAppTheme)
#include "test_app_theme.moc"
