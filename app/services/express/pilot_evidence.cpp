/*
 * Tells from a blocked build's texts whether the pilot protocol is wanted, and reads and stores
 * the files for it inside the project folder. Project paths are built by _file, which refuses
 * links, and contents are read by _read, which applies the size cap. The bytes that existing
 * returns are meant to come back to save as `shown`, which is how a change made in between is
 * noticed.
 */
#include "services/express/pilot_evidence.h"

#include "core/files.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

const QString pilotNoFolder = QStringLiteral("Откройте папку проекта на машине сборки.");
const QString pilotLink = QStringLiteral("В пути к протоколу обнаружена символическая ссылка.");
const QString pilotEmpty = QStringLiteral("Выберите заполненный JSON-протокол по процедуре проекта.");

// Nested arrays are flattened by recursion and nulls are skipped; other values become one entry
// each.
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

// Qt reports Windows junctions apart from symbolic links, so both have to be asked for.
bool pilotIsLink(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() || info.isJunction();
}

} // namespace

bool PilotEvidence::requested(const std::optional<Json> &build)
{
    if (!build || !build->is_object() || json::string(*build, "state") != QLatin1String("blocked"))
        return false;
    QStringList lines;
    for (const char *key : {"current", "note", "questions", "blockers"})
        pilotCollect(json::field(*build, key), lines);
    // The two paths may stand in different fields, such as one in "note" and the other in
    // "blockers". The line break keeps a path from being formed by the end of one text and the
    // start of the next.
    const QString text = lines.join(QLatin1Char('\n'));
    return text.contains(instructionsPath) && text.contains(protocolPath);
}

QString PilotEvidence::_file(const QString &folder, const QString &relative)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw PilotEvidenceError(pilotNoFolder);
    // Links in the project folder's own path are resolved and accepted; only the levels below it
    // are tested.
    QString path = QFileInfo(folder).canonicalFilePath();
    if (path.isEmpty())
        throw PilotEvidenceError(pilotNoFolder);
    // Tests each level in turn: "docs", "docs/express", then the file. A level that does not exist
    // is no link and passes, so the path of a protocol not yet saved can be returned.
    for (const QString &segment : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + segment;
        if (pilotIsLink(path))
            throw PilotEvidenceError(pilotLink);
    }
    return QDir::toNativeSeparators(path);
}

QByteArray PilotEvidence::_read(const QString &file)
{
    // Evidence is capped at 8 MB; a link, a pipe or a folder is refused at once with its FileError.
    static_assert(sizeLimit == 8 * 1024 * 1024);
    try {
        return files::read(file, files::Cap::evidence);
    } catch (const FileError &failure) {
        // Only the size refusal becomes a format error; other file errors pass on unchanged.
        if (failure.reason() == FileError::Reason::TooBig)
            throw PilotEvidenceFormatError(QStringLiteral("Файл больше 8 МБ."));
        throw;
    }
}

QString PilotEvidence::instructions(const QString &folder)
{
    const QByteArray bytes = _read(_file(folder, instructionsPath));
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // Decoding replaces bad bytes instead of failing, so the error flag has to be asked for
    // afterwards.
    if (decoder.hasError())
        throw PilotEvidenceFormatError(QStringLiteral("Инструкция пилота не в кодировке UTF-8."));
    return text;
}

std::optional<QByteArray> PilotEvidence::existing(const QString &folder)
{
    const QString file = _file(folder, protocolPath);
    // Only a missing file counts as no protocol. Anything else at that path goes to _read, which
    // may throw.
    if (files::kindOf(file) == files::Kind::Missing)
        return std::nullopt;
    return _read(file);
}

void PilotEvidence::save(const QString &folder, const QString &picked, const std::optional<QByteArray> &shown)
{
    // The user picked this file in a dialog: a link they chose is read at its end.
    const QByteArray bytes = _read(files::isLink(picked) ? files::canonical(picked) : picked);
    // Decoded only for the error flag; the parser gets the raw bytes.
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)decoder.decode(bytes);
    const std::optional<Json> parsed = decoder.hasError() ? std::nullopt : json::parse(bytes);
    // A bare number or text, {} and [] are refused along with broken JSON.
    if (!parsed || !(parsed->is_object() || parsed->is_array()) || parsed->empty())
        throw PilotEvidenceFormatError(pilotEmpty);
    const std::optional<QByteArray> current = existing(folder);
    // Comes before the comparison with `shown`: if the protocol already equals the picked file,
    // there is nothing to overwrite and a change since then does not matter.
    if (current && *current == bytes)
        return;
    // Both sides may be empty, which lets a first save through. A protocol that has appeared,
    // changed or vanished since the user looked is refused.
    if (shown != current)
        throw PilotEvidenceError(QStringLiteral("Протокол в папке проекта изменился. Откройте действие ещё раз."));

    const QString target = QDir::fromNativeSeparators(_file(folder, protocolPath));
    const QString holder = QFileInfo(target).absolutePath();
    if (!files::makeFolder(holder))
        throw FileError::notWritten(holder);
    // Checked again now that the folders exist: one made meanwhile may be a link.
    (void)_file(folder, protocolPath);
    files::replaceOrThrow(target, bytes);
}
