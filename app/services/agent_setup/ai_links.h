#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

// The connections of the AI work, in the order of their cards: the three agent programs, the user's own
// model server, the remote OpenAI-compatible model, the image API and the platform's model.
enum class AiLink { claude, codex, kimi, server, remote, image, trelk };
inline size_t qHash(AiLink link, size_t seed = 0) noexcept { return ::qHash(int(link), seed); }

const QList<AiLink> &allAiLinks();
// The id in keys, telemetry names and sections; for the three programs also the agent id.
QString aiLinkName(AiLink link);
// The card title.
QString aiLinkLabel(AiLink link);
// The link of that name, or nothing.
std::optional<AiLink> aiLinkByName(const QString &name);
bool isProgramLink(AiLink link);

// The address of a model connection as typed (`value`) and the one used when nothing is typed.
struct ApiAddress {
    QString value;
    QString fallback;

    bool manual() const;
    QString effective() const;
    QString note() const;

    // From the settings now; empty for the program links.
    static ApiAddress of(AiLink link);
};

// The executable of an agent program: the stored path, what the automatic search finds, whether the
// stored path is a file, and whether the search still runs (or has not run yet).
struct ProgramAddress {
    QString path;
    QString found;
    bool exists = false;
    bool searching = false;

    bool manual() const;
    QString effective() const;
    bool broken() const;
    QString note() const;

    // From the settings and the agent runner now; the file test is done at once.
    static ProgramAddress of(AiLink link);
};
