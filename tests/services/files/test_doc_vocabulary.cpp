// The document list's vocabulary: which documents are service documents, what a size reads, what the
// status menu offers, which rows the list shows under the folder and archive filters, and which new
// files a sync ticks for upload.
#include "services/files/doc_vocabulary.h"
#include "services/files/upload_choice.h"
#include "test_env.h"

#include <QDir>
#include <QTest>

namespace {

// Titles are collected in row order, so a comparison with the result checks the order of a listing
// as well as what is in it.
QStringList vocabularyTitles(const QList<Json> &docs)
{
    QStringList out;
    for (const Json &doc : docs)
        out << json::string(doc, "title");
    return out;
}

} // namespace

// QtTest runs each private slot as a test and first calls the slot of the same name ending in
// _data, if there is one, to fill a table. The test then runs once per row. A column's name and
// type have to agree with the QFETCH in the test, or the fetch fails at run time.
class TestDocVocabulary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serviceDocuments_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("service");
        // The title has no requirement number here, so the folder alone decides. The capital D
        // means the folder has to be compared without regard to case.
        QTest::newRow("domain folder, any case") << R"({"title":"Оплата","folder":"Domains/billing"})" << true;
        QTest::newRow("nested decisions folder") << R"({"title":"Выбор","folder":"arch/decisions"})" << true;
        // The raw string keeps both backslashes and JSON parsing turns them into one, so the name
        // tested is docs\REQ-7 Оплата.md. The prefix has to be found after a backslash as well as
        // after a slash, and the title gives no help.
        QTest::newRow("requirement file in docs") << R"({"title":"Оплата","file_name":"docs\\REQ-7 Оплата.md"})" << true;
        QTest::newRow("epic file by slash") << R"({"title":"x","file_name":"a/epic-12.md"})" << true;
        QTest::newRow("task title after blanks") << R"({"title":"  task-3 вход"})" << true;
        // The type does not take part in the decision: a requirements document in an ordinary
        // folder stays in the user's list.
        QTest::newRow("requirements type elsewhere") << R"({"title":"Требования","type":"requirements","folder":"client"})" << false;
        QTest::newRow("folder named like one, only in part") << R"({"title":"a","folder":"requirements-old"})" << false;
        QTest::newRow("prefix without a number") << R"({"title":"REQ-x заметки"})" << false;
        // Blanks before the prefix are accepted, as in the task-3 row, but other words are not:
        // the prefix has to begin the title.
        QTest::newRow("prefix later in the title") << R"({"title":"См. REQ-7"})" << false;
    }

    void serviceDocuments()
    {
        QFETCH(QString, record);
        QFETCH(bool, service);
        // The parse result is dereferenced unchecked, so each record in the table must be valid
        // JSON.
        QCOMPARE(isServiceDoc(*json::parse(record.toUtf8())), service);
    }

    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << qint64(1023) << "1023 Б";
        QTest::newRow("one KiB") << qint64(1024) << "1 КБ";
        // 1535 / 1024 is about 1.499 and reads 1, while the next row's 1023.999 reads 1024.
        // Together the two rows pin rounding to the nearest whole number instead of cutting off.
        QTest::newRow("rounded KiB") << qint64(1535) << "1 КБ";
        // The unit follows from the byte count before rounding. One byte below 1048576 is still in
        // the KiB range, so the text is 1024 КБ and not 1.0 МБ.
        QTest::newRow("just under a MiB") << qint64(1048575) << "1024 КБ";
        QTest::newRow("one MiB") << qint64(1048576) << "1.0 МБ";
        // 1572864 / 1048576 = 1.5. The separator is a point even though the unit is Russian, so
        // the number must not follow a Russian locale.
        QTest::newRow("MiB with a decimal point") << qint64(1572864) << "1.5 МБ";
    }

    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(docSizeText(bytes), text);
    }

    // Entries are written as key:caption in menu order. A signed document and an unknown status
    // both get an empty menu.
    void statusMenus_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("draft") << "draft" << QStringList{"pending_review:Отправить на проверку", "approved:Утвердить"};
        QTest::newRow("rejected") << "rejected" << QStringList{"pending_review:Отправить на проверку"};
        QTest::newRow("under review") << "pending_review" << QStringList{"approved:Утвердить", "pending_signature:Отправить на подпись"};
        QTest::newRow("approved") << "approved" << QStringList{"pending_signature:Отправить на подпись", "sign:Подписать"};
        QTest::newRow("awaiting signature") << "pending_signature" << QStringList{"sign:Подписать"};
        QTest::newRow("signed") << "signed" << QStringList{};
        QTest::newRow("unknown") << "archived" << QStringList{};
    }

    void statusMenus()
    {
        QFETCH(QString, status);
        QFETCH(QStringList, entries);
        QStringList got;
        // Joining key and caption lets one list comparison check the keys, the captions, their
        // order and their number.
        for (const DocMenuEntry &entry : docMenuEntries(status))
            got << entry.key + QLatin1Char(':') + entry.text;
        QCOMPARE(got, entries);
    }

    void labels()
    {
        QCOMPARE(docTypeLabel(QStringLiteral("client_tz")), QStringLiteral("ТЗ заказчика"));
        // A type with no label is shown by its own code, so a new kind still reads as something in
        // the list.
        QCOMPARE(docTypeLabel(QStringLiteral("new_kind")), QStringLiteral("new_kind"));
        // The lists come from the same resource: a key misspelt there would leave them empty.
        QVERIFY(isMainDocType(QStringLiteral("srs")) && !isMainDocType(QStringLiteral("upload")));
        QVERIFY(isTextDocType(QStringLiteral("brd")) && !isTextDocType(QStringLiteral("frs")));
        // Just the first two entries are pinned, so types may be added after them without touching
        // this test.
        QCOMPARE(uploadDocTypes().mid(0, 2), (QStringList{"upload", "example"}));
        // QList::value returns a default pair when the index is out of range, so a list that came
        // out empty fails the comparison instead of crashing the run.
        QCOMPARE(generatedDocTypes().value(0), (QPair<QString, QString>{"requirements", "Итоговый документ требований"}));
        QCOMPARE(generatedDocTypes().value(2), (QPair<QString, QString>{"brd", "Бизнес-требования (BRD)"}));
        QCOMPARE(docListStatusLabel(QStringLiteral("pending_signature")), QStringLiteral("На подписи"));
        QCOMPARE(docListStatusLabel(QStringLiteral("odd")), QStringLiteral("odd"));
        QCOMPARE(docStatusRole(QStringLiteral("signed")), DocStatusRole::success);
        QCOMPARE(docStatusRole(QStringLiteral("rejected")), DocStatusRole::error);
        // An unknown status keeps its code as the label and takes the muted role, so it is not
        // mistaken for success or error.
        QCOMPARE(docStatusRole(QStringLiteral("odd")), DocStatusRole::muted);
    }

    // Service documents never show; the archive chip shows the archived rows only while there are any;
    // the folders follow the rows shown; a folder no row holds any more leaves the list empty.
    void theListedRows()
    {
        // Documents 1 and 2 are live, 3 and 5 are archived, and 4 is a service document because of
        // its REQ-1 title. Document 5 has no folder, which matters for the folder list below.
        const QList<Json> docs{
            Json{{"id", "1"}, {"title", "BRD"}, {"type", "brd"}, {"folder", "b"}},
            Json{{"id", "2"}, {"title", "Встреча"}, {"type", "upload"}, {"folder", "a"}},
            Json{{"id", "3"}, {"title", "Старое"}, {"type", "upload"}, {"folder", "old"}, {"archived", true}},
            Json{{"id", "4"}, {"title", "REQ-1 вход"}, {"type", "requirements"}},
            Json{{"id", "5"}, {"title", "Архивная BRD"}, {"type", "brd"}, {"archived", true}},
        };
        DocListing all = listDocuments(docs, false, QString());
        QCOMPARE(vocabularyTitles(all.rows), (QStringList{"BRD", "Встреча"}));
        // The rows keep the input order, with folders b then a, but the folder list comes out
        // sorted.
        QCOMPARE(all.folders, (QStringList{"a", "b"}));
        // The archived count covers documents 3 and 5 although the archive is not being shown; it
        // describes the whole list and not the rows returned.
        QCOMPARE(all.archived, 2);
        QVERIFY(all.hasMain);

        DocListing archive = listDocuments(docs, true, QString());
        QCOMPARE(vocabularyTitles(archive.rows), (QStringList{"Старое", "Архивная BRD"}));
        // Document 5 is among the rows but has no folder, and it must not add an empty name here.
        QCOMPARE(archive.folders, QStringList{"old"});

        // The folder old is held by an archived document alone, so choosing it with the archive
        // off matches no row.
        QVERIFY(listDocuments(docs, false, QStringLiteral("old")).rows.isEmpty());
        QCOMPARE(vocabularyTitles(listDocuments(docs, false, QStringLiteral("a")).rows), QStringList{"Встреча"});

        const QList<Json> noArchive{docs[0], docs[1]};
        // The archive is asked for but nothing is archived, so the live rows come back instead of
        // an empty list.
        QCOMPARE(vocabularyTitles(listDocuments(noArchive, true, QString()).rows), (QStringList{"BRD", "Встреча"}));
        // The BRD passed here is archived and the other document is an upload. A main document
        // that is not among the live rows does not count.
        QVERIFY(!listDocuments({docs[4], docs[1]}, false, QString()).hasMain);
    }

    // Up to ten new files are all ticked; from eleven on only those in the folder's docs; "all" unticks
    // when everything is ticked and ticks everything otherwise.
    void newFilesChoice()
    {
        // Paths are built with the platform's separators throughout, because the results are
        // compared as plain strings.
        const QString folder = QDir::toNativeSeparators(QStringLiteral("/work/p"));
        const auto at = [&folder](const QString &relative) -> QString { return folder + QDir::separator() + QDir::toNativeSeparators(relative); };
        QStringList ten;
        for (int i = 0; i < 10; ++i)
            ten << at(QStringLiteral("notes/%1.txt").arg(i));
        // Ten is the last count at which everything is ticked, and the ticked paths come back in
        // the order given.
        UploadChoice tenChoice(folder, ten);
        QCOMPARE(tenChoice.ticked(), ten);

        QStringList eleven = ten;
        // The eleventh file crosses the limit, and it is the one file under docs, so the ticks
        // drop from ten to one.
        eleven << at(QStringLiteral("docs/brief.md"));
        UploadChoice elevenChoice(folder, eleven);
        QCOMPARE(elevenChoice.ticked(), QStringList{at(QStringLiteral("docs/brief.md"))});
        QVERIFY(!elevenChoice.allTicked());
        // One of eleven is ticked, which is not all, so the first toggle ticks all eleven and the
        // second clears them.
        elevenChoice.toggleAll();
        QCOMPARE(elevenChoice.tickedCount(), 11);
        elevenChoice.toggleAll();
        QCOMPARE(elevenChoice.tickedCount(), 0);
        // A tick set by hand ignores the docs rule: eleven[3] is notes/3.txt.
        elevenChoice.set(eleven[3], true);
        QCOMPARE(elevenChoice.ticked(), QStringList{eleven[3]});

        // Eleven files with none under docs start with nothing ticked; there is no fallback to
        // ticking them all.
        QStringList outside;
        for (int i = 0; i < 11; ++i)
            outside << at(QStringLiteral("src/%1.cs").arg(i));
        QCOMPARE(UploadChoice(folder, outside).tickedCount(), 0);
    }
};

TRELK_TEST_MAIN(TestDocVocabulary)
#include "test_doc_vocabulary.moc"
