#pragma once

#include "services/shell/update_info.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>

#include <optional>

// The what's-new functions: one version's change lines from a changelog, in the user's language.

std::optional<WhatsNew> parseWhatsNew(const QByteArray &changelog, const QString &version);
// "ru" or "en": the language setting when it is one of them, else by the system's language.
QString changelogLanguage();
bool shouldShowWhatsNew(const QString &running, const QString &lastSeen);
// From the changelog shipped inside the program.
QCoro::Task<std::optional<WhatsNew>> loadWhatsNew(QString version);
// From the download site's changelog.
QCoro::Task<std::optional<WhatsNew>> fetchWhatsNew(QString version);
QCoro::Task<void> markWhatsNewSeen(QString version);
