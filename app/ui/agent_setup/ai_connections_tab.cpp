/*
 * Builds one card per AI link and keeps the cards in step with the settings, the agents' setups
 * and the test results. The constructor calls build() for each link, which adds the parts from top
 * to bottom and leaves those a link doesn't have unset; refresh() then fills in whatever can
 * change. Typing goes straight to the settings through detached tasks, with addresses passing
 * through AiSettingsState, and tests start there too. Handlers hold the link rather than a Card,
 * because cards are copied into the list after their handlers are connected.
 */
#include "ui/agent_setup/ai_connections_tab.h"

#include "ui/agent_setup/agent_update_row.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/agent_setup/agent_setup.h"
#include "services/agent_setup/connection_checks.h"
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
#include "ui/common/busy_button.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The switch has no default, so a compiler can warn when a new link is added without an icon; the
// return after it covers a value outside the enum.
TrelkIcon iconOf(AiLink link)
{
    switch (link) {
    case AiLink::claude:
    case AiLink::codex:
    case AiLink::kimi: return TrelkIcon::Terminal;
    case AiLink::server: return TrelkIcon::Dns;
    case AiLink::remote: return TrelkIcon::Cloud;
    case AiLink::image: return TrelkIcon::Image;
    case AiLink::trelk: return TrelkIcon::Hub;
    }
    return TrelkIcon::Terminal;
}

QString descriptionOf(AiLink link)
{
    switch (link) {
    case AiLink::claude:
        return QStringLiteral("Claude Code от Anthropic на этом компьютере — по вашей подписке Claude или со своей моделью (карточка «Свой сервер модели»). Модель Claude — во вкладке «Тонкая настройка».");
    case AiLink::codex: return QStringLiteral("Codex CLI от OpenAI на этом компьютере — по подписке ChatGPT или ключу OpenAI.");
    case AiLink::kimi:
        return QStringLiteral("Kimi Code CLI от Moonshot AI на этом компьютере — по подписке Kimi Code; один на всё: разработку, дизайн и картинки.");
    case AiLink::server:
        return QStringLiteral("Anthropic-совместимый API для Claude Code со своей моделью: LM Studio — http://localhost:1234, токен vorpaxel; Ollama — http://localhost:11434, токен dremsk. Адрес, токен и модель подставляются и в команду своей программы-агента: {base}, {token}, {model}.");
    case AiLink::remote:
        return QStringLiteral("OpenAI-совместимый API — LM Studio на другом компьютере (http://адрес:1234/v1), Ollama, OpenRouter, шлюз платформы: агента ведёт сам Helper. Одно подключение на разработку и дизайн.");
    case AiLink::image:
        return QStringLiteral("OpenAI-совместимый /v1/images/generations: OpenAI, шлюз платформы, свой сервер. Без адреса заказанные картинки остаются заглушками.");
    case AiLink::trelk:
        return QStringLiteral("Модель платформы — для команды. Работу ИИ на платформе (интервью, документы…) она делает на сервере; агент Helper ходит к ней через платформу с токеном входа Helper.");
    }
    return {};
}

// Fills the address field once, when the card is built. Refreshes don't write to the field, so
// they can't overwrite what the user is typing. Without settings the field starts empty and shows
// its hint.
QString storedAddress(AiLink link)
{
    const AppSettings *settings = AppSettings::instance();
    if (!settings)
        return {};
    switch (link) {
    case AiLink::claude: return settings->agentPath();
    case AiLink::codex: return settings->codexPath();
    case AiLink::kimi: return settings->kimiPath();
    case AiLink::server: return settings->agentServerUrlSet();
    case AiLink::remote: return settings->mockupApiBaseSet();
    case AiLink::image: return settings->imageApiBase();
    case AiLink::trelk: return settings->trelkModelBase();
    }
    return {};
}

// The hint tells what an empty field means: a program is searched for, and an API link uses its
// fallback address. A link with no fallback gets an example instead, as there is nothing to fall
// back on.
QString hintOf(AiLink link)
{
    if (isProgramLink(link))
        return QStringLiteral("путь к программе ") + aiLinkName(link) + QStringLiteral("; пусто — найти самому");
    const QString fallback = ApiAddress::of(link).fallback;
    return fallback.isEmpty() ? QStringLiteral("например https://api.openai.com/v1") : QStringLiteral("пусто — ") + fallback;
}

// Shown in place of a result until the link has been tested. The three texts follow the three
// kinds of test: a program is run for its version and sign-in, the platform is asked with the
// Helper token, and other servers are asked for their models.
QString testAbout(AiLink link)
{
    if (isProgramLink(link))
        return QStringLiteral("Запустит ") + aiLinkName(link) + QStringLiteral(" --version и проверит вход — модель не вызывается");
    if (link == AiLink::trelk)
        return QStringLiteral("Спросит у платформы список моделей с токеном входа Helper — без генерации");
    return QStringLiteral("Спросит у сервера список моделей (GET …/models) — без генерации, токены не тратятся");
}

QLineEdit *secretField(const QString &text, const QString &hint, const QString &label)
{
    auto *field = new QLineEdit(text);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(hint);
    field->setAccessibleName(label);
    return field;
}

// Takes the setter as a member pointer so that the key, token and model fields share one path.
// Spaces at the ends, common in pasted keys, are trimmed before saving. Without settings the edit
// is dropped silently. The last argument only labels the detached task.
void write(QCoro::Task<void> (AppSettings::*setter)(QString), const QString &text, const char *what)
{
    if (AppSettings *settings = AppSettings::instance())
        runDetached((settings->*setter)(text.trimmed()), what);
}

// Counts work in the setups only, not a login process that is still open; refresh() uses it to
// hold back the recheck button.
bool anyAgentBusy()
{
    for (const char *id : {"claude", "codex", "kimi"})
        if (AgentSetup::of(QString::fromLatin1(id)).busy())
            return true;
    return false;
}

} // namespace

AiConnectionsTab::AiConnectionsTab(AiSettingsState &state, std::function<void()> goToTuning, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _goToTuning(std::move(goToTuning))
    , _recheck(new QToolButton(this))
{
    setObjectName(QStringLiteral("ai-connections"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 12, 24, 24);
    column->setSpacing(12);
    auto *top = new QHBoxLayout;
    top->addWidget(new AiToneLabel(QStringLiteral("Программы-агенты Helper запускает на этом компьютере по вашей подписке: поставить и войти — кнопкой, мастер откроется окном; установка идёт и при закрытом окне, а когда понадобитесь — придёт уведомление. Модели по API — по адресу и ключу. «Тест» проверяет подключение, не тратя ваших токенов: у программ — версия и вход, у API — список моделей; сама модель не вызывается."),
                                   AiToneLabel::Tone::muted, 12, this),
                   1);
    _recheck->setIcon(trelkIcon(TrelkIcon::Renew, TrelkTokens::current().muted(), 20));
    _recheck->setIconSize(QSize(20, 20));
    setPlainToolTip(_recheck, QStringLiteral("Проверить снова"));
    // The argument true is the same for every click, and the handler touches no member of the tab,
    // so the probe doesn't depend on the tab staying open.
    connect(_recheck, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("agents.probe"), [] { runDetached(LocalAgentProbe::instance().all(true), "agent probe"); }));
    top->addWidget(_recheck, 0, Qt::AlignTop);
    column->addLayout(top);
    // The order of allAiLinks() is the order of the cards on screen. The list is filled only here,
    // and parts() relies on it not being empty.
    for (AiLink link : allAiLinks()) {
        _cards.append(build(link));
        column->addWidget(_cards.last().box);
    }
    column->addStretch(1);
    // Connected after the cards exist, because refresh() walks them. The tab is the context
    // object, so the connections end with it.
    for (const char *id : {"claude", "codex", "kimi"})
        connect(&AgentSetup::of(QString::fromLatin1(id)), &Notifier::changed, this, &AiConnectionsTab::refresh);
    refresh();
}

// The card is a local value until it is returned, so the add functions may fill it by reference
// but must not let a handler keep that reference. Widgets belong to the box or its children, and
// the Card holds plain pointers to them.
AiConnectionsTab::Card AiConnectionsTab::build(AiLink link)
{
    Card card;
    card.link = link;
    const QString name = aiLinkName(link);
    card.box = new AiBox(this);
    card.box->setObjectName(QStringLiteral("ai-card-") + name);
    auto *layout = new QVBoxLayout(card.box);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(0);

    addHead(card, layout);
    // Only programs have an install state and a version to update; for the API links these
    // pointers stay unset.
    if (isProgramLink(link)) {
        layout->addSpacing(8);
        // The false turns the name off, since the card's head already has a title.
        card.status = new LocalAgentStatus(AgentRecipe::byId(name), false, card.box);
        layout->addWidget(card.status);
        layout->addSpacing(4);
        card.updateRowSlot = new QWidget(card.box);
        card.updateRowSlot->setObjectName(QStringLiteral("update-row-") + name);
        auto *slot = new QVBoxLayout(card.updateRowSlot);
        slot->setContentsMargins(0, 0, 0, 0);
        slot->addWidget(new AgentUpdateRow(name, card.updateRowSlot));
        layout->addWidget(card.updateRowSlot);
    }

    addAddress(card, layout);
    addSecrets(card, layout);
    addTest(card, layout);
    return card;
}

// The icon beside the title; the chips of the roles; the description.
void AiConnectionsTab::addHead(Card &card, QVBoxLayout *layout)
{
    const AiLink link = card.link;
    // The icon beside the title; the title and the chips of the roles wrap as one line after it.
    auto *headBox = new QWidget(card.box);
    auto *headRow = new QHBoxLayout(headBox);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(8);
    // Aligned to the top so that the icon stays by the first line when the title or the chips
    // wrap.
    headRow->addWidget(new CardIcon(iconOf(link), CardIcon::Colour::muted, 18, headBox), 0, Qt::AlignTop);
    auto *titles = new QWidget(headBox);
    auto *head = new FlowLayout(titles, 8);
    head->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(aiLinkLabel(link), titles);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(aiFont(font(), 15, true));
    head->addWidget(title);
    // Left empty here; refreshCard() fills it, as the roles of a link can change while the tab is
    // open.
    card.chips = new QWidget(titles);
    auto *chips = new FlowLayout(card.chips, 6);
    chips->setContentsMargins(0, 0, 0, 0);
    head->addWidget(card.chips);
    headRow->addWidget(titles, 1);
    layout->addWidget(headBox);
    layout->addSpacing(6);
    layout->addWidget(new AiToneLabel(descriptionOf(link), AiToneLabel::Tone::muted, 12, card.box));
}

// The call address with its "Авто" button, the note under it and the token's warning.
void AiConnectionsTab::addAddress(Card &card, QVBoxLayout *layout)
{
    const AiLink link = card.link;
    const QString name = aiLinkName(link);
    layout->addSpacing(10);
    card.address = new QLineEdit(storedAddress(link));
    card.address->setObjectName(QStringLiteral("ai-address-") + name);
    card.address->setAccessibleName(QStringLiteral("Адрес вызова"));
    card.address->setPlaceholderText(hintOf(link));
    auto *addressRow = new QHBoxLayout;
    addressRow->setSpacing(6);
    addressRow->addWidget(aiLabeled(QStringLiteral("Адрес вызова"), card.address, card.box), 1);
    card.autoButton = new QPushButton(QStringLiteral("Авто"), card.box);
    card.autoButton->setObjectName(QStringLiteral("ai-auto-") + name);
    setStyleRole(card.autoButton, "variant", QStringLiteral("text"));
    // The labelled field is taller than the button because its label stands above the input, so
    // the bottom edges are lined up to put the button beside the input.
    addressRow->addWidget(card.autoButton, 0, Qt::AlignBottom);
    layout->addLayout(addressRow);
    // textEdited fires for the user's typing and not for changes made in code, so each keystroke
    // is saved while filling the field above saves nothing.
    connect(card.address, &QLineEdit::textEdited, this, [this, link](const QString &text) { saveAddress(link, text); });
    const QPointer<QLineEdit> field(card.address);
    connect(card.autoButton, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("ai-settings.auto.") + name, [this, link, field] {
                if (field)
                    field->clear();
                // QLineEdit::clear() doesn't emit textEdited, so the empty address has to be saved
                // by hand. Without this call the field would look reset while the old address
                // stayed in force.
                saveAddress(link, QString());
            }));
    layout->addSpacing(4);
    auto *noteRow = new QHBoxLayout;
    noteRow->setSpacing(6);
    card.noteIcon = new CardIcon(TrelkIcon::Warning, CardIcon::Colour::warning, 14, card.box);
    noteRow->addWidget(card.noteIcon, 0, Qt::AlignTop);
    card.note = new AiToneLabel(QString(), AiToneLabel::Tone::muted, 12, card.box);
    card.note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    noteRow->addWidget(card.note, 1);
    layout->addLayout(noteRow);
    // Only this link sends the Helper sign-in token to the address. For the others the pointer
    // stays unset, which refreshCard() tests before using it.
    if (link == AiLink::trelk) {
        card.tokenWarning = new AiToneLabel(
            QStringLiteral("По этому адресу уходит токен входа Helper — указывайте только адрес своей платформы или её шлюза."),
            AiToneLabel::Tone::warn, 12, card.box);
        layout->addWidget(card.tokenWarning);
    }
}

// The key and the model of the links that take them, or where they are set instead.
void AiConnectionsTab::addSecrets(Card &card, QVBoxLayout *layout)
{
    const AiLink link = card.link;
    const QString name = aiLinkName(link);
    const AppSettings *settings = AppSettings::instance();
    // Puts the secret and the model side by side in a ratio of 2 to 3 and records both in the
    // card. It captures by reference, which holds only because it is called before this function
    // returns; don't pass it to a connection. The secret's accessible name doubles as its visible
    // label, so it must be set first.
    auto modelRow = [&](QLineEdit *secret, AiModelField *model) {
        layout->addSpacing(8);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(aiLabeled(secret->accessibleName(), secret, card.box), 2);
        row->addWidget(model, 3);
        layout->addLayout(row);
        card.secret = secret;
        card.model = model;
    };
    // Each link ends up with one of three things: a pointer to the tuning tab, a secret with a
    // model, or a note or nothing at all. Code that uses card.tuning, card.secret or card.model
    // therefore has to check for null.
    switch (link) {
    case AiLink::codex:
    case AiLink::kimi: {
        layout->addSpacing(6);
        // A link rather than a button, so that its long text wraps in a narrow window.
        const QString text = link == AiLink::codex ? QStringLiteral("Модель и усилие — «Тонкая настройка»")
                                                   : QStringLiteral("Модель — «Тонкая настройка»");
        card.tuning = new QLabel(card.box);
        setTuningText(card.tuning, text);
        card.tuning->setWordWrap(true);
        card.tuning->setTextFormat(Qt::RichText);
        card.tuning->setFont(aiFont(font(), 14));
        // Besides serving screen readers, this keeps the plain text from which changeEvent()
        // builds the link again in a new colour.
        card.tuning->setAccessibleName(text);
        connect(card.tuning, &QLabel::linkActivated, this, Telemetry::onArg<QString>(QStringLiteral("ai-settings.goto-tuning.") + name, [this](QString) {
                    // The callback may be empty, and calling an empty std::function throws.
                    if (_goToTuning)
                        _goToTuning();
                }));
        auto *tuningRow = new QHBoxLayout;
        tuningRow->setSpacing(6);
        tuningRow->addWidget(new CardIcon(TrelkIcon::Tune, CardIcon::Colour::accent, 18, card.box), 0, Qt::AlignTop);
        tuningRow->addWidget(card.tuning, 1);
        layout->addLayout(tuningRow);
        break;
    }
    case AiLink::server: {
        QLineEdit *token = secretField(settings ? settings->agentServerToken() : QString(), QStringLiteral("vorpaxel"), QStringLiteral("Токен"));
        // Uses no state of the tab: the setting is found again inside write() on each keystroke,
        // so the handler holds no settings pointer.
        connect(token, &QLineEdit::textEdited, this, [](const QString &text) { write(&AppSettings::setAgentServerToken, text, "server token"); });
        modelRow(token, new AiModelField(QStringLiteral("Модель"), settings ? settings->agentServerModel() : QString(),
                                         QStringLiteral("например qwen/qwen3-coder-30b"),
                                         [](QString text) { write(&AppSettings::setAgentServerModel, text, "server model"); }, card.box));
        break;
    }
    case AiLink::remote: {
        QLineEdit *key = secretField(settings ? settings->mockupApiKey() : QString(), QStringLiteral("пусто — без ключа"), QStringLiteral("Ключ API"));
        connect(key, &QLineEdit::textEdited, this, [](const QString &text) { write(&AppSettings::setMockupApiKey, text, "remote key"); });
        // The field gets the stored model now and its list of choices later, when refreshCard()
        // passes on the models found by a test.
        modelRow(key, new AiModelField(QStringLiteral("Модель"), settings ? settings->mockupApiModel() : QString(), QStringLiteral("модель сервера"),
                                       [](QString text) { write(&AppSettings::setMockupApiModel, text, "remote model"); }, card.box));
        break;
    }
    case AiLink::image: {
        QLineEdit *key = secretField(settings ? settings->imageApiKey() : QString(), QString(), QStringLiteral("Ключ API"));
        connect(key, &QLineEdit::textEdited, this, [](const QString &text) { write(&AppSettings::setImageApiKey, text, "image key"); });
        modelRow(key, new AiModelField(QStringLiteral("Модель"), settings ? settings->imageApiModel() : QString(), QStringLiteral("gpt-image-1"),
                                       [](QString text) { write(&AppSettings::setImageApiModel, text, "image model"); }, card.box));
        break;
    }
    case AiLink::trelk:
        layout->addSpacing(6);
        layout->addWidget(new AiToneLabel(QStringLiteral("Ключ — токен входа Helper; модель выбирает платформа."), AiToneLabel::Tone::muted, 12, card.box));
        break;
    case AiLink::claude:
        break;
    }
}

void AiConnectionsTab::addTest(Card &card, QVBoxLayout *layout)
{
    const AiLink link = card.link;
    const QString name = aiLinkName(link);
    layout->addSpacing(10);
    auto *testRow = new QHBoxLayout;
    testRow->setSpacing(10);
    card.test = new BusyButton(QStringLiteral("Тест"), card.box);
    card.test->setObjectName(QStringLiteral("ai-test-") + name);
    card.test->setIcon(trelkIcon(TrelkIcon::NetworkCheck, TrelkTokens::current().accent(), 18));
    // The click only starts the test. The busy mark, the verdict and the models are kept in _state
    // by link, and refreshCard() reads them from there.
    connect(card.test, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("ai-settings.test.") + name, [this, link] {
                runDetached(_state.test(link), "connection test");
            }));
    testRow->addWidget(card.test, 0, Qt::AlignTop);
    card.testText = new AiToneLabel(QString(), AiToneLabel::Tone::muted, 12, card.box);
    card.testText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The button and the text are both aligned to the top, so that a long result wraps downwards
    // without moving the button; the 8 pixels bring the first line down towards the button's
    // caption.
    card.testText->setContentsMargins(0, 8, 0, 0);
    testRow->addWidget(card.testText, 1);
    layout->addLayout(testRow);
}

void AiConnectionsTab::saveAddress(AiLink link, const QString &text)
{
    // The save isn't awaited, so the refresh right after it sees only what the task did before it
    // first suspended. It is still needed at once, because the auto button appears or goes with
    // the typed text.
    runDetached(_state.saveAddress(link, text), "connection address");
    refresh();
}

// Redraws every card even when one agent changed; refreshCard() must therefore stay cheap and
// leave the input fields' text alone.
void AiConnectionsTab::refresh()
{
    _recheck->setEnabled(!anyAgentBusy());
    for (Card &card : _cards)
        refreshCard(card);
}

void AiConnectionsTab::refreshCard(Card &card)
{
    const AiLink link = card.link;
    card.box->setHighlighted(_state.focus() == link);
    const QStringList uses = AiChecks::usesOf(link);
    const QString chipsKey = uses.join(QLatin1Char('|'));
    // Chips are rebuilt only when the roles differ, which spares the widgets on each keystroke.
    // The roles A and B give the key "A|B". An unused link gives an empty key, which would match a
    // card whose key is still empty, so the count of 0 forces the first fill; afterwards the idle
    // chip makes the count 1.
    if (chipsKey != card.chipsKey || card.chips->layout()->count() == 0) {
        card.chipsKey = chipsKey;
        clearAiLayout(card.chips->layout());
        if (uses.isEmpty())
            card.chips->layout()->addWidget(new AiToneLabel(QStringLiteral("не используется"), AiToneLabel::Tone::chipIdle, 12, card.chips));
        for (const QString &use : uses)
            card.chips->layout()->addWidget(new AiToneLabel(use, AiToneLabel::Tone::chipActive, 12, card.chips));
    }
    const QString typed = card.address->text().trimmed();
    // With nothing typed there is nothing to reset. The image link has no automatic address, as
    // its description says that images stay placeholders without one, so its button stays hidden.
    card.autoButton->setVisible(!typed.isEmpty() && link != AiLink::image);
    // Only a program's path can be reported as broken here; an API address gets a muted note
    // whatever it holds, and its faults show up in the test result.
    bool broken = false;
    if (isProgramLink(link)) {
        const ProgramAddress address = ProgramAddress::of(link);
        card.note->setText(address.note());
        broken = address.broken();
    } else {
        card.note->setText(ApiAddress::of(link).note());
    }
    card.noteIcon->setVisible(broken);
    card.note->setTone(broken ? AiToneLabel::Tone::warn : AiToneLabel::Tone::muted);
    if (card.tokenWarning) {
        const AppSettings *settings = AppSettings::instance();
        // The warning matters only when the user has set an address of their own; a blank one, or
        // one of spaces alone, counts as not set.
        card.tokenWarning->setVisible(settings && !settings->trelkModelBase().trimmed().isEmpty());
    }
    const std::optional<AiCheck> verdict = _state.check(link);
    // Without a verdict the list is emptied, so models from an earlier address aren't offered once
    // its result is gone.
    if (card.model)
        card.model->setModels(verdict ? verdict->models : QStringList());
    const bool testing = _state.testing(link);
    card.test->setBusy(testing);
    // A running test comes before a verdict, so an older result isn't shown as if it were the new
    // one. With neither, the line explains what the test will do.
    if (testing) {
        card.testText->setText(QStringLiteral("проверяю…"));
        card.testText->setTone(AiToneLabel::Tone::muted);
    } else if (verdict) {
        card.testText->setText(verdict->line());
        // Levels other than ok and warn fall to the fail tone, so a level added later would look
        // like a failure until it gets its own branch.
        card.testText->setTone(verdict->level == AiCheckLevel::ok     ? AiToneLabel::Tone::ok
                               : verdict->level == AiCheckLevel::warn ? AiToneLabel::Tone::warn
                                                                      : AiToneLabel::Tone::fail);
    } else {
        card.testText->setText(testAbout(link));
        card.testText->setTone(AiToneLabel::Tone::muted);
    }
}

QWidget *AiConnectionsTab::card(AiLink link) const { return parts(link).box; }

// A link without a card gets the first card rather than an error, so callers can't tell a miss
// from a hit. The result refers into the list and is valid only while the list isn't changed.
const AiConnectionsTab::Card &AiConnectionsTab::parts(AiLink link) const
{
    for (const Card &card : _cards)
        if (card.link == link)
            return card;
    return _cards.first();
}

QStringList AiConnectionsTab::chipTexts(AiLink link) const
{
    QStringList texts;
    // Reads the texts from the widgets themselves, so it gives what is on screen, including the
    // idle chip of an unused link. It depends on the chips being the only labels inside that
    // container.
    for (const QLabel *chip : parts(link).chips->findChildren<QLabel *>())
        texts << chip->text();
    return texts;
}

void AiConnectionsTab::setTuningText(QLabel *label, const QString &text) const
{
    // The href is what makes QLabel emit linkActivated; its value isn't used by the handler. The
    // two-argument arg() replaces both markers in one pass, so a "%1" inside the text stays as it
    // is, and escaping keeps the text from being read as markup.
    label->setText(QStringLiteral("<a href=\"tuning\" style=\"color: %1; text-decoration: none; font-weight: 600;\">%2</a>")
                       .arg(TrelkTokens::of(palette()).accent().name(), text.toHtmlEscaped()));
}

void AiConnectionsTab::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        for (const Card &card : std::as_const(_cards))
            if (card.tuning)
                setTuningText(card.tuning, card.tuning->accessibleName());
}
