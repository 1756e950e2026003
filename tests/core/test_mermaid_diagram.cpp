/*
 * Checks how Mermaid source text becomes a MermaidDiagram, and how flowRanks and flowLayers place
 * its nodes. Most rows run one source through parseMermaid, and the helpers below flatten the
 * resulting lists into a single string to compare with the expected one. The strings keep list
 * order, so a row fixes the order of nodes, edges and messages as well as their content. The last
 * two tests use no such strings: one checks rules that hold for random input, the other the counts
 * and ranks of a long chain.
 */
#include "core/mermaid_diagram.h"
#include "test_env.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

// Gives the enum to Qt's meta-type system, through which addColumn and QFETCH carry the kind
// column.
Q_DECLARE_METATYPE(MermaidKind)

namespace {

// Writes each node as id=label:shape, with a line break in the label shown as a slash: A with the
// label "one", break, "two" reads A=one/two:rect.
QString nodesText(const MermaidDiagram &d)
{
    // Indexed by the numeric value of the shape, so the names must stay in the enum's order, and a
    // shape added to the enum needs a name here or the lookup reads past the end.
    static const char *shapes[] = {"rect", "rounded", "stadium", "diamond", "circle", "subroutine"};
    QStringList parts;
    for (const MermaidNode &n : d.nodes)
        parts << n.id + u'=' + QString(n.label).replace(u'\n', u'/') + u':' + QLatin1String(shapes[int(n.shape)]);
    return parts.join(u' ');
}

// The brackets hold d for dotted, t for thick and > for an arrow head, and the label stands in
// parentheses only when there is one. So "A -.-> B" reads A-B[d>] and the open line "B --- C"
// reads B-C[].
QString edgesText(const MermaidDiagram &d)
{
    QStringList parts;
    for (const MermaidEdge &e : d.edges) {
        QString flags = QString(e.dotted ? "d" : "") + (e.thick ? "t" : "") + (e.arrow ? ">" : "");
        parts << e.from + u'-' + e.to + (e.label.isEmpty() ? QString() : u'(' + e.label + u')') + u'[' + flags + u']';
    }
    return parts.join(u' ');
}

QString ranksText(const MermaidDiagram &d)
{
    QStringList parts;
    for (const auto &[id, rank] : flowRanks(d))
        parts << id + u'=' + QString::number(rank);
    return parts.join(u' ');
}

// Only dashed or solid is shown for a message, not the kind of head: "A-xB: lost" and "A->>B:
// lost" would both read A->B:lost.
QString itemsText(const MermaidDiagram &d)
{
    QStringList parts;
    for (const SeqItem &item : d.items) {
        if (const auto *m = std::get_if<SeqMessage>(&item))
            parts << m->from + (m->dashed ? u"-->" : u"->") + m->to + u':' + m->text;
        else if (const auto *n = std::get_if<SeqNote>(&item))
            parts << u"note[" + n->participants.join(u',') + u"]:" + n->text;
    }
    return parts.join(u" | ");
}

// Unlike nodesText, this leaves line breaks in labels as they are, so an expected string must
// contain a real one.
QString participantsText(const MermaidDiagram &d)
{
    QStringList parts;
    for (const MermaidParticipant &p : d.participants)
        parts << p.id + u'=' + p.label;
    return parts.join(u' ');
}

} // namespace

class TestMermaidDiagram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void kindAndDirection_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<MermaidKind>("kind");
        QTest::addColumn<QString>("direction");
        QTest::newRow("empty") << "" << MermaidKind::unsupported << "TD";
        QTest::newRow("comments only") << "%% one\n   %% two\n" << MermaidKind::unsupported << "TD";
        QTest::newRow("other kind") << "pie\n  \"a\" : 1" << MermaidKind::unsupported << "TD";
        QTest::newRow("no direction") << "graph\nA-->B" << MermaidKind::flow << "TD";
        QTest::newRow("lower case") << "flowchart lr\nA-->B" << MermaidKind::flow << "LR";
        // The header word needs no break after it: "graphs" still starts a flowchart, and the
        // direction falls back to TD.
        QTest::newRow("glued header") << "graphs\nA" << MermaidKind::flow << "TD";
        QTest::newRow("any letters") << "graph XY\nA" << MermaidKind::flow << "XY";
        // A known header is not enough. Without a single node the result is unsupported, and a
        // sequence likewise needs at least one message or note, as the participants-only row
        // shows.
        QTest::newRow("header only") << "graph TD" << MermaidKind::unsupported << "TD";
        QTest::newRow("keywords only") << "graph TD\nsubgraph one\nend\nstyle A fill:#f00" << MermaidKind::unsupported
                                       << "TD";
        QTest::newRow("participants only") << "sequenceDiagram\nparticipant A\nactor B" << MermaidKind::unsupported
                                           << "TD";
        // The colon is what makes a line a message; without it both lines are dropped and nothing
        // is left to show.
        QTest::newRow("messages without colon") << "sequenceDiagram\nA->>B\nB-->>A" << MermaidKind::unsupported << "TD";
        QTest::newRow("sequence") << "  sequencediagram extra\nA->>B: hi" << MermaidKind::sequence << "TD";
        QTest::newRow("unclosed bracket") << "graph TD\nA[open --> B" << MermaidKind::flow << "TD";
    }
    void kindAndDirection()
    {
        QFETCH(QString, source);
        QFETCH(MermaidKind, kind);
        QFETCH(QString, direction);
        const MermaidDiagram d = parseMermaid(source);
        QCOMPARE(d.kind, kind);
        QCOMPARE(d.direction, direction);
        // For an unsupported source both conditions hold, so all four lists must be empty.
        if (kind != MermaidKind::flow)
            QVERIFY(d.nodes.isEmpty() && d.edges.isEmpty());
        if (kind != MermaidKind::sequence)
            QVERIFY(d.participants.isEmpty() && d.items.isEmpty());
    }

    void flowchart_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("nodes");
        QTest::addColumn<QString>("edges");
        QTest::newRow("dash label") << "A -- yes --> B" << "A=A:rect B=B:rect" << "A-B(yes)[>]";
        // Text between thick connectors is not a label, unlike the dash form above: "yes" becomes
        // a node of its own, with a headless thick edge into it and an arrow out of it.
        QTest::newRow("thick label") << "A == yes ==> B" << "A=A:rect yes=yes:rect B=B:rect" << "A-yes[t] yes-B[t>]";
        QTest::newRow("chain") << "A --> B --> C" << "A=A:rect B=B:rect C=C:rect" << "A-B[>] B-C[>]";
        // What follows a node up to the connector is skipped, so B gets neither a node nor an
        // edge.
        QTest::newRow("ampersand") << "A & B --> C" << "A=A:rect C=C:rect" << "A-C[>]";
        // A semicolon does not end a statement; it stays part of the id, which becomes "B;".
        QTest::newRow("semicolon") << "A-->B;" << "A=A:rect B;=B;:rect" << "A-B;[>]";
        QTest::newRow("pipe label") << "A -->|\"go on\"| B" << "A=A:rect B=B:rect" << "A-B(go on)[>]";
        QTest::newRow("dotted and open") << "A -.-> B\nB --- C\nC -.- D"
                                         << "A=A:rect B=B:rect C=C:rect D=D:rect" << "A-B[d>] B-C[] C-D[d]";
        // Forms without a shape of their own fall back to a near one: the hexagon to diamond, the
        // slanted and flag forms to rect.
        QTest::newRow("shapes") << "a((Круг)) --> b([Ст]) --> c[[Sub]] --> d{{Hex}}\ne[/Par/] --> f(R) --> g{D} --> h>Fl]"
                                << "a=Круг:circle b=Ст:stadium c=Sub:subroutine d=Hex:diamond e=Par:rect f=R:rounded "
                                   "g=D:diamond h=Fl:rect"
                                << "a-b[>] b-c[>] c-d[>] e-f[>] f-g[>] g-h[>]";
        // Either kind of quote is stripped, and a break tag may be in capitals with a space before
        // the slash. A space after the slash, as in the third line, leaves it as plain text.
        QTest::newRow("quotes and br") << "A[\"one<br>two\"]\nB['x<BR />y']\nC[a<br/ >b]"
                                       << "A=one/two:rect B=x/y:rect C=a<br/ >b:rect" << "";
        QTest::newRow("empty label") << "A[]" << "A=:rect" << "";
        // A later mention without brackets changes neither label nor shape; one with brackets
        // replaces them, as the next two rows show.
        QTest::newRow("bare keeps shape") << "A((Start))\nA --> B" << "A=Start:circle B=B:rect" << "A-B[>]";
        QTest::newRow("later label wins") << "A[One]\nA[Two]" << "A=Two:rect" << "";
        QTest::newRow("later shape wins") << "A\nA(Soft)" << "A=Soft:rounded" << "";
        QTest::newRow("unknown rest ignored") << "A x y" << "A=A:rect" << "";
        QTest::newRow("unclosed bracket") << "A[open --> B" << "A=A:rect B=B:rect" << "A-B[>]";
        // An edge needs both ends on one line. The node that is there is still added, but the
        // connector does not reach over the line break.
        QTest::newRow("dangling connector") << "A -->\n--> B" << "A=A:rect B=B:rect" << "";
        QTest::newRow("label without target") << "A -->|lost|" << "A=A:rect" << "";
        QTest::newRow("keywords skipped") << "subgraph S[Group]\nA --> B\nend\nclassDef x fill:#f00\nclick A go\n"
                                             "linkStyle 0 stroke:#f00"
                                          << "A=A:rect B=B:rect" << "A-B[>]";
        QTest::newRow("single dash") << "A - B" << "A=A:rect" << "";
        QTest::newRow("comment cut") << "A --> B %% C --> D" << "A=A:rect B=B:rect" << "A-B[>]";
    }
    void flowchart()
    {
        QFETCH(QString, body);
        QFETCH(QString, nodes);
        QFETCH(QString, edges);
        const MermaidDiagram d = parseMermaid(u"graph TD\n" + body);
        QCOMPARE(d.kind, MermaidKind::flow);
        QCOMPARE(nodesText(d), nodes);
        QCOMPARE(edgesText(d), edges);
    }

    void sequence_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("participants");
        QTest::addColumn<QString>("items");
        QTest::newRow("messages") << "Alice->>Bob: Привет\nBob-->>Alice: Ок\nBob->Bob: думает\nA-xB: lost\nA--)B:"
                                  << "Alice=Alice Bob=Bob A=A B=B"
                                  << "Alice->Bob:Привет | Bob-->Alice:Ок | Bob->Bob:думает | A->B:lost | A-->B:";
        // Participants keep the order of first appearance, so declaring B after the message
        // changes its label but not its place.
        QTest::newRow("alias later") << "A->>B: hi\nparticipant B as Сервер\nactor A"
                                     << "A=A B=Сервер" << "A->B:hi";
        QTest::newRow("alias quoted") << "participant A as \"Клиент<br>web\"\nA->>A: x" << "A=Клиент\nweb"
                                      << "A->A:x";
        // The activation mark is not split off: "+B" is the participant's id and its label.
        QTest::newRow("activation mark") << "A->>+B: hi" << "A=A +B=+B" << "A->+B:hi";
        // A note can bring in a participant, here C, and its keywords match in any case. A list of
        // nothing but a comma still gives a note, with no participants.
        QTest::newRow("notes") << "A->>B: x\nNote over A, C: общая\nnote right of B: одна\nNOTE LEFT OF , : none"
                               << "A=A B=B C=C" << "A->B:x | note[A,C]:общая | note[B]:одна | note[]:none";
        QTest::newRow("ignored lines") << "autonumber\nloop every\nA->>B: x\nend\nactivate A\ntitle T\nrect rgb(0,0,0)"
                                       << "A=A B=B" << "A->B:x";
    }
    void sequence()
    {
        QFETCH(QString, body);
        QFETCH(QString, participants);
        QFETCH(QString, items);
        const MermaidDiagram d = parseMermaid(u"sequenceDiagram\n" + body);
        QCOMPARE(d.kind, MermaidKind::sequence);
        QCOMPARE(participantsText(d), participants);
        QCOMPARE(itemsText(d), items);
    }

    void ranks_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("ranks");
        QTest::addColumn<QList<int>>("layerSizes");
        QTest::newRow("single") << "A" << "A=0" << QList<int>{1};
        // The longest path counts: C is one step from A directly but two through B, so its rank is
        // 2. D has no edges and shares layer 0 with A, hence the sizes 2, 1, 1.
        QTest::newRow("longest chain") << "A-->B\nB-->C\nA-->C\nD" << "A=0 B=1 C=2 D=0" << QList<int>{2, 1, 1};
        // The edges are listed from the end of the chain backwards, so a single pass in this order
        // would give D only rank 1. Repeated passes bring it to 3.
        QTest::newRow("edge order") << "C-->D\nB-->C\nA-->B" << "C=2 D=3 B=1 A=0" << QList<int>{1, 1, 1, 1};
        // A self-loop does not take part in ranking.
        QTest::newRow("self loop") << "A-->A\nB-->C" << "A=0 B=0 C=1" << QList<int>{2, 1};
        QTest::newRow("self loop after chain") << "A-->B\nB-->B" << "A=0 B=1" << QList<int>{1, 1};
        // A cycle climbs one rank per pass until the passes (one per node) are used up.
        QTest::newRow("cycle") << "A-->B\nB-->A" << "A=4 B=3" << QList<int>{0, 0, 0, 1, 1};
    }
    void ranks()
    {
        QFETCH(QString, body);
        QFETCH(QString, ranks);
        QFETCH(QList<int>, layerSizes);
        const MermaidDiagram d = parseMermaid(u"graph TD\n" + body);
        QCOMPARE(ranksText(d), ranks);
        QList<int> sizes;
        // A layer's index is its rank, and ranks no node holds stay as empty layers. In the cycle
        // row two nodes allow two passes: the first gives B=1 and A=2, the second B=3 and A=4, so
        // layers 0 to 2 are empty.
        for (const auto &layer : flowLayers(d))
            sizes << int(layer.size());
        QCOMPARE(sizes, layerSizes);
    }

    void arbitraryInputNeverFails()
    {
        // Pieces of the language glued at random: whatever comes out must be one of the three well-formed results.
        const QStringList pieces = {"graph", "flowchart", "sequenceDiagram", " TD", " LR", "\n", "A", "B[", "]", "((",
                                    "))", "{", "}", "-->", "---", "-.->", "==>", "--", "|x|", "|", "\"", "'", "<br>",
                                    "%%", ";", "&", ":", "->>", "-->>", "-x", "participant ", "Note over ", ",", " as ",
                                    "ё", " ", "\t", "subgraph", "end"};
        // The fixed seed gives the same sources on each run, so a failing round can be repeated.
        QRandomGenerator random(12345);
        for (int round = 0; round < 3000; ++round) {
            QString source;
            // The upper bound is exclusive: a source has 1 to 39 pieces.
            const int length = int(random.bounded(1, 40));
            for (int i = 0; i < length; ++i)
                source += pieces[int(random.bounded(qsizetype(pieces.size())))];
            const MermaidDiagram d = parseMermaid(source);
            if (d.kind == MermaidKind::flow) {
                QVERIFY(!d.nodes.isEmpty());
                // The set drops duplicates, so equal sizes below mean that no id occurs twice. It
                // then serves to check that both ends of an edge are listed nodes.
                QSet<QString> ids;
                for (const MermaidNode &n : d.nodes)
                    ids.insert(n.id);
                QCOMPARE(ids.size(), d.nodes.size());
                for (const MermaidEdge &e : d.edges)
                    QVERIFY(ids.contains(e.from) && ids.contains(e.to));
                QCOMPARE(flowRanks(d).size(), d.nodes.size());
            } else if (d.kind == MermaidKind::sequence) {
                QVERIFY(!d.participants.isEmpty() && !d.items.isEmpty());
            } else {
                QVERIFY(d.nodes.isEmpty() && d.participants.isEmpty());
            }
        }
    }

    void largeChartStaysFast()
    {
        QString body;
        // The first arg call fills both %1 places and the second fills %2, so round 7 adds
        // "N7[Узел 7] --> N8". The 400 lines form one chain.
        for (int i = 0; i < 400; ++i)
            body += QStringLiteral("N%1[Узел %1] --> N%2\n").arg(i).arg(i + 1);
        const MermaidDiagram d = parseMermaid(u"graph LR\n" + body);
        // N400 appears only as a target, which makes 401 nodes. It is also last in node order with
        // 400 edges before it, and each rank from 0 to 400 has a layer of its own.
        QCOMPARE(d.nodes.size(), 401);
        QCOMPARE(flowRanks(d).last().second, 400);
        QCOMPARE(flowLayers(d).size(), 401);
    }
};

TRELK_TEST_MAIN(TestMermaidDiagram)
#include "test_mermaid_diagram.moc"
