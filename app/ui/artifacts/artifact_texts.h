#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

// The fixed tables and the texts of the artifacts screen: the file kinds, sizes, dates, the version
// header, the tag build's states and the customer links' states.
namespace artifacttexts {

struct Kind {
    QString key;
    QString heading;
};
// The file kinds in the order the version card groups them and the upload offers them.
const QList<Kind> &kinds();

// "0 Б", "1.5 КБ", …; sizes from 1024 ГБ on stay in ГБ.
QString sizeLabel(double bytes);
// An ISO 8601 time as local "dd.MM.yyyy HH:mm"; empty when it does not parse.
QString date(const Json &value);
// The muted line under a version's label: tag and commit, source, creation time.
QString versionLine(const Json &version);
// A state of the tag build or an outcome of one of its builds.
QString buildState(const QString &state);
QString buildOutcome(const QString &outcome);
// The state of a customer link.
QString linkStatus(const Json &link);
// Whether a link record holds the key with a value other than null.
bool linkHas(const Json &link, const char *key);

} // namespace artifacttexts
