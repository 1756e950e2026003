#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <variant>

// The subset of the mermaid language that the markdown view draws: flowcharts and sequence diagrams.

enum class MermaidKind { flow, sequence, unsupported };

enum class NodeShape { rect, rounded, stadium, diamond, circle, subroutine };

struct MermaidNode {
    QString id;
    QString label;
    NodeShape shape = NodeShape::rect;
    bool operator==(const MermaidNode &) const = default;
};

struct MermaidEdge {
    QString from;
    QString to;
    QString label;
    bool dotted = false;
    bool thick = false;
    bool arrow = false;
    bool operator==(const MermaidEdge &) const = default;
};

struct MermaidParticipant {
    QString id;
    QString label;
    bool operator==(const MermaidParticipant &) const = default;
};

struct SeqMessage {
    QString from;
    QString to;
    QString text;
    bool dashed = false;
    bool operator==(const SeqMessage &) const = default;
};

struct SeqNote {
    QString text;
    QStringList participants;
    bool operator==(const SeqNote &) const = default;
};

using SeqItem = std::variant<SeqMessage, SeqNote>;

struct MermaidDiagram {
    MermaidKind kind = MermaidKind::unsupported;
    QString direction = QStringLiteral("TD");
    QList<MermaidNode> nodes;
    QList<MermaidEdge> edges;
    QList<MermaidParticipant> participants;
    QList<SeqItem> items;

    bool horizontal() const { return direction == u"LR" || direction == u"RL"; }
};

// Never fails: lines it does not understand are skipped; anything it cannot draw is unsupported.
MermaidDiagram parseMermaid(const QString &source);

// Node id and rank, in node order. A self-loop takes no part in ranking.
QList<QPair<QString, int>> flowRanks(const MermaidDiagram &diagram);

// Layer i holds the nodes of rank i, in node order; ranks no node has stay empty layers.
QList<QList<MermaidNode>> flowLayers(const MermaidDiagram &diagram);

MermaidNode parseNodeDecl(const QString &declaration);
