/*
 * Answers questions about a platform document from its record or status alone, without changing
 * anything. canEditText joins the status rule and the type rule, so a change to either also
 * changes what may be edited.
 */
#include "services/files/doc_rules.h"

bool isTextDocument(const Json &document)
{
    // Tested first, because an estimate without a file name would otherwise pass as text below.
    if (json::string(document, "type") == QLatin1String("estimate"))
        return false;
    // Without a file name the MIME type is not looked at; with one, it must be exactly
    // "text/markdown".
    return json::string(document, "file_name").isEmpty() || json::string(document, "mime_type") == QLatin1String("text/markdown");
}

bool isEditableStatus(const QString &status)
{
    return status == QLatin1String("draft") || status == QLatin1String("pending_review") || status == QLatin1String("rejected");
}

bool canEditText(const Json &document)
{
    return isEditableStatus(json::string(document, "status")) && isTextDocument(document);
}

QString docStatusLabel(const QString &status)
{
    static const QList<std::pair<QLatin1String, QString>> labels{
        {QLatin1String("draft"), QStringLiteral("черновик")},
        {QLatin1String("pending_review"), QStringLiteral("на проверке")},
        {QLatin1String("approved"), QStringLiteral("утверждён")},
        {QLatin1String("pending_signature"), QStringLiteral("на подписи")},
        {QLatin1String("signed"), QStringLiteral("подписан")},
        {QLatin1String("rejected"), QStringLiteral("отклонён")},
    };
    for (const auto &[key, label] : labels)
        if (status == key)
            return label;
    return status;
}

QString docVersionText(const Json &document)
{
    const Json *version = json::field(document, "version");
    // A null version is treated like an absent one.
    if (!version || version->is_null())
        return QStringLiteral("1");
    return json::asText(version);
}
