#pragma once

#include "ui_kit/catalog.h"

#include <QList>
#include <QSet>
#include <QString>

class MockupEditorState;

// The editor's palette: the search typed, the groups opened and the components it offers for the
// current screen's platform. Part of `MockupEditorState`; nothing here edits the document.
class MockupPaletteFilter {
public:
    struct PaletteGroup {
        CatalogGroup group;
        QList<CatalogComponent> components;
    };

    explicit MockupPaletteFilter(MockupEditorState &state) : _state(state) {}

    const QString &search() const { return _search; }
    void setSearch(const QString &text);
    const QSet<QString> &openGroups() const { return _openGroups; }
    void setGroupOpen(const QString &key, bool open);
    // With an empty query: the groups that offer something; with a query: one group of the matches
    // (an empty key), empty when nothing matches.
    QList<PaletteGroup> groups() const;

private:
    MockupEditorState &_state;
    QString _search;
    QSet<QString> _openGroups{QStringLiteral("layout")};
};
