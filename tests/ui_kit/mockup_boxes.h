#pragma once

// Reading a laid-out prototype screen in tests: a node from compact JSON, its box and its pieces.

#include "test_env.h"
#include "ui_kit/renderer.h"

#include <QList>
#include <QString>

#include <vector>

namespace mockupboxes {

inline MockupNode nodeOf(const QString &text) { return MockupNode::fromJson(Json::parse(testenv::jsonLine(text.toUtf8().constData()).toStdString())); }

// The node's own box, or its first piece of that kind.
inline const MockupBox *boxOf(const std::vector<MockupBox> &boxes, const QString &id, MockupBox::Kind kind = MockupBox::Kind::node)
{
    for (const MockupBox &box : boxes)
        if (box.nodeId == id && box.kind == kind)
            return &box;
    return nullptr;
}

inline QList<const MockupBox *> piecesOf(const std::vector<MockupBox> &boxes, const QString &id, MockupBox::Kind kind)
{
    QList<const MockupBox *> out;
    for (const MockupBox &box : boxes)
        if (box.nodeId == id && box.kind == kind)
            out << &box;
    return out;
}

inline MockupRenderer viewRenderer()
{
    MockupRenderer renderer;
    renderer.onNavigate = [](const QString &) {};
    return renderer;
}

} // namespace mockupboxes
