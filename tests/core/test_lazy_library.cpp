// The module's libraries loaded on first use: each variant's module finds its own copies beside it,
// and a library or entry that is missing gives a Russian reason instead of a crash.
#include "platform/credential_cipher.h"
#include "platform/lazy_library.h"
#include "services/meetings/multimedia_audio_backend.h"
#include "services/shell/formula_engine.h"
#include "test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <memory>

// Each test builds its own LazyLibrary objects, so the slots share no fields and can run in any
// order.
class TestLazyLibrary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void findsTheVariantsOwnCopyBesideTheModule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("audio") << "app_audio" << QByteArray(audioBackendEntryName);
        QTest::newRow("formulae") << "app_formulae" << QByteArray(formulaEngineEntryName);
#ifndef Q_OS_WIN
        // Off Windows only: a Windows run has no cipher row, so this test never asks for that
        // library there.
        QTest::newRow("cipher") << "app_cipher" << QByteArray(credentialCipherEntryName);
#endif
    }
    void findsTheVariantsOwnCopyBesideTheModule()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, entry);
        // The second argument is the Russian phrase that failure texts put after "Не удалось
        // загрузить"; missingLibraryOrEntryIsNamedInRussian checks the wording.
        LazyLibrary library(name, QStringLiteral("библиотеку"));
        // The sanitized module's folder is bin-san/data, the plain one's bin/data.
        const QString expected = QDir(testenv::binDir()).filePath(QStringLiteral("data/") + QFileInfo(library.path()).fileName());
        // Canonical paths make two spellings of one file equal. For a missing file
        // canonicalFilePath is empty, so two missing files would compare equal too; the existence
        // check below rules that out.
        QCOMPARE(QFileInfo(library.path()).canonicalFilePath(), QFileInfo(expected).canonicalFilePath());
        QVERIFY(QFileInfo::exists(expected));
        const LazyLibrary::Entry found = library.resolve(entry.constData());
        QVERIFY2(found.function, qPrintable(found.failure));
        QCOMPARE(found.failure, QString());
    }

    void formulaEngineDrawsThroughTheLibrary()
    {
        LazyLibrary library(QStringLiteral("app_formulae"), QStringLiteral("библиотеку формул"));
        const LazyLibrary::Entry found = library.resolve(formulaEngineEntryName);
        QVERIFY2(found.function, qPrintable(found.failure));
        // resolve gives a generic function pointer, which must be cast back to the entry's real
        // signature before the call. The unique_ptr takes over the engine it returns, and since
        // library is declared first, the engine is destroyed before it.
        const std::unique_ptr<FormulaEngine> engine(reinterpret_cast<FormulaEngineEntry>(found.function)());
        const FormulaSvg drawn = engine->convert(QStringLiteral("x^2"), false);
        QVERIFY2(drawn.ok, qPrintable(drawn.error));
        QVERIFY(drawn.svg.startsWith("<svg"));
        // The interrupt lasts beyond the moment it is made: a conversion started afterwards fails,
        // even for a formula as plain as y.
        engine->interrupt();
        QVERIFY(!engine->convert(QStringLiteral("y"), false).ok);
    }

    void missingLibraryOrEntryIsNamedInRussian()
    {
        LazyLibrary missing(QStringLiteral("app_missing"), QStringLiteral("библиотеку проб"));
        const QString expected = QStringLiteral("Не удалось загрузить библиотеку проб (") + QDir::toNativeSeparators(missing.path())
                                 + QStringLiteral(")");
        QVERIFY(!QFileInfo::exists(missing.path()));
        // Asked again, it tries again and fails the same way.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const LazyLibrary::Entry found = missing.resolve("anything");
            QVERIFY(!found.function);
            QCOMPARE(found.failure, expected);
        }

        LazyLibrary audio(QStringLiteral("app_audio"), QStringLiteral("библиотеку звука"));
        // Here the library is present and only the entry is absent, yet the text opens with the
        // same loading phrase. The last check uses the same object, so a failed lookup must not
        // spoil later ones.
        const LazyLibrary::Entry wrong = audio.resolve("no_such_entry");
        QVERIFY(!wrong.function);
        QVERIFY(wrong.failure.startsWith(QStringLiteral("Не удалось загрузить библиотеку звука (")));
        QVERIFY(audio.resolve(audioBackendEntryName).function);
    }
};

TRELK_TEST_MAIN(TestLazyLibrary)
#include "test_lazy_library.moc"
