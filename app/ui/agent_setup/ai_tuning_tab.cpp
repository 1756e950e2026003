/*
 * Builds the page where models, efforts, build folders and prompts are set, and writes each edit
 * to AppSettings straight away, without a save button. The constructor makes the widgets once;
 * refresh() later updates the agent blocks, the tuning rows and the bench probe, so it may run
 * only after all the add steps. The blocks of the agents move between a main column and a folded
 * one as their use changes. Text fields are filled at construction and left alone by refresh(), so
 * a refresh does not disturb typing. The model lists are read in the background and put in when
 * ready.
 */
#include "ui/agent_setup/ai_tuning_tab.h"

#include "core/app_settings.h"
#include "core/backend.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_setup/connection_checks.h"
#include "services/agents/agent_engines.h"
#include "services/agents/agent_tune.h"
#include "services/agents/ai_routing.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/trelk_api.h"
#include "ui/agent_setup/ai_settings_parts.h"
#include "ui/agent_setup/ai_settings_state.h"
#include "ui/agent_setup/tuning_panel.h"
#include "ui/common/busy_button.h"
#include "ui/common/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The fixed order of the blocks that are not in use. Each name must be one that aiLinkByName()
// knows, since refreshBlocks() dereferences its result without a test.
const QStringList families{QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("kimi")};

// Takes the setter as a member pointer, so the text fields and effort lists can share one way of
// writing. The write runs detached and the caller does not wait; without an AppSettings instance
// the edit is dropped.
void save(QCoro::Task<void> (AppSettings::*setter)(QString), const QString &text, const char *what)
{
    if (AppSettings *settings = AppSettings::instance())
        runDetached((settings->*setter)(text), what);
}

// A multi-line field from `least` to `most` lines high.
QPlainTextEdit *promptField(const QString &text, int least, int most, QWidget *parent)
{
    auto *field = new QPlainTextEdit(parent);
    field->setPlainText(text);
    const int line = field->fontMetrics().lineSpacing();
    // The 20 pixels come on top of the text lines. With a line spacing of 16, limits of 3 and 10
    // lines give heights from 68 to 180.
    field->setMinimumHeight(least * line + 20);
    field->setMaximumHeight(most * line + 20);
    // Tab moves to the next field instead of typing a tab character, so the form can be walked by
    // keyboard.
    field->setTabChangesFocus(true);
    return field;
}

bool onBench()
{
    const AppSettings *settings = AppSettings::instance();
    return settings && backendFor(settings->serverUrl()).id == QLatin1String("bench");
}

} // namespace

AiTuningTab::AiTuningTab(AiSettingsState &state, QWidget *parent)
    : QWidget(parent)
    , _state(state)
{
    setObjectName(QStringLiteral("ai-tuning"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 12, 24, 24);
    column->setSpacing(6);
    addAiNote(column, QStringLiteral("Менять не обязательно: по умолчанию всё работает."), this);

    auto *used = new QWidget(this);
    _used = new QVBoxLayout(used);
    _used->setContentsMargins(0, 0, 0, 0);
    _used->setSpacing(6);
    column->addWidget(used);
    auto *otherBody = new QWidget;
    _otherColumn = new QVBoxLayout(otherBody);
    _otherColumn->setContentsMargins(0, 0, 0, 0);
    _others = new AiExpansion(QStringLiteral("Другие агенты"), otherBody, false, this);
    _others->setObjectName(QStringLiteral("tune-other-agents"));
    column->addWidget(_others);
    // The blocks are made here but stand in neither column yet; the first refreshBlocks() places
    // them.
    for (const QString &family : families)
        _blocks << makeBlock(family);

    addAiSection(column, QStringLiteral("Модель и усилие по работам"), this);
    addAiNote(column, QStringLiteral("Для каждой работы агента на этом компьютере — своя модель и своё усилие. «Общая» — как в разделе агента выше; «по умолчанию агента» — Helper флаг не передаёт, и агент решает сам. Агента для работы выбирают на вкладке «Кто что делает»."), this);
    _panel = new AgentTunePanel(this);
    column->addWidget(_panel);

    // Each of these steps appends to the column, so the order of the calls is the order on screen.
    addBuildSettings(column);
    addMockupPrompts(column);
    addPromoPrompts(column);
    addBenchProbe(column);
    column->addStretch(1);
    // Needs the widgets that the steps above create, such as the express row and the bench probe,
    // and so comes after them.
    refresh();
    runDetached(readModels(), "agents' model lists");
}

// The express build's agent and context, and the folder that builds of projects without one use.
void AiTuningTab::addBuildSettings(QVBoxLayout *column)
{
    const AppSettings *settings = AppSettings::instance();
    addAiSection(column, QStringLiteral("Сборка экспресса"), this);
    _express = new AgentTuneRow(QStringLiteral("express_build"), QStringLiteral("Агент сборки"), QStringLiteral("Модель сборки экспресса"), this);
    column->addWidget(_express);
    column->addSpacing(12);
    // Without settings the field shows 250, the same number as its placeholder.
    _context = new QLineEdit(settings ? QString::number(settings->expressContextK()) : QStringLiteral("250"));
    _context->setObjectName(QStringLiteral("express-context"));
    _context->setPlaceholderText(QStringLiteral("250"));
    // This is only a hint to on-screen keyboards and does not check the input, so the handler
    // below still parses the text.
    _context->setInputMethodHints(Qt::ImhDigitsOnly);
    _context->setAccessibleName(QStringLiteral("Новая сессия после, тыс. токенов"));
    connect(_context, &QLineEdit::textEdited, this, [](const QString &text) {
        bool number = false;
        const int value = text.trimmed().toInt(&number);
        // Each keystroke is judged by itself, and values below 50 are not written. Typing 250
        // passes through 2 and 25, which are skipped, and stores 250. After an empty text, letters
        // or 40, the stored value stays as it was.
        if (number && value >= 50)
            if (AppSettings *settings = AppSettings::instance())
                runDetached(settings->setExpressContextK(value), "express context");
    });
    column->addWidget(aiLabeled(QStringLiteral("Новая сессия после, тыс. токенов"), _context, this));

    addAiSection(column, QStringLiteral("Папка сборки"), this);
    _workDir = new QLineEdit(settings ? settings->workDir() : QString());
    _workDir->setObjectName(QStringLiteral("work-dir"));
    _workDir->setPlaceholderText(QStringLiteral("пусто — служебная папка приложения"));
    _workDir->setAccessibleName(QStringLiteral("Папка сборки прототипов и дизайна — для проектов без папки"));
    // textEdited comes from the user's typing, not from setText(). Only the stored path is
    // trimmed; the field keeps the spaces as typed.
    connect(_workDir, &QLineEdit::textEdited, this, [](const QString &text) { save(&AppSettings::setWorkDir, text.trimmed(), "work folder"); });
    column->addWidget(aiLabeled(QStringLiteral("Папка сборки прототипов и дизайна — для проектов без папки"), _workDir, this));
    column->addSpacing(4);
    addAiNote(column, QStringLiteral("Прототип собирается на этом компьютере: агент работает вашей подпиской, платформе достаётся готовый результат. У проекта, для которого выбрана папка на этом компьютере, прототипы, дизайн и чаты лежат в ней — в .trelk/; эта настройка — только для проектов без папки."), this);
    column->addSpacing(12);
}

void AiTuningTab::addMockupPrompts(QVBoxLayout *column)
{
    const AppSettings *settings = AppSettings::instance();
    auto *mockupBody = new QWidget;
    auto *mockups = new QVBoxLayout(mockupBody);
    mockups->setContentsMargins(0, 6, 0, 0);
    mockups->setSpacing(12);
    // One row per prompt: the key, which is also the object name, the label, the setter and the
    // current text. A prompt added here gets its field, its saving and its entry for prompt() from
    // the loop below.
    const QList<std::tuple<QString, QString, QCoro::Task<void> (AppSettings::*)(QString), QString>> mockupPrompts{
        {QStringLiteral("mockup_prompt"), QStringLiteral("Сборка прототипа"), &AppSettings::setMockupPrompt, settings ? settings->mockupPrompt() : QString()},
        {QStringLiteral("mockup_revise_prompt"), QStringLiteral("Правки по булавкам"), &AppSettings::setMockupRevisePrompt,
         settings ? settings->mockupRevisePrompt() : QString()},
    };
    for (const auto &[key, label, setter, text] : mockupPrompts) {
        QPlainTextEdit *field = promptField(text, 3, 10, mockupBody);
        field->setObjectName(key);
        // The list of rows is gone when this method returns, while the signal comes much later;
        // the lambda therefore keeps its own copy of the setter.
        const auto write = setter;
        // Connected after promptField() has put in the stored text, so loading the page does not
        // write that text back. Unlike textEdited, textChanged also reports changes made by code,
        // which the platform button for the promo prompts builds on.
        connect(field, &QPlainTextEdit::textChanged, this, [field, write] { save(write, field->toPlainText(), "prompt"); });
        mockups->addWidget(aiLabeled(label, field, mockupBody));
        _prompts.append({key, field});
    }
    auto *mockupTile = new AiExpansion(QStringLiteral("Промпты прототипа"), mockupBody, false, this);
    mockupTile->setSubtitle(QStringLiteral("Пусто — берём с платформы, где их правят владелец и администратор"));
    column->addWidget(mockupTile);
}

void AiTuningTab::addPromoPrompts(QVBoxLayout *column)
{
    const AppSettings *settings = AppSettings::instance();
    auto *promoBody = new QWidget;
    auto *promos = new QVBoxLayout(promoBody);
    promos->setContentsMargins(0, 6, 0, 0);
    promos->setSpacing(8);
    // Here the kind and the key differ: the kind, pdf or video, is what the platform is asked for
    // and what platformPrompt() searches by; the key names the field and is what prompt() searches
    // by.
    const QList<std::tuple<QString, QString, QString, QCoro::Task<void> (AppSettings::*)(QString), QString>> promoPrompts{
        {QStringLiteral("Презентация (PDF)"), QStringLiteral("pdf"), QStringLiteral("promo_pdf_prompt"), &AppSettings::setPromoPdfPrompt,
         settings ? settings->promoPdfPrompt() : QString()},
        {QStringLiteral("Видео-презентация"), QStringLiteral("video"), QStringLiteral("promo_video_prompt"), &AppSettings::setPromoVideoPrompt,
         settings ? settings->promoVideoPrompt() : QString()},
    };
    for (const auto &[label, kind, key, setter, text] : promoPrompts) {
        QPlainTextEdit *field = promptField(text, 3, 12, promoBody);
        field->setObjectName(key);
        const auto write = setter;
        connect(field, &QPlainTextEdit::textChanged, this, [field, write] { save(write, field->toPlainText(), "promo prompt"); });
        promos->addWidget(aiLabeled(label, field, promoBody));
        auto *take = new QPushButton(QStringLiteral("Взять промпт платформы"), promoBody);
        take->setObjectName(QStringLiteral("platform-prompt-") + kind);
        take->setProperty("variant", QStringLiteral("text"));
        // The answer of the platform can arrive after the page is closed; the QPointer then reads
        // as null instead of pointing at a deleted field.
        const QPointer<QPlainTextEdit> guard(field);
        const QString promptKind = kind;
        connect(take, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("settings.promo-prompt.edit"), [guard, promptKind] {
                    runDetached(
                        [](QPointer<QPlainTextEdit> target, QString which) -> QCoro::Task<void> {
                            // The field and the kind come in as parameters, not captures: a
                            // coroutine copies its parameters into its own frame, while captures
                            // would live in the lambda object, which is gone by the time the wait
                            // ends. An empty answer leaves the user's text as it is.
                            auto asking = TrelkApi::promoPrompt(which);
                            const QString prompt = co_await std::move(asking);
                            // The field's own change writes the setting.
                            if (!prompt.isEmpty() && target)
                                target->setPlainText(prompt);
                        }(guard, promptKind),
                        "platform promo prompt");
                }));
        promos->addWidget(take, 0, Qt::AlignRight);
        _prompts.append({key, field});
        _platformPrompts.append({kind, take});
    }
    auto *promoTile = new AiExpansion(QStringLiteral("Промпты промо"), promoBody, false, this);
    promoTile->setSubtitle(QStringLiteral("Презентация-инструкция (PDF) и видео-презентация. Пусто — промпт платформы. Подстановки: {{project}}, {{version}}, {{brief}} (что хочет команда), {{folder}}, {{project_dir}}, {{output}}, {{refine}}; у видео — {{purpose}}, {{format}}, {{resolution}}, {{duration}}"));
    column->addWidget(promoTile);
}

// The bench's model probe, shown only when signed in to the bench.
void AiTuningTab::addBenchProbe(QVBoxLayout *column)
{
    _bench = new QWidget(this);
    _bench->setObjectName(QStringLiteral("bench-probe"));
    auto *bench = new QVBoxLayout(_bench);
    bench->setContentsMargins(0, 0, 0, 0);
    bench->setSpacing(6);
    addAiSection(bench, QStringLiteral("Модель стенда"), _bench);
    auto *probeRow = new QHBoxLayout;
    probeRow->setSpacing(12);
    _probe = new BusyButton(QStringLiteral("Проверить модель"), _bench);
    _probe->setIcon(trelkIcon(TrelkIcon::Psychology, TrelkTokens::current().accent(), 18));
    connect(_probe, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("settings.model.probe"), [this] {
                // The click only starts the probe. Its progress and result are kept in the state,
                // from which refreshProbe() reads them.
                runDetached(_state.runProbe(), "bench model probe");
            }));
    probeRow->addWidget(_probe, 0, Qt::AlignTop);
    _probeLine = new AiToneLabel(QString(), AiToneLabel::Tone::muted, 12, _bench);
    probeRow->addWidget(_probeLine, 1);
    bench->addLayout(probeRow);
    _probeAbout = new AiToneLabel(QString(), AiToneLabel::Tone::muted, 12, _bench);
    _probeLong = new AiToneLabel(QString(), AiToneLabel::Tone::ok, 12, _bench);
    bench->addWidget(_probeAbout);
    bench->addWidget(_probeLong);
    column->addWidget(_bench);
}

QCoro::Task<void> AiTuningTab::readModels()
{
    const QPointer<AiTuningTab> self(this);
    auto reading = AgentTune::readModelFiles();
    co_await std::move(reading);
    // The page may have been closed during the wait; members must not be touched before this test.
    if (!self)
        co_return;
    // makeBlock() filled both lists with the models known at that time; they are filled again now
    // that the files have been read. Claude has a plain text field and no list.
    if (_codexModel)
        _codexModel->setModels(AgentTune::knownModels(QStringLiteral("codex")));
    if (_kimiModel)
        _kimiModel->setModels(AgentTune::knownModels(QStringLiteral("kimi")));
    refresh();
}

// Builds the settings of one agent without placing them. The heading and the line of works start
// empty, because they depend on the routing and refreshBlocks() writes them.
AiTuningTab::Block AiTuningTab::makeBlock(const QString &family)
{
    Block block;
    block.family = family;
    block.box = new QWidget(this);
    block.box->setObjectName(QStringLiteral("tune-agent-") + family);
    auto *layout = new QVBoxLayout(block.box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    block.heading = addAiSection(layout, QString(), block.box);
    block.works = new AiToneLabel(QString(), AiToneLabel::Tone::muted, 12, block.box);
    layout->addWidget(block.works);
    layout->addSpacing(8);
    const AppSettings *settings = AppSettings::instance();
    // Codex gets a model list and an effort. Its list starts with the models known so far and is
    // replaced by readModels().
    if (family == QLatin1String("codex")) {
        _codexModel = new AiModelField(QStringLiteral("Модель Codex"), settings ? settings->mockupCodexModel() : QString(),
                                       QStringLiteral("пусто — как в настройках Codex"),
                                       [](QString text) { save(&AppSettings::setMockupCodexModel, text.trimmed(), "Codex model"); }, block.box);
        _codexModel->setModels(AgentTune::knownModels(QStringLiteral("codex")));
        layout->addWidget(_codexModel);
        layout->addSpacing(12);
        block.effort = aiEffortField(QStringLiteral("Усилие Codex"), AgentTune::efforts(QStringLiteral("codex")),
                                     settings ? settings->codexEffort() : QString(), QStringLiteral("settings.codex-effort"),
                                     [](QString value) { save(&AppSettings::setCodexEffort, value, "Codex effort"); }, block.box);
        layout->addWidget(block.effort);
    } else if (family == QLatin1String("kimi")) {
        // Kimi gets no effort field, so block.effort is not set in this branch; refreshBlocks()
        // tests for that before it fills the choices.
        _kimiModel = new AiModelField(QStringLiteral("Модель Kimi"), settings ? settings->kimiModel() : QString(),
                                      QStringLiteral("пусто — default_model из настроек Kimi"),
                                      [](QString text) { save(&AppSettings::setKimiModel, text.trimmed(), "Kimi model"); }, block.box);
        _kimiModel->setModels(AgentTune::knownModels(QStringLiteral("kimi")));
        layout->addWidget(_kimiModel);
        layout->addSpacing(4);
        layout->addWidget(new AiToneLabel(QStringLiteral("Усилия у Kimi в командной строке нет — оно задаётся в его config.toml (default_effort модели)."),
                                          AiToneLabel::Tone::muted, 12, block.box));
    } else {
        // This branch serves any family but codex and kimi. Without settings the model reads opus,
        // whereas the other two fields start empty.
        _claudeModel = new QLineEdit(settings ? settings->agentModel() : QStringLiteral("opus"));
        _claudeModel->setObjectName(QStringLiteral("agent-model"));
        _claudeModel->setPlaceholderText(QStringLiteral("opus — сильнее всех (по умолчанию); sonnet — быстрее; haiku — набросок за минуту"));
        _claudeModel->setAccessibleName(QStringLiteral("Модель Claude Code"));
        connect(_claudeModel, &QLineEdit::textEdited, this, [](const QString &text) {
            Telemetry::tap(QStringLiteral("settings.agent-model"));
            save(&AppSettings::setAgentModel, text.trimmed(), "Claude Code model");
        });
        layout->addWidget(aiLabeled(QStringLiteral("Модель Claude Code"), _claudeModel, block.box));
        layout->addSpacing(4);
        layout->addWidget(new AiToneLabel(QStringLiteral("Модель Claude Code по подписке. Со своей моделью — та, что на карточке «Свой сервер модели»."),
                                          AiToneLabel::Tone::muted, 12, block.box));
        layout->addSpacing(12);
        block.effort = aiEffortField(QStringLiteral("Усилие Claude Code"), AgentTune::efforts(QStringLiteral("claude")),
                                     settings ? settings->agentEffort() : QString(), QStringLiteral("settings.agent-effort"),
                                     [](QString value) { save(&AppSettings::setAgentEffort, value, "Claude Code effort"); }, block.box);
        layout->addWidget(block.effort);
    }
    return block;
}

void AiTuningTab::refresh()
{
    refreshBlocks();
    _panel->refresh();
    _express->refresh();
    // Checked at each refresh, so the probe appears or goes when the server address in the
    // settings changes.
    _bench->setVisible(onBench());
    refreshProbe();
}

void AiTuningTab::refreshBlocks()
{
    const QStringList used = AgentTune::usedAgents();
    const QString developer = AgentTune::family(AiRouting::agentFor(QStringLiteral("coding")));
    QStringList otherLabels;
    for (const QString &family : families)
        if (!used.contains(family))
            otherLabels << AgentEngines::label(family);
    for (Block &block : _blocks) {
        const qsizetype at = used.indexOf(block.family);
        // The mark needs both: the agent stands first among those in use and is the one that does
        // the coding. If codex is first but coding goes to claude, neither block is marked.
        const bool marked = at == 0 && block.family == developer;
        block.heading->setText(AgentEngines::label(block.family) + (marked ? QStringLiteral(" — агент разработки") : QString()));
        const QStringList roles = AiChecks::usesOf(*aiLinkByName(block.family));
        // The line shows only for an agent in use that has at least one role; otherwise it would
        // read as a sentence with an empty list.
        const bool showWorks = at >= 0 && !roles.isEmpty();
        block.works->setText(QStringLiteral("Работает: ") + roles.join(QStringLiteral(", ")) + QLatin1Char('.'));
        block.works->setVisible(showWorks);
        if (block.effort) {
            const AppSettings *settings = AppSettings::instance();
            // Only codex and claude blocks reach this point, so whatever is not codex reads the
            // effort of Claude Code.
            const QString current = !settings ? QString() : block.family == QLatin1String("codex") ? settings->codexEffort() : settings->agentEffort();
            const QStringList efforts = AgentTune::efforts(block.family);
            QList<AiDropDown::Item> items{{QString(), QStringLiteral("по умолчанию агента")}};
            for (const QString &effort : efforts)
                items.append({effort, effort});
            // An effort that the agent's list does not offer cannot be selected, so the first
            // item, with the empty value, is chosen instead. With low and high on offer, a stored
            // max shows as the agent's default.
            block.effort->setItems(items, efforts.contains(current) ? current : QString());
        }
    }
    // The blocks in use stand in the order of use; the others, in their fixed order, under "Другие агенты".
    QList<QWidget *> usedOrder;
    // If only codex is in use, the main column gets codex, and the folded one gets claude and kimi
    // in that order.
    QList<QWidget *> otherOrder;
    for (const QString &family : used)
        for (const Block &block : _blocks)
            if (block.family == family)
                usedOrder << block.box;
    for (const Block &block : _blocks)
        if (!used.contains(block.family))
            otherOrder << block.box;
    // Reads back what a column holds now, in order, so the layouts themselves serve as the record
    // of the last arrangement.
    const auto order = [](QVBoxLayout *layout) {
        QList<QWidget *> widgets;
        for (int i = 0; i < layout->count(); ++i)
            widgets << layout->itemAt(i)->widget();
        return widgets;
    };
    // refresh() also follows edits made on this page, and moving a block hides it for a moment and
    // can take the focus from the field in it. The blocks are therefore moved only when one of the
    // orders differs; at the first run both columns are empty, so they are filled.
    if (order(_used) != usedOrder || order(_otherColumn) != otherOrder) {
        for (const Block &block : _blocks) {
            // Blocks are taken out of both columns first, without asking where each one stands;
            // removing a widget that a layout does not hold changes nothing.
            _used->removeWidget(block.box);
            _otherColumn->removeWidget(block.box);
        }
        for (QWidget *box : usedOrder) {
            // The box has to become a child of the column's own widget, or it would not fold and
            // move with it. A change of parent hides a widget, hence the show() below.
            box->setParent(_used->parentWidget());
            _used->addWidget(box);
            box->show();
        }
        for (QWidget *box : otherOrder) {
            box->setParent(_otherColumn->parentWidget());
            _otherColumn->addWidget(box);
            box->show();
        }
    }
    // With all the agents in use the folded section would be empty, so it goes away with its
    // subtitle.
    _others->setVisible(!otherLabels.isEmpty());
    _others->setSubtitle(otherLabels.join(QStringLiteral(", ")) + QStringLiteral(" — сейчас ни на одну работу не назначены"));
}

void AiTuningTab::refreshProbe()
{
    _probe->setBusy(_state.probing());
    const std::optional<Json> &answer = _state.probe();
    // An error text comes before an answer: while there is one, the answer's line is not read and
    // ok stays false, so the line turns to the failure tone and the text about the model is
    // hidden.
    QString line = _state.probeError();
    bool ok = false;
    if (line.isEmpty() && answer) {
        line = AiSettingsState::probeLine(*answer);
        ok = json::boolean(*answer, "ok");
    }
    // No error and no line from an answer: the hint on what the probe does and costs stands in its
    // place, in the muted tone.
    if (line.isEmpty()) {
        _probeLine->setText(QStringLiteral("Короткий запрос к модели стенда через платформу (тратит токены модели стенда, не ваши)"));
        _probeLine->setTone(AiToneLabel::Tone::muted);
    } else {
        _probeLine->setText(line);
        _probeLine->setTone(ok ? AiToneLabel::Tone::ok : AiToneLabel::Tone::fail);
    }
    const QString about = answer && ok ? AiSettingsState::modelAbout(*answer) : QString();
    _probeAbout->setText(about);
    _probeAbout->setVisible(!about.isEmpty());
    // Points into the answer held by the state, so it is good only while that answer is not
    // replaced; it is used within this call and not kept.
    const Json *large = answer ? json::field(*answer, "long") : nullptr;
    // The second result is optional and has its own verdict: the model with the large window can
    // fail while the first one passes, and each line takes its own tone.
    if (large && large->is_object()) {
        const bool longOk = json::boolean(*large, "ok");
        QString text = QStringLiteral("Модель с большим окном: ") + AiSettingsState::probeLine(*large);
        const QString longAbout = longOk ? AiSettingsState::modelAbout(*large) : QString();
        // The details go on a second line of the same label, and only after a successful answer
        // that has some.
        if (!longAbout.isEmpty())
            text += QLatin1Char('\n') + longAbout;
        _probeLong->setText(text);
        _probeLong->setTone(longOk ? AiToneLabel::Tone::ok : AiToneLabel::Tone::fail);
        _probeLong->setVisible(true);
    } else {
        _probeLong->setVisible(false);
    }
}

// Walks the layout rather than the list of blocks, so the headings come in the order on screen:
// with codex used before claude, the codex heading is first.
QStringList AiTuningTab::usedHeadings() const
{
    QStringList out;
    for (int i = 0; i < _used->count(); ++i)
        for (const Block &block : _blocks)
            if (_used->itemAt(i)->widget() == block.box)
                out << block.heading->text();
    return out;
}

// The same walk over the folded column; it gives the headings whether or not the section is open.
QStringList AiTuningTab::otherHeadings() const
{
    QStringList out;
    for (int i = 0; i < _otherColumn->count(); ++i)
        for (const Block &block : _blocks)
            if (_otherColumn->itemAt(i)->widget() == block.box)
                out << block.heading->text();
    return out;
}

// Finds a field by the key it was added with, such as mockup_prompt or promo_pdf_prompt; an
// unknown key gives null, which the caller has to expect.
QPlainTextEdit *AiTuningTab::prompt(const QString &key) const
{
    for (const auto &[id, field] : _prompts)
        if (id == key)
            return field;
    return nullptr;
}

// Searches by kind, not by the key of the field: pdf and video have a button, while the mockup
// prompts have none and give null.
QPushButton *AiTuningTab::platformPrompt(const QString &kind) const
{
    for (const auto &[id, button] : _platformPrompts)
        if (id == kind)
            return button;
    return nullptr;
}
