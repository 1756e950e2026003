/*
 * Keeps the notice history and the per-project counters in the settings as two JSON texts. A
 * change calls save(), which starts a one-shot timer; saveNow() then writes the whole current
 * state, and flush() does it early if a write is due. restore() fills the Notices object's own
 * containers, to which this code holds a reference, and sets the badge from the result.
 */
#include "services/shell/notices_store.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/json.h"
#include "services/shell/notices.h"

#include <QTimer>

NoticesStore::NoticesStore(Notices &notices) : _notices(notices), _saving(new QTimer(&notices))
{
    // The timer belongs to the Notices object, which is also the context of the connection, so no
    // timeout is delivered once that object is gone.
    _saving->setSingleShot(true);
    _saving->setInterval(saveDelayMs);
    QObject::connect(_saving, &QTimer::timeout, &notices, [this] { saveNow(); });
}

void NoticesStore::flush()
{
    if (_saving->isActive()) {
        _saving->stop();
        saveNow();
    }
}

void NoticesStore::save()
{
    // A running timer is not restarted, so steady changes cannot put the write off: changes at 0,
    // 100 and 200 ms give one write at about 250 ms.
    if (!_saving->isActive())
        _saving->start();
}

void NoticesStore::saveNow() const
{
    AppSettings *settings = AppSettings::instance();
    if (!settings)
        return;
    Json counters = Json::object();
    for (auto project = _notices._counters.cbegin(); project != _notices._counters.cend(); ++project) {
        // A project without counters is left out of the JSON, and restore() likewise adds no entry
        // for an empty one.
        if (project->isEmpty())
            continue;
        Json kinds = Json::object();
        for (auto kind = project->cbegin(); kind != project->cend(); ++kind)
            kinds[noticeKindName(kind.key()).toStdString()] = kind.value();
        counters[project.key().toStdString()] = kinds;
    }
    Json history = Json::array();
    for (const NoticeEntry &entry : _notices._history)
        history.push_back(entry.toJson());
    runDetached(settings->setNoticeCounters(QString::fromUtf8(json::dump(counters))), "notice counters write");
    runDetached(settings->setNoticeHistory(QString::fromUtf8(json::dump(history))), "notice history write");
}

// --- Restoring -----------------------------------------------------------------------------------

void NoticesStore::restore()
{
    const AppSettings *settings = AppSettings::instance();
    if (settings) {
        // Unreadable counters never keep the history from being read: one bad value would otherwise
        // wipe the history at the next save.
        const auto counters = json::parse(settings->noticeCounters().toUtf8());
        if (counters && counters->is_object()) {
            for (auto project = counters->begin(); project != counters->end(); ++project) {
                // A value that is neither an object nor null ends the reading of counters;
                // projects read before it stay. A null one is only skipped.
                if (!project.value().is_object() && !project.value().is_null())
                    break;
                QMap<NoticeKind, int> kinds;
                if (project.value().is_object()) {
                    for (auto kind = project.value().begin(); kind != project.value().end(); ++kind) {
                        const auto known = noticeKindFromName(QString::fromStdString(kind.key()));
                        // Unknown kinds and numbers below 1 are dropped, and fractions are cut:
                        // 0.5 is ignored, 2.7 becomes 2.
                        if (known && kind.value().is_number() && kind.value().get<double>() >= 1)
                            kinds.insert(*known, int(kind.value().get<double>()));
                    }
                }
                if (!kinds.isEmpty())
                    _notices._counters.insert(QString::fromStdString(project.key()), kinds);
            }
        }
        const auto history = json::parse(settings->noticeHistory().toUtf8());
        if (history && history->is_array()) {
            for (const Json &element : *history) {
                if (!element.is_object())
                    continue;
                if (auto entry = NoticeEntry::fromJson(element)) {
                    // The key goes in together with the entry, so the key set covers the restored
                    // history too.
                    _notices._keys.insert(entry->key);
                    _notices._history.append(*entry);
                }
            }
        }
    }
    _notices.setBadge(_notices.unreadHistory());
}
