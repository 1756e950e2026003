/*
 * Parses Mermaid flowcharts and sequence diagrams line by line into a `MermaidDiagram`, and sorts
 * flowchart nodes into layers. `parseMermaid` strips comments and blank lines, then chooses the
 * parser by the header line; lines a parser doesn't recognise raise no error. Nodes and
 * participants are collected in `Ordered`, so the order of first mention in the source carries
 * through to the result. `flowRanks` and `flowLayers` work on the finished diagram and refer to
 * nodes by their position in its list.
 */
#include "core/mermaid_diagram.h"

#include <QHash>
#include <QRegularExpression>

#include <optional>

namespace {

using Re = QRegularExpression;

const Re &headerRe()
{
    static const Re re(QStringLiteral(R"(^(?:graph|flowchart)\s+([A-Za-z]{2}))"), Re::CaseInsensitiveOption);
    return re;
}
const Re &brRe()
{
    static const Re re(QStringLiteral(R"(<br\s*/?>)"), Re::CaseInsensitiveOption);
    return re;
}
const Re &flowWordSplit()
{
    static const Re re(QStringLiteral(R"([\s\[])"));
    return re;
}
// Finds a label written inside a link, as in "A -- yes --> B". Group 1 is the label, which cannot
// contain a hyphen, and group 2 the connector that ends it.
const Re &edgeLabelDashRe()
{
    static const Re re(QStringLiteral(R"(--\s+([^->|][^-]*?)\s+(-{2,}>|-{2,}))"));
    return re;
}
// For each kind of line the form with an arrowhead stands before the plain one; otherwise "-->"
// would match as "--" and leave its ">" to the next node.
const Re &connRe()
{
    static const Re re(QStringLiteral(R"(-\.-+>|-\.-+|={2,}>|={2,}|-{2,}>|-{2,})"));
    return re;
}
const Re &edgeLabelPipeRe()
{
    static const Re re(QStringLiteral(R"(^\|([^|]*)\|)"));
    return re;
}
// The id runs up to the first space or opening mark; group 2 is what follows, marks included.
const Re &nodeDeclRe()
{
    static const Re re(QStringLiteral(R"(^([^\s\[\(\{>]+)\s*(.*)$)"), Re::DotMatchesEverythingOption);
    return re;
}
const Re &partRe()
{
    static const Re re(QStringLiteral(R"(^(?:participant|actor)\s+(\S+)(?:\s+as\s+(.+))?$)"),
                       Re::CaseInsensitiveOption);
    return re;
}
const Re &noteRe()
{
    static const Re re(QStringLiteral(R"(^note\s+(?:right of|left of|over)\s+([^:]+):\s*(.*)$)"),
                       Re::CaseInsensitiveOption);
    return re;
}
// The sender cannot contain a hyphen, since that starts the arrow, and the colon is required:
// "A-->>B: ok" matches, "A-->>B" does not.
const Re &msgRe()
{
    static const Re re(QStringLiteral(R"(^([^\s:\-]+)\s*(-{1,2}>>?|-{1,2}\)|-{1,2}x)\s*([^\s:]+)\s*:\s*(.*)$)"));
    return re;
}

// Removes one pair of matching quotes and turns <br> into a line break. The size check keeps a
// lone quote from counting as both ends of a pair.
QString clean(const QString &raw)
{
    QString text = raw.trimmed();
    if (text.size() >= 2) {
        if (text.startsWith(u'"') && text.endsWith(u'"'))
            text = text.mid(1, text.size() - 2);
        else if (text.startsWith(u'\'') && text.endsWith(u'\''))
            text = text.mid(1, text.size() - 2);
    }
    text.replace(brRe(), QStringLiteral("\n"));
    return text.trimmed();
}

// Records keyed by id, in the order each id was first recorded.
template<typename T>
class Ordered {
public:
    // The pointer leads into the list, so it must not be used after the next `store`, which may
    // move the items.
    const T *find(const QString &id) const
    {
        const auto it = _index.constFind(id);
        return it == _index.constEnd() ? nullptr : &_items[*it];
    }
    void store(const T &item)
    {
        const auto it = _index.constFind(item.id);
        if (it != _index.constEnd()) {
            // A known id is replaced where it stands. Items are never removed or reordered, so the
            // positions in `_index` stay valid.
            _items[*it] = item;
            return;
        }
        _index.insert(item.id, int(_items.size()));
        _items.append(item);
    }
    const QList<T> &items() const { return _items; }

private:
    QList<T> _items;
    QHash<QString, int> _index;
};

MermaidDiagram parseFlow(const QStringList &lines, const QString &direction)
{
    static const QStringList skipped = {
        QStringLiteral("style"), QStringLiteral("classdef"), QStringLiteral("class"), QStringLiteral("click"),
        QStringLiteral("linkstyle"), QStringLiteral("subgraph"), QStringLiteral("end"),
        QStringLiteral("direction"), QStringLiteral("acctitle"), QStringLiteral("accdescr")};

    Ordered<MermaidNode> nodes;
    QList<MermaidEdge> edges;
    // A bare mention never erases a label or shape given earlier.
    const auto remember = [&nodes](const MermaidNode &node) {
        if (const MermaidNode *known = nodes.find(node.id);
            known && node.label == node.id && (known->label != known->id || known->shape != NodeShape::rect))
            return;
        nodes.store(node);
    };

    for (const QString &raw : lines) {
        QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype wordEnd = line.indexOf(flowWordSplit());
        // The whole first word is compared, in lower case: "classDef" is skipped, "endpoint --> B"
        // is not. Only the subgraph and end lines themselves go; nodes between them are read as
        // usual.
        if (skipped.contains(line.left(wordEnd < 0 ? line.size() : wordEnd).toLower()))
            continue;
        // Brings both label styles to one form: "A -- yes --> B" becomes "A -->|yes| B". It has to
        // come before the connector search, which would otherwise find two connectors in that
        // line.
        line.replace(edgeLabelDashRe(), QStringLiteral("\\2|\\1|"));

        QList<QRegularExpressionMatch> connectors;
        for (auto it = connRe().globalMatch(line); it.hasNext();)
            connectors.append(it.next());
        if (connectors.isEmpty()) {
            remember(parseNodeDecl(line));
            continue;
        }

        std::optional<QString> previous;
        qsizetype segmentStart = 0;
        // One more round than there are connectors, since the last node stands after the last of
        // them. "A --> B --> C" has two connectors and three segments, giving the edges A to B and
        // B to C.
        for (qsizetype i = 0; i <= connectors.size(); ++i) {
            const qsizetype segmentEnd = i < connectors.size() ? connectors[i].capturedStart() : line.size();
            QString segment = line.mid(segmentStart, segmentEnd - segmentStart).trimmed();
            if (i < connectors.size())
                segmentStart = connectors[i].capturedEnd();

            QString label;
            // A label belongs to the connector just before this segment, and must be cut off
            // before the rest is read as a node.
            if (const auto pipe = edgeLabelPipeRe().match(segment); pipe.hasMatch()) {
                label = clean(pipe.captured(1));
                segment = segment.mid(pipe.capturedEnd()).trimmed();
            }
            if (segment.isEmpty())
                continue;
            const MermaidNode node = parseNodeDecl(segment);
            remember(node);
            if (previous && i > 0) {
                // The connector's characters set the three flags: "-.->" gives true, false, true;
                // "==>" gives false, true, true; "---" gives false for all three.
                const QString connector = connectors[i - 1].captured();
                edges.append({*previous, node.id, label, connector.contains(u'.'), connector.contains(u'='),
                              connector.endsWith(u'>')});
            }
            previous = node.id;
        }
    }

    // Without nodes the diagram stays default-constructed, the same result as for an unsupported
    // header.
    MermaidDiagram diagram;
    if (nodes.items().isEmpty())
        return diagram;
    diagram.kind = MermaidKind::flow;
    diagram.direction = direction;
    diagram.nodes = nodes.items();
    diagram.edges = edges;
    return diagram;
}

MermaidDiagram parseSequence(const QStringList &lines)
{
    Ordered<MermaidParticipant> participants;
    QList<SeqItem> items;
    const auto remember = [&participants](const QString &id, const std::optional<QString> &alias) {
        // A participant already known, perhaps from a message, is left alone unless a different
        // alias is given; that alias replaces the label but not the place in the order.
        if (participants.find(id) && (!alias || *alias == id))
            return;
        participants.store({id, clean(alias.value_or(id))});
    };
    const auto known = [&participants](const QString &id) { return participants.find(id) != nullptr; };

    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (const auto part = partRe().match(line); part.hasMatch()) {
            remember(part.captured(1), part.hasCaptured(2) ? std::optional(part.captured(2)) : std::nullopt);
        } else if (const auto note = noteRe().match(line); note.hasMatch()) {
            QStringList ids;
            for (const QString &piece : note.captured(1).split(u',')) {
                const QString id = piece.trimmed();
                if (id.isEmpty())
                    continue;
                // A note may name a participant not seen before, who then takes the next place.
                // For "A,B" both ids are kept, and empty pieces between commas are passed over.
                if (!known(id))
                    participants.store({id, clean(id)});
                ids.append(id);
            }
            items.append(SeqNote{clean(note.captured(2)), ids});
        } else if (const auto msg = msgRe().match(line); msg.hasMatch()) {
            const QString from = msg.captured(1);
            const QString to = msg.captured(3);
            // The sender is stored before the receiver, so in a diagram without declarations
            // "A->>B: hi" puts A ahead of B.
            if (!known(from))
                participants.store({from, clean(from)});
            if (!known(to))
                participants.store({to, clean(to)});
            items.append(SeqMessage{from, to, clean(msg.captured(4)), msg.captured(2).startsWith(u"--")});
        }
    }

    MermaidDiagram diagram;
    // Participants alone are not enough: at least one message or note is needed.
    if (participants.items().isEmpty() || items.isEmpty())
        return diagram;
    diagram.kind = MermaidKind::sequence;
    diagram.participants = participants.items();
    diagram.items = items;
    return diagram;
}

} // namespace

MermaidNode parseNodeDecl(const QString &declaration)
{
    struct Marks {
        QStringView open;
        QStringView close;
        NodeShape shape;
    };
    // The first fitting row wins, so two-character marks must stand before their one-character
    // forms; otherwise "((x))" would match "(" and ")" and keep the label "(x)".
    static const Marks table[] = {
        {u"((", u"))", NodeShape::circle},     {u"([", u"])", NodeShape::stadium},
        {u"[[", u"]]", NodeShape::subroutine}, {u"{{", u"}}", NodeShape::diamond},
        {u"[/", u"/]", NodeShape::rect},       {u"[", u"]", NodeShape::rect},
        {u"(", u")", NodeShape::rounded},      {u"{", u"}", NodeShape::diamond},
        {u">", u"]", NodeShape::rect},
    };

    const QString text = declaration.trimmed();
    QString id = text;
    QString rest;
    if (const auto match = nodeDeclRe().match(text); match.hasMatch()) {
        id = match.captured(1).trimmed();
        rest = match.captured(2).trimmed();
    }
    if (!rest.isEmpty()) {
        for (const Marks &marks : table) {
            // The length check keeps the two marks from overlapping: "[/]" starts with "[/" and
            // ends with "/]" but is one character too short for both, so it falls to the plain
            // brackets with the label "/".
            if (rest.size() >= marks.open.size() + marks.close.size() && rest.startsWith(marks.open) &&
                rest.endsWith(marks.close)) {
                const QString inner = rest.mid(marks.open.size(), rest.size() - marks.open.size() - marks.close.size());
                return {id, clean(inner), marks.shape};
            }
        }
    }
    // A bare id, or one followed by text that no row fits, is its own label. `parseFlow`
    // recognises a bare mention by this.
    return {id, id, NodeShape::rect};
}

MermaidDiagram parseMermaid(const QString &source)
{
    QStringList lines;
    for (QString line : source.split(u'\n')) {
        if (const qsizetype comment = line.indexOf(u"%%"); comment >= 0)
            line.truncate(comment);
        // This also removes the "\r" that Windows line ends leave behind. Indentation stays, as
        // both parsers trim their lines.
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    if (lines.isEmpty())
        return {};

    // The header is taken out of the list, so the parsers see only the lines after it.
    const QString header = lines.takeFirst().trimmed();
    const QString lower = header.toLower();
    if (lower.startsWith(u"sequencediagram"))
        return parseSequence(lines);
    if (lower.startsWith(u"graph") || lower.startsWith(u"flowchart")) {
        const auto match = headerRe().match(header);
        // "graph lr" gives "LR"; a header without a direction gives "TD".
        return parseFlow(lines, match.hasMatch() ? match.captured(1).toUpper() : QStringLiteral("TD"));
    }
    return {};
}

// Gives each node the length of the longest path leading to it by raising ranks until nothing
// changes. The result follows the order of `diagram.nodes`, which `flowLayers` relies on.
QList<QPair<QString, int>> flowRanks(const MermaidDiagram &diagram)
{
    QHash<QString, int> index;
    for (int i = 0; i < diagram.nodes.size(); ++i)
        index.insert(diagram.nodes[i].id, i);
    QList<int> ranks(diagram.nodes.size(), 0);

    // Resolved once: the passes below cost nodes × edges steps at most.
    QList<QPair<int, int>> links;
    for (const MermaidEdge &edge : diagram.edges) {
        const int from = index.value(edge.from, -1);
        // An edge end that names no node gives -1, and the edge is left out.
        const int to = index.value(edge.to, -1);
        // A self-loop would climb one rank per pass and push its node below every other layer.
        if (from >= 0 && to >= 0 && from != to)
            links.append({from, to});
    }
    // Without cycles the ranks settle within this many passes: for B to C listed before A to B,
    // the first pass gives both B and C rank 1, the second lifts C to 2. In a cycle they would
    // climb forever, so the limit ends the loop.
    for (qsizetype pass = 0; pass < diagram.nodes.size(); ++pass) {
        bool changed = false;
        for (const auto &[from, to] : links) {
            if (ranks[to] < ranks[from] + 1) {
                ranks[to] = ranks[from] + 1;
                changed = true;
            }
        }
        if (!changed)
            break;
    }

    QList<QPair<QString, int>> result;
    result.reserve(diagram.nodes.size());
    for (int i = 0; i < diagram.nodes.size(); ++i)
        result.append({diagram.nodes[i].id, ranks[i]});
    return result;
}

QList<QList<MermaidNode>> flowLayers(const MermaidDiagram &diagram)
{
    const auto ranks = flowRanks(diagram);
    int highest = 0;
    for (const auto &entry : ranks)
        highest = std::max(highest, entry.second);
    // A diagram without nodes gives one empty layer. A cycle can leave layers empty too: A to B
    // and back ends with B at 3 and A at 4, so layers 0 to 2 hold nothing.
    QList<QList<MermaidNode>> layers(highest + 1);
    for (int i = 0; i < diagram.nodes.size(); ++i)
        layers[ranks[i].second].append(diagram.nodes[i]);
    return layers;
}
