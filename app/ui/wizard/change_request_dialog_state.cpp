/*
 * Keeps one change request with its audit points and a choice for each of them. The constructor
 * extracts the points and fills in the starting choices; after that only choose() alters anything,
 * and it notifies listeners. The remaining questions are answered afresh from the stored Json,
 * mostly by the audit's state.
 */
#include "ui/wizard/change_request_dialog_state.h"

ChangeRequestDialogState::ChangeRequestDialogState(Json change, bool canDecide, QObject *parent)
    : Notifier(parent), _change(std::move(change)), _canDecide(canDecide)
{
    _audit = json::object(_change, "tech_audit");
    for (const Json &item : json::array(_audit, "items"))
        if (item.is_object())
            _items << item;
    const Json decisions = json::object(_audit, "decisions");
    // A missing or null decision falls back to the recommendation. With points a and b both
    // recommending "1" and decisions {"a": "2"}, the choices start as a = "2", b = "1".
    for (const Json &item : std::as_const(_items)) {
        const QString point = json::asText(json::field(item, "id"));
        const Json *decided = json::field(decisions, point.toUtf8().constData());
        _choice.insert(point, decided && !decided->is_null() ? json::textForm(*decided) : json::asText(json::field(item, "recommended")));
    }
}

QString ChangeRequestDialogState::auditState() const { return json::asText(json::field(_audit, "state")); }

bool ChangeRequestDialogState::editable() const { return _canDecide && auditState() != QLatin1String("decided"); }

QString ChangeRequestDialogState::auditBlock() const { return json::asText(json::field(_change, "audit_block")); }

QList<Json> ChangeRequestDialogState::proposalDocuments() const
{
    QList<Json> out;
    for (const Json &document : json::array(json::object(_change, "proposal"), "documents"))
        if (document.is_object())
            out << document;
    return out;
}

QString ChangeRequestDialogState::mainAction() const
{
    // Only a finished audit with points asks for decisions. Once its state is "decided", the
    // proposal's documents settle it: none means "retry", some mean "apply".
    if (auditState() == QLatin1String("done") && !_items.isEmpty())
        return QStringLiteral("decide");
    if (proposalDocuments().isEmpty())
        return QStringLiteral("retry");
    return QStringLiteral("apply");
}

bool ChangeRequestDialogState::mayAudit() const { return auditState() != QLatin1String("running"); }

void ChangeRequestDialogState::choose(const QString &point, const QString &option)
{
    _choice.insert(point, option);
    notifyChanged();
}

Json ChangeRequestDialogState::decideResult() const
{
    Json decisions = Json::object();
    // Every point is sent, including those still on their starting choice.
    for (auto it = _choice.begin(); it != _choice.end(); ++it)
        decisions[it.key().toStdString()] = it.value().toStdString();
    return Json{{"decide", decisions}};
}

QString ChangeRequestDialogState::riskLabel(const QString &risk)
{
    if (risk == QLatin1String("low"))
        return QStringLiteral("риск низкий");
    if (risk == QLatin1String("medium"))
        return QStringLiteral("риск средний");
    if (risk == QLatin1String("high"))
        return QStringLiteral("риск высокий");
    return risk;
}

// An unknown size gives an empty text, which the option's label leaves out; riskLabel instead
// returns an unknown value as it came.
QString ChangeRequestDialogState::effortLabel(const QString &effort)
{
    if (effort == QLatin1String("S"))
        return QStringLiteral("часы");
    if (effort == QLatin1String("M"))
        return QStringLiteral("день-два");
    if (effort == QLatin1String("L"))
        return QStringLiteral("неделя");
    if (effort == QLatin1String("XL"))
        return QStringLiteral("переписать компонент");
    return {};
}
