/*
 * Looks a status up in a fixed table of words, ignoring case and outer blanks, and falls back to
 * the input when there is no match.
 */
#include "ui/common/status_words.h"

#include <utility>

QString statusWord(const QString &raw)
{
    // Keys must be lower case, since the input is lowered before comparing. Several may share one
    // translation.
    static const std::pair<const char *, const char *> words[] = {
        {"pending", "ожидает"},          {"queued", "в очереди"},       {"waiting", "ожидает"},
        {"creating", "создаётся"},       {"containercreating", "создаётся"}, {"provisioning", "создаётся"},
        {"starting", "запускается"},     {"running", "работает"},       {"ready", "готово"},
        {"active", "работает"},          {"bound", "готово"},           {"done", "готово"},
        {"succeeded", "готово"},         {"success", "готово"},         {"completed", "готово"},
        {"external", "внешнее"},         {"building", "собирается"},    {"deploying", "выкладывается"},
        {"updating", "обновляется"},     {"stopped", "остановлено"},    {"stopping", "останавливается"},
        {"terminating", "удаляется"},    {"deleting", "удаляется"},     {"deleted", "удалено"},
        {"error", "ошибка"},             {"failed", "ошибка"},          {"crashloopbackoff", "падает при запуске"},
        {"unknown", "неизвестно"},       {"cancelled", "отменено"},     {"canceled", "отменено"},
        {"skipped", "пропущено"},        {"not_started", "не начиналось"},
    };
    // " Running " becomes "running" and is found.
    const QString key = raw.trimmed().toLower();
    for (const auto &[word, shown] : words)
        if (key == QLatin1String(word))
            return QString::fromUtf8(shown);
    // An unknown word keeps its own case: " Evicted " gives "Evicted". Empty input ends here too
    // and stays empty.
    return raw.trimmed();
}
