/*
 * Loads one document from the platform, works out which actions its status allows, and runs them
 * after a confirmation. load() gathers the record, the contradictions count and the critic in
 * locals, then publishes them in one step for the offers methods to answer from. act() asks
 * through the injected Ask, calls the platform and reloads through changed(), so the new status
 * comes from the platform and is not set locally. The object may be destroyed while load() or
 * act() waits, so both check a QPointer before touching members again.
 */
#include "ui/files/document_viewer_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "services/files/doc_rules.h"
#include "services/files/doc_vocabulary.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>

namespace {

Json signingOf(const Json &document)
{
    const Json signing = json::object(document, "signing");
    return signing.is_object() ? signing : Json::object();
}

} // namespace

DocumentViewerState::DocumentViewerState(QString projectId, QString documentId, DocumentViewerOptions options, Ask ask, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _documentId(std::move(documentId)), _options(std::move(options)), _ask(std::move(ask))
{
}

QString DocumentViewerState::gateStatus() const
{
    return _options.gate ? json::string(*_options.gate, "status") : QString();
}

namespace {

QString statusOf(const std::optional<Json> &document)
{
    return document ? json::string(*document, "status") : QString();
}

// Estimates and signed documents take no action, and neither does a viewer whose document has not
// loaded. Testing this first is what lets offersEdit() dereference _document.
bool closedToActions(const std::optional<Json> &document)
{
    return !document || json::string(*document, "type") == QLatin1String("estimate") || statusOf(document) == QLatin1String("signed");
}

} // namespace

bool DocumentViewerState::offersEdit() const
{
    return !closedToActions(_document) && _options.canEdit && canEditText(*_document);
}

bool DocumentViewerState::offersApprove() const
{
    const QString status = statusOf(_document);
    return !closedToActions(_document) && _options.canApprove
           && (status == QLatin1String("draft") || status == QLatin1String("pending_review"));
}

// Without a gate gateStatus() is empty, so the comparison with "signed" fails and sending for
// signature is not offered.
bool DocumentViewerState::offersToSign() const
{
    const QString status = statusOf(_document);
    return !closedToActions(_document) && _options.canEdit && gateStatus() == QLatin1String("signed")
           && (status == QLatin1String("draft") || status == QLatin1String("pending_review") || status == QLatin1String("approved"));
}

// An approved document under a "signed" gate can be signed directly, so with canEdit both this and
// offersToSign() hold for it. Once the status is "pending_signature" only this one holds, whatever
// the gate.
bool DocumentViewerState::offersSigning() const
{
    const QString status = statusOf(_document);
    return !closedToActions(_document)
           && (status == QLatin1String("pending_signature") || (status == QLatin1String("approved") && gateStatus() == QLatin1String("signed")));
}

// Only an explicit false blocks: a missing can_sign, or one that is not a boolean, leaves signing
// open.
bool DocumentViewerState::signBlocked() const
{
    if (!_document)
        return false;
    const Json signing = signingOf(*_document);
    const Json *can = json::field(signing, "can_sign");
    return can && can->is_boolean() && !can->get<bool>();
}

QString DocumentViewerState::signLabel() const
{
    return _document && json::string(signingOf(*_document), "signer") == QLatin1String("ba") ? QStringLiteral("Подписать за заказчика")
                                                                                             : QStringLiteral("Подписать");
}

QString DocumentViewerState::signHint() const
{
    return _document ? json::string(signingOf(*_document), "hint") : QString();
}

QCoro::Task<void> DocumentViewerState::load()
{
    QPointer<DocumentViewerState> self = this;
    Json document;
    try {
        auto reading = TrelkApi::document(_projectId, _documentId);
        document = co_await std::move(reading);
    } catch (...) {
        // A failed read keeps the previous document and sections and only sets _error, which the
        // next successful load clears.
        if (self) {
            _error = failureText();
            notifyChanged();
        }
        co_return;
    }
    if (!self)
        co_return;
    int open = 0;
    // Without the right to edit, or when no list comes back, the count is 0. States "open" and
    // "answered" both count, so one of each gives 2.
    if (_options.canEdit) {
        auto counting = bestEffort(TrelkApi::contradictions(_projectId, _documentId), "document contradictions");
        const std::optional<QList<Json>> items = co_await std::move(counting);
        if (!self)
            co_return;
        for (const Json &item : items.value_or(QList<Json>())) {
            const QString state = json::string(item, "state");
            if (state == QLatin1String("open") || state == QLatin1String("answered"))
                ++open;
        }
    }
    std::optional<Json> critic;
    bool criticShown = false;
    std::optional<bool> mayEdit;
    // criticShown turns true once an overview arrives, even if none of its items names this
    // document; critic then stays empty. mayEdit is set only from a boolean flag, so that
    // criticMayEdit() can otherwise fall back to canEdit.
    if (isMainDocType(json::string(document, "type"))) {
        auto reading = bestEffort(TrelkApi::criticOverview(_projectId), "critic overview");
        const std::optional<Json> overview = co_await std::move(reading);
        if (!self)
            co_return;
        if (overview && overview->is_object()) {
            criticShown = true;
            for (const Json &item : json::array(*overview, "items"))
                if (json::string(item, "document_id") == _documentId)
                    critic = json::object(item, "critic");
            if (const Json *flag = json::field(*overview, "can_edit"); flag && flag->is_boolean())
                mayEdit = flag->get<bool>();
        }
    }
    // No await follows, so these fields change together before observers are told. The target is
    // an index into _sections and must be recomputed whenever they are.
    _document = document;
    _contradictions = open;
    _critic = critic;
    _criticShown = criticShown;
    _criticMayEdit = mayEdit;
    _error.clear();
    _sections = splitByHeadings(json::string(document, "content_md"));
    _target = _options.section.isEmpty() ? -1 : sectionIndex(_sections, _options.section);
    _highlight = !_options.section.isEmpty();
    notifyChanged();
    // Emitted after notifyChanged(), so observers are told of the new sections before being asked
    // to scroll to one.
    if (_highlight)
        Q_EMIT highlightStarted();
}

void DocumentViewerState::endHighlight()
{
    if (!_highlight)
        return;
    _highlight = false;
    notifyChanged();
}

QCoro::Task<void> DocumentViewerState::changed()
{
    if (_options.onChanged)
        _options.onChanged();
    auto loading = load();
    co_await std::move(loading);
}

QCoro::Task<void> DocumentViewerState::act(Act kind)
{
    if (_busy)
        co_return;
    struct Text {
        const char *title;
        const char *text;
        const char *confirm;
        const char *notice;
    };
    static const Text approve{"Утвердить документ?", "Команда согласна с содержанием: на документ можно опираться дальше. Утверждает бизнес-аналитик.",
                              "Утвердить", "Документ утверждён"};
    static const Text toSign{"Отправить на подпись?", "Документ уйдёт на подпись — участники получат уведомление.", "На подпись",
                             "Документ отправлен на подпись"};
    static const Text sign{"Подписать документ?", "Подписанный документ больше не правится: изменения пойдут новой редакцией.", "Подписать",
                           "Документ подписан"};
    const Text &texts = kind == Act::approve ? approve : kind == Act::toSign ? toSign : sign;
    QPointer<DocumentViewerState> self = this;
    auto asking = _ask(QString::fromUtf8(texts.title), QString::fromUtf8(texts.text), QString::fromUtf8(texts.confirm));
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    _busy = true;
    notifyChanged();
    try {
        if (kind == Act::sign) {
            auto signing = TrelkApi::signDocument(_projectId, _documentId);
            co_await std::move(signing);
        } else {
            auto setting = TrelkApi::setDocStatus(_projectId, _documentId,
                                                  kind == Act::approve ? QStringLiteral("approved") : QStringLiteral("pending_signature"));
            co_await std::move(setting);
        }
        if (!self)
            co_return;
        // The notice goes out once the platform has accepted the action. A document read that
        // fails in the reload is handled inside load() and ends up in _error, not as a second
        // message from the handler below.
        Q_EMIT message(QString::fromUtf8(texts.notice));
        auto reloading = changed();
        co_await std::move(reloading);
    } catch (...) {
        if (self)
            Q_EMIT message(failureText());
    }
    // Success and failure meet here to release _busy, which turns away another act() while the
    // platform call and reload are under way.
    if (!self)
        co_return;
    _busy = false;
    notifyChanged();
}
