/*
 * Asks the user to confirm the start of a build: which agent, with what model and effort, and with
 * which permissions. The dialog is filled from an offer, and the choices are kept in _tune and
 * _allow as they are made. Changing the agent replaces _tune and rebuilds the dependent rows and
 * the explanation in _fillTune(). showExpressStartDialog() shows it and turns the outcome into an
 * optional choice.
 */
#include "ui/express/express_start_dialog.h"

#include "services/agents/agent_engines.h"
#include "services/express/express_paths.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/wrap_combo_box.h"
#include "ui/local_run/run_panel_parts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int startDialogWidth = 560;

QLabel *startDialogText(const QString &text, QWidget *parent, int pixels) { return plainLabel(text, pixels, parent); }

// The empty value stands for the agent's default. The label is for display; the item's data stays
// empty, and that is what gets stored.
QString tuneValueLabel(const QString &value) { return value.isEmpty() ? QStringLiteral("По умолчанию агента") : value; }

// A labelled drop-down of values; `choose` gets the chosen value.
QWidget *tuneField(const QString &title, const QString &name, const QStringList &values, const QString &current, QWidget *parent,
                   std::function<void(QString)> choose)
{
    auto *row = new QWidget(parent);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(startDialogText(title, row, 13));
    auto *box = new WrapComboBox(row);
    box->setObjectName(name);
    for (const QString &value : values)
        box->addItem(tuneValueLabel(value), value);
    // indexOf() gives -1 for a value not in the list; max() turns that into 0, the first entry.
    box->setCurrentIndex(std::max(0, int(values.indexOf(current))));
    // activated is emitted for a choice made by the user, so setting the index above does not call
    // choose.
    QObject::connect(box, &QComboBox::activated, row, [box, choose = std::move(choose)](int index) {
        choose(box->itemData(index).toString());
    });
    column->addWidget(box);
    return row;
}

} // namespace

// Puts the default first, then the current value, then the offered ones without repeats. Current
// "b" with offered "a", "b" gives "", "b", "a". A stored value that is no longer offered thus
// stays selectable.
QStringList ExpressStartDialog::choices(const QString &current, const QStringList &offered)
{
    QStringList values{QString()};
    if (!current.isEmpty())
        values << current;
    for (const QString &value : offered)
        if (!values.contains(value))
            values << value;
    return values;
}

// Builds the text line by line for one agent; it reads nothing from the dialog, and the caller
// joins the lines.
QStringList ExpressStartDialog::explanation(const ExpressStartOffer &offer, const QString &agent)
{
    const QString number = QString::number(offer.version);
    QStringList lines{QStringLiteral("Выбранный агент подготовит план в папке"), offer.folder, QString(),
                      QStringLiteral("Реализация начнётся после просмотра плана и команды «Начать сборку»."),
                      QStringLiteral("• бриф, макеты и черновики требований — в docs/, задание — в .trelk/express/BUILD.md (план, решения и "
                                     "отчёт там же — в git, история сборки);")};
    // Fewer than two agents means a single one, whose line depends on who drives its rounds. From
    // two up the number appears in the text: 3 gives "до 3 помощников".
    if (offer.agents < 2)
        lines << (AgentTune{agent, {}, {}}.helperTicks()
                      ? QStringLiteral("• один агент, тик за тиком — тики даёт Helper, пока не готовы все пункты плана; ход — здесь;")
                      : QStringLiteral("• один агент циклом /loop, пока не готовы все пункты плана; ход — здесь;"));
    else
        lines << QStringLiteral("• командой: главный агент и до ") + QString::number(offer.agents)
                     + QStringLiteral(" помощников одновременно, каждый в своей копии репозитория; ход каждого — здесь;");
    // These notes apply to one agent each, so for other agents the list is simply shorter.
    if (agent == QLatin1String("kimi"))
        lines << QStringLiteral("• Kimi разрешений не спрашивает — всё, кроме запретов самого Kimi, он делает сам;");
    if (agent == QLatin1String("codex"))
        lines << QStringLiteral("• Codex разрешений не спрашивает: правит файлы и git только в папке проекта, команды и сеть — без вопросов;");
    lines << QStringLiteral("• агент и способ работы закрепляются за версией ") + number
                 + QStringLiteral(" на этой машине — сменить его можно со следующей итерации;")
          << QStringLiteral("• основные изменения он пушит в ветку «") + offer.branch + QStringLiteral("»;")
          << QStringLiteral("• в конце — запуск одной командой и отчёт: адреса, демо-учётки, заглушки.");
    return lines;
}

// _tune is taken from _offer, not from the parameter, which has been moved from by then. This
// needs _offer to be declared before _tune in the class, since members are initialized in order of
// declaration.
ExpressStartDialog::ExpressStartDialog(ExpressStartOffer offer, QWidget *parent)
    : QDialog(parent), _offer(std::move(offer)), _tune(_offer.tune), _allow(false)
{
    const QString title = QStringLiteral("Подготовить план версии ") + QString::number(_offer.version) + QLatin1Char('?');
    setObjectName(QStringLiteral("build-start"));
    setWindowTitle(title);
    setFixedWidth(startDialogWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 22, 0, 18);
    outer->setSpacing(12);

    auto *head = new QHBoxLayout;
    head->setContentsMargins(24, 0, 24, 0);
    head->setSpacing(10);
    head->addWidget(runparts::iconLabel(TrelkIcon::Rocket, palette().color(QPalette::WindowText), this, 22), 0, Qt::AlignTop);
    QLabel *heading = startDialogText(title, this, 18);
    setStyleRole(heading, "role", QStringLiteral("title"));
    head->addWidget(heading, 1);
    outer->addLayout(head);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("build-start.content"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height is fixed and the content scrolls inside it, so the buttons below stay in place
    // however long the explanation gets.
    scroll->setFixedHeight(480);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 0, 24, 4);
    column->setSpacing(10);

    column->addWidget(startDialogText(QStringLiteral("Агент"), content, 13));
    _engine = new WrapComboBox(content);
    _engine->setObjectName(QStringLiteral("build-start.agent"));
    // The label is shown, while the engine's id travels as item data and is what _chooseEngine()
    // receives.
    for (const QString &engine : _offer.engines)
        _engine->addItem(AgentEngines::label(engine), engine);
    _engine->setCurrentIndex(std::max(0, int(_offer.engines.indexOf(_tune.agent))));
    connect(_engine, &QComboBox::activated, this, [this](int index) {
        Telemetry::tap(QStringLiteral("build-start.agent"));
        _chooseEngine(_engine->itemData(index).toString());
    });
    column->addWidget(_engine);
    // The agent's own rows have a separate layout, so _fillTune() can empty it without touching
    // the widgets around it.
    _tuneRows = new QVBoxLayout;
    _tuneRows->setSpacing(10);
    column->addLayout(_tuneRows);

    // Created empty; the _fillTune() call at the end of the constructor writes the first text.
    _explanation = startDialogText({}, content, 13);
    _explanation->setObjectName(QStringLiteral("build-start.explanation"));
    _explanation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_explanation);

    _permission = new QCheckBox(QStringLiteral("Разрешить агенту обычное для сборки без вопросов"), content);
    _permission->setObjectName(QStringLiteral("build-start.allow"));
    // A permission granted earlier is shown ticked and locked, as there is nothing left to decide.
    // The signal is connected after this, so the preset tick neither counts as a tap in telemetry
    // nor changes _allow.
    _permission->setChecked(_allow || _offer.granted);
    _permission->setEnabled(!_offer.granted);
    connect(_permission, &QCheckBox::toggled, this, Telemetry::onValue<bool>(QStringLiteral("build-start.allow"), [this](bool on) {
                _allow = on;
            }));
    column->addWidget(_permission);
    // Every program the grant lets run, as the permission file lists it: some of them run any command.
    QStringList programs;
    // Takes the program out of entries such as "Bash(npm:*)": 11 characters less the 5 of the
    // prefix and the 3 of the suffix leave mid(5, 3), "npm". Entries of another form are not
    // listed.
    for (const QString &entry : ExpressPaths::allowList())
        if (entry.startsWith(QLatin1String("Bash(")) && entry.endsWith(QLatin1String(":*)")))
            programs << entry.mid(5, entry.size() - 8).trimmed();
    // The first list follows the permission file, but the launchers named after it are fixed text
    // and have to be kept in step with that file by hand.
    QLabel *grants = startDialogText(
        QStringLiteral("Ставить зависимости (npm, pip, flutter, cargo), собирать и запускать, поднимать docker compose, коммитить и пушить "
                       "в свою ветку, ходить на localhost. Без вопросов агент запускает: ")
            + programs.join(QStringLiteral(", "))
            + QStringLiteral(". Через node, npx, python, python3, uv, make, bash scripts/, ./scripts/ и docker exec можно выполнить любую "
                             "команду, поэтому отказ от sudo, push --force и пуша в main/dev/prod — просьба к агенту, а не защита. "
                             "Остальное агент спросит в Helper."),
        content, 12);
    grants->setObjectName(QStringLiteral("build-start.grants"));
    setStyleRole(grants, "role", QStringLiteral("muted"));
    grants->setContentsMargins(26, 0, 0, 0);
    column->addWidget(grants);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 0, 24, 0);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("build-start.cancel"));
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    auto *confirm = new QPushButton(QStringLiteral("Подготовить план"), this);
    confirm->setObjectName(QStringLiteral("build-start.confirm"));
    setStyleRole(confirm, "variant", QStringLiteral("filled"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    outer->addLayout(buttons);
    // Both buttons end the dialog through its result code, which showExpressStartDialog() reads to
    // tell consent from refusal.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("build-start.confirm"), [this] { accept(); }));
    // Has to come last: it uses the engine box, the row layout and the explanation label made
    // above.
    _fillTune();
}

// Loads the settings kept for this engine in place of the old ones, so a model or effort picked
// for the previous agent is not carried over to one that may not know it.
void ExpressStartDialog::_chooseEngine(const QString &engine)
{
    _tune = AgentTune::of(QStringLiteral("express_build"), engine);
    _fillTune();
}

// Rebuilds the rows from _tune alone, so it serves the first filling and each change of agent
// alike.
void ExpressStartDialog::_fillTune()
{
    // Without this the rows of the previous agent would stay above the new ones.
    runparts::clear(_tuneRows);
    // The new widgets get the same parent as the engine box, the scrolled content, so they scroll
    // along with it.
    QWidget *host = _engine->parentWidget();
    // Three cases: a list when the agent lets the model be chosen, plain text when the model is
    // fixed but known, and no row when there is nothing to tell.
    if (AgentTune::modelChoice(_tune.agent)) {
        _tuneRows->addWidget(tuneField(QStringLiteral("Модель"), QStringLiteral("build-start.model"),
                                       choices(_tune.model, AgentTune::knownModels(_tune.agent)), _tune.model, host,
                                       [this](QString model) { _tune.model = std::move(model); }));
    } else if (!_tune.model.isEmpty()) {
        _tuneRows->addWidget(startDialogText(QStringLiteral("Модель из подключения — ") + _tune.model, host, 13));
    }
    const QStringList efforts = AgentTune::efforts(_tune.agent);
    // An agent without effort levels gets a line saying so, in place of an empty list.
    if (!efforts.isEmpty())
        _tuneRows->addWidget(tuneField(QStringLiteral("Усилие"), QStringLiteral("build-start.effort"), choices(_tune.effort, efforts),
                                       _tune.effort, host, [this](QString effort) { _tune.effort = std::move(effort); }));
    else
        _tuneRows->addWidget(startDialogText(QStringLiteral("Усилие отдельно не настраивается"), host, 13));
    // Part of the text depends on the agent, so it is written anew along with the rows.
    _explanation->setText(explanation(_offer, _tune.agent).join(QLatin1Char('\n')));
}

// Returns nothing when there is no navigator, when the user declines, or when the dialog is
// destroyed before its answer is read.
QCoro::Task<std::optional<ExpressStartChoice>> showExpressStartDialog(Navigator *navigator, ExpressStartOffer offer)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new ExpressStartDialog(std::move(offer));
    // The wait below can outlast the dialog, so its choice is read through a pointer that turns
    // null on destruction.
    const QPointer<ExpressStartDialog> alive(dialog);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("build-start")));
    const int result = co_await std::move(showing);
    if (result != QDialog::Accepted || !alive)
        co_return std::nullopt;
    co_return alive->choice();
}
