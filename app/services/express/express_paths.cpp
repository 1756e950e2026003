#include "services/express/express_paths.h"

#include <QRegularExpression>

namespace {

// The legacy folder as a word of its own: not part of a longer name or path segment.
const QRegularExpression &legacyText()
{
    static const QRegularExpression pattern(QStringLiteral(R"((?<![\w.-])\.express(?![\w-]))"));
    return pattern;
}

const QRegularExpression &legacyFileKey()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^(\./)?\.express/(.*)$)"));
    return pattern;
}

} // namespace

QString ExpressPaths::fixText(const QString &text)
{
    QString out = text;
    out.replace(legacyText(), QStringLiteral(".trelk/express"));
    return out;
}

Json ExpressPaths::fixTask(const Json &task)
{
    if (!task.is_object())
        return task;
    Json out = task;
    for (const char *key : {"prompt", "lane_prompt", "loop"}) {
        const Json *value = json::field(task, key);
        if (value && value->is_string())
            out[key] = json::str(fixText(json::toQString(*value)));
    }
    const Json *files = json::field(task, "files");
    if (files && files->is_object()) {
        Json fixed = Json::object();
        for (auto it = files->begin(); it != files->end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            const QRegularExpressionMatch match = legacyFileKey().match(key);
            const QString newKey = match.hasMatch() ? QStringLiteral(".trelk/express/") + match.captured(2) : key;
            fixed[newKey.toStdString()] = it.value();
        }
        out["files"] = std::move(fixed);
    }
    return out;
}
