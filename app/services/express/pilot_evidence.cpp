#include "services/express/pilot_evidence.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <filesystem>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

const QString pilotNoFolder = QStringLiteral("Откройте папку проекта на машине сборки.");
const QString pilotLink = QStringLiteral("В пути к протоколу обнаружена символическая ссылка.");
const QString pilotEmpty = QStringLiteral("Выберите заполненный JSON-протокол по процедуре проекта.");

void pilotCollect(const Json *value, QStringList &lines)
{
    if (!value || value->is_null())
        return;
    if (value->is_array()) {
        for (const Json &entry : *value)
            pilotCollect(&entry, lines);
        return;
    }
    lines << json::asText(value);
}

bool pilotIsLink(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() || info.isJunction();
}

// Written and forced to the disk before the rename makes it the protocol.
void pilotWriteSynced(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        throw FileError::notWritten(path);
#ifdef Q_OS_WIN
    const bool synced = ::_commit(file.handle()) == 0;
#else
    const bool synced = ::fsync(file.handle()) == 0;
#endif
    if (!synced)
        throw FileError::notWritten(path);
    file.close();
}

} // namespace

bool PilotEvidence::requested(const std::optional<Json> &build)
{
    if (!build || !build->is_object() || json::string(*build, "state") != QLatin1String("blocked"))
        return false;
    QStringList lines;
    for (const char *key : {"current", "note", "questions", "blockers"})
        pilotCollect(json::field(*build, key), lines);
    const QString text = lines.join(QLatin1Char('\n'));
    return text.contains(instructionsPath) && text.contains(protocolPath);
}

QString PilotEvidence::_file(const QString &folder, const QString &relative)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw PilotEvidenceError(pilotNoFolder);
    QString path = QFileInfo(folder).canonicalFilePath();
    if (path.isEmpty())
        throw PilotEvidenceError(pilotNoFolder);
    for (const QString &segment : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + segment;
        if (pilotIsLink(path))
            throw PilotEvidenceError(pilotLink);
    }
    return QDir::toNativeSeparators(path);
}

QByteArray PilotEvidence::_read(const QString &file)
{
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        throw FileError::notOpened(file);
    if (source.size() > sizeLimit)
        throw PilotEvidenceFormatError(QStringLiteral("Файл больше 8 МБ."));
    // One byte over the limit tells a file that grew after its size was taken.
    QByteArray bytes = source.read(sizeLimit + 1);
    if (bytes.size() > sizeLimit)
        throw PilotEvidenceFormatError(QStringLiteral("Файл больше 8 МБ."));
    return bytes;
}

QString PilotEvidence::instructions(const QString &folder)
{
    const QByteArray bytes = _read(_file(folder, instructionsPath));
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw PilotEvidenceFormatError(QStringLiteral("Инструкция пилота не в кодировке UTF-8."));
    return text;
}

std::optional<QByteArray> PilotEvidence::existing(const QString &folder)
{
    const QString file = _file(folder, protocolPath);
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    return _read(file);
}

void PilotEvidence::save(const QString &folder, const QString &picked, const std::optional<QByteArray> &shown)
{
    const QByteArray bytes = _read(picked);
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)decoder.decode(bytes);
    const std::optional<Json> parsed = decoder.hasError() ? std::nullopt : json::parse(bytes);
    if (!parsed || !(parsed->is_object() || parsed->is_array()) || parsed->empty())
        throw PilotEvidenceFormatError(pilotEmpty);
    const std::optional<QByteArray> current = existing(folder);
    if (current && *current == bytes)
        return;
    if (shown != current)
        throw PilotEvidenceError(QStringLiteral("Протокол в папке проекта изменился. Откройте действие ещё раз."));

    const QString target = QDir::fromNativeSeparators(_file(folder, protocolPath));
    const QString holder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(holder))
        throw FileError::notWritten(holder);
    // Checked again now that the folders exist: one made meanwhile may be a link.
    (void)_file(folder, protocolPath);
    QTemporaryDir scratch(holder + QStringLiteral("/.pilot-XXXXXX"));
    if (!scratch.isValid())
        throw FileError::notWritten(holder);
    const QString written = scratch.filePath(QStringLiteral("pilot.json"));
    pilotWriteSynced(written, bytes);
    std::error_code failed;
    std::filesystem::rename(std::filesystem::path(written.toStdU16String()), std::filesystem::path(target.toStdU16String()), failed);
    if (failed)
        throw FileError::notReplaced(target);
    // The temporary folder goes with `scratch`, whether the write worked or not.
}
