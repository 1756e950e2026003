/*
 * Measures one screen's tree against the two bounds and, when it passes either, returns a trimmed
 * copy with a warning node in front. A counting pass runs first, so a tree within the bounds is
 * not copied. The copy then shortens texts and drops late nodes, and the two flags it sets on the
 * way choose the warning's words.
 */
#include "ui_kit/renderer_caps.h"

namespace mockupcaps {

namespace {

// Counts the nodes and finds an over-long text, stopping as soon as either bound is passed.
struct Survey {
    int nodes = 0;
    bool longText = false;

    void walk(const MockupNode &node)
    {
        // The count stops at 2001, one past the bound, which already proves the tree too large.
        if (nodes > maxElements)
            return;
        ++nodes;
        for (const auto &item : node.props.items())
            if (item.value().is_string() && json::toQString(item.value()).size() > maxText)
                longText = true;
        for (const MockupNode &child : node.children)
            walk(child);
    }
};

struct Cut {
    int left = maxElements;
    bool elements = false;
    bool texts = false;

    MockupNode copy(const MockupNode &node)
    {
        --left;
        MockupNode out(node.id, node.type, {}, node.goTo, node.props);
        for (auto &item : out.props.items()) {
            if (!item.value().is_string())
                continue;
            const QString text = json::toQString(item.value());
            if (text.size() > maxText) {
                item.value() = json::str(QString(text.left(maxText) + QStringLiteral("…")));
                texts = true;
            }
        }
        for (const MockupNode &child : node.children) {
            // The copy goes depth first, so an early branch can use up the budget and leave later
            // siblings out.
            if (left <= 0) {
                elements = true;
                break;
            }
            out.children.push_back(copy(child));
        }
        return out;
    }
};

} // namespace

std::optional<MockupNode> capped(const MockupNode &root)
{
    Survey survey;
    survey.walk(root);
    if (survey.nodes <= maxElements && !survey.longText)
        return std::nullopt;
    Cut cut;
    MockupNode out = cut.copy(root);
    QStringList said;
    if (cut.elements)
        said << QStringLiteral("На экране больше %1 элементов — показаны первые %1").arg(maxElements);
    if (cut.texts)
        said << QStringLiteral("Тексты длиннее %1 знаков обрезаны").arg(maxText);
    if (said.isEmpty())
        return out;
    Json props = Json::object();
    props["text"] = json::str(said.join(QStringLiteral(". ")));
    // Added after the cut, the warning takes no place from the screen's own 2000 nodes.
    out.children.insert(out.children.begin(), MockupNode(QString(), warningType, {}, {}, props));
    return out;
}

} // namespace mockupcaps
