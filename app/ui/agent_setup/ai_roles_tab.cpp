/*
 * Builds the tab where the user picks which engine does each kind of AI work, and keeps its texts,
 * connection cards and per-task table in step with the stored settings. The constructor runs the
 * build methods once, in the order the sections appear, then calls refresh(), which reads
 * AppSettings and pushes the values into the widgets. User input goes the other way: each handler
 * starts a detached write to AppSettings and leaves the explanations and cards to a later
 * refresh(). AppSettings::instance() is tested for null before use, so without settings the tab
 * still builds and its controls store nothing. The table is created late, the first time refresh()
 * finds an administrator whose account is not express.
 */
#include "ui/agent_setup/ai_roles_tab.h"

#include "ui/agent_setup/usage_settings_panel.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_setup/connection_checks.h"
#include "services/agents/agent_engines.h"
#include "services/agents/ai_routing.h"
#include "services/designs/image_gen.h"
#include "services/platform_client/account.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/local_agent_status.h"
#include "services/agent_setup/agent_recipe.h"
#include "services/agent_setup/local_agent_probe.h"
#include "core/detached.h"
#include "ui/agent_setup/ai_settings_parts.h"
#include "ui/agent_setup/ai_settings_state.h"
#include "ui/agent_setup/ai_settings_window.h"
#include "ui/agents/agent_card_parts.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString label(const QString &engine) { return AgentEngines::label(engine); }

// Expects the value that shownCoding() returned, so the last return stands for "claude" alone.
// With a raw stored value, an unknown engine would also get the subscription text.
QString codingExplanation(const QString &engine)
{
    if (engine == QLatin1String("claude-server"))
        return QStringLiteral("Claude Code работает как обычно — чат, разрешения, ревью, — но модель отвечает с вашего сервера по Anthropic-совместимому API. LM Studio: адрес http://localhost:1234, токен vorpaxel; Ollama: http://localhost:11434, токен dremsk. Нужна модель с поддержкой инструментов и длинным контекстом.");
    if (engine == QLatin1String("remote"))
        return QStringLiteral("Агента ведёт сам Helper: модель по OpenAI-совместимому API (LM Studio, Ollama, OpenRouter, шлюз платформы) читает и правит файлы проекта, ищет по ним и запускает команды — команды с вашего разрешения или в режиме «Разрешать всё». Claude Code не нужен. То же подключение собирает прототипы и дизайн. Нужна модель с поддержкой инструментов (function calling).");
    if (engine == QLatin1String("cli"))
        return QStringLiteral("Агент — другая программа: каждое сообщение чата запускает её команду в папке проекта, ответ идёт в чат текстом. Разрешений и продолжения сессии, как у Claude Code, нет — что умеет программа, то и делает.");
    if (engine == QLatin1String("codex"))
        return QStringLiteral("Агент — Codex CLI от OpenAI на этом компьютере, по вашей подписке ChatGPT (или ключу OpenAI): чат, разработка, ревью и сборка экспресса, переписка продолжается после перезапуска Helper. Разрешений Codex в работе с Helper не спрашивает: правит файлы и git только в папке проекта, запускает команды и ходит в сеть сам (песочница workspace-write), вне папки проекта — только чтение. Сборку экспресса Helper ведёт тиками: цикла /loop у Codex нет.");
    if (engine == QLatin1String("kimi"))
        return QStringLiteral("Агент — Kimi Code CLI от Moonshot AI на этом компьютере, по вашей подписке Kimi: чат, разработка, ревью и сборка экспресса, переписка продолжается после перезапуска Helper. Разрешений Kimi в работе с Helper не спрашивает — правит файлы и запускает команды сам, как в режиме «Разрешать всё». Сборку экспресса Helper ведёт тиками: цикла /loop у Kimi нет.");
    return QStringLiteral("Агент работает в папке проекта вашей подпиской Claude.");
}

// Takes the normalised choice from refresh(): "remote", "codex", "kimi" or "agent". The "agent"
// text also names the engine that AiRouting reports for the "mockup" work at that moment, so it
// can change while this setting stays the same.
QString mockupExplanation(const QString &engine)
{
    if (engine == QLatin1String("remote"))
        return QStringLiteral("Прототипы и дизайн собирает модель по OpenAI-совместимому API: LM Studio на другом компьютере (http://адрес:1234/v1), Ollama, OpenRouter, шлюз платформы. Она получает то же задание и отвечает прототипом целиком; эталоны-картинки ей не уходят. Подключение — то же, что у агента разработки на удалённой модели.");
    if (engine == QLatin1String("codex"))
        return QStringLiteral("Прототипы и дизайн собирает Codex CLI от OpenAI на этом компьютере — вашей подпиской ChatGPT или ключом OpenAI. Codex правит файлы только в папке сборки.");
    if (engine == QLatin1String("kimi"))
        return QStringLiteral("Прототипы и дизайн собирает Kimi Code CLI на этом компьютере — вашей подпиской Kimi; он же, если выбран, ведёт разработку. Kimi работает в папке сборки и разрешений не спрашивает.");
    return QStringLiteral("Прототипы и дизайн собирает агент на этом компьютере — тот же, что ведёт разработку (сейчас: ")
        + label(AiRouting::agentFor(QStringLiteral("mockup"))) + QStringLiteral(").");
}

// Takes the engine really in effect, from ImageGen::engine(), and not the stored choice. That is
// why there is a branch for "trelk", a value the image segments don't offer; whatever no branch
// knows gets the "same agent as the design" text.
QString imageExplanation(const QString &effective)
{
    if (effective == QLatin1String("remote"))
        return QStringLiteral("Картинки рисует внешняя модель по OpenAI-совместимому API (/v1/images/generations): OpenAI, шлюз платформы, свой сервер — фотографии и сложные иллюстрации.");
    if (effective == QLatin1String("codex"))
        return QStringLiteral("Картинки рисует Codex отдельным проходом в папке дизайна: генерацией, если она доступна его модели, иначе векторными иллюстрациями в палитре.");
    if (effective == QLatin1String("claude"))
        return QStringLiteral("Картинки рисует Claude Code отдельным проходом в папке дизайна: векторные иллюстрации в палитре брифа.");
    if (effective == QLatin1String("kimi"))
        return QStringLiteral("Картинки рисует Kimi отдельным проходом в папке дизайна: векторные иллюстрации в палитре брифа.");
    if (effective == QLatin1String("trelk"))
        return QStringLiteral("Макет отдан модели Trelk («Модель по задачам»), поэтому и картинки рисует она — агент Helper отдельным проходом в папке дизайна: векторные иллюстрации в палитре брифа. Claude Code, Codex и Kimi не вызываются.");
    return QStringLiteral("Картинки рисует тот же агент, что верстает дизайн, — отдельным проходом в папке дизайна: векторные иллюстрации в палитре брифа.");
}

// The order of the tests matters: a local docs engine wins even on an express account, and the
// express text appears only when the platform model is chosen.
QString docsExplanation(const AppSettings &settings)
{
    if (settings.docsEngine() == QLatin1String("local")) {
        // The local documents agent is described through the mockup setting, because the text
        // promises the same agent that builds prototypes. With mockupEngine() "remote" and a model
        // named m, the text says «m» after the words for a remote model; with no model the quotes
        // are left out too. Other values fall back to the agent AiRouting gives for "documents".
        const QString mockup = settings.mockupEngine();
        QString who;
        if (mockup == QLatin1String("remote"))
            who = QStringLiteral("удалённая модель")
                + (settings.mockupApiModel().isEmpty() ? QString() : QStringLiteral(" «") + settings.mockupApiModel() + QStringLiteral("»"));
        else if (mockup == QLatin1String("codex"))
            who = QStringLiteral("Codex");
        else if (mockup == QLatin1String("kimi"))
            who = QStringLiteral("Kimi");
        else
            who = QStringLiteral("агент разработки — ") + label(AiRouting::agentFor(QStringLiteral("documents")));
        return QStringLiteral("Всю работу ИИ, начатую в этом Helper, делает агент на этом компьютере — тот же, что собирает прототипы и дизайн (сейчас: ")
            + who
            + QStringLiteral("): интервью и бриф, критик, правки заказчика и их разбор, технический аудит, документы и аудит их версий, смета, состав компонентов. Модель платформы Trelk при этом не используется вовсе. Задание и материалы целиком даёт платформа, ответ уходит туда же. Пока агент работает, Helper должен быть открыт: закрытый Helper — задание через пару минут вернётся ошибкой.");
    }
    if (Account::instance().express())
        return QStringLiteral("Модель Trelk на сервере делает первичные документы и бриф, состав компонентов и прототип. Макет, сборку продукта, кодинг, ревью и промо всегда делает агент на этом компьютере — выбранный выше (сейчас: ")
            + label(AiRouting::agentFor(QStringLiteral("coding"))) + QStringLiteral(").");
    return QStringLiteral("Работу ИИ делает модель платформы Trelk: интервью, бриф, критик, документы, правки, аудит, смета — на сервере, Helper можно закрыть.");
}

// Maps the stored engine to one of the six values of the drop-down. An empty or unknown string
// becomes "claude", so the selection, the explanation, the cards and the command box in refresh()
// agree on one engine.
QString shownCoding(const QString &stored)
{
    for (const char *known : {"claude-server", "codex", "kimi", "cli", "remote"})
        if (stored == QLatin1String(known))
            return stored;
    return QStringLiteral("claude");
}

// The API status line of a model connection: ready or not, the address and the model.
struct ApiStatus {
    // Picks the icon and its colour in setHints(), and goes into the comparison key there as 1 or
    // 0.
    bool ready = false;
    QString line;
};

// Computes the state from settings alone, with no network call, so "ready" means filled in and not
// reachable.
ApiStatus apiStatus(AiLink link)
{
    const AppSettings *settings = AppSettings::instance();
    const QString address = ApiAddress::of(link).effective();
    // Stays unset for the platform link and when there are no settings. The code below treats
    // unset and empty alike: no model is chosen.
    std::optional<QString> model;
    if (settings) {
        if (link == AiLink::server)
            model = settings->agentServerModel();
        else if (link == AiLink::remote)
            model = settings->mockupApiModel();
        else if (link == AiLink::image)
            model = settings->imageApiModel();
    }
    // Each kind of link has its own idea of ready. The platform link needs a sign-in token, the
    // image link needs just an address, and the others need both an address and a model. So an
    // image link with an address and no model gets the success icon although its line says that no
    // model is chosen.
    ApiStatus status;
    if (link == AiLink::trelk)
        status.ready = settings && !settings->token().isEmpty();
    else if (link == AiLink::image)
        status.ready = !address.isEmpty();
    else
        status.ready = !address.isEmpty() && model && !model->isEmpty();
    status.line = !address.isEmpty() ? address
                  : link == AiLink::image ? QStringLiteral("адрес не указан — заказанные картинки останутся заглушками")
                                          : QStringLiteral("адрес не указан");
    // The platform link has no model setting here, so its line ends with the address.
    if (link != AiLink::trelk)
        status.line += QStringLiteral(" · ") + (model && !model->isEmpty() ? *model : QStringLiteral("модель не выбрана"));
    return status;
}

// The commands keep {model}, {base}, {token} and {prompt} as plain text; nothing in this tab fills
// them in, and the user can edit them first. A preset passes on just what it names: the last one
// has only {prompt}, so the model and address from the connection card play no part in it.
const QList<QPair<QString, QString>> &cliPresets()
{
    // A function-local static is built on the first call and lives until the program ends, so
    // returning a reference to it is valid.
    static const QList<QPair<QString, QString>> presets{
        {QStringLiteral("OpenCode + LM Studio"), QStringLiteral("opencode run -m lmstudio/{model} {prompt}")},
        {QStringLiteral("Codex CLI + LM Studio"),
         QStringLiteral("codex exec --oss --local-provider lmstudio -m {model} --sandbox workspace-write --skip-git-repo-check {prompt}")},
        {QStringLiteral("Aider + LM Studio"),
         QStringLiteral("aider --yes-always --no-auto-commits --model openai/{model} --openai-api-base {base}/v1 --openai-api-key {token} --message {prompt}")},
        {QStringLiteral("Qwen Code"), QStringLiteral("qwen -p {prompt}")},
    };
    return presets;
}

} // namespace

// Keeps a reference to state, which must therefore outlive the tab. The goTo callback may be
// empty; the jump buttons test it before the call.
AiRolesTab::AiRolesTab(AiSettingsState &state, std::function<void(AiLink)> goTo, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _goTo(std::move(goTo))
{
    setObjectName(QStringLiteral("ai-roles"));
    // The column is kept as a member because buildTable() inserts into it long after the
    // constructor has finished.
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(24, 12, 24, 24);
    _column->setSpacing(6);
    QVBoxLayout *column = _column;
    addAiNote(column, QStringLiteral("Кто какую работу ИИ делает. Адрес вызова, вход, ключи и «Тест» каждого агента — на вкладке «Подключения»."), this);

    buildCodingRole(column);
    buildCliBox(column);
    buildEngineRoles(column);
    buildUsage(column);
    // Besides being a gap, this widget marks the place of the table: buildTable() looks up its
    // index and inserts right after it, which is above the stretch. It must stay a direct item of
    // this column.
    _tableGap = new QWidget(this);
    _tableGap->setFixedHeight(12);
    column->addWidget(_tableGap);
    column->addStretch(1);
    // Must come last, because refresh() uses the widgets of all the build methods without testing
    // them for null.
    refresh();
}

void AiRolesTab::buildCodingRole(QVBoxLayout *column)
{
    addAiSection(column, QStringLiteral("Агент разработки"), this);
    addAiNote(column, QStringLiteral("Он работает в папке проекта на этом компьютере: чаты «С ИИ», кодинг по эпикам и ревью, сборка экспресса и промо; прототипы, дизайн и документы своим агентом — если там выбрано «Агент разработки»."), this);
    // The handler only stores the value, with an empty one stored as "claude". The explanation,
    // the cards and the command box follow when refresh() next reads the setting.
    _coding = new AiDropDown(QStringLiteral("Чем работает агент"),
                             Telemetry::onValue<QString>(QStringLiteral("settings.coding-engine"), [](QString value) {
                                 if (AppSettings *settings = AppSettings::instance())
                                     runDetached(settings->setCodingEngine(value.isEmpty() ? QStringLiteral("claude") : value), "coding engine");
                             }),
                             this);
    _coding->setObjectName(QStringLiteral("coding-engine"));
    // These values must match what shownCoding() can return, or refresh() would select a value
    // that has no item. "claude" is just the starting selection.
    _coding->setItems({{QStringLiteral("claude"), QStringLiteral("Claude Code — подписка Anthropic")},
                       {QStringLiteral("codex"), QStringLiteral("Codex — подписка OpenAI (ChatGPT)")},
                       {QStringLiteral("kimi"), QStringLiteral("Kimi Code — подписка Kimi")},
                       {QStringLiteral("claude-server"), QStringLiteral("Claude Code — своя модель (LM Studio, Ollama, свой сервер)")},
                       {QStringLiteral("cli"), QStringLiteral("Другая программа-агент (OpenCode, Aider…)")},
                       {QStringLiteral("remote"), QStringLiteral("Удалённая модель — напрямую по API, без программы-агента")}},
                      QStringLiteral("claude"));
    column->addWidget(_coding);
    _codingText = new AiToneLabel(QString(), AiToneLabel::Tone::main, 12, this);
    column->addWidget(_codingText);
    _codingHints = hints(column);
}

// The command of another agent program, with presets; shown only when that program is chosen.
void AiRolesTab::buildCliBox(QVBoxLayout *column)
{
    // Built whatever engine is chosen; refresh() shows or hides the whole box, so the typed
    // command survives a switch to another engine and back.
    _cliBox = new QWidget(this);
    auto *cli = new QVBoxLayout(_cliBox);
    cli->setContentsMargins(0, 12, 0, 0);
    cli->setSpacing(4);
    _cli = new QLineEdit(AppSettings::instance() ? AppSettings::instance()->agentCli() : QString());
    _cli->setObjectName(QStringLiteral("agent-cli"));
    _cli->setAccessibleName(QStringLiteral("Команда агента"));
    cli->addWidget(aiLabeled(QStringLiteral("Команда агента"), _cli, _cliBox));
    cli->addWidget(new AiToneLabel(QStringLiteral("{prompt} — сообщение чата, {model} {base} {token} — модель, адрес и токен с карточки «Свой сервер модели» во вкладке «Подключения»"),
                                   AiToneLabel::Tone::muted, 12, _cliBox));
    // textEdited fires for the user's typing and not for setText(), so when refresh() fills the
    // field, the value is not written back to the settings. Each edit starts its own write.
    connect(_cli, &QLineEdit::textEdited, this, [](const QString &text) {
        if (AppSettings *settings = AppSettings::instance())
            runDetached(settings->setAgentCli(text), "agent command");
    });
    auto *presets = new FlowLayout(nullptr, 8);
    for (const auto &[title, command] : cliPresets()) {
        auto *chip = new QPushButton(title, _cliBox);
        setStyleRole(chip, "chip", QStringLiteral("true"));
        // setText() does not emit textEdited, so the preset has to store the command itself. The
        // lambda holds its own copy of the command.
        connect(chip, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("settings.agent-cli.preset"), [this, command] {
                    _cli->setText(command);
                    if (AppSettings *settings = AppSettings::instance())
                        runDetached(settings->setAgentCli(command), "agent command preset");
                }));
        presets->addWidget(chip);
    }
    cli->addLayout(presets);
    column->addWidget(_cliBox);
}

void AiRolesTab::buildEngineRoles(QVBoxLayout *column)
{
    addAiSection(column, QStringLiteral("Агент прототипов и дизайна"), this);
    // Four values are offered, and refresh() turns any stored value other than "codex", "kimi" and
    // "remote" into "agent", so one segment matches whatever was stored.
    _mockup = new AiSegments({{QStringLiteral("agent"), QStringLiteral("Агент разработки")},
                              {QStringLiteral("codex"), QStringLiteral("Codex")},
                              {QStringLiteral("kimi"), QStringLiteral("Kimi")},
                              {QStringLiteral("remote"), QStringLiteral("Удалённая модель")}},
                             QStringLiteral("settings.mockup-engine"),
                             [](QString value) {
                                 if (AppSettings *settings = AppSettings::instance())
                                     runDetached(settings->setMockupEngine(value), "mockup engine");
                             },
                             this);
    column->addWidget(_mockup);
    _mockupText = new AiToneLabel(QString(), AiToneLabel::Tone::main, 12, this);
    column->addWidget(_mockupText);
    _mockupHints = hints(column);

    addAiSection(column, QStringLiteral("Картинки для дизайна"), this);
    // "same" means following the prototype agent. Unlike the prototype choice, this one has its
    // own "claude" value, so pictures can be given to it while another engine does the layout.
    _image = new AiSegments({{QStringLiteral("same"), QStringLiteral("Как агент прототипов")},
                             {QStringLiteral("claude"), QStringLiteral("Claude")},
                             {QStringLiteral("codex"), QStringLiteral("Codex")},
                             {QStringLiteral("kimi"), QStringLiteral("Kimi")},
                             {QStringLiteral("remote"), QStringLiteral("Внешняя модель")}},
                            QStringLiteral("settings.image-engine"),
                            [](QString value) {
                                if (AppSettings *settings = AppSettings::instance())
                                    runDetached(settings->setImageEngine(value), "image engine");
                            },
                            this);
    column->addWidget(_image);
    _imageText = new AiToneLabel(QString(), AiToneLabel::Tone::main, 12, this);
    column->addWidget(_imageText);
    _imageHints = hints(column);

    addAiSection(column, QStringLiteral("Модель для работы ИИ"), this);
    // When the per-task table is on, refresh() gives this control an empty value, which matches
    // neither segment, since the choice is then made row by row.
    _docs = new AiSegments({{QStringLiteral("trelk"), QStringLiteral("Модель Trelk")},
                            {QStringLiteral("local"), QStringLiteral("Агент на этом компьютере")}},
                           QStringLiteral("settings.docs-engine"),
                           [](QString value) {
                               if (AppSettings *settings = AppSettings::instance())
                                   runDetached(settings->setDocsEngine(value), "docs engine");
                           },
                           this);
    column->addWidget(_docs);
    _docsText = new AiToneLabel(QString(), AiToneLabel::Tone::main, 12, this);
    column->addWidget(_docsText);
}

void AiRolesTab::buildUsage(QVBoxLayout *column)
{
    addAiSection(column, QStringLiteral("Виджет лимитов"), this);
    column->addWidget(new AgentUsageSettings(this));
    _autoContinue = new QCheckBox(QStringLiteral("Автопродолжение после сброса лимита"), this);
    _autoContinue->setObjectName(QStringLiteral("auto-continue"));
    // clicked, unlike toggled, is not emitted by setChecked(), so the setChecked() in refresh()
    // cannot start another write.
    connect(_autoContinue, &QCheckBox::clicked, this, Telemetry::onValue<bool>(QStringLiteral("settings.auto-continue"), [](bool on) {
                if (AppSettings *settings = AppSettings::instance())
                    runDetached(settings->setAutoContinueLimits(on), "auto continue");
            }));
    column->addWidget(_autoContinue);
    addAiNote(column, QStringLiteral("Если работа не закончена и время сброса известно, Helper отправит «Продолжай» в тот же чат. Пауза приостанавливает и автопродолжение."), this);
}

// Makes an empty container with its layout already set. setHints() relies on that, as it uses
// box->layout() without a null test and fills it later with one frame per link.
QWidget *AiRolesTab::hints(QVBoxLayout *column)
{
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(6);
    column->addWidget(box);
    return box;
}

// Shows one card per link and rebuilds the cards only when something visible in them has changed.
// The key belongs to the caller, one for each box, and holds what the box was last built from;
// sharing it between two boxes would make one of them skip a rebuild it needs.
void AiRolesTab::setHints(QWidget *box, const QList<AiLink> &links, QString &key)
{
    QStringList parts;
    // An API link adds its status line and the ready flag to the key: address a, model m and ready
    // give "a · m1" after the link's name and "=". A program link adds its name alone, so a change
    // in the program's state does not rebuild its card.
    for (AiLink link : links)
        parts << aiLinkName(link) + QLatin1Char('=') + (isProgramLink(link) ? QString() : apiStatus(link).line + QString::number(apiStatus(link).ready));
    const QString now = parts.join(QLatin1Char('|'));
    box->setVisible(!links.isEmpty());
    // Each link produces exactly one frame, so the count shows whether the box was really filled
    // for this key. An empty list has an empty key and no frames: a box that was never filled
    // returns here, already hidden.
    if (now == key && box->layout()->count() == links.size())
        return;
    key = now;
    clearAiLayout(box->layout());
    for (AiLink link : links) {
        auto *frame = new AiBox(box);
        frame->setObjectName(QStringLiteral("hint-") + aiLinkName(link));
        auto *layout = new QVBoxLayout(frame);
        layout->setContentsMargins(12, 10, 12, 8);
        layout->setSpacing(4);
        // A program's state is left to the LocalAgentStatus widget. An API card is a snapshot of
        // apiStatus() with nothing to update it in place, which is why its line has to be part of
        // the key.
        if (isProgramLink(link)) {
            layout->addWidget(new LocalAgentStatus(AgentRecipe::byId(aiLinkName(link)), true, frame));
        } else {
            const ApiStatus status = apiStatus(link);
            auto *row = new QHBoxLayout;
            row->setSpacing(10);
            row->addWidget(new CardIcon(status.ready ? TrelkIcon::CheckCircleOutline : TrelkIcon::Error,
                                        status.ready ? CardIcon::Colour::success : CardIcon::Colour::warning, 20, frame),
                           0, Qt::AlignVCenter);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto *title = new QLabel(aiLinkLabel(link), frame);
            // The title is fixed to plain text, so QLabel does not try to detect and render markup
            // in it.
            title->setTextFormat(Qt::PlainText);
            title->setFont(aiFont(font(), 14, true));
            texts->addWidget(title);
            texts->addWidget(new AiToneLabel(status.line, AiToneLabel::Tone::muted, 12, frame));
            row->addLayout(texts, 1);
            layout->addLayout(row);
        }
        auto *jump = new QPushButton(QStringLiteral("Адрес и тест"), frame);
        jump->setObjectName(QStringLiteral("goto-") + aiLinkName(link));
        jump->setIcon(trelkIcon(TrelkIcon::Tune, TrelkTokens::current().accent(), 18));
        setStyleRole(jump, "variant", QStringLiteral("text"));
        connect(jump, &QPushButton::clicked, this,
                Telemetry::on(QStringLiteral("ai-settings.goto.") + aiLinkName(link), [this, link] {
                    // Calling an empty std::function throws std::bad_function_call, hence the
                    // test.
                    if (_goTo)
                        _goTo(link);
                }));
        layout->addWidget(jump, 0, Qt::AlignLeft);
        box->layout()->addWidget(frame);
    }
}

// Brings every section in line with AppSettings and can be called repeatedly: the cards are
// rebuilt only on a change, and the table is built once. The stored settings are the source of
// truth, so a control that shows something else is overwritten, apart from the command field while
// it has the focus.
void AiRolesTab::refresh()
{
    const AppSettings *settings = AppSettings::instance();
    if (!settings)
        return;
    const QString coding = shownCoding(settings->codingEngine());
    // setItems() takes the list and the selection together, so the drop-down's own values and
    // texts are read back and passed in again just to move the selection. The list thus stays
    // defined in one place, buildCodingRole().
    _coding->setItems(
        [this] {
            QList<AiDropDown::Item> items;
            const QStringList values = _coding->values();
            const QStringList texts = _coding->texts();
            for (qsizetype i = 0; i < values.size(); ++i)
                items.append({values[i], texts[i]});
            return items;
        }(),
        coding);
    _codingText->setText(codingExplanation(coding));
    _codingLinks = AiChecks::linksOf(coding);
    setHints(_codingHints, _codingLinks, _codingKey);
    _cliBox->setVisible(coding == QLatin1String("cli"));
    // setText() moves the cursor to the end and clears the undo history, so the field is left
    // alone while the user is in it and when the text is already equal.
    if (!_cli->hasFocus() && _cli->text() != settings->agentCli())
        _cli->setText(settings->agentCli());

    const QString storedMockup = settings->mockupEngine();
    const QString mockup = storedMockup == QLatin1String("remote") || storedMockup == QLatin1String("codex") || storedMockup == QLatin1String("kimi")
        ? storedMockup
        : QStringLiteral("agent");
    _mockup->setValue(mockup);
    _mockupText->setText(mockupExplanation(mockup));
    // aiLinkByName() returns something that has to be dereferenced, and this is done for "remote",
    // "codex" and "kimi" only; each of these ids must therefore stay the name of a link. "agent"
    // has no cards here, because its connection is already shown under the development agent.
    _mockupLinks = mockup == QLatin1String("agent") ? QList<AiLink>() : QList<AiLink>{*aiLinkByName(mockup)};
    setHints(_mockupHints, _mockupLinks, _mockupKey);

    const QString storedImage = settings->imageEngine();
    const QString image = storedImage == QLatin1String("claude") || storedImage == QLatin1String("codex") || storedImage == QLatin1String("kimi")
            || storedImage == QLatin1String("remote")
        ? storedImage
        : QStringLiteral("same");
    _image->setValue(image);
    // The segment shows the stored choice, while the text and the cards follow the engine in
    // effect. With "same" stored, the segment stays on "same" and the text describes whatever
    // ImageGen::engine() resolves to.
    const QString effective = ImageGen::engine();
    _imageText->setText(imageExplanation(effective));
    _imageLinks.clear();
    // "remote" means the separate image connection here, with its own address and model, and not
    // the AiLink::remote used for prototypes. A program gets a card only if the prototype section
    // doesn't show it already: "codex" for pictures with "codex" stored for prototypes adds none,
    // while "codex" with "kimi" adds a codex card.
    if (effective == QLatin1String("remote"))
        _imageLinks = {AiLink::image};
    else if ((effective == QLatin1String("claude") || effective == QLatin1String("codex") || effective == QLatin1String("kimi"))
             && effective != storedMockup)
        _imageLinks = {*aiLinkByName(effective)};
    setHints(_imageHints, _imageLinks, _imageKey);

    _docs->setValue(settings->aiTableOn() ? QString()
                    : settings->docsEngine() == QLatin1String("local") ? QStringLiteral("local")
                                                                         : QStringLiteral("trelk"));
    _docsText->setText(docsExplanation(*settings));
    _autoContinue->setChecked(settings->autoContinueLimits());

    // The table is for administrators whose account is not express. It is built when first needed
    // and afterwards only hidden, so its rows and their connections remain if the condition
    // changes back; the gap is shown and hidden along with it.
    const bool table = _state.admin() && !Account::instance().express();
    if (table && !_table)
        buildTable();
    if (_table) {
        _table->setVisible(table);
        refreshTable();
    }
    _tableGap->setVisible(table);
}

QString AiRolesTab::codingText() const { return _codingText->text(); }
QString AiRolesTab::mockupText() const { return _mockupText->text(); }
QString AiRolesTab::imageText() const { return _imageText->text(); }
QString AiRolesTab::docsText() const { return _docsText->text(); }

// Must run once only, which refresh() ensures by testing _table. A second run would append every
// work to _tableRows again, and tableRow() would go on returning the old boxes.
void AiRolesTab::buildTable()
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(6);
    auto *grid = new QGridLayout;
    _grid = grid;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, 3);
    grid->setColumnMinimumWidth(1, 110);
    grid->setColumnMinimumWidth(2, 150);
    auto header = [body](const QString &text, Qt::Alignment align) {
        auto *cell = new QLabel(text, body);
        cell->setTextFormat(Qt::PlainText);
        cell->setFont(aiFont(body->font(), 13, true));
        cell->setWordWrap(true);
        cell->setAlignment(align);
        return cell;
    };
    grid->addWidget(header(QStringLiteral("Работа ИИ"), Qt::AlignLeft), 0, 0);
    grid->addWidget(header(QStringLiteral("Модель Trelk"), Qt::AlignHCenter), 0, 1);
    grid->addWidget(header(QStringLiteral("Агент на этом компьютере"), Qt::AlignHCenter), 0, 2);
    // Row 0 holds the headers.
    int row = 1;
    for (const AiWork &work : AiRouting::works()) {
        auto *cell = new QWidget(body);
        auto *texts = new QVBoxLayout(cell);
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(1);
        auto *title = new QLabel(work.title, cell);
        title->setTextFormat(Qt::PlainText);
        title->setFont(aiFont(body->font(), 13));
        title->setWordWrap(true);
        texts->addWidget(title);
        // Works not marked as platform ones get an extra remark, because for them the platform
        // model runs through Helper's own agent in the project folder.
        texts->addWidget(new AiToneLabel(work.description
                                             + (work.platform ? QString()
                                                              : QStringLiteral("; в папке проекта: модель Trelk — агент Helper на модели платформы, без Claude Code")),
                                         AiToneLabel::Tone::muted, 12, cell));
        grid->addWidget(cell, row, 0);
        auto *platform = new QCheckBox(body);
        platform->setObjectName(QStringLiteral("ai-table-trelk-") + work.key);
        auto *local = new QCheckBox(body);
        local->setObjectName(QStringLiteral("ai-table-local-") + work.key);
        grid->addWidget(platform, row, 1, Qt::AlignHCenter | Qt::AlignTop);
        grid->addWidget(local, row, 2, Qt::AlignHCenter | Qt::AlignTop);
        // The handlers run long after the loop, so they capture their own copy of the key and not
        // the loop's reference to the work.
        const QString key = work.key;
        // The two boxes of a row act as a pair of radio buttons. The handlers ignore the new check
        // state and pass a fixed side, so clicking a box that is already ticked chooses the same
        // side again and does not clear the row.
        connect(platform, &QCheckBox::clicked, this,
                Telemetry::on(QStringLiteral("settings.ai-table.toggle"), [this, key] { setTableRow(key, false); }));
        connect(local, &QCheckBox::clicked, this,
                Telemetry::on(QStringLiteral("settings.ai-table.toggle"), [this, key] { setTableRow(key, true); }));
        _tableRows.append({key, platform, local});
        ++row;
    }
    layout->addLayout(grid);
    auto *buttons = new FlowLayout(nullptr, 8);
    auto *allPlatform = new QPushButton(QStringLiteral("Всё — модель Trelk"), body);
    auto *allLocal = new QPushButton(QStringLiteral("Всё — агент на этом компьютере"), body);
    for (QPushButton *button : {allPlatform, allLocal}) {
        setStyleRole(button, "variant", QStringLiteral("text"));
        buttons->addWidget(button);
    }
    // The stored list names the works given to the local agent, so an empty list leaves all of
    // them to the platform model.
    connect(allPlatform, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("settings.ai-table.platform"), [] {
                if (AppSettings *settings = AppSettings::instance())
                    runDetached(settings->setAiTable({}), "AI table");
            }));
    // Both groups of keys are needed: the platform works and those of Helper's own agent are kept
    // in separate lists.
    connect(allLocal, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("settings.ai-table.local"), [] {
                if (AppSettings *settings = AppSettings::instance())
                    runDetached(settings->setAiTable(AiRouting::platformKeys() + AiRouting::helperKeys()), "AI table");
            }));
    layout->addLayout(buttons);
    layout->addWidget(new AiToneLabel(QStringLiteral("Работы, отданные агенту, идут заданиями на эту машину: пока они выполняются, Helper должен быть открыт. Прототип, дизайн, кодинг, сборка и промо на модели Trelk — агент Helper ходит к модели платформы и сам пишет файлы и запускает команды в папке; опасные команды (sudo, push --force, пуш в main/dev/prod) запрещены всегда."),
                                      AiToneLabel::Tone::muted, 12, body));
    // The section starts open when the table is already in force, so that an administrator sees
    // the rows that decide the routing.
    const AppSettings *settings = AppSettings::instance();
    _table = new AiExpansion(QStringLiteral("Модель по задачам (администратору, для тестов)"), body, settings && settings->aiTableOn(), this);
    _table->setObjectName(QStringLiteral("ai-table"));
    _column->insertWidget(_column->indexOf(_tableGap) + 1, _table);
    // The tab may already have its final size, in which case no resize event would follow to set
    // the column widths.
    fitTable();
}

void AiRolesTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitTable();
}

// Called on each resize, also before the table exists, hence the test of _grid. At a width of 520
// the check columns get at least 110 and 150, at 519 they get 70 and 90; the title column, the
// only one with a stretch factor, takes the remaining room.
void AiRolesTab::fitTable()
{
    // The check columns keep their widths while the titles have room; a narrow tab narrows them.
    if (_grid) {
        const bool wide = width() >= 520;
        _grid->setColumnMinimumWidth(1, wide ? 110 : 70);
        _grid->setColumnMinimumWidth(2, wide ? 150 : 90);
    }
}

// Sets both boxes of each row from the routing now in force, also while the table is off, so the
// rows then show what the switch above leads to.
void AiRolesTab::refreshTable()
{
    const AppSettings *settings = AppSettings::instance();
    if (!settings || !_table)
        return;
    _table->setSubtitle(settings->aiTableOn()
                            ? QStringLiteral("Включено: каждая работа ИИ — той моделью, что отмечена ниже. Переключатель выше сбросит таблицу на «всё сразу».")
                            : QStringLiteral("Сейчас всё решает переключатель выше. Отметьте модель у любой работы — и таблица заработает."));
    const QSet<QString> local = AiRouting::local();
    for (const auto &[key, platform, here] : _tableRows) {
        // The two groups of works are looked up differently: a platform key is local if it is in
        // AiRouting::local(), and any other key is local if AiRouting::trelk() denies it. Testing
        // the second group against the set alone would bypass that rule.
        const bool isLocal = AiRouting::platformKeys().contains(key) ? local.contains(key) : !AiRouting::trelk(key);
        platform->setChecked(!isLocal);
        here->setChecked(isLocal);
    }
}

// Returns the boxes as platform first, local second. Both are null for an unknown key and as long
// as the table has not been built, so callers have to test them.
QPair<QCheckBox *, QCheckBox *> AiRolesTab::tableRow(const QString &key) const
{
    for (const auto &[id, platform, local] : _tableRows)
        if (id == key)
            return {platform, local};
    return {nullptr, nullptr};
}

// Stores one row's choice by rewriting the whole set of local keys. It starts from the current
// state and then adds or removes the one key, so the other rows keep their side.
void AiRolesTab::setTableRow(const QString &key, bool local)
{
    AppSettings *settings = AppSettings::instance();
    if (!settings)
        return;
    QSet<QString> keys;
    // While the table is off, its stored keys are not what decides, so the set is seeded from the
    // routing in force plus all the helper keys. Say platform works a and b are local and h is a
    // helper key: the seed is a, b, h, and choosing the platform model for b stores a and h.
    // Starting from an empty set would move a and h to the platform as well.
    if (settings->aiTableOn()) {
        keys = settings->aiTableLocal();
    } else {
        keys = AiRouting::local();
        for (const QString &helper : AiRouting::helperKeys())
            keys.insert(helper);
    }
    if (local)
        keys.insert(key);
    else
        keys.remove(key);
    // The click has already flipped one box by itself. This puts both back to the state in the
    // settings before the write starts, so the row is not left with two ticks or none; the new
    // choice appears when a later refresh reads it.
    refreshTable();
    // A QSet has no defined order, so the order of the stored list means nothing and may differ
    // from one write to the next.
    runDetached(settings->setAiTable(QStringList(keys.begin(), keys.end())), "AI table row");
}
