#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "ui_kit/catalog.h"
#include "ui_kit/document.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class MockupEditorTreeModel;
class Poller;

// The prototype editor's document and actions, without widgets. The document is edited in place and
// saved whole; every edit goes through `_change` (one undo step, the unsaved mark, the autosave a
// second after the last edit). The questions the screen operations ask come from `Dialogs`.
class MockupEditorState : public Notifier {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds saveDelay{1000};
    static constexpr int undoLimit = 50;
    static constexpr int messageMs = 4000;

    struct Dialogs {
        // The chosen template's screen; none for the empty screen and for a dismissed dialog.
        std::function<QCoro::Task<std::optional<Json>>()> newScreen;
        // The trimmed new title; none when cancelled.
        std::function<QCoro::Task<std::optional<QString>>(QString title)> screenName;
        std::function<QCoro::Task<bool>(QString title)> confirmDelete;
        std::function<void(QString text)> message;
    };

    // The wrap choices of the properties column: the label and the container type.
    struct WrapChoice {
        QString label;
        QString type;
    };
    static const QList<WrapChoice> &wrapChoices();

    MockupEditorState(QString projectId, QString mockupId, const Json &document, QObject *parent = nullptr);
    ~MockupEditorState() override;

    void setDialogs(Dialogs dialogs) { _dialogs = std::move(dialogs); }
    const UiCatalog &catalog() const { return _catalog; }
    const QString &mockupId() const { return _mockupId; }

    // The document the device view shows; the same object for the editor's life.
    std::shared_ptr<const MockupDoc> document() const { return _doc; }
    const MockupDoc &doc() const { return *_doc; }
    // What could not be read of the given document; the editor then changes and saves nothing.
    const QString &readError() const { return _readError; }

    const QString &screenId() const { return _screenId; }
    const QString &selectedId() const { return _selectedId; }
    const MockupScreen *_screen() const;
    const MockupNode *_selected() const;
    // The selected node's parent; none for a root or no selection.
    const MockupNode *selectedParent() const;
    // The platform whose components the palette offers.
    QString platform() const;

    // Counts every change of the document (edits and undos), so views update only what moved.
    int revision() const { return _revision; }
    bool canUndo() const { return !_undo.empty(); }
    int undoSteps() const { return int(_undo.size()); }
    bool _dirty = false;
    bool _saving = false;
    bool _editReported = false;
    QString _problems;
    bool closed() const { return _closed; }
    bool savePending() const;

    MockupEditorTreeModel *treeModel() const { return _tree; }

    // Selection and screens: no edits.
    void select(const QString &nodeId);
    void showScreen(const QString &screenId);

    // The palette.
    const QString &search() const { return _search; }
    void setSearch(const QString &text);
    const QSet<QString> &openGroups() const { return _openGroups; }
    void setGroupOpen(const QString &key, bool open);
    struct PaletteGroup {
        CatalogGroup group;
        QList<CatalogComponent> components;
    };
    // With an empty query: the groups that offer something; with a query: one group of the matches
    // (an empty key), empty when nothing matches.
    QList<PaletteGroup> paletteGroups() const;

    // Element operations; each is one change, or nothing when it does not apply.
    bool _isContainer(const MockupNode &node) const;
    static bool _contains(const MockupNode &node, const QString &id);
    static QString _labelOf(const MockupNode &node);
    MockupNode *_insertionParent();
    MockupNode _newNode(const CatalogComponent &component) const;
    void _reid(MockupNode &node) const;
    void _add(const CatalogComponent &component);
    void _dropNew(const CatalogComponent &component, const QString &targetId);
    // Whether a tree row may be dropped on another.
    bool canDropNode(const QString &draggedId, const QString &targetId) const;
    void _dropNode(const QString &draggedId, const QString &targetId);
    void _move(const QString &id, int step);
    void _duplicate(const QString &id);
    void _remove(const QString &id);
    void _wrapIn(const QString &id, const QString &type);
    void setProp(const QString &id, const QString &key, const Json &value);
    void setGoto(const QString &id, const QString &screenId);
    void setLink(const QString &id, int item, const QString &screenId);
    // What a property field shows and what its text stores.
    static Json propValue(const MockupNode &node, const CatalogProp &def);
    static Json numberFrom(const QString &text);
    static Json listFrom(const QString &text);

    // Screens.
    QCoro::Task<void> _addScreen();
    QCoro::Task<void> _renameScreen();
    QCoro::Task<void> _deleteScreen();
    // One drop of the order dialog: the screen at `from` ends up at `to`.
    void moveScreen(int from, int to);
    QString nextScreenId() const;

    void _undoLast();
    // Saves now (the "Сохранить" button); a save asked for while one runs follows it.
    void save();
    QCoro::Task<void> _save();

    // The editor goes away: unsaved edits are saved at once, and `lateFailure` hears of a failure.
    // `settled` follows when nothing is left to send.
    void close(std::function<void(QString text)> lateFailure = {});

Q_SIGNALS:
    void settled();

private:
    // Applies `edit` to the document as one undo step; an edit that returns false changes nothing.
    bool _change(const std::function<bool(MockupDoc &)> &edit);
    void _afterDocChange();
    void _scheduleSave();
    void _refreshTree();
    void _settleIfDone();
    QSet<QString> _allIds() const;

    const QString _projectId;
    const QString _mockupId;
    UiCatalog &_catalog;
    std::shared_ptr<MockupDoc> _doc;
    QString _readError;
    QString _screenId;
    QString _selectedId;
    QString _search;
    QSet<QString> _openGroups{QStringLiteral("layout")};
    std::deque<MockupDoc> _undo;
    int _revision = 0;
    bool _saveAgain = false;
    bool _closed = false;
    std::function<void(QString)> _lateFailure;
    Poller *_saveTimer = nullptr;
    Dialogs _dialogs;
    MockupEditorTreeModel *_tree = nullptr;
};
