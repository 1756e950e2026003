#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The "blocks" prototype document: screens, each a tree of nodes whose types come from the UI-kit
// catalogue. The one JSON form shared by the builds, the platform, the renderer and the editor; plain
// mutable records that the editor changes in place. `fromJson` throws JsonTypeError when a key holds
// the wrong JSON kind, so nothing is ever read in part.

struct MockupNode {
    QString id; // empty until `MockupDoc::ensureIds` names it
    QString type;
    Json props = Json::object();
    std::vector<MockupNode> children;
    QString goTo; // the screen a tap opens; empty: none

    MockupNode() = default;
    MockupNode(QString id, QString type, std::vector<MockupNode> children = {}, QString goTo = {}, Json props = Json::object());

    static MockupNode fromJson(const Json &json);
    Json toJson() const;

    // The property's text form, the fallback when it is missing or null.
    QString text(const char *key, const QString &fallback = {}) const;
    // A number cut toward zero; another value's text form read as a decimal integer; else the fallback.
    int number(const char *key, int fallback = 0) const;
    // The value when it is a boolean, else the fallback.
    bool flag(const char *key, bool fallback = false) const;
    // The text forms of an array's elements; empty for any other value.
    QStringList items(const char *key) const;
};

struct MockupScreen {
    QString id;
    QString title;
    QString platform = QStringLiteral("web");
    MockupNode root{QString(), QStringLiteral("page")};

    static MockupScreen fromJson(const Json &json);
    Json toJson() const;
};

// Where a node sits: its parent (none for a screen's root) and its screen. Valid until the tree changes.
struct MockupPlace {
    MockupNode *node = nullptr;
    MockupNode *parent = nullptr;
    MockupScreen *screen = nullptr;
};

struct MockupDoc {
    QString title;
    std::vector<MockupScreen> screens;

    static MockupDoc fromJson(const Json &json);
    Json toJson() const;
    // The document as a file holds it: UTF-8 JSON indented by one space.
    QByteArray toFileBytes() const;

    // Names every node whose id is blank with its type, "-" and one counter shared by the document.
    void ensureIds();
    MockupScreen *screenById(const QString &id);
    std::optional<MockupPlace> locate(const QString &id);
    // A deep copy through the JSON text: exactly what `toJson` writes.
    MockupDoc copy() const;
};
