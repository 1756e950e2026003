/*
 * Keeps one lane's state and turns it into a JSON object and back, using a text map that finds
 * keys by walking a list. toJson and restore mirror each other key by key, so a key renamed in one
 * has to be renamed in the other. The title is written but not read back. The chat marks,
 * reminders, questions and kept edits are in neither, so they do not survive a reload.
 */
#include "services/express/lane_agent.h"

void OrderedTexts::set(const QString &key, const QString &value)
{
    // A key set again keeps its place: after A, B, A the order is still A, B, with A's newer text.
    // Only remove followed by set moves a key to the end.
    for (auto &entry : _entries)
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    _entries.append({key, value});
}

bool OrderedTexts::contains(const QString &key) const
{
    for (const auto &entry : _entries)
        if (entry.first == key)
            return true;
    return false;
}

QString OrderedTexts::value(const QString &key) const
{
    for (const auto &entry : _entries)
        if (entry.first == key)
            return entry.second;
    // An absent key gives an empty text, the same as a key stored with one; use contains to tell
    // them apart.
    return {};
}

void OrderedTexts::remove(const QString &key)
{
    _entries.removeIf([&](const std::pair<QString, QString> &entry) { return entry.first == key; });
}

QStringList OrderedTexts::keys() const
{
    QStringList keys;
    for (const auto &entry : _entries)
        keys << entry.first;
    return keys;
}

LaneAgent::LaneAgent(QString laneId, QString laneTitle, CodingService &engine)
    : id(std::move(laneId)), title(std::move(laneTitle)), service(&engine)
{
}

void LaneAgent::addDone(const QString &number)
{
    if (!number.isEmpty() && !done.contains(number))
        done << number;
}

Json LaneAgent::toJson() const
{
    Json object = Json::object();
    object["title"] = json::str(title);
    object["item"] = json::str(item);
    Json doneList = Json::array();
    for (const QString &number : done)
        doneList.push_back(json::str(number));
    object["done"] = doneList;
    Json readyObject = Json::object();
    for (const auto &[number, commit] : ready.entries())
        readyObject[number.toStdString()] = json::str(commit);
    object["ready"] = readyObject;
    Json blockedObject = Json::object();
    for (const auto &[number, reason] : blocked.entries())
        blockedObject[number.toStdString()] = json::str(reason);
    object["blocked"] = blockedObject;
    // The note is saved only for a stuck lane; other states are not written at all.
    if (state == QLatin1String("stuck"))
        object["stuck"] = json::str(note);
    if (!copies.isEmpty()) {
        Json copied = Json::object();
        for (auto it = copies.cbegin(); it != copies.cend(); ++it)
            copied[it.key().toStdString()] = json::str(it.value());
        object["copies"] = copied;
    }
    return object;
}

void LaneAgent::restore(const Json &saved)
{
    // Throws the same exception class that get_ref raises below for a list or map of the wrong
    // type, so a caller has one type to catch. Fields read before a throw stay taken over.
    if (!saved.is_object())
        throw Json::type_error::create(302, "lane entry is not an object", &saved);
    if (const Json *value = json::field(saved, "item"))
        item = json::scalarText(*value);
    if (const Json *list = json::field(saved, "done"))
        for (const Json &element : list->get_ref<const Json::array_t &>())
            addDone(json::scalarText(element));
    if (const Json *map = json::field(saved, "ready"))
        for (const auto &[key, value] : map->get_ref<const Json::object_t &>())
            ready.set(QString::fromStdString(key), json::scalarText(value));
    if (const Json *map = json::field(saved, "blocked"))
        for (const auto &[key, value] : map->get_ref<const Json::object_t &>())
            blocked.set(QString::fromStdString(key), json::scalarText(value));
    // Unlike ready and blocked, a "copies" value that is not an object is skipped, not refused.
    if (const Json *map = json::field(saved, "copies"); map && map->is_object())
        for (const auto &[key, value] : map->get_ref<const Json::object_t &>())
            copies.insert(QString::fromStdString(key), json::scalarText(value));
    const QString stuck = json::string(saved, "stuck");
    if (!stuck.isEmpty()) {
        state = QStringLiteral("stuck");
        note = stuck;
    }
}
