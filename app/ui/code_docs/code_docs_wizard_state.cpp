/*
 * Turns the stage and result of a run into the wizard's page and collects what the user picks on
 * the review page. Each change of the run goes through prepare(), which resets the picks when a
 * new result has arrived, and is then passed on to the listeners. Documents, questions and
 * prototypes are kept as sets of unticked entries, so whatever is not in a set counts as ticked.
 * choice() joins these sets with the result, and save() hands that to the run. Cancelling,
 * minimizing, discarding, postponing and finishing all end in close().
 */
#include "ui/code_docs/code_docs_wizard_state.h"

#include "core/detached.h"
#include "core/json.h"
#include "services/agents/agent_engines.h"
#include "services/agents/ai_routing.h"
#include "services/code_docs/code_docs_run.h"
#include "services/code_docs/code_docs_runs.h"
#include "ui/common/native_picker.h"

#include <QTimer>

#include <algorithm>

QString codeDocsPageName(CodeDocsPage page)
{
    switch (page) {
    case CodeDocsPage::intro:
        return QStringLiteral("intro");
    case CodeDocsPage::running:
        return QStringLiteral("running");
    case CodeDocsPage::review:
        return QStringLiteral("review");
    case CodeDocsPage::done:
        return QStringLiteral("done");
    }
    return {};
}

QString codeDocBlocked(const QString &key, const Json &task)
{
    // These three are looked up in the task's list of existing documents: with only "brd" in it,
    // "frs" and "srs" stay free. The other known keys have a field of their own, and an unknown
    // key is never blocked.
    if (key == QLatin1String("brd") || key == QLatin1String("frs") || key == QLatin1String("srs")) {
        for (const Json &existing : json::array(task, "existing"))
            if (json::textForm(existing) == key)
                return QStringLiteral("уже есть в проекте — не перезапишем");
        return {};
    }
    if (key == QLatin1String("idea")) {
        const Json *missing = json::field(task, "zero_missing");
        // Only an explicit false blocks the idea; a field that is absent or not a boolean leaves
        // it writable.
        return missing && missing->is_boolean() && !missing->get<bool>() ? QStringLiteral("идея уже записана") : QString();
    }
    if (key == QLatin1String("design"))
        return json::boolean(task, "design_brief") ? QStringLiteral("бриф дизайна уже есть") : QString();
    if (key == QLatin1String("screens"))
        return json::boolean(task, "screens") ? QStringLiteral("экраны уже восстановлены") : QString();
    return {};
}

QString codeDocLongLabel(const QString &key)
{
    static const QList<std::pair<QString, QString>> labels{
        {QStringLiteral("idea"), QStringLiteral("Идея проекта")},
        {QStringLiteral("brd"), QStringLiteral("Бизнес-требования (BRD)")},
        {QStringLiteral("frs"), QStringLiteral("Функциональные требования (ФТ)")},
        {QStringLiteral("srs"), QStringLiteral("Требования к системе (СРС)")},
        {QStringLiteral("screens"), QStringLiteral("Экраны и навигация — по ним соберётся прототип")},
        {QStringLiteral("design"), QStringLiteral("Визуальный стиль — в бриф макета")}};
    for (const auto &[known, label] : labels)
        if (known == key)
            return label;
    return key;
}

QString codeDocsElapsed(qint64 seconds)
{
    // A negative span is shown as 00:00.
    seconds = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString codeDocsEngine()
{
    // Any other engine name is reported as "", which callers treat as the default.
    const QString engine = AiRouting::agentFor(QStringLiteral("documents"));
    return engine == QLatin1String("codex") || engine == QLatin1String("kimi") || engine == QLatin1String("remote") ? engine : QString();
}

// The run is looked up by the member _project, as the parameter has been moved from by then. This
// relies on _project being declared before _run.
CodeDocsWizardState::CodeDocsWizardState(QString project, QString folder, QObject *parent)
    : Notifier(parent)
    , _project(std::move(project))
    , _run(&CodeDocsRuns::of(_project))
    , _timer(new QTimer(this))
{
    // An active or finished run keeps the folder it read.
    _folder = _run->stage() != CodeDocsStage::idle && !_run->folder().isEmpty() ? _run->folder() : std::move(folder);
    // The run may already have a result when the wizard opens, and no change signal would announce
    // it.
    prepare();
    // The picks are reset before listeners are told, so they do not see a new result with the
    // ticks of the previous one.
    connect(_run, &Notifier::changed, this, [this] {
        prepare();
        notifyChanged();
    });
    // Makes the pages refresh every second while the run is active, so the elapsed time moves even
    // when the run reports nothing.
    connect(_timer, &QTimer::timeout, this, [this] {
        if (_run && _run->active())
            notifyChanged();
    });
    _timer->start(tick);
}

CodeDocsWizardState::~CodeDocsWizardState() = default;

// The checks go in order and the intro page takes what is left: an idle or failed run, and also a
// review stage without a result.
CodeDocsPage CodeDocsWizardState::page() const
{
    if (_run->stage() == CodeDocsStage::saved && _run->saving().saved())
        return CodeDocsPage::done;
    if (_run->active())
        return CodeDocsPage::running;
    if (_run->stage() == CodeDocsStage::review && _run->result())
        return CodeDocsPage::review;
    return CodeDocsPage::intro;
}

QString CodeDocsWizardState::agentLabel() const
{
    const QString engine = codeDocsEngine();
    // With the default engine the label comes from the agent routed for "coding".
    return AgentEngines::label(engine.isEmpty() ? AiRouting::agentFor(QStringLiteral("coding")) : engine);
}

void CodeDocsWizardState::prepare()
{
    const auto &result = _run->result();
    // The run announces many changes for one result. Comparing serials keeps them from wiping the
    // user's ticks and edited idea.
    if (!result || _run->resultSerial() == _preparedFor)
        return;
    _preparedFor = _run->resultSerial();
    _idea.clear();
    _untickedDocs.clear();
    for (const auto &[key, text] : result->documents) {
        if (key == QLatin1String("idea"))
            _idea = text;
        // A blocked document starts unticked. docTicked() checks the block again, so ticking it
        // later has no effect while the block lasts.
        if (!codeDocBlocked(key, _run->task()).isEmpty())
            _untickedDocs.insert(key);
    }
    _untickedQuestions.clear();
    _untickedProtos.clear();
    _componentsTicked = !result->components.isEmpty();
    // The design starts ticked only when there are both prototypes and design tokens.
    _designTicked = !result->prototypes.isEmpty() && !result->tokens.empty();
}

void CodeDocsWizardState::start()
{
    if (_folder.isEmpty())
        return;
    // Not waited for: progress comes back through the run's change signal.
    runDetached(_run->start(_folder, codeDocsEngine()), "code documentation");
}

QCoro::Task<void> CodeDocsWizardState::pickFolder()
{
    // The wizard can be closed while the picker is open, so the guard is checked before any member
    // is touched. A dismissed picker or an empty path keeps the old folder.
    const QPointer<CodeDocsWizardState> self(this);
    auto picking = NativePicker::pickDirectory(_folder);
    const std::optional<QString> picked = co_await std::move(picking);
    if (!self || !picked || picked->isEmpty())
        co_return;
    _folder = *picked;
    notifyChanged();
}

void CodeDocsWizardState::cancel()
{
    // Only a failed run is cleared here; in any other stage cancelling just closes the wizard.
    if (_run->stage() == CodeDocsStage::failed)
        _run->clear();
    close(std::nullopt);
}

void CodeDocsWizardState::stop() { runDetached(_run->stop(), "code documentation stop"); }

void CodeDocsWizardState::minimize() { close(std::nullopt); }

bool CodeDocsWizardState::docTicked(const QString &key) const
{
    return !_untickedDocs.contains(key) && codeDocBlocked(key, _run->task()).isEmpty();
}

void CodeDocsWizardState::setDocTicked(const QString &key, bool ticked)
{
    if (ticked)
        _untickedDocs.remove(key);
    else
        _untickedDocs.insert(key);
    notifyChanged();
}

void CodeDocsWizardState::setQuestionTicked(int index, bool ticked)
{
    if (ticked)
        _untickedQuestions.remove(index);
    else
        _untickedQuestions.insert(index);
    notifyChanged();
}

void CodeDocsWizardState::setProtoTicked(int index, bool ticked)
{
    if (ticked)
        _untickedProtos.remove(index);
    else
        _untickedProtos.insert(index);
    notifyChanged();
}

void CodeDocsWizardState::toggleExpanded(const QString &key)
{
    // remove() tells whether the key was there, so an expanded key is collapsed and any other is
    // expanded.
    if (!_expanded.remove(key))
        _expanded.insert(key);
    notifyChanged();
}

void CodeDocsWizardState::setIdea(const QString &text)
{
    // Setting the same text again announces nothing, so an editor that writes its text back starts
    // no further refresh.
    if (text == _idea)
        return;
    _idea = text;
    notifyChanged();
}

void CodeDocsWizardState::setComponentsTicked(bool ticked)
{
    _componentsTicked = ticked;
    notifyChanged();
}

void CodeDocsWizardState::setDesignTicked(bool ticked)
{
    _designTicked = ticked;
    notifyChanged();
}

// Needs design tokens and at least one ticked prototype. The design tick itself is not changed, so
// it shows again as it was once a prototype is ticked.
bool CodeDocsWizardState::designEnabled() const
{
    const auto &result = _run->result();
    if (!result || result->tokens.empty())
        return false;
    for (int i = 0; i < result->prototypes.size(); ++i)
        if (protoTicked(i))
            return true;
    return false;
}

int CodeDocsWizardState::chosenQuestions() const
{
    const auto &result = _run->result();
    int chosen = 0;
    // Counts over the questions of the result: with five questions and indexes 1 and 3 unticked it
    // gives 3, and without a result 0.
    for (int i = 0; result && i < result->questions.size(); ++i)
        chosen += questionTicked(i) ? 1 : 0;
    return chosen;
}

CodeDocsChoice CodeDocsWizardState::choice() const
{
    CodeDocsChoice choice;
    const auto &result = _run->result();
    if (!result)
        return choice;
    for (const auto &[key, text] : result->documents) {
        if (!docTicked(key))
            continue;
        // The idea is taken as edited by the user, the other documents as the run gave them. An
        // idea of spaces only becomes empty and is left out.
        const QString chosen = key == QLatin1String("idea") ? _idea.trimmed() : text;
        if (!chosen.isEmpty())
            choice.docs.append({key, chosen});
    }
    for (int i = 0; i < result->questions.size(); ++i)
        if (questionTicked(i))
            choice.questions.append(result->questions.at(i));
    choice.components = _componentsTicked && !result->components.isEmpty();
    for (int i = 0; i < result->prototypes.size(); ++i)
        if (protoTicked(i))
            choice.protos.insert(i);
    // Unticking all prototypes drops the design too, even while its own tick is kept.
    choice.design = _designTicked && !choice.protos.empty();
    return choice;
}

void CodeDocsWizardState::save()
{
    const CodeDocsChoice chosen = choice();
    // An empty choice starts no save, the same condition that disables the save button.
    if (chosen.count() == 0)
        return;
    runDetached(_run->saving().save(chosen, codeDocsEngine()), "code documentation save");
}

void CodeDocsWizardState::discard()
{
    _run->clear();
    close(std::nullopt);
}

void CodeDocsWizardState::later() { close(std::nullopt); }

void CodeDocsWizardState::finish(std::optional<QString> result)
{
    _run->clear();
    close(std::move(result));
}

void CodeDocsWizardState::close(std::optional<QString> result)
{
    // Stored before the signal, because the dialog closes on it and the result is read after that.
    _result = std::move(result);
    _timer->stop();
    Q_EMIT closeRequested();
}
