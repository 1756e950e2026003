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

bool ExpressPaths::isDocsPath(const QString &path)
{
    return path == QLatin1String("docs/express") || path.startsWith(QLatin1String("docs/express/"));
}

QString ExpressPaths::fixDocsIgnore(const QString &text)
{
    static const QStringList docsForms{QStringLiteral("docs/"), QStringLiteral("/docs/"), QStringLiteral("docs"),
                                       QStringLiteral("/docs"), QStringLiteral("docs/*"), QStringLiteral("/docs/*")};
    QString body = text;
    while (!body.isEmpty() && body.back().isSpace())
        body.chop(1);
    QStringList out;
    bool docsMet = false;
    for (const QString &line : body.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed == QLatin1String("!docs/express/"))
            continue;
        if (docsForms.contains(trimmed)) {
            if (!docsMet)
                out.append(QStringLiteral("docs/*"));
            docsMet = true;
            continue;
        }
        out.append(line);
    }
    out.append(QStringLiteral("!docs/express/"));
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QStringList ExpressPaths::fixIgnoreLines(const QStringList &lines, bool addIfMissing)
{
    static const QStringList serviceForms{
        QStringLiteral(".trelk"),           QStringLiteral(".trelk/"),           QStringLiteral("/.trelk"),
        QStringLiteral("/.trelk/"),         QStringLiteral(".trelk/*"),          QStringLiteral("/.trelk/*"),
        QStringLiteral("!.trelk/express"),  QStringLiteral("!.trelk/express/"),  QStringLiteral("!/.trelk/express"),
        QStringLiteral("!/.trelk/express/")};
    static const QRegularExpression legacy(QStringLiteral("^(!?/?)\\.express/(.+)$"));
    QStringList out;
    bool serviceMet = false;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (serviceForms.contains(trimmed)) {
            if (!serviceMet)
                out << QStringLiteral(".trelk/*") << QStringLiteral("!.trelk/express/");
            serviceMet = true;
            continue;
        }
        const QRegularExpressionMatch match = legacy.match(trimmed);
        out.append(match.hasMatch() ? match.captured(1) + QStringLiteral(".trelk/express/") + match.captured(2) : line);
    }
    if (addIfMissing && !serviceMet)
        out << QStringLiteral(".trelk/*") << QStringLiteral("!.trelk/express/");
    return out;
}
