/*
 * Works out which action rows the panel shows and what a row's button says. _stepRows derives rows
 * from the current version, _visibleRows merges them with the loaded and journal rows by the
 * identity from _key, and _label, _enabled and _unavailable judge one row at a time. No result is
 * stored between calls, so a change in the panel's state shows up on the next call. A row is plain
 * Json whose "source" text steers both this code and ExpressActionsRuns, so a new or renamed
 * source has to be matched in both.
 */
#include "ui/express/express_actions_state_rows.h"

#include "core/app_settings.h"
#include "services/express/action_journal.h"
#include "services/express/express_build.h"
#include "services/express/pilot_evidence.h"
#include "ui/express/express_actions_state.h"
#include "ui/express/express_screen_state.h"

#include <QHash>
#include <QStringList>

namespace {

QString actionsDevice()
{
    // Without a settings instance the id is empty, so a row that names a machine counts as another
    // machine's.
    AppSettings *settings = AppSettings::instance();
    return settings ? settings->deviceId() : QString();
}

QString actionsUser()
{
    AppSettings *settings = AppSettings::instance();
    return settings ? settings->userId() : QString();
}

} // namespace

// Owner, machine and source joined by slashes, such as "u1/m1/git/result". Version and project are
// not part of it, so two rows that differ only there replace each other in _visibleRows and share
// one busy mark in ExpressActionsRuns.
QString ExpressActionsRows::_key(const Json &row)
{
    return json::asText(json::field(row, "owner_id")) + QLatin1Char('/') + json::asText(json::field(row, "machine_id")) + QLatin1Char('/')
           + json::asText(json::field(row, "source"));
}

bool ExpressActionsRows::_belongsToOther(const Json &row) const
{
    const QString machine = json::asText(json::field(row, "machine_id"));
    if (machine.isEmpty())
        return false;
    if (machine != actionsDevice())
        return true;
    // On the same machine the owner still counts: with user u1 in the settings, a row owned by u2
    // belongs to someone else, while a row without an owner does not.
    const QString owner = json::asText(json::field(row, "owner_id"));
    return !owner.isEmpty() && owner != actionsUser();
}

bool ExpressActionsRows::_applies(const Json &row) const
{
    const qint64 version = json::integer(row, "version");
    // Zero marks a row bound to no version; it skips both the version match and the journal check.
    if (version == 0)
        return true;
    if (version != _panel._number())
        return false;
    return !ActionJournal::completed(json::string(row, "source"), _panel._version(), _panel._localPlan() && !_belongsToOther(row));
}

// _label and _run share this test, so the button's text and the save it starts stay in step. A git
// row that fails it falls through to the file navigation in _run.
bool ExpressActionsRows::_canSaveResult(const Json &row) const
{
    const QString source = json::string(row, "source");
    return (source == QLatin1String("git/result") || source == QLatin1String("git/finish")) && !_panel._attempt().isEmpty()
           && json::string(_panel._version(), "state") == QLatin1String("building");
}

QList<Json> ExpressActionsRows::_stepRows() const
{
    QList<Json> rows;
    const Json version = _panel._version();
    const int number = _panel._number();
    const std::string project = _panel._project.id.toStdString();
    const std::string device = json::asText(json::field(version, "device_id")).toStdString();
    // machine_id is set on request: a row that names the build's device counts as foreign on any
    // other machine, while one without it passes _belongsToOther everywhere.
    const auto row = [&](const char *source, const QString &title, const char *command, bool buildMachine) {
        Json made{{"project", project}, {"source", source}, {"title", title.toStdString()}, {"command", command}, {"version", number}};
        if (buildMachine)
            made["machine_id"] = device;
        return made;
    };
    const bool settled = _panel._settled();
    const QString attempt = _panel._attempt();

    if (json::string(version, "state") == QLatin1String("building") && !attempt.isEmpty() && _panel._build().ownership().gitResultPending(version)) {
        bool finishOpen = false;
        // An open git/finish entry for this project and version can start the same save through
        // _canSaveResult, so a git/result row beside it would offer the work twice.
        for (const Json &open : ActionJournal::instance().local())
            if (json::string(open, "project") == _panel._project.id && json::string(open, "source") == QLatin1String("git/finish")
                && json::integer(open, "version") == number)
                finishOpen = true;
        if (!finishOpen) {
            Json made = row("git/result", QStringLiteral("Git отказал агенту в сохранении результата"), "Сохранить и синхронизировать", true);
            made["owner_id"] = json::asText(json::field(version, "owner_id")).toStdString();
            rows << made;
        }
    }
    const Json *build = json::field(version, "build");
    if (!settled && PilotEvidence::requested(build ? std::optional<Json>(*build) : std::nullopt)) {
        Json made = row("pilot-evidence", QStringLiteral("Нужен фактический протокол пилота"), "Приложить протокол", true);
        // _submitPilot compares the attempt and revision kept here with the server's version
        // before it writes the protocol.
        made["attempt"] = attempt.toStdString();
        made["revision"] = json::asText(json::field(version, "revision")).toStdString();
        rows << made;
    }
    for (const Json &change : json::array(version, "pending_changes")) {
        if (!change.is_object())
            continue;
        // The turn id keeps the keys apart: turns 7 and 8 give "change/7" and "change/8".
        const QString source = QStringLiteral("change/") + json::asText(json::field(change, "turn_id"));
        Json made = row("", json::asText(json::field(change, "text")), "Принять решение", true);
        made["source"] = source.toStdString();
        made["change"] = change;
        rows << made;
    }
    const Json brief = json::object(version, "brief_operation");
    if (json::string(brief, "state") == QLatin1String("failed")) {
        Json made = row("brief-retry", QStringLiteral("Не удалось собрать бриф"), "Повторить", false);
        // _run picks the id in the same way, operation_id before id, to see whether the failed
        // operation is still the one shown; both places must agree.
        const Json *operation = json::field(brief, "operation_id");
        made["operation_id"] = json::asText(operation ? operation : json::field(brief, "id")).toStdString();
        made["detail"] = json::asText(json::field(brief, "reason")).toStdString();
        rows << made;
    }
    if (_panel._express) {
        const Json *critic = json::field(*_panel._express, "critic");
        if (critic && critic->is_object() && ExpressActionsPanelState::hooks().criticNeedsAction(*critic))
            rows << row("critic", QStringLiteral("Критик брифа"), "Открыть проверку", false);
        const Json *audit = json::field(*_panel._express, "audit_block");
        if (audit && audit->is_string() && !json::toQString(*audit).isEmpty())
            rows << row("audit", json::toQString(*audit), "Открыть аудит", false);
    }
    const Json agent = json::object(_panel._interview(), "agent");
    if (json::string(agent, "state") == QLatin1String("failed")) {
        Json made = row("interview-retry", QStringLiteral("Агент интервью остановился"), "Повторить", false);
        made["session_id"] = _panel._interviewId().toStdString();
        made["detail"] = json::asText(json::field(agent, "error")).toStdString();
        rows << made;
    }
    // This general row gives way as soon as the questions are loaded as rows of their own.
    if (_panel._openQuestions() > 0 && _panel._loads.questionRows().isEmpty())
        rows << row("interview", QStringLiteral("Открытые вопросы интервью"), "Открыть интервью", false);
    if (attempt.isEmpty() && _panel._blocked() && !settled)
        rows << row("blocked", QStringLiteral("Сборка ожидает решения"), "Открыть сборку", true);
    return rows;
}

QList<Json> ExpressActionsRows::_visibleRows() const
{
    QStringList order;
    QHash<QString, Json> byKey;
    // The first row with a key fixes the position and the last one the content. If a step row sits
    // at place 0 and the journal later brings the same key, the journal's data appears at place 0.
    const auto put = [&](const Json &row) {
        const QString key = _key(row);
        if (!byKey.contains(key))
            order << key;
        byKey.insert(key, row);
    };
    // Sources go in from weakest to strongest: steps, questions, tasks, then server rows, then the
    // journal.
    for (const QList<Json> &rows : {_stepRows(), _panel._loads.questionRows(), _panel._loads.taskRows()})
        for (const Json &row : rows)
            put(row);
    const QString device = actionsDevice();
    const QString user = actionsUser();
    for (const Json &row : _panel._loads.serverRows()) {
        if (!_applies(row))
            continue;
        const QString source = json::string(row, "source");
        const bool own = json::asText(json::field(row, "machine_id")) == device && json::asText(json::field(row, "owner_id")) == user;
        // This computer's own rows come from its journal, which knows them first hand.
        if (own && source != QLatin1String("run/scenario") && source != QLatin1String("stage/build"))
            continue;
        put(row);
    }
    for (const Json &row : ActionJournal::instance().local())
        if (json::string(row, "project") == _panel._project.id && _applies(row))
            put(row);
    QList<Json> mine;
    QList<Json> others;
    for (const QString &key : order) {
        const Json &row = byKey[key];
        (_belongsToOther(row) ? others : mine) << row;
    }
    return mine + others;
}

QString ExpressActionsRows::_label(const Json &row) const
{
    const QString source = json::string(row, "source");
    const bool other = _belongsToOther(row);
    if (_panel._runs.busy(row))
        return QStringLiteral("В работе…");
    // Tested before the foreign-row case because this is the one source that _enabled and _execute
    // accept from another machine.
    if (source == QLatin1String("run/scenario"))
        return other ? QStringLiteral("Проверить на этой машине") : QStringLiteral("Запустить приёмку");
    if (other)
        return QStringLiteral("На исходной машине");
    if (_canSaveResult(row))
        return QStringLiteral("Сохранить и синхронизировать");
    if (source == QLatin1String("build/incomplete") && _panel._planChange())
        return QStringLiteral("Согласовать изменение плана");
    return json::asText(json::field(row, "command"));
}

QString ExpressActionsRows::_unavailable(const Json &row) const
{
    if (json::string(row, "source").startsWith(QLatin1String("question/")) && !ExpressActionsPanelState::hooks().showInterviewAnswer.installed())
        return QStringLiteral("Ответ на вопрос интервью пока даётся только на платформе: окна ответа в программе ещё нет");
    return {};
}

bool ExpressActionsRows::_enabled(const Json &row) const
{
    // _execute repeats the busy and ownership tests but not _unavailable; for question rows _run
    // checks the hook itself.
    if (_panel._runs.busy(row) || !_unavailable(row).isEmpty())
        return false;
    return !_belongsToOther(row) || json::string(row, "source") == QLatin1String("run/scenario");
}

