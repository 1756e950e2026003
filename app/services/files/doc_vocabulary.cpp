#include "services/files/doc_vocabulary.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

template<typename Value>
struct KeyedEntry {
    QLatin1String key;
    Value value;
};

const QList<KeyedEntry<QString>> &typeLabels()
{
    static const QList<KeyedEntry<QString>> table{
        {QLatin1String("zero_document"), QStringLiteral("Нулевой документ")},
        {QLatin1String("requirements"), QStringLiteral("Требования")},
        {QLatin1String("client_tz"), QStringLiteral("ТЗ заказчика")},
        {QLatin1String("estimate"), QStringLiteral("Оценка")},
        {QLatin1String("invoice_contract"), QStringLiteral("Счёт-договор")},
        {docTypeRequirements, QStringLiteral("Спецификация")},
        {QLatin1String("work_plan"), QStringLiteral("План работ")},
        {QLatin1String("conference_transcript"), QStringLiteral("Транскрипт встречи")},
        {QLatin1String("interview_transcript"), QStringLiteral("Транскрипт интервью")},
        {QLatin1String("rework_request"), QStringLiteral("Запрос доработки")},
        {QLatin1String("acceptance_act"), QStringLiteral("Акт приёмки")},
        {QLatin1String("upload"), QStringLiteral("Файл")},
        {QLatin1String("other"), QStringLiteral("Прочее")},
        {QLatin1String("jtbd"), QStringLiteral("JTBD")},
        {QLatin1String("deploy_checklist"), QStringLiteral("Чек-лист выкладки")},
        {QLatin1String("user_manual"), QStringLiteral("Руководство")},
        {QLatin1String("value_report"), QStringLiteral("Отчёт о ценности")},
        {QLatin1String("rca"), QStringLiteral("Разбор сбоя")},
        {QLatin1String("brd"), QStringLiteral("Бизнес-требования (BRD)")},
        {QLatin1String("frs"), QStringLiteral("Функциональные требования (FRS)")},
        {QLatin1String("srs"), QStringLiteral("Требования к системе (SRS)")},
        {QLatin1String("calculation"), QStringLiteral("Расчёт")},
        {QLatin1String("chat_log"), QStringLiteral("Лог переписки")},
        {QLatin1String("mockup"), QStringLiteral("Прототип")},
        {QLatin1String("example"), QStringLiteral("Образец заказчика")},
        {QLatin1String("materials"), QStringLiteral("Свод материалов")},
    };
    return table;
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

template<typename Value>
const Value *lookUp(const QList<KeyedEntry<Value>> &table, const QString &key)
{
    for (const KeyedEntry<Value> &entry : table)
        if (key == entry.key)
            return &entry.value;
    return nullptr;
}

const QRegularExpression &serviceName()
{
    static const QRegularExpression pattern(QStringLiteral("^(EPIC|DOM|REQ|COMP|DEC|TASK|CTR|AC)-\\d+"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

QString docIdOf(const Json &document) { return json::asText(json::field(document, "id")); }

QString docTypeLabel(const QString &type)
{
    const QString *label = lookUp(typeLabels(), type);
    return label ? *label : type;
}

QString docListStatusLabel(const QString &status)
{
    const StatusEntry *entry = lookUp(statuses(), status);
    return entry ? entry->label : status;
}

DocStatusRole docStatusRole(const QString &status)
{
    const StatusEntry *entry = lookUp(statuses(), status);
    return entry ? entry->role : DocStatusRole::muted;
}

bool isServiceDoc(const Json &document)
{
    static const QSet<QString> folders{QStringLiteral("roadmap"), QStringLiteral("domains"), QStringLiteral("requirements"),
                                       QStringLiteral("components"), QStringLiteral("decisions")};
    for (const QString &part : json::string(document, "folder").toLower().split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (folders.contains(part))
            return true;
    const QString file = json::string(document, "file_name");
    const QString name = file.mid(std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\'))) + 1);
    if (serviceName().match(name).hasMatch())
        return true;
    return serviceName().match(json::string(document, "title").trimmed()).hasMatch();
}

bool isMainDocType(const QString &type)
{
    static const QSet<QString> types{QStringLiteral("brd"), QStringLiteral("frs"), QStringLiteral("srs"),
                                     QStringLiteral("requirements"), QStringLiteral("client_tz"), QString(docTypeRequirements)};
    return types.contains(type);
}

bool isMainDoc(const Json &document)
{
    return isMainDocType(json::string(document, "type")) && !json::boolean(document, "archived");
}

QString docSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" Б");
    if (bytes >= 1048576)
        return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" МБ");
    return QString::number(qRound64(double(bytes) / 1024.0)) + QStringLiteral(" КБ");
}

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
        listing.hasMain = listing.hasMain || isMainDoc(doc);
        if (json::boolean(doc, "archived"))
            archived << doc;
    }
    listing.archived = int(archived.size());
    QList<Json> rows;
    if (showArchive && !archived.isEmpty()) {
        rows = archived;
    } else {
        for (const Json &doc : listed)
            if (!json::boolean(doc, "archived"))
                rows << doc;
    }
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
        for (const Json &doc : rows)
            if (json::string(doc, "folder") == folder)
                listing.rows << doc;
    }
    return listing;
}
