/*
 * Turns document records and type or status keys into what the documents pane shows: labels,
 * colour roles, size text, status menus and the filtered list itself. The type tables come from a
 * JSON resource parsed on first use, while the status labels and menus are fixed in code.
 * listDocuments drops service documents first, then counts, chooses archived or live rows, gathers
 * folders and applies the folder filter last.
 */
#include "services/files/doc_vocabulary.h"

#include "core/json.h"

#include <QResource>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

template<typename Value>
struct KeyedEntry {
    // A view that owns no characters, so it must point at text that lives as long as the table,
    // such as a string literal.
    QLatin1String key;
    Value value;
};

// The document types as the resource lists them; empty when it cannot be read, so every type then
// shows as its id.
struct DocTypes {
    QHash<QString, QString> labels;
    QSet<QString> main;
    QSet<QString> textIcon;
    QStringList upload;
    QList<QPair<QString, QString>> generate;
};

// Keeps the array's order and duplicates, which the upload and generate choices rely on; the main
// and text_icon lists lose both when they become sets.
QStringList idList(const Json &data, const char *key)
{
    QStringList ids;
    for (const Json &id : json::array(data, key))
        ids << json::textForm(id);
    return ids;
}

const DocTypes &docTypes()
{
    // The lambda runs on the first call only, even when several threads arrive together. Later
    // calls share the result, so the references handed out by uploadDocTypes and generatedDocTypes
    // stay valid while the program runs.
    static const DocTypes types = [] {
        DocTypes read;
        // A resource compiled into the program: memory, no file.
        const QResource resource(QStringLiteral(":/documents/document_types.json"));
        const std::optional<Json> data = resource.isValid() ? json::parse(resource.uncompressedData()) : std::nullopt;
        // With empty tables isMainDocType is false for every type too, so a listing then never
        // reports a main document.
        if (!data || !data->is_object())
            return read;
        const Json labels = json::object(*data, "labels");
        for (auto it = labels.begin(); it != labels.end(); ++it)
            read.labels.insert(QString::fromStdString(it.key()), json::textForm(it.value()));
        const QStringList main = idList(*data, "main");
        read.main = QSet<QString>(main.begin(), main.end());
        const QStringList textIcon = idList(*data, "text_icon");
        read.textIcon = QSet<QString>(textIcon.begin(), textIcon.end());
        read.upload = idList(*data, "upload");
        const Json generateLabels = json::object(*data, "generate_labels");
        // Has to run after the labels are filled: an id without its own text in generate_labels
        // borrows the general label, and with neither it shows the id itself.
        for (const QString &id : idList(*data, "generate")) {
            const QString own = json::text(generateLabels, id.toUtf8().constData());
            read.generate.append({id, own.isEmpty() ? read.labels.value(id, id) : own});
        }
        return read;
    }();
    return types;
}

struct StatusEntry {
    QString label;
    DocStatusRole role;
};

const QList<KeyedEntry<StatusEntry>> &statuses()
{
    static const QList<KeyedEntry<StatusEntry>> table{
        {QLatin1String("draft"), {QStringLiteral("Черновик"), DocStatusRole::muted}},
        {QLatin1String("pending_review"), {QStringLiteral("На проверке"), DocStatusRole::warning}},
        {QLatin1String("approved"), {QStringLiteral("Утверждён"), DocStatusRole::accent}},
        {QLatin1String("pending_signature"), {QStringLiteral("На подписи"), DocStatusRole::accent}},
        {QLatin1String("signed"), {QStringLiteral("Подписан"), DocStatusRole::success}},
        {QLatin1String("rejected"), {QStringLiteral("Отклонён"), DocStatusRole::error}},
    };
    return table;
}

// The pointer leads into the table passed in, so that table must outlive it; both callers pass the
// static one. Keys are compared with case, and null means the key is not there.
template<typename Value>
const Value *lookUp(const QList<KeyedEntry<Value>> &table, const QString &key)
{
    for (const KeyedEntry<Value> &entry : table)
        if (key == entry.key)
            return &entry.value;
    return nullptr;
}

// Anchored at the start only: "REQ-12 login.md" and "req-7" match, while "REQ-" has no digit and
// "MYREQ-1" starts with something else.
const QRegularExpression &serviceName()
{
    static const QRegularExpression pattern(QStringLiteral("^(EPIC|DOM|REQ|COMP|DEC|TASK|CTR|AC)-\\d+"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

QString docIdOf(const Json &document) { return json::asText(json::field(document, "id")); }

QString docTypeLabel(const QString &type) { return docTypes().labels.value(type, type); }

QString docListStatusLabel(const QString &status)
{
    const StatusEntry *entry = lookUp(statuses(), status);
    return entry ? entry->label : status;
}

DocStatusRole docStatusRole(const QString &status)
{
    const StatusEntry *entry = lookUp(statuses(), status);
    // An unknown status looks like a draft in colour, although its label is the raw value.
    return entry ? entry->role : DocStatusRole::muted;
}

bool isServiceDoc(const Json &document)
{
    static const QSet<QString> folders{QStringLiteral("roadmap"), QStringLiteral("domains"), QStringLiteral("requirements"),
                                       QStringLiteral("components"), QStringLiteral("decisions")};
    // Whole segments are compared in lower case: "Docs/Roadmap/q1" is a service folder,
    // "docs/roadmap-old" is not.
    for (const QString &part : json::string(document, "folder").toLower().split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (folders.contains(part))
            return true;
    const QString file = json::string(document, "file_name");
    // Takes the name after the last separator of either kind. In "a/b\REQ-1.md" the larger index
    // is 3, so the name starts at 4; with no separator both are -1 and it starts at 0.
    const QString name = file.mid(std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\'))) + 1);
    if (serviceName().match(name).hasMatch())
        return true;
    // Trimmed because the pattern matches only at the very start, where a leading blank would hide
    // the prefix.
    return serviceName().match(json::string(document, "title").trimmed()).hasMatch();
}

bool isMainDocType(const QString &type) { return docTypes().main.contains(type); }

bool isMainDoc(const Json &document)
{
    return isMainDocType(json::string(document, "type")) && !json::boolean(document, "archived");
}

bool isTextDocType(const QString &type) { return docTypes().textIcon.contains(type); }

const QStringList &uploadDocTypes() { return docTypes().upload; }

const QList<QPair<QString, QString>> &generatedDocTypes() { return docTypes().generate; }

// Bytes are whole, kilobytes are rounded to whole numbers and megabytes keep one decimal: 1536
// gives "2 КБ" and 1572864 gives "1.5 МБ".
QString docSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" Б");
    if (bytes >= 1048576)
        return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" МБ");
    return QString::number(qRound64(double(bytes) / 1024.0)) + QStringLiteral(" КБ");
}

// Each list holds only the steps open from that status: a rejected document has to go through
// review again before it can be approved, while a draft may be approved directly.
QList<DocMenuEntry> docMenuEntries(const QString &status)
{
    const DocMenuEntry review{QStringLiteral("pending_review"), QStringLiteral("Отправить на проверку")};
    const DocMenuEntry approve{QStringLiteral("approved"), QStringLiteral("Утвердить")};
    const DocMenuEntry toSign{QStringLiteral("pending_signature"), QStringLiteral("Отправить на подпись")};
    const DocMenuEntry sign{QStringLiteral("sign"), QStringLiteral("Подписать")};
    if (status == QLatin1String("draft"))
        return {review, approve};
    if (status == QLatin1String("rejected"))
        return {review};
    if (status == QLatin1String("pending_review"))
        return {approve, toSign};
    if (status == QLatin1String("approved"))
        return {toSign, sign};
    if (status == QLatin1String("pending_signature"))
        return {sign};
    return {};
}

DocListing listDocuments(const QList<Json> &docs, bool showArchive, const QString &folder)
{
    DocListing listing;
    QList<Json> listed;
    QList<Json> archived;
    for (const Json &doc : docs) {
        if (isServiceDoc(doc))
            continue;
        listed << doc;
        // Taken before the archive switch and the folder filter, so hasMain and the archived count
        // describe the whole list whatever rows are shown.
        listing.hasMain = listing.hasMain || isMainDoc(doc);
        if (json::boolean(doc, "archived"))
            archived << doc;
    }
    listing.archived = int(archived.size());
    QList<Json> rows;
    // With the switch on but nothing archived, the live documents are shown rather than an empty
    // pane.
    if (showArchive && !archived.isEmpty()) {
        rows = archived;
    } else {
        for (const Json &doc : listed)
            if (!json::boolean(doc, "archived"))
                rows << doc;
    }
    // Folders come from the rows before the folder filter, so choosing one folder does not remove
    // the others from the choice.
    QSet<QString> seen;
    for (const Json &doc : rows) {
        const QString one = json::string(doc, "folder");
        if (!one.isEmpty() && !seen.contains(one)) {
            seen.insert(one);
            listing.folders << one;
        }
    }
    std::sort(listing.folders.begin(), listing.folders.end());
    if (folder.isEmpty()) {
        listing.rows = rows;
    } else {
        // The whole folder text must be equal: "docs" does not bring in rows from "docs/api".
        for (const Json &doc : rows)
            if (json::string(doc, "folder") == folder)
                listing.rows << doc;
    }
    return listing;
}
