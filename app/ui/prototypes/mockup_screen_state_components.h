#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class MockupScreenState;
struct Mockup;

// The project's components and the one the tab shows (or the versions of none, the legacy ones), their
// chips, the hand-made first version of a component and the reference screenshots. Part of
// `MockupScreenState`.
class MockupScreenComponents {
public:
    // A component chip: the mark, the label, the tooltip, selected, building.
    struct Chip {
        QString componentId;
        QString mark;
        QString label;
        QString tooltip;
        bool selected = false;
        bool building = false;
    };
    // A reference picture's two fields as typed.
    struct RefDraft {
        QString title;
        QString note;
    };

    explicit MockupScreenComponents(MockupScreenState &state) : _state(state) {}

    // The platform's component entries, each with its latest and approved version.
    const QList<Json> &entries() const { return _entries; }
    // The component shown; empty with none or before the first load.
    const QString &current() const { return _current; }
    // The versions of no component are shown.
    bool none() const { return _none; }

    QCoro::Task<void> select(QString id);
    QCoro::Task<void> chooseNone();
    QCoro::Task<void> load();
    QList<Chip> chips() const;
    // Versions of no component next to two components or more.
    bool hasLegacy() const;
    // A component's name; a generic one when unknown.
    QString nameOf(const QString &componentId) const;
    // The shown component's entry, an empty object without one.
    Json info() const;
    // The component a pending version belongs to is shown, the legacy list for one of none.
    void follow(const Mockup &pending);
    // Another project: nothing read is kept.
    void clear();

    // Hand-made prototypes and references.
    bool canCreatePrototype() const;
    QCoro::Task<void> createManual();
    QCoro::Task<std::optional<QString>> pickImage();
    QCoro::Task<void> addRef();
    // The platform the start screen of a hand-made prototype gets.
    static QString startPlatform(const Json &componentInfo, const Json &screen);

private:
    MockupScreenState &_state;
    QList<Json> _entries;
    QString _current;
    bool _none = false;
};
