// The domains card's side of the infrastructure state: the platform's and the own domains, an own
// domain added or removed, and its DNS check.
#include "ui/infra/infra_screen_state_domains.h"

#include "services/platform_client/trelk_api.h"
#include "ui/infra/infra_screen_state.h"

#include <QRegularExpression>

namespace {

const QString webKind = QStringLiteral("web");

QString joinedTexts(const Json &list)
{
    // Anything but an array gives an empty text; ["a", "b"] gives "a, b".
    QStringList parts;
    if (list.is_array())
        for (const Json &item : list)
            parts << json::textForm(item);
    return parts.join(QStringLiteral(", "));
}

} // namespace

QList<Json> InfraDomains::platformDomains() const { return json::objectList(record(), "platform"); }

QList<Json> InfraDomains::customDomains() const { return json::objectList(record(), "custom"); }

// A text to show, not to connect to: without a target in the record it is a phrase, not a host.
QString InfraDomains::dnsTarget() const
{
    const QString target = json::scalarText(record(), "dns_target");
    return target.isEmpty() ? QStringLiteral("адрес платформы") : target;
}

QCoro::Task<void> InfraDomains::addDomain()
{
    const QPointer<InfraScreenState> self(&_state);
    if (!_state._ui.addDomain)
        co_return;
    // Only web components are offered for a domain, and one without a kind counts as web, the same
    // default that `draftOf` uses.
    DomainDraft draft;
    for (const Json &component : _state.components().componentList())
        if (json::string(component, "kind", webKind) == webKind)
            draft.components << json::scalarText(component, "name");
    // `value(0)` gives an empty text when there is no web component, where an index access would
    // fail.
    draft.component = draft.components.value(0);
    auto asking = _state._ui.addDomain(draft);
    const std::optional<DomainDraft> chosen = co_await std::move(asking);
    if (!self || !chosen || _state._disposed)
        co_return;
    // A blank host ends quietly: no request is sent and no message is shown.
    const QString host = chosen->host.trimmed();
    if (host.isEmpty())
        co_return;
    const QString project = _state.project().id;
    const QString env = chosen->env;
    const QString component = chosen->component;
    auto running = _state._run(QStringLiteral("domain"), [self, project, env, component, host]() -> QCoro::Task<void> {
        auto adding = TrelkApi::addDomain(project, component, env, host);
        const Json reply = co_await std::move(adding);
        if (!self)
            co_return;
        // The reply to the addition is kept only for its DNS hint; the list itself is read again
        // in full.
        auto reading = TrelkApi::domains(project);
        Json domains = co_await std::move(reading);
        if (!self)
            co_return;
        self->_storeNewest(InfraScreenState::Field::domains, std::move(domains));
        // Set inside the action because the text is known only from the reply, which is why `_run`
        // gets no note here.
        self->_note = json::scalarText(reply, "dns_hint");
        self->notifyChanged();
    });
    co_await std::move(running);
}

QCoro::Task<void> InfraDomains::removeDomain(QString host)
{
    const QPointer<InfraScreenState> self(&_state);
    // The host is a parameter by value and is copied into the action, so it stays valid through
    // the question and the request, even if the card that passed it is rebuilt meanwhile.
    const QString name = host;
    auto asking = _state._confirm(QStringLiteral("Убрать домен ") + name + QStringLiteral("?"),
                                  QStringLiteral("Ingress и сертификат уйдут из кластера; запись DNS останется вашей."));
    const bool yes = co_await std::move(asking);
    if (!self || !yes || _state._disposed)
        co_return;
    const QString project = _state.project().id;
    auto running = _state._run(QStringLiteral("domain"), [self, project, name]() -> QCoro::Task<void> {
        auto removing = TrelkApi::removeDomain(project, name);
        co_await std::move(removing);
        if (!self)
            co_return;
        // Read only after the removal has succeeded: a failure leaves the action before this
        // point, and the held list stays as it was.
        auto reading = TrelkApi::domains(project);
        Json domains = co_await std::move(reading);
        if (self)
            self->_storeNewest(InfraScreenState::Field::domains, std::move(domains));
    }, QStringLiteral("Домен ") + name + QStringLiteral(" убран"));
    co_await std::move(running);
}

QCoro::Task<void> InfraDomains::checkDomain(QString host)
{
    const QPointer<InfraScreenState> self(&_state);
    const QString project = _state.project().id;
    const QString name = host;
    auto running = _state._run(QStringLiteral("domain"), [self, project, name]() -> QCoro::Task<void> {
        auto checking = TrelkApi::checkDomain(project, name);
        const Json reply = co_await std::move(checking);
        if (!self)
            co_return;
        // The certificate matters only once DNS is right, giving three outcomes: both right, DNS
        // right with the certificate still being issued, and DNS wrong. The last is an answer and
        // not a failure of the request, so it goes to the warning strip, not to the error.
        const bool dns = json::boolean(reply, "dns_ok");
        if (dns && json::boolean(reply, "https_ok")) {
            self->_note = name + QStringLiteral(": DNS наведён, сертификат работает");
        } else if (dns) {
            self->_note = name + QStringLiteral(": DNS наведён, сертификат ещё выпускается");
        } else {
            // With no records found a dash stands in for the list, so the quotes in the message
            // are not left empty.
            const QString resolved = joinedTexts(json::array(reply, "resolved"));
            self->_warning = name + QStringLiteral(": DNS отвечает «") + (resolved.isEmpty() ? QStringLiteral("—") : resolved)
                + QStringLiteral("», а нужен «") + joinedTexts(json::array(reply, "expected")) + QStringLiteral("»");
        }
        self->notifyChanged();
    });
    co_await std::move(running);
}

// Gives an empty QUrl for a host that does not match, so callers must check before opening it. A
// label has at most 63 characters (1 + 61 + 1) with no hyphen at either end, and the whole name at
// most 253. "a-b.c" passes; "-a.c", "a..c" and "a.c:80" do not. Names in other alphabets pass only
// in their "xn--" form.
QUrl InfraDomains::hostUrl(const QString &host)
{
    // Letters, digits and hyphens in dot-separated labels: nothing that could carry a path, port or scheme.
    static const QRegularExpression plain(QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                                                         "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    if (!plain.match(host).hasMatch())
        return {};
    return QUrl(QStringLiteral("https://") + host);
}
