/*
 * Checks that installing Qt's Russian catalogues changes the words Qt itself shows, and that the
 * candidate folders are tried one after another until one serves. Both tests compare a translation
 * before and after the install, so each has to start in English. That holds because the
 * translators hang on the application object as children and are deleted between tests.
 */
#include "qt_russian.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

class TestQtRussian : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after each test, also a failed one. Deleting a QTranslator takes it out of
    // the application, which brings the English texts back.
    void cleanup()
    {
        for (QTranslator *translator : qApp->findChildren<QTranslator *>())
            delete translator;
    }

    // The standard buttons and the pickers take their words from Qt's catalogues.
    void qtsOwnTextsComeInRussian()
    {
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        QVERIFY2(QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qt_ru.qm")),
                 "Qt's Russian catalogues are not installed (Debian qt6-translations-l10n)");
        // The English baseline and the catalogue check come first, so a failure here points at the
        // install itself.
        QVERIFY(installQtRussian(qApp));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Перейти к:"));
    }

    // A folder without catalogues is passed over for the next; none at all leaves English and says so.
    void foldersAreTriedInOrder()
    {
        QTemporaryDir empty;
        QVERIFY(!installQtRussian(qApp, {empty.path()}));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        // A failed install must leave no translator object behind either.
        QVERIFY(qApp->findChildren<QTranslator *>().isEmpty());
        QVERIFY(installQtRussian(qApp, {empty.path(), QLibraryInfo::path(QLibraryInfo::TranslationsPath)}));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
        QCOMPARE(qtRussianFolders().first(), QCoreApplication::applicationDirPath() + QStringLiteral("/translations"));
    }
};

TRELK_TEST_MAIN(TestQtRussian)
#include "test_qt_russian.moc"
