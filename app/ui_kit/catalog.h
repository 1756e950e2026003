#pragma once

#include "core/json.h"
#include "core/notifier.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>

struct CatalogProp {
    QString key;
    QString type; // "bool", "enum", "number", "list", or a plain text field
    QString title;
    QStringList values;
    Json defaultValue; // null when the catalogue gives none
};

struct CatalogComponent {
    QString type;
    QString group;
    QString title;
    QString hint;
    bool container = false;
    QStringList skins; // empty: every platform
    QList<CatalogProp> props;

    // The trimmed, lower-cased query is in the title, the type or the hint; a blank query matches all.
    bool matches(const QString &query) const;
};

struct TemplateSpec {
    QString title;
    QString hint;
    Json screen = Json::object();
};

struct CatalogGroup {
    QString key;
    QString title;
};

// A palette icon by its Material Icons name, in the filled or the outlined face.
struct CatalogIcon {
    QString name;
    bool outlined = false;
    bool operator==(const CatalogIcon &) const = default;
};

// The platform's UI-kit catalogue: component kinds, palette groups and screen templates. One shared
// copy; the last one received is cached in the preference "ui_kit_catalog" (not scoped by account) so
// that it is there before the platform answers.
class UiCatalog : public Notifier {
    Q_OBJECT
public:
    static UiCatalog &instance();

    // The cache while nothing is known, then the platform's copy; failures leave what was there.
    QCoro::Task<void> load();

    bool ready() const { return !_order.isEmpty(); }
    QList<CatalogComponent> all() const;
    std::optional<CatalogComponent> component(const QString &type) const;
    QString titleOf(const QString &type) const;
    // Every property's default under its key, null ones too; empty for an unknown type.
    Json defaultsFor(const QString &type) const;
    // The group's components whose skins are empty or hold the platform, in catalogue order.
    QList<CatalogComponent> forGroup(const QString &group, const QString &platform) const;
    const QList<CatalogGroup> &groups() const { return _groups; }
    const QList<TemplateSpec> &templates() const { return _templates; }

    static CatalogIcon iconFor(const QString &type);

    // A catalogue object read whole; throws JsonTypeError on a key of the wrong kind.
    struct Parsed {
        QStringList order;
        std::map<QString, CatalogComponent> components;
        QList<CatalogGroup> groups;
        QList<TemplateSpec> templates;
    };
    static Parsed parse(const Json &catalog);

    // Forgets everything (tests start from an empty catalogue).
    void reset();

private:
    using Notifier::Notifier;
    void apply(Parsed parsed);

    QStringList _order; // component types in catalogue order
    std::map<QString, CatalogComponent> _components;
    QList<CatalogGroup> _groups;
    QList<TemplateSpec> _templates;
};
