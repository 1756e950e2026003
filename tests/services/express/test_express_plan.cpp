/*
 * Reads small Markdown plans with planSection, parsePlan and parseLanePlan and compares what they
 * find with short text dumps. In the table-driven tests a slot ending in _data fills rows, and the
 * slot of the same name runs once per row. The expected values treat a plan as narrowed to one
 * version's section first and then read line by line, with field lines belonging to the check box
 * line above them. Other tests query a parsed plan for closed, unmet, blocking and current items.
 * No data passes between tests, so their order does not matter.
 */
#include "services/express/express_plan.h"

#include "test_env.h"
#include "ui_stall.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// An item as one line: number|state|title|check|scenarios|criterion|owner.
QStringList shown(const QList<PlanItem> &items)
{
    QStringList lines;
    for (const PlanItem &item : items)
        lines << QStringList{item.number, item.state,    item.title, item.check,
                             item.scenarios, item.criterion, item.owner}
                     .join(QLatin1Char('|'));
    return lines;
}

// A lane item as number|state|lane|after|all|title, then the lanes as id=title.
QStringList shown(const LanePlan &plan)
{
    QStringList lines;
    // The dependencies share one field, joined by commas, and "all" has a field of its own because
    // an item can have both: "3|blocked|web-2|7|all|Page". An item outside the lanes has an empty
    // third field.
    for (const LaneItem &item : plan.items)
        lines << QStringList{item.number, item.state, item.lane, item.after.join(QLatin1Char(',')),
                             item.afterAll ? QStringLiteral("all") : QString(), item.title}
                     .join(QLatin1Char('|'));
    // Lanes follow the items in the same list, so one comparison also covers how many lanes there
    // are, their order and their titles.
    for (const LaneInfo &lane : plan.lanes)
        lines << lane.id + QLatin1Char('=') + lane.title;
    return lines;
}

// The text is taken by value, so replace changes this copy and the caller's string stays LF. The
// input must not hold CRLF already, or its line ends would become "\r\r\n".
QString crlf(QString text) { return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n")); }

} // namespace

// Qt Test finds the private slots by name through the meta-object, so renaming a test means
// renaming its _data slot too.
class TestExpressPlan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void section_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("section");
        // Version 2 is left out on purpose of this text: it serves as the plan that has version
        // headings but none for the version asked for.
        const QString twoVersions = QStringLiteral("# План\n## Версия 1\n- [ ] a\n## Версия 3\n- [ ] c\n");
        // A text without a version heading belongs to whatever version is asked for and comes back
        // whole, title line included.
        QTest::newRow("no version heading: the whole text") << QStringLiteral("# План\n- [ ] a\n") << 2
                                                            << QStringLiteral("# План\n- [ ] a\n");
        // Once a text has a version heading, a version without its own heading gets nothing.
        // Falling back to the whole text here would mix in the items of versions 1 and 3.
        QTest::newRow("other versions only: empty") << twoVersions << 2 << QString();
        // The line break just before the closing heading is not part of the section, while a
        // section that runs to the end of the text keeps its last line break, as the next row
        // shows.
        QTest::newRow("up to the next heading of its level") << twoVersions << 1 << QStringLiteral("## Версия 1\n- [ ] a");
        QTest::newRow("last section to the end") << twoVersions << 3 << QStringLiteral("## Версия 3\n- [ ] c\n");
        // With two headings for the same version the first one counts, and the second ends its
        // section like any other heading of that level.
        QTest::newRow("the first of two headings")
            << QStringLiteral("## Версия 2\n- [ ] first\n## Версия 2\n- [ ] second\n") << 2
            << QStringLiteral("## Версия 2\n- [ ] first");
        // A section ends at a heading with as many hashes as its own or fewer. Under "##" the
        // "###" and "####" lines stay inside, and the single "#" closes it.
        QTest::newRow("deeper headings stay, a level-1 heading ends it")
            << QStringLiteral("## Версия 2\n### Этап\n#### Мелочь\n- [ ] x\n# Дальше\n") << 2
            << QStringLiteral("## Версия 2\n### Этап\n#### Мелочь\n- [ ] x");
        QTest::newRow("seven hashes are no heading")
            << QStringLiteral("### Версия 2\n####### x\n### y\n") << 2 << QStringLiteral("### Версия 2\n####### x");
        // Matching ignores case for Cyrillic letters too. If capitals were missed, this text would
        // count as having no version heading and would come back whole.
        QTest::newRow("capitals in Cyrillic") << QStringLiteral("## ВЕРСИЯ 2\nx\n## верСИИ 3\n") << 2
                                              << QStringLiteral("## ВЕРСИЯ 2\nx");
        // A heading that names versions 1 and 2 stands for 2, its last number.
        QTest::newRow("several versions: the last one counts")
            << QStringLiteral("## Версии 1 и версия 2\nx\n") << 2 << QStringLiteral("## Версии 1 и версия 2\nx\n");
        // The same heading gives version 1 an empty result and not the whole text, because it
        // still counts as a version heading.
        QTest::newRow("several versions: the earlier one is another's")
            << QStringLiteral("## Версии 1 и версия 2\nx\n") << 1 << QString();
        QTest::newRow("inside a longer word") << QStringLiteral("## Подверсия 4\nx") << 4 << QStringLiteral("## Подверсия 4\nx");
        QTest::newRow("number must stand apart") << QStringLiteral("## Версия2\nx") << 2 << QStringLiteral("## Версия2\nx");
        QTest::newRow("no blank after the hashes") << QStringLiteral("##Версия 2\nx") << 2 << QStringLiteral("##Версия 2\nx");
        // The number has 20 digits, while a signed 64-bit integer ends near 9.2e18. The expected
        // result is empty, so the heading still marks the text as divided into versions although
        // its number matches none.
        QTest::newRow("a number past 64 bits is no version")
            << QStringLiteral("## Версия 99999999999999999999\nx") << 2 << QString();
        // The result has plain LF line ends although the input has CRLF, so callers can compare
        // sections without caring how the file was saved.
        QTest::newRow("CRLF reads as LF") << crlf(twoVersions) << 1 << QStringLiteral("## Версия 1\n- [ ] a");
        QTest::newRow("empty") << QString() << 1 << QString();
    }

    void section()
    {
        QFETCH(QString, text);
        QFETCH(int, version);
        QFETCH(QString, section);
        // Qt treats a null and an empty QString as equal here, so rows that expect QString()
        // accept either.
        QCOMPARE(planSection(text, version), section);
    }

    void checklist_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("numberBullets");
        QTest::addColumn<QStringList>("items");
        // Six of these nine lines are items. "[-]" and "[ x]" are not known boxes, and "+ [ ]" has
        // no title. The blanks around a box are optional, as in "-[ ]tight", and an indented line
        // counts as well.
        const QString boxes = QStringLiteral("## Версия 1\n"
                                             "1. [ ] open\n"
                                             "2) [x] small x\n"
                                             "  12) [X] capital X\n"
                                             "- [!] blocked bullet\n"
                                             "* [-] dash box\n"
                                             "- [ x] blank before x\n"
                                             "+ [ ]\n"
                                             "-[ ]tight\n"
                                             "3.[x]  **Bold** title `code`  \n");
        // The last title loses its asterisks and outer blanks but keeps its backticks. Bullets
        // have an empty number in this mode, which is why the fourth and fifth lines begin with a
        // bar.
        const QStringList boxItems{"1|todo|open||||",         "2|done|small x||||",   "12|done|capital X||||",
                                   "|blocked|blocked bullet||||", "|todo|tight||||",  "3|done|Bold title `code`||||"};
        QTest::newRow("check boxes and numbers") << boxes << false << boxItems;
        // A bullet takes its place among the accepted items, not the previous number plus one: the
        // blocked bullet follows item 12 and still becomes 4. The three rejected lines use up no
        // place, so "tight" becomes 5. Written numbers stay as they are.
        QStringList numbered = boxItems;
        numbered[3] = QStringLiteral("4|blocked|blocked bullet||||");
        numbered[4] = QStringLiteral("5|todo|tight||||");
        QTest::newRow("bullets numbered by position") << boxes << true << numbered;
        // Field names match in any case, with or without a bullet, bold marks or a blank before
        // the colon. A field before the first item has no owner and is dropped, a repeated field
        // keeps its first value, and unknown names are ignored.
        const QString fields = QStringLiteral("## Версия 1\n"
                                              "Проверка: before any item\n"
                                              "1. [ ] First\n"
                                              "   - Проверка: `npm test`\n"
                                              "   - **Сценарии**: S1, **S2**\n"
                                              "   КРИТЕРИЙ : passes\n"
                                              "   проверка: second check\n"
                                              "   владелец:\n"
                                              "   цель: other field\n"
                                              "2. [x] Second\n"
                                              "   **Владелец:** lane a\n"
                                              "## Версия 2\n"
                                              "3. [ ] Elsewhere\n");
        // Backticks around a whole value go, but bold marks inside a value stay. A value starts
        // right after the colon, so "**Владелец:** lane a" gives "** lane a". The empty owner line
        // leaves the field empty, and the item under version 2 is not read.
        const QStringList fieldItems{"1|todo|First|npm test|S1, **S2**|passes|", "2|done|Second||||** lane a"};
        QTest::newRow("field lines") << fields << false << fieldItems;
        // The same expected list serves both line ends: a stray "\r" would show up at the end of a
        // title or a field.
        QTest::newRow("field lines, CRLF") << crlf(fields) << false << fieldItems;
        QTest::newRow("no section for the version") << QStringLiteral("## Версия 2\n1. [ ] x\n") << false << QStringList{};
        QTest::newRow("section without items") << QStringLiteral("## Версия 1\nProse only.\n### Sub\n") << false
                                               << QStringList{};
        QTest::newRow("empty text") << QString() << true << QStringList{};
    }

    void checklist()
    {
        QFETCH(QString, text);
        QFETCH(bool, numberBullets);
        QFETCH(QStringList, items);
        // Every row asks for version 1, so a row's text needs a heading for 1 or no version
        // heading at all to yield items.
        QCOMPARE(shown(parsePlan(text, 1, numberBullets)), items);
    }

    void lanes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("plan");
        // Lane ids are lower-cased, so "API" and "api" name one lane, and the dash may be an em
        // dash, an en dash or two hyphens. Bracketed remarks leave the title; if nothing remains,
        // the id becomes the title, as for web-2. The version heading is level 1 here so that the
        // level-2 and level-3 headings below it stay inside the section.
        const QString team = QStringLiteral("# Версия 1\n"
                                            "1. [x] Main setup\n"
                                            "### Дорожка API — Сервер (бэкенд)\n"
                                            "- [ ] Endpoints\n"
                                            "  - **После**: 1 и 3, 1\n"
                                            "  - после: 1\n"
                                            "### дорожка web-2 -- (только ремарка)\n"
                                            "3. [!] Page\n"
                                            "   после: ВСЕ и 7\n"
                                            "   проверка: field lines are ignored\n"
                                            "### Дорожка api – Другое имя\n"
                                            "4. [ ] More api\n"
                                            "## Level two stays in the lane\n"
                                            "5. [ ] Still api\n"
                                            "### Итог\n"
                                            "- [ ] Final\n"
                                            "  после: все\n");
        // Endpoints ends up waiting for 1 alone, as its second dependency line says. Page has both
        // the wait for all and the number 7, which no item carries. The repeated api heading adds
        // its items to the existing lane but leaves the title "Сервер". Level 2 does not close a
        // lane, the level-3 heading without a lane does, so Final has no lane.
        const QStringList expected{"1|done||||Main setup",
                                   "2|todo|api|1||Endpoints",
                                   "3|blocked|web-2|7|all|Page",
                                   "4|todo|api|||More api",
                                   "5|todo|api|||Still api",
                                   "6|todo|||all|Final",
                                   "api=Сервер",
                                   "web-2=web-2"};
        QTest::newRow("lanes, dependencies, positions") << team << expected;
        QTest::newRow("lanes, CRLF") << crlf(team) << expected;
        // The first heading has no dash or title, and in the second the id would begin with a
        // dash. Neither opens a lane, so the items stay outside and no lane lines follow them.
        QTest::newRow("a lane heading needs a dash and a title")
            << QStringLiteral("### Дорожка api\n- [ ] a\n### Дорожка -x — t\n- [ ] b\n")
            << QStringList{"1|todo||||a", "2|todo||||b"};
        QTest::newRow("empty") << QString() << QStringList{};
    }

    void lanes()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, plan);
        QCOMPARE(shown(parseLanePlan(text, 1)), plan);
    }

    void bothParsersSeeTheSameLines()
    {
        const QString text = QStringLiteral("## Версия 1\n- [ ] a\n### Дорожка x — X\n7) [x] b\n- [!] c\n");
        // Bullet numbering has to be on for this comparison, since parseLanePlan numbers bullets
        // by position without being asked. The numbers here are 1, 7 and 3.
        const QList<PlanItem> items = parsePlan(text, 1, true);
        const LanePlan plan = parseLanePlan(text, 1);
        // QCOMPARE leaves the test on a mismatch, so the loop below never indexes past the shorter
        // list.
        QCOMPARE(items.size(), plan.items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(items[i].number, plan.items[i].number);
            QCOMPARE(items[i].title, plan.items[i].title);
        }
    }

    void queries()
    {
        // Items 1, 5 and 6 are outside the lanes, 2 and 3 are in lane a, and 4 is in lane b.
        // Number 9 is named as a dependency but does not exist, so the checks below also cover an
        // unknown number.
        const LanePlan plan = parseLanePlan(QStringLiteral("## Версия 1\n"
                                                           "1. [x] Base\n"
                                                           "### Дорожка a — A\n"
                                                           "2. [!] Blocked lane item\n"
                                                           "3. [ ] Open lane item\n"
                                                           "### Дорожка b — B\n"
                                                           "4. [!] Blocked in lane b\n"
                                                           "### Main\n"
                                                           "5. [ ] Waits for all\n"
                                                           "   после: все\n"
                                                           "6. [ ] Waits for 1, 3 and 9\n"
                                                           "   после: 1, 3, 9\n"),
                                            1);
        // item returns a pointer that is null for an unknown number, so it may be dereferenced
        // only where the plan is known to hold the item.
        QCOMPARE(plan.item(QStringLiteral("3"))->title, QStringLiteral("Open lane item"));
        QVERIFY(!plan.item(QStringLiteral("9")));
        QCOMPARE(plan.of(QStringLiteral("a")).size(), 2);
        // An empty lane id selects the items outside the lanes: 1, 5 and 6.
        QCOMPARE(plan.of(QString()).size(), 3);
        // A blocked item is closed just like a done one, because no more work is expected on it.
        // An unknown number is not closed.
        QVERIFY(plan.closed(QStringLiteral("1")) && plan.closed(QStringLiteral("2")));
        QVERIFY(!plan.closed(QStringLiteral("3")) && !plan.closed(QStringLiteral("9")));
        QVERIFY(!plan.finished());
        // The reference points into plan, which has to outlive it.
        const LaneItem &six = *plan.item(QStringLiteral("6"));
        // Item 1 is done, 3 is open and 9 is unknown, so the last two remain. The extra
        // parentheses keep the macro from splitting the braced list at its comma.
        QCOMPARE(plan.unmet(six), (QStringList{"3", "9"}));
        // Numbers in the second argument count as met even while the item is still open.
        QCOMPARE(plan.unmet(six, {QStringLiteral("3")}), QStringList{"9"});
        // Naming every lane item does not lift a wait for all. That wait is reported as one phrase
        // and not as a list of numbers.
        QCOMPARE(plan.unmet(*plan.item(QStringLiteral("5")), {QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}),
                 QStringList{"все пункты дорожек"});
        // Item 4 is a blocked lane item that item 5 waits for through "все"; item 2 too.
        QCOMPARE(plan.blockingItems(), (QStringList{"2", "4"}));

        // Items 1 and 3 are blocked, but no item depends on them, so neither is blocking.
        const LanePlan nobodyWaits = parseLanePlan(QStringLiteral("1. [!] stuck\n2. [ ] free\n### Дорожка a — A\n3. [!] x\n"), 1);
        QCOMPARE(nobodyWaits.blockingItems(), QStringList{});
        // Done and blocked items together finish a plan. An empty plan has no open item either,
        // yet it does not count as finished.
        QVERIFY(parseLanePlan(QStringLiteral("1. [x] a\n2. [!] b\n"), 1).finished());
        QVERIFY(!parseLanePlan(QString(), 1).finished());
    }

    void current_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("index");
        // Indexes count from 0, so item 3 is at 2. The number decides and the text after it need
        // not match the title.
        QTest::newRow("number picks the open item 3 over an earlier todo") << QStringLiteral("3. Anything") << 2;
        QTest::newRow("number of a blocked item") << QStringLiteral("4) ") << 3;
        // Item 1 is done and cannot be current, so the rest of the line is tried as text, and
        // "Deploy" before the dash finds the item at index 4.
        QTest::newRow("number of a done item falls to its text") << QStringLiteral("1. Deploy — now") << 4;
        QTest::newRow("leading zeros count") << QStringLiteral("03. x") << 1;
        QTest::newRow("title starts with the text") << QStringLiteral("Thi") << 2;
        // The two texts differ after the dash, so only the part before it can make this match.
        QTest::newRow("text starts with the title before the dash")
            << QStringLiteral("Deploy — something else entirely") << 4;
        QTest::newRow("unknown text: first todo") << QStringLiteral("Something else") << 1;
        QTest::newRow("empty: first todo") << QString() << 1;
    }

    void current()
    {
        QFETCH(QString, current);
        QFETCH(int, index);
        const QList<PlanItem> items = parsePlan(QStringLiteral("1. [x] Setup\n"
                                                               "2. [ ] Write the tests\n"
                                                               "3. [ ] Third\n"
                                                               "4. [!] Blocked\n"
                                                               "5. [ ] Deploy — to staging\n"),
                                                1);
        QCOMPARE(currentPlanItem(items, current), index);
    }

    // An agent's plan line may hold a long blank run: both parsers stay linear in it and keep every
    // item with its check.
    void longBlankRuns_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("title");
        // A scan that restarts at each blank would take about 20000 * 20000 / 2 = 2e8 steps for
        // one such line, and the test repeats the item 40 times.
        const QString run(20000, QLatin1Char(' '));
        QTest::newRow("after the title") << QStringLiteral("- [ ] Title") + run << QStringLiteral("### Дорожка a — A")
                                         << QStringLiteral("Title");
        // Blanks inside a title are content and stay in full; only those at its ends are trimmed.
        QTest::newRow("inside the title") << QStringLiteral("- [ ] Ti") + run + QStringLiteral("tle")
                                          << QStringLiteral("### Дорожка a — A") << QStringLiteral("Ti") + run + QStringLiteral("tle");
        QTest::newRow("before the title, tabs after") << QStringLiteral("- [ ]") + run + QStringLiteral("Title\t\t")
                                                      << QStringLiteral("### Дорожка a — A") << QStringLiteral("Title");
        QTest::newRow("in the lane heading") << QStringLiteral("- [ ] Title") << QStringLiteral("### Дорожка a —") + run
                                                 + QStringLiteral("A (x") + run + QStringLiteral("y)") + run
                                             << QStringLiteral("Title");
    }

    void longBlankRuns()
    {
        QFETCH(QString, item);
        QFETCH(QString, heading);
        QFETCH(QString, title);
        QString text = QStringLiteral("## Версия 1\n") + heading + QLatin1Char('\n');
        // Each check carries its own index, so a field attached to a neighbouring item would be
        // noticed.
        for (int i = 0; i < 40; ++i)
            text += item + QStringLiteral("\n  проверка: check ") + QString::number(i) + QLatin1Char('\n');
        // The clock starts once the text is built, so the bound covers just the two parses
        // together.
        const WorkTimer clock;
        const QList<PlanItem> items = parsePlan(text, 1);
        const LanePlan plan = parseLanePlan(text, 1);
        const qint64 spent = clock.elapsed();
        QVERIFY2(spent < stallBound(200), qPrintable(QStringLiteral("%1 ms").arg(spent)));
        QCOMPARE(items.size(), 40);
        QCOMPARE(plan.items.size(), 40);
        for (int i = 0; i < 40; ++i) {
            QCOMPARE(items[i].title, title);
            QCOMPARE(items[i].check, QStringLiteral("check %1").arg(i));
            QCOMPARE(plan.items[i].lane, QStringLiteral("a"));
        }
        QCOMPARE(plan.lanes.size(), 1);
        // In the row with the long heading this also shows that the bracketed remark and the
        // blanks around it are gone from the lane title.
        QCOMPARE(plan.lanes[0].title, QStringLiteral("A"));
    }

    void currentWithoutOpenItems()
    {
        const QList<PlanItem> items = parsePlan(QStringLiteral("1. [x] a\n2. [!] b\n"), 1);
        // Item 1 matches by text but is done, and the blocked item 2 is not a fallback, so nothing
        // is current. A blocked item is reached by its number, as the next line shows.
        QCOMPARE(currentPlanItem(items, QStringLiteral("a")), -1);
        QCOMPARE(currentPlanItem(items, QStringLiteral("2. b")), 1);
        QCOMPARE(currentPlanItem({}, QStringLiteral("1")), -1);
    }
};

// The class with Q_OBJECT is defined in a source file, so its generated .moc has to be included
// after it; without that the program would not link.
TRELK_TEST_MAIN(TestExpressPlan)
#include "test_express_plan.moc"
