#include "services/coding_chats/epic_commands.h"

#include "core/json_text.h"
#include "services/coding_chats/coding_failure.h"
#include "services/platform_client/endpoint_forms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString outsideText = QStringLiteral("Платформа указала путь вне рабочей папки: ");

// Whether the path, or its deepest part that exists, resolves to the folder or below it once every link
// on the way is followed. A link that leads nowhere resolves to nothing.
bool resolvesInside(const QString &folder, const QString &path)
{
    const QString base = QFileInfo(folder).canonicalFilePath();
    if (base.isEmpty())
        return false;
    QString probe = QDir::cleanPath(QDir::fromNativeSeparators(path));
    while (!QFileInfo::exists(probe) && !QFileInfo(probe).isSymLink()) {
        const QString parent = QFileInfo(probe).path();
        if (parent == probe)
            return false;
        probe = parent;
    }
    const QString resolved = QFileInfo(probe).canonicalFilePath();
    return !resolved.isEmpty() && (resolved == base || resolved.startsWith(base + QLatin1Char('/')));
}

} // namespace

int EpicProgress::done() const
{
    return int(std::count(tasks.cbegin(), tasks.cend(), QStringLiteral("done")));
}

QString furtherStatus(const QString &fileStatus, const QString &platformStatus)
{
    static const QStringList order{QStringLiteral("todo"), QStringLiteral("inprogress"), QStringLiteral("done")};
    const qsizetype file = order.indexOf(fileStatus);
    const qsizetype platform = order.indexOf(platformStatus);
    if (file < 0 && platform < 0)
        return fileStatus;
    return platform > file ? platformStatus : fileStatus;
}

std::optional<EpicCommand> epicCommandFor(EpicPhase phase)
{
    switch (phase) {
    case EpicPhase::notStarted:
        return EpicCommand{QStringLiteral("start"), QStringLiteral("Начать эпик")};
    case EpicPhase::inProgress:
        return EpicCommand{QStringLiteral("continue"), QStringLiteral("Продолжить эпик")};
    case EpicPhase::readyForReview:
        return EpicCommand{QStringLiteral("review"), QStringLiteral("Ревью эпика")};
    case EpicPhase::reworkNeeded:
        return EpicCommand{QStringLiteral("rework"), QStringLiteral("На доработку")};
    case EpicPhase::working:
    case EpicPhase::reviewing:
        break;
    }
    return std::nullopt;
}

QString insideWorkFolder(const QString &folder, const QString &relative)
{
    // An empty name would make the folder itself the file to delete.
    if (relative.trimmed().isEmpty())
        throw CodingFailure::plain(outsideText + relative);
    (void)EndpointForms::_insideFolder(relative);
    const QString full = QDir::cleanPath(QDir::fromNativeSeparators(folder) + QLatin1Char('/') + QDir::fromNativeSeparators(relative));
    if (!resolvesInside(folder, full))
        throw CodingFailure::plain(outsideText + relative);
    return QDir::toNativeSeparators(full);
}

void prepareOutputFile(const QString &path)
{
    const QFileInfo file(QDir::fromNativeSeparators(path));
    // A link is removed as a link; what it points to stays.
    if ((file.exists() || file.isSymLink()) && !QFile::remove(file.filePath()))
        throw CodingFailure::plain(QStringLiteral("Не удалось удалить старый файл вердикта: ") + path);
    if (!QDir().mkpath(file.path()))
        throw CodingFailure::plain(QStringLiteral("Не удалось создать папку для файла вердикта: ") + QDir::toNativeSeparators(file.path()));
}

std::optional<QByteArray> readInsideWorkFolder(const QString &folder, const QString &path, qint64 limit)
{
    const QString file = QDir::fromNativeSeparators(path);
    if (!QFileInfo(file).isFile() || !resolvesInside(folder, file))
        return std::nullopt;
    QFile reading(file);
    if (reading.size() > limit || !reading.open(QIODevice::ReadOnly))
        return std::nullopt;
    return reading.read(limit);
}

Json reworkRecord(const Json &run)
{
    const Json result = json::object(run, "result");
    Json findings = Json::array();
    for (const Json &finding : json::array(result, "findings")) {
        if (!finding.is_object())
            continue;
        const QString evidence = json::text(finding, "evidence");
        findings.push_back(Json{{"title", json::str(json::text(finding, "title"))},
                                {"evidence", json::str(evidence)},
                                {"detail", json::str(evidence)},
                                {"severity", json::text(finding, "severity") == QStringLiteral("blocking") ? "major" : "minor"}});
    }
    return Json{{"verdict", "rework"},
                {"commit", json::str(json::text(run, "head_sha"))},
                {"summary_md", json::str(json::text(result, "summary"))},
                {"findings", findings}};
}

Json manualAcceptance(const Json &run, const QString &note, const QString &override)
{
    Json record{{"verdict", "accepted"},
                {"commit", json::str(json::text(run, "head_sha"))},
                {"summary_md", json::str(QStringLiteral("Независимая проверка ") + json::text(run, "id") + QLatin1Char('.'))},
                {"manual_note", json::str(note.trimmed())}};
    if (!override.trimmed().isEmpty())
        record["review_override"] = json::str(override.trimmed());
    return record;
}
