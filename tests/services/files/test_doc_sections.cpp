// What the document screens read off a document: its sections and the section a heading path names,
// whether it is a text document that may be edited, and how a local file is previewed.
#include "services/files/doc_rules.h"
#include "services/files/doc_sections.h"
#include "services/files/file_kinds.h"
#include "test_env.h"

#include <QTest>

// Makes the enum usable as a column type in the preview table. The macro has to stand at namespace
// scope, outside the test class.
Q_DECLARE_METATYPE(PreviewKind)

class TestDocSections : public QObject {
    Q_OBJECT

    static QString shape(const QList<DocSection> &sections)
    {
        // Flattens the sections into one line such as "0:|1:Цели|2:Роли", so a row can state
        // levels, titles and order in a single text. Section bodies are not part of it.
        QStringList out;
        for (const DocSection &section : sections)
            out << QString::number(section.level) + QLatin1Char(':') + section.title;
        return out.join(QLatin1Char('|'));
    }

private Q_SLOTS:
    void splitsAtHeadings_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("sections");
        // Text ahead of the first heading becomes a section of its own with level 0 and an empty
        // title, which shifts the index of the headings after it by one.
        QTest::newRow("text before the first heading") << "Вступление\n\n# Цели\nтекст\n## Роли\n" << "0:|1:Цели|2:Роли";
        // A lead made only of blank lines gives no section, so here the first heading has index 0.
        QTest::newRow("blank lead is dropped") << "\n  \n# Цели\n" << "1:Цели";
        QTest::newRow("heading in a fence is text") << "# Код\n```\n# не заголовок\n```\n# После\n" << "1:Код|1:После";
        // A fence still counts when it is indented and has a language after the backticks;
        // otherwise "## внутри" would show up as a section.
        QTest::newRow("indented fence") << "# А\n  ```md\n## внутри\n  ```\n## Б\n" << "1:А|2:Б";
        // A heading takes one to six hashes followed by a blank. The two lines that break this
        // rule stay as text under the first heading, and the blanks after "Шесть" are cut from its
        // title.
        QTest::newRow("seven hashes and no space") << "# А\n####### семь\n#без пробела\n###### Шесть  \n" << "1:А|6:Шесть";
        QTest::newRow("a heading with nothing under it") << "# Пустой\n# Следующий\nтекст" << "1:Пустой|1:Следующий";
        // A lone hash is not a heading. Since it is not blank either, it remains as the lead
        // section of level 0.
        QTest::newRow("bare hashes") << "#\n# Один\n" << "0:|1:Один";
    }

    void splitsAtHeadings()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, sections);
        QCOMPARE(shape(splitByHeadings(markdown)), sections);
    }

    void aSectionKeepsItsLines()
    {
        const QList<DocSection> sections = splitByHeadings(QStringLiteral("# Цели\nпервая\n\nвторая\n# Роли\n"));
        // A section's text includes its own heading line and inner blank lines, but not the line
        // break before the next heading. The last section has no heading after it and keeps its
        // final line break.
        QCOMPARE(sections.first().text, QStringLiteral("# Цели\nпервая\n\nвторая"));
        QCOMPARE(sections.last().text, QStringLiteral("# Роли\n"));
    }

    void findsTheSection_data()
    {
        // The sections count as 0 lead, 1 Экраны, 2 Роли, 3 Требования, 4 Роли, 5 Роли
        // пользователей. The title "Роли" occurs twice, so a parent is needed to reach the second
        // one.
        const QString twoRoles = QStringLiteral("Вступление\n# Экраны\n## Роли\nэкранные\n# Требования\n## Роли\nнужные\n## Роли пользователей\n");
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("index");
        QTest::newRow("parent decides") << twoRoles << "Требования > Роли" << 4;
        QTest::newRow("slash path") << twoRoles << "Требования / Роли" << 4;
        QTest::newRow("one part, first match") << twoRoles << "Роли" << 2;
        // An unknown parent does not make the search fail; it falls back to the first section that
        // matches the last part.
        QTest::newRow("no parent matches: first") << twoRoles << "Дизайн > Роли" << 2;
        // With no section titled exactly so, a title that contains the wanted words is accepted.
        QTest::newRow("contained") << QStringLiteral("# Цели\n## Роли пользователей\n") << "роли" << 1;
        // Titles and path parts are compared without regard to case, closing colon or dot, and
        // repeated blanks.
        QTest::newRow("normal form") << QStringLiteral("# Цели:\n## Общие   Роли.\n") << "цели > общие роли" << 1;
        // The lead has no title to match, so its text cannot be reached by a path and the answer
        // is -1.
        QTest::newRow("lead is never chosen") << QStringLiteral("Вступление\n# Цели\n") << "Вступление" << -1;
        QTest::newRow("nothing") << QStringLiteral("# Цели\n") << "Экраны" << -1;
        // A path that holds nothing but a separator has no parts, and gives -1 rather than the
        // first section.
        QTest::newRow("empty path") << QStringLiteral("# Цели\n") << " > " << -1;
    }

    void findsTheSection()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, path);
        QFETCH(int, index);
        QCOMPARE(sectionIndex(splitByHeadings(markdown), path), index);
    }

    // Being text and being editable are separate answers. Editing needs a text document whose
    // status is still open: draft, pending_review or rejected. An approved document, or one
    // waiting for signature, stays text but is locked, and an uploaded PDF is not editable even as
    // a draft.
    void editableDocuments_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<bool>("text");
        QTest::addColumn<bool>("editable");
        QTest::newRow("platform markdown draft") << R"({"type":"brd","status":"draft"})" << true << true;
        QTest::newRow("under review") << R"({"type":"brd","status":"pending_review"})" << true << true;
        QTest::newRow("rejected") << R"({"type":"brd","status":"rejected"})" << true << true;
        QTest::newRow("approved") << R"({"type":"brd","status":"approved"})" << true << false;
        QTest::newRow("on signature") << R"({"type":"brd","status":"pending_signature"})" << true << false;
        QTest::newRow("uploaded markdown") << R"({"type":"upload","status":"draft","file_name":"a.md","mime_type":"text/markdown"})" << true << true;
        QTest::newRow("uploaded pdf") << R"({"type":"upload","status":"draft","file_name":"a.pdf","mime_type":"application/pdf"})" << false << false;
        QTest::newRow("estimate") << R"({"type":"estimate","status":"draft"})" << false << false;
    }

    void editableDocuments()
    {
        QFETCH(QString, document);
        QFETCH(bool, text);
        QFETCH(bool, editable);
        const Json record = json::parse(document.toUtf8()).value();
        QCOMPARE(isTextDocument(record), text);
        QCOMPARE(canEditText(record), editable);
    }

    // The two answers are independent: a source file or script previews as text yet is not a known
    // document, while a PDF is known but has no preview kind of its own and falls under `other`.
    void previewKinds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<PreviewKind>("kind");
        QTest::addColumn<bool>("known"); // a document or media file the system may be handed
        QTest::newRow("markdown in capitals") << "/p/Notes.MD" << PreviewKind::markdown << true;
        QTest::newRow("image in capitals") << "/p/SCAN.PNG" << PreviewKind::image << true;
        QTest::newRow("webp") << "/p/a.webp" << PreviewKind::image << true;
        QTest::newRow("opus") << "/p/a.opus" << PreviewKind::audio << true;
        QTest::newRow("log") << "/p/run.log" << PreviewKind::text << true;
        QTest::newRow("source") << "/p/main.cpp" << PreviewKind::text << false;
        QTest::newRow("batch file is text") << "/p/build.bat" << PreviewKind::text << false;
        QTest::newRow("powershell is text") << "/p/setup.PS1" << PreviewKind::text << false;
        QTest::newRow("script is text") << "/p/app.js" << PreviewKind::text << false;
        QTest::newRow("pdf") << "/p/report.pdf" << PreviewKind::other << true;
        QTest::newRow("word") << "/p/brief.DOCX" << PreviewKind::other << true;
        QTest::newRow("video") << "/p/demo.mp4" << PreviewKind::other << true;
        // A trailing dot and blank are ignored when the extension is read, so this is still a PDF.
        // The same holds for "run.cmd." below, which must not become a known document through its
        // ending.
        QTest::newRow("pdf with trailing dot and blank") << "/p/report.pdf. " << PreviewKind::other << true;
        QTest::newRow("program") << "/p/setup.exe" << PreviewKind::other << false;
        QTest::newRow("shortcut") << "/p/Trelk.lnk" << PreviewKind::other << false;
        QTest::newRow("vbs") << "/p/a.vbs" << PreviewKind::other << false;
        QTest::newRow("cmd with trailing dot") << "/p/run.cmd." << PreviewKind::other << false;
        QTest::newRow("help file") << "/p/manual.chm" << PreviewKind::other << false;
        // A workbook with macros is kept out of the known documents, although an ordinary office
        // file such as .DOCX is among them.
        QTest::newRow("macro workbook") << "/p/book.xlsm" << PreviewKind::other << false;
        QTest::newRow("no extension") << "/p/README" << PreviewKind::text << false;
    }

    void previewKinds()
    {
        QFETCH(QString, path);
        QFETCH(PreviewKind, kind);
        QFETCH(bool, known);
        QCOMPARE(previewKind(path), kind);
        QCOMPARE(isKnownDocument(path), known);
    }
};

TRELK_TEST_MAIN(TestDocSections)
#include "test_doc_sections.moc"
