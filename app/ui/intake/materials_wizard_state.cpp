#include "ui/intake/materials_wizard_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/poller.h"
#include "services/intake/materials_texts.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>

namespace {

QString materialsIdOf(const Json &item)
{
    return json::scalarText(item, "id");
}

Json materialsChoices(const QMap<QString, QString> &choices)
{
    Json out = Json::object();
    for (auto it = choices.cbegin(); it != choices.cend(); ++it)
        out[it.key().toStdString()] = json::str(it.value());
    return out;
}

} // namespace

MaterialsWizardState::Limits &MaterialsWizardState::Limits::limits()
{
    static Limits limits;
    return limits;
}

MaterialsWizardState::MaterialsWizardState(QString projectId, bool importing, QSet<QString> preselect, Confirm confirm, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _importing(importing), _preselect(std::move(preselect)), _confirm(std::move(confirm))
{
}

MaterialsWizardState::~MaterialsWizardState() = default;

void MaterialsWizardState::begin()
{
    runDetached(load(), "materials");
}

QCoro::Task<void> MaterialsWizardState::load()
{
    const QPointer<MaterialsWizardState> self(this);
    const quint64 number = ++_loadsStarted;
    const QString projectId = _projectId;
    try {
        auto fetching = TrelkApi::materials(projectId);
        Json reply = co_await std::move(fetching);
        if (!self)
            co_return;
        // A reply older than the one shown would take the user back.
        if (number > _shownLoad) {
            _shownLoad = number;
            // A poll that brings nothing new redraws nothing: the user may be choosing in a list.
            const bool same = _error.isEmpty() && _data && *_data == reply;
            _data = std::move(reply);
            _error.clear();
            if (!same)
                notifyChanged();
        }
    } catch (...) {
        if (!self)
            co_return;
        _error = failureText();
        notifyChanged();
    }
    _pollDecision();
}

void MaterialsWizardState::_pollDecision()
{
    const QString state = runState();
    const bool working = state == QLatin1String("analyzing") || state == QLatin1String("applying") || !objects("building").isEmpty();
    if (working) {
        if (!_poll) {
            _poll = new Poller(Limits::limits().poll, [this] { _tick(); }, this);
            _poll->start();
        }
    } else if (_poll) {
        delete _poll;
        _poll = nullptr;
    }
}

void MaterialsWizardState::_tick()
{
    // One poll at a time: a tick while the last poll still loads waits for the next.
    if (_pollLoading)
        return;
    _pollLoading = true;
    const QPointer<MaterialsWizardState> self(this);
    auto polling = [](QPointer<MaterialsWizardState> state) -> QCoro::Task<void> {
        auto loading = state->load();
        co_await std::move(loading);
        if (state)
            state->_pollLoading = false;
    };
    runDetached(polling(self), "materials poll");
}

Json MaterialsWizardState::run() const
{
    return _data ? json::object(*_data, "run") : Json();
}

QString MaterialsWizardState::runState() const
{
    if (!_data)
        return {};
    const Json *run = json::field(*_data, "run");
    return run && run->is_object() ? json::scalarText(*run, "state") : QString();
}

QList<Json> MaterialsWizardState::list(const char *key) const
{
    return _data ? materialsList(*_data, key) : QList<Json>();
}

QList<const Json *> MaterialsWizardState::objects(const char *key) const
{
    return _data ? materialsObjects(*_data, key) : QList<const Json *>();
}

QList<std::pair<QString, QString>> MaterialsWizardState::labels(const char *key) const
{
    return _data ? materialsLabels(*_data, key) : QList<std::pair<QString, QString>>();
}

bool MaterialsWizardState::draftsSupported() const
{
    return _data && json::field(*_data, "drafts");
}

bool MaterialsWizardState::canAct() const
{
    return _data && json::boolean(*_data, "can_act");
}

QStringList MaterialsWizardState::pendingIds() const
{
    QStringList ids;
    for (const Json *material : objects("materials"))
        if (materialPending(*material))
            ids << materialsIdOf(*material);
    return ids;
}

bool MaterialsWizardState::showDone() const
{
    return runState() == QLatin1String("applied") && !_pickMore && (_finishedHere || (_preselect.isEmpty() && pendingIds().isEmpty()));
}

int MaterialsWizardState::step() const
{
    return materialsStep(runState(), showDone());
}

QString MaterialsWizardState::stepName() const
{
    if (!_data)
        return QStringLiteral("loading");
    const QString state = runState();
    if (state == QLatin1String("analyzing") || state == QLatin1String("applying"))
        return QStringLiteral("progress");
    if (state == QLatin1String("ready"))
        return QStringLiteral("review");
    if (state == QLatin1String("review"))
        return QStringLiteral("drafts");
    return showDone() ? QStringLiteral("done") : QStringLiteral("pick");
}

// Choice.

QStringList MaterialsWizardState::chosen() const
{
    if (_chosen)
        return *_chosen;
    if (!_chosenStarted && !_preselect.isEmpty()) {
        QStringList preset = _preselect.values();
        preset.sort();
        return preset;
    }
    return pendingIds();
}

void MaterialsWizardState::setPicked(const QString &id, bool picked)
{
    QStringList now = chosen();
    if (picked == now.contains(id))
        return;
    if (picked)
        now << id;
    else
        now.removeAll(id);
    _chosen = now;
    _chosenStarted = true;
    notifyChanged();
}

void MaterialsWizardState::analyze()
{
    if (canAnalyze())
        runDetached(_analyze(), "materials analysis");
}

QCoro::Task<void> MaterialsWizardState::_act(std::function<QCoro::Task<void>()> work)
{
    const QPointer<MaterialsWizardState> self(this);
    _busy = true;
    notifyChanged();
    try {
        auto working = work();
        co_await std::move(working);
    } catch (...) {
        if (self)
            _error = failureText();
    }
    if (!self)
        co_return;
    _busy = false;
    notifyChanged();
}

QCoro::Task<void> MaterialsWizardState::_analyze()
{
    const QPointer<MaterialsWizardState> self(this);
    const QStringList ids = chosen();
    const QString projectId = _projectId;
    auto acting = _act([self, projectId, ids]() -> QCoro::Task<void> {
        auto starting = TrelkApi::analyzeMaterials(projectId, ids);
        co_await std::move(starting);
        if (!self)
            co_return;
        self->_docActions.clear();
        self->_proposalChoices.clear();
        auto loading = self->load();
        co_await std::move(loading);
    });
    co_await std::move(acting);
}

// Decisions.

QList<Json> MaterialsWizardState::runDocs() const
{
    const QStringList ids = json::stringList(run(), "document_ids");
    QSet<QString> wanted(ids.cbegin(), ids.cend());
    // Ids given as numbers count as well.
    for (const Json &id : json::array(run(), "document_ids"))
        wanted.insert(json::scalarText(id));
    QList<Json> docs;
    for (const Json *material : objects("materials"))
        if (wanted.contains(materialsIdOf(*material)))
            docs << *material;
    return docs;
}

QString MaterialsWizardState::docAction(const Json &material) const
{
    return materialAction(material, _docActions);
}

void MaterialsWizardState::setDocAction(const QString &id, const QString &action)
{
    if (_docActions.value(id) == action && _docActions.contains(id))
        return;
    _docActions.insert(id, action);
    notifyChanged();
}

void MaterialsWizardState::setProposalChoice(const QString &id, const QString &choice)
{
    if (choice.isEmpty() || _proposalChoices.value(id) == choice)
        return;
    _proposalChoices.insert(id, choice);
    notifyChanged();
}

void MaterialsWizardState::chooseAll(bool accept)
{
    for (const Json *proposal : objects("proposals")) {
        const bool contradiction = json::scalarText(*proposal, "kind") == QLatin1String("contradiction");
        _proposalChoices.insert(materialsIdOf(*proposal),
                                !accept ? QStringLiteral("reject") : contradiction ? QStringLiteral("ask") : QStringLiteral("accept"));
    }
    notifyChanged();
}

void MaterialsWizardState::toggleExtract(const QString &id)
{
    if (!_openExtracts.remove(id))
        _openExtracts.insert(id);
    notifyChanged();
}

QString MaterialsWizardState::decisionHeader() const
{
    const QList<Json> docs = runDocs();
    int offTopic = 0;
    int outdated = 0;
    for (const Json &doc : docs) {
        const Json review = json::object(doc, "review");
        if (json::scalarText(review, "relevance") == QLatin1String("no"))
            ++offTopic;
        if (!json::scalarText(review, "superseded_by").isEmpty())
            ++outdated;
    }
    QString header = QStringLiteral("Разобрано документов: ") + QString::number(docs.size());
    if (offTopic > 0)
        header += QStringLiteral(", не о проекте: ") + QString::number(offTopic);
    if (outdated > 0)
        header += QStringLiteral(", устарели: ") + QString::number(outdated);
    return header + QStringLiteral(". Проверьте, что с каждым сделать, и решите по каждой правке основных документов: без решения правка не вносится.");
}

// Drafts.

void MaterialsWizardState::toggleDraft(const QString &id)
{
    if (!_openDrafts.remove(id))
        _openDrafts.insert(id);
    notifyChanged();
}

int MaterialsWizardState::readyDrafts() const
{
    int ready = 0;
    for (const Json *draft : objects("drafts"))
        if (json::scalarText(*draft, "state") == QLatin1String("ready"))
            ++ready;
    return ready;
}

void MaterialsWizardState::decideDraft(const QString &draftId, bool accept)
{
    if (!_busy && canAct())
        runDetached(_decideDraft(draftId, accept), "materials draft");
}

QCoro::Task<void> MaterialsWizardState::_decideDraft(QString draftId, bool accept)
{
    const QPointer<MaterialsWizardState> self(this);
    const QString projectId = _projectId;
    const QString id = draftId;
    const bool written = accept;
    QString title;
    for (const Json *draft : objects("drafts"))
        if (materialsIdOf(*draft) == id)
            title = json::scalarText(*draft, "title");
    // Taken now: a poll that started before this decision and ends after it is older than its reply.
    const quint64 number = ++_loadsStarted;
    auto acting = _act([self, projectId, id, written, title, number]() -> QCoro::Task<void> {
        auto deciding = TrelkApi::decideMaterialDraft(projectId, id, written);
        Json reply = co_await std::move(deciding);
        if (!self)
            co_return;
        const QString state = json::scalarText(reply, "state");
        Q_EMIT self->snack(state == QLatin1String("accepted") ? QStringLiteral("«") + title + QStringLiteral("» — записан новой версией")
                           : state == QLatin1String("stale")  ? json::scalarText(reply, "note")
                                                              : QStringLiteral("Черновик «") + title + QStringLiteral("» не записан — документ прежний"));
        self->_finishedHere = true;
        if (number > self->_shownLoad && reply.is_object()) {
            self->_shownLoad = number;
            if (!self->_data || !self->_data->is_object())
                self->_data = Json::object();
            for (auto it = reply.begin(); it != reply.end(); ++it)
                (*self->_data)[it.key()] = std::move(it.value());
        }
        self->_error.clear();
    });
    co_await std::move(acting);
}

// Apply and result.

QStringList MaterialsWizardState::applyLines() const
{
    return applySummary(runDocs(), _docActions, list("proposals"), _proposalChoices, draftsSupported());
}

void MaterialsWizardState::apply()
{
    if (!_busy && canAct() && _data && json::field(*_data, "run"))
        runDetached(_apply(), "materials apply");
}

QCoro::Task<void> MaterialsWizardState::_apply()
{
    const QPointer<MaterialsWizardState> self(this);
    const QStringList lines = applyLines();
    const bool drafts = draftsSupported();
    if (_confirm) {
        auto asking = _confirm(lines, drafts);
        const bool yes = co_await std::move(asking);
        if (!self || !yes)
            co_return;
    }
    const QString projectId = _projectId;
    const QString runId = json::scalarText(run(), "id");
    const Json decisions = materialsChoices(_docActions);
    const Json proposals = materialsChoices(_proposalChoices);
    auto acting = _act([self, projectId, runId, decisions, proposals]() -> QCoro::Task<void> {
        auto applying = TrelkApi::applyMaterials(projectId, runId, decisions, proposals);
        co_await std::move(applying);
        if (!self)
            co_return;
        self->_chosen.reset();
        self->_chosenStarted = true;
        self->_finishedHere = true;
        self->_pickMore = false;
        auto loading = self->load();
        co_await std::move(loading);
    });
    co_await std::move(acting);
}

void MaterialsWizardState::pickMore()
{
    _pickMore = true;
    _finishedHere = false;
    notifyChanged();
}

QStringList MaterialsWizardState::availableMissing() const
{
    QStringList types;
    for (const Json *missing : objects("missing"))
        if (json::boolean(*missing, "available"))
            types << json::scalarText(*missing, "type");
    return types;
}

QStringList MaterialsWizardState::buildTicked() const
{
    return _buildTypes ? *_buildTypes : availableMissing();
}

void MaterialsWizardState::setBuildPicked(const QString &type, bool picked)
{
    if (!availableMissing().contains(type) || !objects("building").isEmpty())
        return;
    QStringList now = buildTicked();
    if (picked == now.contains(type))
        return;
    if (picked)
        now << type;
    else
        now.removeAll(type);
    _buildTypes = now;
    notifyChanged();
}

void MaterialsWizardState::build()
{
    if (!_busy && canAct() && objects("building").isEmpty() && !buildTicked().isEmpty())
        runDetached(_build(), "materials build");
}

QCoro::Task<void> MaterialsWizardState::_build()
{
    const QPointer<MaterialsWizardState> self(this);
    const QString projectId = _projectId;
    const QStringList types = buildTicked();
    auto acting = _act([self, projectId, types]() -> QCoro::Task<void> {
        auto building = TrelkApi::buildFromMaterials(projectId, types);
        co_await std::move(building);
        if (!self)
            co_return;
        self->_buildTypes.reset();
        auto loading = self->load();
        co_await std::move(loading);
    });
    co_await std::move(acting);
}

void MaterialsWizardState::toInterview()
{
    if (!_busy && canAct())
        runDetached(_toInterview(), "materials interview");
}

QCoro::Task<void> MaterialsWizardState::_toInterview()
{
    const QPointer<MaterialsWizardState> self(this);
    const QString projectId = _projectId;
    auto acting = _act([self, projectId]() -> QCoro::Task<void> {
        auto starting = TrelkApi::interviewAfterMaterials(projectId);
        co_await std::move(starting);
        if (self)
            Q_EMIT self->closeWith(QStringLiteral("@interview"));
    });
    co_await std::move(acting);
}
