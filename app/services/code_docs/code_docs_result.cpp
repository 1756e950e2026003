/*
 * Turns the files an agent left in the output folder into a CodeDocsResult, treating them as input
 * that may be missing, blank or malformed. Text passes through one reader that deals with links
 * and encoding, then a code fence is stripped and the JSON parsed where JSON is expected.
 * readCodeDocs() gathers documents, questions, tokens and components, but leaves the prototypes
 * empty; those are read one at a time through readCodePrototype(). Absent or unusable content
 * shrinks the result, while text that is not UTF-8 throws.
 */
#include "services/code_docs/code_docs_result.h"

#include "core/app_error.h"
#include "core/json.h"
#include "core/files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// The text of a file the agent wrote; nothing when it is missing, or is a link that leads out of `root`
// (without a root: is a link at all). A pipe, a folder or a file past the cap fails with FileError.
std::optional<QString> agentText(const QString &file, const QString &root = {})
{
    QString path = QDir::fromNativeSeparators(file);
    const files::Kind kind = files::kindOf(path);
    if (kind == files::Kind::Missing)
        return std::nullopt;
    if (kind == files::Kind::Link) {
        // A link to another file of the work copy is read as that file.
        if (root.isEmpty() || !files::isWithin(path, root))
            return std::nullopt;
        path = files::canonical(path);
        // The link's target has to be a regular file: a link to a folder counts as missing instead
        // of reaching the read below.
        if (files::kindOf(path) != files::Kind::File)
            return std::nullopt;
    }
    const std::optional<QByteArray> bytes = files::readIfAny(path, files::Cap::evidence);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*bytes);
    // The decoder puts replacement characters in place of bad bytes and carries on, so the error
    // flag has to be asked after decoding; otherwise damaged text would pass as a document.
    if (decoder.hasError())
        throw FileError(QStringLiteral("Файл не в кодировке UTF-8: %1").arg(QDir::toNativeSeparators(path)));
    return text;
}

// Both patterns are anchored to the whole text, not to each line, so fences inside a document
// stay. Callers trim first, since leading blanks would keep the opening pattern from matching.
QString unfenced(QString text)
{
    static const QRegularExpression opening(QStringLiteral("^```(?:json)?\\s*"));
    static const QRegularExpression closing(QStringLiteral("\\s*```$"));
    text.remove(opening);
    text.remove(closing);
    return text;
}

// Missing, blank and unparsable text all give nothing, so callers need a single test.
std::optional<Json> jsonText(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return json::parse(unfenced(text->trimmed()).toUtf8());
}

QString trimmedText(const Json &object, const char *key) { return json::text(object, key).trimmed(); }

// Takes a JSON array of objects or plain values, or else plain text with one question per line. An
// entry with an empty question is dropped, whatever its "why" holds.
QList<QMap<QString, QString>> questionsOf(const std::optional<QString> &file)
{
    QList<QMap<QString, QString>> questions;
    if (!file || file->trimmed().isEmpty())
        return questions;
    const QString text = unfenced(file->trimmed());
    const auto add = [&questions](const QString &question, const QString &why) {
        if (!question.isEmpty())
            questions.append({{QStringLiteral("question"), question}, {QStringLiteral("why"), why}});
    };
    if (const std::optional<Json> value = json::parse(text.toUtf8())) {
        // Text that parses as JSON but is not an array gives no questions; it does not fall
        // through to the line reader, which would list braces and keys as questions.
        if (value->is_array())
            for (const Json &element : *value) {
                if (element.is_object())
                    add(trimmedText(element, "question"), trimmedText(element, "why"));
                else
                    add(json::textForm(element).trimmed(), QString());
            }
        return questions;
    }
    // Strips a leading run of list marks, digits, dots and brackets: "- 1) Why two caches?"
    // becomes "Why two caches?". A line made only of such marks ends up empty and is dropped by
    // add().
    static const QRegularExpression bullet(QStringLiteral("^[-*\\d.)\\s]+"));
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        line.remove(bullet);
        add(line, QString());
    }
    return questions;
}

} // namespace

int CodePrototype::screens() const
{
    const Json *list = json::field(doc, "screens");
    return list && list->is_array() ? int(list->size()) : 0;
}

// Entries that are not objects are skipped, so this list can be shorter than screens(). An
// untitled screen is shown by its id.
QStringList CodePrototype::screenTitles() const
{
    QStringList titles;
    const Json *list = json::field(doc, "screens");
    if (!list || !list->is_array())
        return titles;
    for (const Json &screen : *list) {
        if (!screen.is_object())
            continue;
        const QString title = json::text(screen, "title");
        titles << (title.isEmpty() ? json::text(screen, "id") : title);
    }
    return titles;
}

bool CodeDocsResult::hasDocument(const QString &key) const
{
    for (const auto &[name, text] : documents)
        if (name == key)
            return true;
    return false;
}

// Each key is also a file name, "idea" being read from idea.md, and this order becomes the order
// of the documents in the result.
const QStringList &CodeDocsResult::documentKeys()
{
    static const QStringList keys{QStringLiteral("idea"), QStringLiteral("brd"),     QStringLiteral("frs"),
                                  QStringLiteral("srs"),  QStringLiteral("screens"), QStringLiteral("design")};
    return keys;
}

QString codeDocsOutDir(const QString &work) { return QDir::fromNativeSeparators(work) + QStringLiteral("/trelk-out"); }

std::optional<Json> codeDocsJsonFile(const QString &file) { return jsonText(agentText(file)); }

// Each component returned has the same six keys: text fields default to "", "kind" to "other", and
// "platforms" is an array even when the input gave none.
QList<Json> parseCodeComponents(const std::optional<Json> &value)
{
    QList<Json> components;
    if (!value)
        return components;
    const Json *list = value->is_array() ? &*value : json::field(*value, "components");
    if (!list || !list->is_array())
        return components;
    for (const Json &element : *list) {
        if (!element.is_object())
            continue;
        const QString name = trimmedText(element, "name");
        if (name.isEmpty())
            continue;
        const QString kind = trimmedText(element, "kind");
        Json platforms = Json::array();
        if (const Json *given = json::field(element, "platforms"); given && given->is_array())
            for (const Json &platform : *given)
                platforms.push_back(json::str(json::textForm(platform)));
        components.append(Json{{"name", json::str(name)},
                               {"kind", json::str(kind.isEmpty() ? QStringLiteral("other") : kind)},
                               {"path", json::str(trimmedText(element, "path"))},
                               {"stack", json::str(trimmedText(element, "stack"))},
                               {"platforms", platforms},
                               {"purpose", json::str(trimmedText(element, "purpose"))}});
    }
    return components;
}

std::optional<CodePrototype> readCodePrototype(const QString &file, const QString &name, const QString &path)
{
    // The pointer taken below points into this value, so the value has to outlive it.
    const std::optional<Json> value = codeDocsJsonFile(file);
    const Json *screens = value ? json::field(*value, "screens") : nullptr;
    if (!value || !value->is_object() || !screens || !screens->is_array() || screens->empty())
        return std::nullopt;
    return CodePrototype{name, path, *value};
}

CodeDocsResult readCodeDocs(const QString &work)
{
    const QString out = codeDocsOutDir(work);
    const QString root = QDir::fromNativeSeparators(work);
    CodeDocsResult result;
    for (const QString &key : CodeDocsResult::documentKeys()) {
        const std::optional<QString> text = agentText(out + QLatin1Char('/') + key + QStringLiteral(".md"), root);
        if (text && !text->trimmed().isEmpty())
            result.documents.append({key, text->trimmed()});
    }
    result.questions = questionsOf(agentText(out + QStringLiteral("/questions.json"), root));
    // Tokens without a "color" object are ignored, and the result keeps its empty object.
    const std::optional<Json> tokens = jsonText(agentText(out + QStringLiteral("/tokens.json"), root));
    if (tokens && tokens->is_object())
        if (const Json *color = json::field(*tokens, "color"); color && color->is_object())
            result.tokens = *tokens;
    result.components = parseCodeComponents(jsonText(agentText(out + QStringLiteral("/components.json"), root)));
    return result;
}
