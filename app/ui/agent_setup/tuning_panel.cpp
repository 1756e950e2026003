/*
 * Builds rows that choose the model and effort for a kind of AI work on the engine the routing
 * assigns to it. A row's refresh reads the engine and the stored values, rebuilds the controls
 * only when the task and engine pair has changed, then refills them; edits go out as detached
 * writes. In the lists an empty value means the general setting and "-" the agent's own default.
 * Nothing here listens for settings changes, so the owner has to call refresh for changes made
 * elsewhere.
 */
#include "ui/agent_setup/tuning_panel.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "services/agents/agent_engines.h"
#include "services/agents/agent_tune.h"
#include "services/agents/ai_routing.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/ai_settings_parts.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// A row at least this wide puts the effort list beside the model field instead of below it.
constexpr int sideBySide = 480;
constexpr int effortWidth = 200;

struct TuneWork {
    const char *task;
    const char *title;
};

// The panel's fixed list; the express build has its own row in the window.
const TuneWork tuneWorks[] = {
    {"coding", "Разработка и чаты «С ИИ»"}, {"mockup", "Прототип"}, {"design", "Дизайн и картинки"},
    {"documents", "Документы своим агентом и из кода"}, {"promo", "Промо"}, {"express_build", "Сборка экспресса"},
};

// An empty text means that no general value is set, and the prefix is then dropped as well.
QString orDefault(const QString &text, const QString &prefix)
{
    return text.isEmpty() ? QStringLiteral("по умолчанию агента") : prefix + text;
}

} // namespace

// Travels only from the drop-down to chooseModel(), which catches it before anything is stored.
const QString AgentTuneRow::customMarker = QString(QChar(0)) + QStringLiteral("custom");

AgentTuneRow::AgentTuneRow(QString task, QString title, QString modelLabel, QWidget *parent)
    : QWidget(parent)
    , _task(std::move(task))
    , _title(std::move(title))
    , _modelLabel(std::move(modelLabel))
    , _layout(new QVBoxLayout(this))
    , _heading(new QLabel(this))
{
    setObjectName(QStringLiteral("tune-row-") + _task);
    _layout->setContentsMargins(0, 6, 0, 6);
    _layout->setSpacing(8);
    _heading->setFont(aiFont(font(), 14, true));
    _heading->setWordWrap(true);
    _heading->setTextFormat(Qt::PlainText);
    _layout->addWidget(_heading);
    // The row key is still empty here, so this first call builds the controls. Without settings
    // the heading stays blank until a later refresh.
    refresh();
}

QStringList AgentTuneRow::notes() const
{
    QStringList texts;
    for (const AiToneLabel *note : _notes)
        texts << note->text();
    return texts;
}

void AgentTuneRow::rebuild()
{
    // Item 0 is the heading and stays. takeAt() hands over the item, so both the widget and the
    // item are deleted here.
    while (_layout->count() > 1) {
        QLayoutItem *item = _layout->takeAt(1);
        if (QWidget *widget = item->widget())
            delete widget;
        if (QLayout *inner = item->layout())
            clearAiLayout(inner);
        delete item;
    }
    // These pointed into the widgets just deleted. They are cleared before the early return below
    // because refresh() and place() test them for null to learn which controls exist.
    _controls = nullptr;
    _model = nullptr;
    _effort = nullptr;
    _readOnly = nullptr;
    _customBox = nullptr;
    _custom = nullptr;
    _notes.clear();
    // A copy for the lambdas, so their writes go to the engine these controls were built for.
    const QString engine = _engine;
    auto note = [this](const QString &text) {
        auto *label = new AiToneLabel(text, AiToneLabel::Tone::muted, 12, this);
        _layout->addWidget(label);
        _notes << label;
    };
    const bool choice = AgentTune::modelChoice(engine);
    const QStringList efforts = AgentTune::efforts(engine);
    // With nothing to tune, one note explains why and no controls are made.
    if (!choice && efforts.isEmpty()) {
        if (engine == QLatin1String("trelk"))
            note(QStringLiteral("Модель Trelk — её выбирает платформа."));
        else if (engine == QLatin1String("remote"))
            note(QStringLiteral("Модель — в подключении «Удалённая модель»."));
        else if (engine == QLatin1String("cli"))
            note(QStringLiteral("Модель и усилие — в команде своей программы-агента."));
        else
            note(QStringLiteral("Выбора модели у этого агента нет."));
        return;
    }
    auto *controls = new QWidget(this);
    // A plain box layout, because place() switches its direction with the row's width.
    _controls = new QBoxLayout(QBoxLayout::TopToBottom, controls);
    _controls->setContentsMargins(0, 0, 0, 0);
    if (choice) {
        _model = new AiDropDown(_modelLabel,
                                Telemetry::onValue<QString>(QStringLiteral("settings.tune.model"), [this](QString value) { chooseModel(value); }),
                                controls);
        _model->setObjectName(QStringLiteral("tune-model-") + _task + QLatin1Char('-') + engine);
        _controls->addWidget(_model, 1);
    } else {
        _readOnly = new QLineEdit(orDefault(AgentTune::generalModel(engine), QString()));
        _readOnly->setReadOnly(true);
        _readOnly->setAccessibleName(_modelLabel);
        _controls->addWidget(aiLabeled(_modelLabel, _readOnly, controls), 1);
    }
    if (!efforts.isEmpty()) {
        const QString task = _task;
        _effort = new AiDropDown(QStringLiteral("Усилие"),
                                 Telemetry::onValue<QString>(QStringLiteral("settings.tune.effort"),
                                                             [task, engine](QString value) {
                                                                 runDetached(AgentTune::setEffort(task, engine, value), "tuned effort");
                                                             }),
                                 controls);
        _effort->setObjectName(QStringLiteral("tune-effort-") + _task + QLatin1Char('-') + engine);
        _controls->addWidget(_effort);
    }
    _layout->addWidget(controls);
    _customBox = new QWidget(this);
    auto *custom = new QVBoxLayout(_customBox);
    custom->setContentsMargins(0, 0, 0, 0);
    _custom = new QLineEdit;
    _custom->setAccessibleName(QStringLiteral("Своя модель"));
    custom->addWidget(aiLabeled(QStringLiteral("Своя модель"), _custom, _customBox));
    const QString task = _task;
    // textEdited fires for typing but not for setText() or clear(), so filling the field from the
    // settings does not write back. Text of spaces alone is stored as empty, which means the
    // general setting.
    connect(_custom, &QLineEdit::textEdited, this, [task, engine](const QString &text) {
        runDetached(AgentTune::setModel(task, engine, text.trimmed().isEmpty() ? QString() : text), "own model");
    });
    _layout->addWidget(_customBox);
    if (engine == QLatin1String("kimi"))
        note(QStringLiteral("Усилия у Kimi в командной строке нет — оно задаётся в его config.toml (default_effort модели)."));
    if (engine == QLatin1String("claude-server"))
        note(QStringLiteral("Модель — та, что на карточке «Свой сервер модели»."));
    // New controls need their arrangement now; the row itself may get no resize event after a
    // rebuild.
    place();
}

void AgentTuneRow::refresh()
{
    if (!AppSettings::instance()) {
        _heading->clear();
        return;
    }
    _engine = AiRouting::agentFor(_task);
    _heading->setText(_title + QStringLiteral(" — ") + AgentEngines::label(_engine));
    // For example "coding@kimi". While the key stays the same, a refresh keeps the controls.
    const QString rowKey = _task + QLatin1Char('@') + _engine;
    const QString stored = AgentTune::rawModel(_task, _engine);
    if (rowKey != _rowKey) {
        _rowKey = rowKey;
        _customShown = false;
        rebuild();
        // Filled only after a rebuild, so a refresh during typing leaves the text and cursor
        // alone. The "-" is a marker, not a model name, and shows as an empty field.
        if (_custom)
            _custom->setText(stored == QLatin1String("-") ? QString() : stored);
    }
    // In this case neither list offers the general setting.
    const bool expressClaude = _task == QLatin1String("express_build")
        && (_engine == QLatin1String("claude") || _engine == QLatin1String("claude-server"));
    const QStringList offered = AgentTune::knownModels(_engine);
    // The free field opens when the user picked it, or when the stored model is a name the list
    // lacks. An empty value, "-" or a listed model leaves it closed unless it was picked.
    const bool freeShown = _customShown || (!stored.isEmpty() && stored != QLatin1String("-") && !offered.contains(stored));
    if (_model) {
        QList<AiDropDown::Item> items;
        if (!expressClaude)
            items.append({QString(), orDefault(AgentTune::generalModel(_engine), QStringLiteral("общая: "))});
        items.append({QStringLiteral("-"), QStringLiteral("по умолчанию агента")});
        for (const QString &model : offered)
            items.append({model, model});
        items.append({customMarker, QStringLiteral("своя…")});
        // With the free field open, the list stands on its custom entry whatever is stored.
        _model->setItems(items, freeShown ? customMarker : stored);
    }
    if (_readOnly)
        _readOnly->setText(orDefault(AgentTune::generalModel(_engine), QString()));
    if (_effort) {
        const QStringList efforts = AgentTune::efforts(_engine);
        QString effort = AgentTune::rawEffort(_task, _engine);
        // The selected value has to be among the items below. If the engine offers low and high, a
        // stored "max" is shown as "-"; an empty value stays empty unless the general entry is
        // left out. Only the display changes, the stored effort does not.
        if (!efforts.contains(effort) && effort != QLatin1String("-") && (!effort.isEmpty() || expressClaude))
            effort = QStringLiteral("-");
        QList<AiDropDown::Item> items;
        if (!expressClaude)
            items.append({QString(), orDefault(AgentTune::generalEffort(_engine), QStringLiteral("общее: "))});
        items.append({QStringLiteral("-"), QStringLiteral("по умолчанию агента")});
        for (const QString &name : efforts)
            items.append({name, name});
        _effort->setItems(items, effort);
    }
    if (_customBox)
        _customBox->setVisible(freeShown);
}

void AgentTuneRow::chooseModel(const QString &value)
{
    if (value == customMarker) {
        // Picking the custom entry stores nothing yet: the model is written when text is typed.
        // The flag keeps the field open meanwhile, since the stored value may still be a listed
        // one.
        _customShown = true;
        refresh();
        return;
    }
    _customShown = false;
    // clear() does not emit textEdited, so emptying the field cannot overwrite the choice written
    // below.
    if (_custom)
        _custom->clear();
    runDetached(AgentTune::setModel(_task, _engine, value), "tuned model");
    refresh();
}

void AgentTuneRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void AgentTuneRow::place()
{
    if (!_controls)
        return;
    // Without an effort list there is nothing to set beside the model, so the layout stays
    // vertical at any width.
    const bool wide = width() >= sideBySide && _effort;
    _controls->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _controls->setSpacing(wide ? 12 : 8);
    if (_effort && wide) {
        _effort->setFixedWidth(effortWidth);
    } else if (_effort) {
        // setFixedWidth() sets both the minimum and the maximum. Both are released here, or a
        // stacked list would stay 200 pixels wide.
        _effort->setMinimumWidth(0);
        _effort->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

AgentTunePanel::AgentTunePanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("agent-tune-panel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (const TuneWork &work : tuneWorks) {
        if (QLatin1String(work.task) == QLatin1String("express_build"))
            continue;
        auto *row = new AgentTuneRow(QString::fromLatin1(work.task), QString::fromUtf8(work.title), QStringLiteral("Модель"), this);
        column->addWidget(row);
        _rows << row;
    }
}

void AgentTunePanel::refresh()
{
    for (AgentTuneRow *row : _rows)
        row->refresh();
}
