#pragma once

#include "services/agent_setup/ai_links.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <optional>

enum class AiCheckLevel { ok, warn, fail };

// The verdict of one connection test.
struct AiCheck {
    AiCheckLevel level = AiCheckLevel::fail;
    QString text;
    std::chrono::microseconds took{0};
    // The model ids a models test received, in the server's order.
    QStringList models;

    // "✓" or "✗", the text and the time in seconds with one decimal: "✓ сервер отвечает · 0.4 с".
    QString line() const;
    AiCheck copyWith(QString newText, std::chrono::microseconds newTook, std::optional<AiCheckLevel> newLevel = std::nullopt) const;
};

// The connections behind the AI work and their tests. Keeps nothing: every call reads the settings
// and the routing now. The tests never call a model: a program is asked for its version and its
// sign-in, a server for its list of models.
class AiChecks {
public:
    using Roles = QList<QPair<QString, QList<AiLink>>>;

    static constexpr std::chrono::seconds modelsLimit{10};
    static constexpr std::chrono::seconds versionLimit{15};

    // The connections an engine id uses.
    static QList<AiLink> linksOf(const QString &engine);
    // The roles of AI work and the connections each uses, in their fixed order.
    static Roles roles();
    // The roles that use the link ("прототипы и дизайн" once when both use it).
    static QStringList usesOf(AiLink link);
    // The routing in one line.
    static QString summary();
    // Who does the platform's AI work.
    static QString workLabel();

    static QCoro::Task<AiCheck> test(AiLink link);
    static QCoro::Task<AiCheck> testModels(QString base, QString key, QString model = {}, bool trelk = false);
    static QCoro::Task<AiCheck> testProgram(AiLink link);

    // The parts of the tests, for the tests.
    static AiCheck modelsResult(int status, const QByteArray &body, const QString &uri, bool trelk, const QString &model,
                                std::chrono::microseconds took);
    static AiCheck connectionError(std::exception_ptr failure, const QString &uri, std::chrono::microseconds took);
    static AiCheck versionResult(int exitCode, const QString &output);
    static QString errorDetail(const QByteArray &body);

    // Its waits; tests shorten them and put them back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds models = modelsLimit;
    };
    static Limits &limits();
};
