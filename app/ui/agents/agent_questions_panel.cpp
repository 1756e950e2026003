/*
 * Draws one agent question as a card and carries out what the user decides about it. The JSON
 * record in _question is the source: _build redraws the descriptive part from it and ends in
 * _rebuildActions, which recreates the option tiles and buttons and ends in _refreshEnabled.
 * Server actions go through _perform, which sets _action, rebuilds the controls, awaits the work,
 * reports the result and clears _action. A non-empty _action therefore means an action is running,
 * and the tiles, buttons and own-answer field are locked by it. Coroutines can outlive the card,
 * so they hold it by QPointer and test that after waiting.
 */
#include "ui/agents/agent_questions_panel.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/trelk_api.h"
#include "services/shell/error_info.h"
#include "ui/common/app_style.h"
#include "ui/common/busy_button.h"
#include "ui/common/flow_layout.h"
#include "ui/common/navigator.h"
#include "ui/common/option_tile.h"
#include "ui/common/snack_bar.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Plain text format keeps a question or path containing angle brackets from being rendered as
// markup. The name is optional, but stylesheet selectors such as QLabel#amendsNote depend on it.
QLabel *wrapped(const QString &text, QWidget *parent, const char *name = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (name)
        label->setObjectName(QLatin1String(name));
    return label;
}

// Small rounded label in the given colour over a faint fill of the same colour. The object name
// must match the selector in the stylesheet, or the colours and padding are lost.
QLabel *chip(const QString &text, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("questionChip"));
    label->setTextFormat(Qt::PlainText);
    QFont small = label->font();
    small.setPixelSize(12);
    small.setWeight(QFont::DemiBold);
    label->setFont(small);
    QColor fill = colour;
    // The fill keeps the hue at 14% opacity. It has to be written as HexArgb below, because the
    // default colour name leaves the alpha out and the text would vanish into a solid fill of its
    // own colour.
    fill.setAlphaF(0.14);
    label->setStyleSheet(QStringLiteral("QLabel#questionChip { color: %1; background: %2; border-radius: 8px; padding: 2px 8px; }")
                             .arg(colour.name(), fill.name(QColor::HexArgb)));
    return label;
}

// Rebuilt parts go when control is back in the event loop, since one of them may be the control whose
// press rebuilds them; until then they are hidden.
void discard(QWidget *widget)
{
    // Hiding takes effect at once, so the old widget is not seen beside its replacement while the
    // deferred deletion is pending.
    widget->hide();
    widget->deleteLater();
}

// A plain edit field one to three lines high, growing with its text.
void fitLines(QPlainTextEdit *field, int minLines, int maxLines)
{
    // QPlainTextEdit's document reports its height in lines, not pixels, which is why it can be
    // clamped as a line count. With limits 1 and 3 and a line spacing of 18, five lines of text
    // give 3 * 18 = 54 pixels plus the frame, and the rest scrolls. An empty field still gets
    // minLines. The limits come from the caller: the card uses 1 to 3, the customer dialog 2 to 6.
    const int line = field->fontMetrics().lineSpacing();
    const int lines = std::clamp(int(field->document()->size().height()), minLines, maxLines);
    const int frame = field->contentsMargins().top() + field->contentsMargins().bottom() + int(field->document()->documentMargin() * 2) + 16;
    field->setFixedHeight(lines * line + frame);
}

} // namespace

// Creates the parts that live as long as the card: the top area, options box, amends note,
// own-answer field and buttons box. Rebuilds change the contents of the boxes but not the boxes
// themselves. _build uses all of these pointers, and they have no default value, so it has to come
// last.
AgentQuestionCard::AgentQuestionCard(Project project, Json question, Callbacks callbacks, QStringList holds, QWidget *parent)
    : QWidget(parent)
    , _project(std::move(project))
    , _question(std::move(question))
    , _callbacks(std::move(callbacks))
    , _holds(std::move(holds))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *top = new QWidget(this);
    _top = new QVBoxLayout(top);
    _top->setContentsMargins(0, 0, 0, 0);
    _top->setSpacing(6);
    column->addWidget(top);
    _optionsBox = new QWidget(this);
    auto *options = new QVBoxLayout(_optionsBox);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(6);
    column->addWidget(_optionsBox);
    // The name ties this label to the stylesheet that _rebuildActions sets. It starts out empty,
    // and _rebuildActions shows it when the selected option has an amends text.
    _amendsNote = wrapped(QString(), this, "amendsNote");
    column->addWidget(_amendsNote);
    _ownText = new QPlainTextEdit(this);
    _ownText->setObjectName(QStringLiteral("ownAnswer"));
    _ownText->setPlaceholderText(QStringLiteral("Свой ответ"));
    _ownText->setAccessibleName(QStringLiteral("Свой ответ"));
    // Tab moves on to the buttons instead of inserting a tab character in the answer.
    _ownText->setTabChangesFocus(true);
    // Typing changes both the height of the field and whether the answer button may be pressed,
    // since own text alone is enough for an answer.
    connect(_ownText, &QPlainTextEdit::textChanged, this, [this] {
        fitLines(_ownText, 1, 3);
        _refreshEnabled();
    });
    column->addWidget(_ownText);
    _buttonsBox = new QWidget(this);
    // The layout installs itself on its parent, and _rebuildActions gets it back through
    // _buttonsBox->layout().
    new FlowLayout(_buttonsBox, 8);
    column->addWidget(_buttonsBox);
    // textChanged has not fired for the empty field, so its first height is set by hand.
    fitLines(_ownText, 1, 3);
    _build();
}

QString AgentQuestionCard::questionId() const { return json::text(_question, "id"); }

// Swaps the record and redraws. The own-answer field is not recreated, so typed text survives.
// _action is left alone too: when a reload inside _perform ends up here, the rebuilt controls
// still show the action as running.
void AgentQuestionCard::setQuestion(Json question)
{
    _question = std::move(question);
    // The selection is kept by label, so it is dropped when no option in the new record carries
    // that label. If "Yes" was selected and the new options are "Yes, later" and "No", nothing is
    // selected any more.
    if (!_selectedOption())
        _selected.clear();
    _build();
}

// Options that can be shown and picked. Entries that are not objects or have a blank label are
// skipped, because the label is both the tile's text and the key of the selection.
QList<Json> AgentQuestionCard::_options() const
{
    QList<Json> out;
    for (const Json &option : json::array(_question, "options"))
        if (option.is_object() && !json::text(option, "label").trimmed().isEmpty())
            out << option;
    return out;
}

// Looks the selection up in the current record on each call, so there is no copied option that
// could go stale after setQuestion. Both sides are compared trimmed. If two options share a label,
// the first one is returned.
std::optional<Json> AgentQuestionCard::_selectedOption() const
{
    if (_selected.isEmpty())
        return std::nullopt;
    for (const Json &option : _options())
        if (json::text(option, "label").trimmed() == _selected)
            return option;
    return std::nullopt;
}

// What approved material the selected option would change, or an empty string when nothing is
// selected or the option has no such text. _rebuildActions decides by it between one answer button
// and two.
QString AgentQuestionCard::_amendsOfSelection() const
{
    const std::optional<Json> option = _selectedOption();
    return option ? json::text(*option, "amends").trimmed() : QString();
}

// True while the question is waiting on the customer, that is when its customer object has the
// status open or asked. A missing object or another status gives false, and the ask-customer
// button is then offered.
bool AgentQuestionCard::_withCustomer() const
{
    const Json *customer = json::field(_question, "customer");
    if (!customer || !customer->is_object())
        return false;
    const QString status = json::text(*customer, "status");
    return status == QLatin1String("open") || status == QLatin1String("asked");
}

// Redraws everything above the options from _question, then the actions. Parts without data are
// left out entirely, so no empty label takes up spacing.
void AgentQuestionCard::_build()
{
    // takeAt hands the layout item over to the caller, so it is deleted here. The widget inside
    // does not belong to the item and goes separately, through discard.
    while (QLayoutItem *item = _top->takeAt(0)) {
        if (QWidget *widget = item->widget())
            discard(widget);
        else if (QLayout *inner = item->layout())
            while (QLayoutItem *part = inner->takeAt(0)) {
                if (part->widget())
                    discard(part->widget());
                delete part;
            }
        delete item;
    }
    QWidget *top = _top->parentWidget();
    const TrelkTokens tokens = TrelkTokens::of(palette());

    const bool critical = json::boolean(_question, "critical");
    if (critical || _withCustomer()) {
        auto *chips = new QWidget(top);
        auto *flow = new FlowLayout(chips, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        if (critical)
            flow->addWidget(chip(QStringLiteral("стоит работа"), tokens.dangerText(), chips));
        if (_withCustomer())
            flow->addWidget(chip(QStringLiteral("у заказчика — ждёт ответа в интервью"), tokens.legible(TrelkTokens::warning()), chips));
        _top->addWidget(chips);
    }
    // Joins the ids passed to the constructor with those in the record, without adding one that is
    // already listed. Holds of A and B with affected ids B and C show "A, B, C", the constructor's
    // ids first.
    QStringList held = _holds;
    for (const Json &entity : json::array(_question, "affected_entity_ids")) {
        const QString id = json::textForm(entity);
        if (!held.contains(id))
            held << id;
    }
    if (!held.isEmpty()) {
        auto *holds = wrapped(QStringLiteral("Держит: ") + held.join(QStringLiteral(", ")), top, "questionHolds");
        setStyleRole(holds, "role", QStringLiteral("muted"));
        _top->addWidget(holds);
    }
    // Each source needs a path; the section is optional. A ref with path spec.md and section Scope
    // reads "spec.md → Scope", one without a section is the bare path, and one without a path is
    // skipped.
    QStringList sources;
    for (const Json &ref : json::array(_question, "source_refs")) {
        const QString path = json::text(ref, "path");
        if (path.isEmpty())
            continue;
        const QString section = json::text(ref, "section_path");
        sources << (section.isEmpty() ? path : path + QStringLiteral(" → ") + section);
    }
    if (!sources.isEmpty()) {
        auto *basis = wrapped(QStringLiteral("Основание: ") + sources.join(QStringLiteral("; ")), top, "questionSources");
        setStyleRole(basis, "role", QStringLiteral("muted"));
        _top->addWidget(basis);
    }
    auto *summary = wrapped(json::text(_question, "summary"), top, "questionSummary");
    QFont bold = summary->font();
    bold.setWeight(QFont::DemiBold);
    bold.setPixelSize(15);
    summary->setFont(bold);
    _top->addWidget(summary);
    if (const QString required = json::text(_question, "required_answer").trimmed(); !required.isEmpty()) {
        auto *hint = wrapped(required, top, "questionRequired");
        QFont small = hint->font();
        small.setPixelSize(12);
        hint->setFont(small);
        setStyleRole(hint, "role", QStringLiteral("muted"));
        _top->addWidget(hint);
    }
    // A question can already carry a decision. It is shown as the current answer, marked when
    // by_default says the agent chose it, and the controls below are still built so that another
    // answer can be given.
    if (const Json *decision = json::field(_question, "decision"); decision && decision->is_object()) {
        _top->addWidget(wrapped(QStringLiteral("Сейчас: «") + json::text(*decision, "answer") + QStringLiteral("»")
                                    + (json::boolean(*decision, "by_default") ? QStringLiteral(" — агент решил сам") : QString()),
                                top, "questionDecision"));
    }
    _rebuildActions();
}

// Recreates the tiles and buttons from _question, _selected and _action instead of updating them
// in place. Whatever changes one of these three has to call this, directly or through _build, for
// the card to show it.
void AgentQuestionCard::_rebuildActions()
{
    auto *options = static_cast<QVBoxLayout *>(_optionsBox->layout());
    // The tiles are also items of the options layout, so the loop below meets them again; a second
    // hide and deleteLater changes nothing. That loop is what removes the suggest button, which is
    // not in _tiles.
    for (OptionTile *tile : std::as_const(_tiles))
        discard(tile);
    _tiles.clear();
    while (QLayoutItem *item = options->takeAt(0)) {
        if (item->widget())
            discard(item->widget());
        delete item;
    }
    const QString recommendation = json::text(_question, "recommendation").trimmed();
    const QList<Json> shownOptions = _options();
    for (const Json &option : shownOptions) {
        const QString label = json::text(option, "label").trimmed();
        // The tile's detail is up to two lines. A consequence takes the place of the description,
        // which is shown when there is no consequence, and the warning about approved material
        // follows on its own line.
        QStringList detail;
        const QString consequence = json::text(option, "consequence");
        const QString lead = consequence.isEmpty() ? json::text(option, "description") : consequence;
        if (!lead.isEmpty())
            detail << lead;
        if (const QString amends = json::text(option, "amends").trimmed(); !amends.isEmpty())
            detail << QStringLiteral("⚠ меняет утверждённое: ") + amends;
        // The label is captured by value because the loop variable is gone by the time the tile is
        // pressed. The trimmed label also decides the highlight and the recommendation mark, so a
        // recommendation has to match it exactly to be shown.
        auto *tile = new OptionTile(label, detail.join(QLatin1Char('\n')), label == _selected, false,
                                    Telemetry::on(QStringLiteral("agent-question.pick"), [this, label] { _pick(label); }),
                                    recommendation == label ? QStringLiteral("рекомендует ИИ") : QString(), _optionsBox);
        options->addWidget(tile);
        _tiles << tile;
    }
    // The old buttons are dropped from the list before new ones are added, so _refreshEnabled and
    // buttons() do not reach widgets that await deletion.
    _buttons.clear();
    // Without a usable option the box offers to ask for suggestions. The button's text follows
    // _action, so the rebuild at the start and end of _perform switches it to the progress wording
    // and back. It joins _buttons in order to be disabled along with the rest.
    if (shownOptions.isEmpty()) {
        const bool suggesting = _action == QLatin1String("suggest");
        auto *suggest = new QPushButton(suggesting ? QStringLiteral("ИИ разбирает требования и макеты…")
                                                   : QStringLiteral("Предложить варианты ответа (ИИ)"),
                                        _optionsBox);
        suggest->setObjectName(QStringLiteral("agent-question.suggest"));
        connect(suggest, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-question.suggest"), [this] { _suggest(); }));
        options->addWidget(suggest, 0, Qt::AlignLeft);
        _buttons << suggest;
    }

    const QString amends = _amendsOfSelection();
    _amendsNote->setVisible(!amends.isEmpty());
    _amendsNote->setText(QStringLiteral("Этот ответ расходится с утверждённым: ") + amends
                         + QStringLiteral(". Агент пойдёт по ответу сразу, а документы меняет правка заказчика — иначе решение не "
                                          "внесётся в документацию и она разойдётся с кодом."));
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QColor tint = TrelkTokens::warning();
    tint.setAlphaF(0.14);
    _amendsNote->setStyleSheet(QStringLiteral("QLabel#amendsNote { background: %1; border-radius: 8px; padding: 8px 10px; color: %2; }")
                                   .arg(tint.name(QColor::HexArgb), tokens.mainText().name()));

    QLayout *buttons = _buttonsBox->layout();
    while (QLayoutItem *item = buttons->takeAt(0)) {
        if (item->widget())
            discard(item->widget());
        delete item;
    }
    // Adds one button. The action name serves as object name and telemetry name, and
    // _refreshEnabled recognises the answer button by it. spinsFor is the _action value during
    // which the button shows progress.
    const auto add = [&](const QString &text, const QString &action, const QString &spinsFor, bool filled, std::function<void()> run) {
        auto *button = new BusyButton(text, _buttonsBox);
        button->setObjectName(action);
        if (filled)
            setStyleRole(button, "variant", QStringLiteral("filled"));
        // An empty spinsFor has to be ruled out first: _action is empty while the card is idle, so
        // the comparison alone would make the ask-customer button spin exactly when nothing is
        // running.
        button->setBusy(!spinsFor.isEmpty() && _action == spinsFor);
        connect(button, &QPushButton::clicked, this, Telemetry::on(action, std::move(run)));
        buttons->addWidget(button);
        _buttons << button;
    };
    // An option that changes approved material gives two ways to answer, and the one that also
    // files a change is the highlighted one. Otherwise the plain answer is the single highlighted
    // button.
    if (!amends.isEmpty()) {
        add(QStringLiteral("Ответить и оформить правкой"), QStringLiteral("agent-question.answer-amend"), QStringLiteral("amend"), true,
            [this] { _answerAndAmend(); });
        add(QStringLiteral("Только ответить"), QStringLiteral("agent-question.answer"), QStringLiteral("answer"), false,
            [this] { _answer(); });
    } else {
        add(QStringLiteral("Ответить"), QStringLiteral("agent-question.answer"), QStringLiteral("answer"), true, [this] { _answer(); });
    }
    if (!_withCustomer())
        add(QStringLiteral("Спросить заказчика"), QStringLiteral("agent-question.ask-customer"), {}, false, [this] { _askCustomer(); });
    // Comes last because it walks the tiles and buttons that were just created.
    _refreshEnabled();
}

// Applies _action and the current input to the existing controls without recreating them, so it
// can run on each keystroke.
void AgentQuestionCard::_refreshEnabled()
{
    const bool idle = _action.isEmpty();
    for (OptionTile *tile : std::as_const(_tiles))
        tile->setEnabled(idle);
    // Read-only rather than disabled, so the text being sent can still be selected and copied
    // during an action.
    _ownText->setReadOnly(!idle);
    const bool answerable = !_selected.isEmpty() || !_ownText->toPlainText().trimmed().isEmpty();
    for (QPushButton *button : std::as_const(_buttons)) {
        bool on = idle;
        // The answer button needs a selected option or own text that is not blank. When the
        // selection has an amends text this holds already, since an option must be selected, so
        // the test is skipped. The other buttons need an idle card and nothing else.
        if (button->objectName() == QLatin1String("agent-question.answer") && _amendsOfSelection().isEmpty())
            on = on && answerable;
        button->setEnabled(on);
    }
}

// Requests suggestions by itself for an open question that comes without options. This is decided
// on the first show: the flag is set before the conditions are tested, so hiding and showing the
// card again does not start another request. After that the suggest button does it.
void AgentQuestionCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_suggestedOnce)
        return;
    _suggestedOnce = true;
    const Json *options = json::field(_question, "options");
    // A missing field, a value that is not an array and an empty array all count as no options.
    // This looks at the raw field, so an array whose entries _options rejects does not start a
    // request here, though the suggest button appears for it.
    const bool none = !options || !options->is_array() || options->empty();
    if (!none || json::text(_question, "state") != QLatin1String("open"))
        return;
    // After the first frame, and only if the card is still there and idle by then.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && _action.isEmpty())
            _suggest();
    });
}

void AgentQuestionCard::_pick(const QString &label)
{
    if (!_action.isEmpty())
        return;
    // Pressing the selected tile again clears the selection. The rebuild is needed because the
    // selection affects the highlight, the amends note and the set of answer buttons.
    _selected = _selected == label ? QString() : label;
    _rebuildActions();
}

// The common frame of the card's server actions. An empty success text shows no message on
// success, and settles decides whether done is called. The work's coroutine lambda stays alive in
// the work parameter, which lives in this coroutine's frame until the wait is over.
QCoro::Task<void> AgentQuestionCard::_perform(QString action, Work work, QString success, bool settles)
{
    QPointer<AgentQuestionCard> self(this);
    // A QCoro task starts running when it is called, so _action is set and the controls are locked
    // before the caller gets control back. That closes the gap in which a second press could start
    // another action.
    _action = action;
    _rebuildActions();
    try {
        auto working = work();
        co_await std::move(working);
        if (!self)
            co_return;
        if (!success.isEmpty())
            showSnackBar(this, success);
        // Copies: the card may go while the reload runs, and a coroutine lambda's captures live in its object.
        const std::function<QCoro::Task<void>()> changed = _callbacks.changed;
        const std::function<void()> done = _callbacks.done;
        // The reload is awaited while _action is still set, so the controls stay locked until the
        // new record has arrived. done comes after it and may remove the card, hence the check
        // that follows. An exception from the reload goes to the same handler as one from the
        // work, and done is then skipped.
        if (changed) {
            auto reloading = changed();
            co_await std::move(reloading);
        }
        if (self && settles && done)
            done();
    } catch (...) {
        if (self)
            showSnackBar(this, ErrorSubject::fromException(std::current_exception()).text);
    }
    if (!self)
        co_return;
    // Reached after success and failure alike, so a failed action leaves the selection and own
    // text in place with the controls usable again.
    _action.clear();
    _rebuildActions();
}

// Sends the own text and the selected label together; either may be empty. A failure is not caught
// here but passes to _perform, so answered is called for an accepted answer, and before changed
// and done.
QCoro::Task<void> AgentQuestionCard::_sendAnswer()
{
    const QString id = questionId();
    auto answering = TrelkApi::answerPrep(_project.id, id, _ownText->toPlainText().trimmed(), _selected);
    co_await std::move(answering);
    if (_callbacks.answered)
        _callbacks.answered(id);
}

// The work does not use the returned suggestions itself; new options reach the card through the
// changed callback and setQuestion. The action does not settle the question, so done is not
// called. The idle check matters because showEvent calls this as well as the button.
void AgentQuestionCard::_suggest()
{
    if (!_action.isEmpty())
        return;
    runDetached(_perform(QStringLiteral("suggest"),
                         [this]() -> QCoro::Task<void> {
                             auto suggesting = TrelkApi::suggestPrepOptions(_project.id, questionId());
                             co_await std::move(suggesting);
                         },
                         {}, false),
                "question suggestions");
}

// Relies on _refreshEnabled for its conditions: the button is disabled while an action runs and
// while there is neither a selection nor own text.
void AgentQuestionCard::_answer()
{
    runDetached(_perform(QStringLiteral("answer"), [this] { return _sendAnswer(); },
                         QStringLiteral("Ответ принят — агент получит его в задании; в документацию решение внесётся перед сверкой"), true),
                "question answer");
}

// Answers the question, then files a customer change that describes the decision. These are two
// requests in a fixed order, and a failure of the second does not take back the first.
void AgentQuestionCard::_answerAndAmend()
{
    const std::optional<Json> option = _selectedOption();
    if (!option)
        return;
    const QString own = _ownText->toPlainText().trimmed();
    // The change text is put together before anything is sent, from the record and field as they
    // are at the press, so a later reload cannot alter it. Own text follows the chosen label in
    // brackets, and is left out when blank.
    QStringList lines{QStringLiteral("По ходу разработки агент спросил: «") + json::text(_question, "summary") + QStringLiteral("»."),
                      QStringLiteral("Решили: «") + json::text(*option, "label").trimmed() + QStringLiteral("»")
                          + (own.isEmpty() ? QString() : QStringLiteral(" (") + own + QLatin1Char(')')) + QLatin1Char('.'),
                      QStringLiteral("Это меняет утверждённое: ") + json::text(*option, "amends").trimmed() + QLatin1Char('.')};
    if (const QString consequence = json::text(*option, "consequence"); !consequence.isEmpty())
        lines << QStringLiteral("Последствия: ") + consequence;
    // The change's outcome is told once the action has finished; the answer stands either way.
    auto outcome = std::make_shared<QString>();
    const QString text = lines.join(QLatin1Char('\n'));
    QPointer<AgentQuestionCard> self(this);
    runDetached([](QPointer<AgentQuestionCard> self, std::shared_ptr<QString> outcome, QString text) -> QCoro::Task<void> {
        if (!self)
            co_return;
        // The success text is empty because the message depends on the second request. If the
        // answer itself fails, _perform reports the error and outcome stays empty, so no second
        // message appears.
        auto performing = self->_perform(
            QStringLiteral("amend"),
            [self, outcome, text]() -> QCoro::Task<void> {
                // Copied before the wait, so that filing the change does not need the card.
                const QString project = self->_project.id;
                auto answering = self->_sendAnswer();
                co_await std::move(answering);
                // An ApiError from filing the change is turned into the outcome text instead of
                // leaving the work. The answer has been accepted by then, so _perform has to go on
                // to changed and done as after a success.
                try {
                    auto filing = TrelkApi::createChange(project, text);
                    const Json change = co_await std::move(filing);
                    *outcome = QStringLiteral("Ответ принят, правка №") + json::text(change, "number")
                        + QStringLiteral(" создана — ИИ разберёт её по документам, она на вкладке «Правки заказчика»");
                } catch (const ApiError &error) {
                    *outcome = QStringLiteral("Ответ принят, а правку оформить не вышло: ") + error.toString();
                }
            },
            {}, true);
        // The card may be gone by the end (the dialog moved on); the message goes to the window it was in.
        QPointer<QWidget> window = self->window();
        // The window was taken before this wait, while the card could still name it. Afterwards
        // the message is anchored to the card if it exists, else to that window, and is dropped if
        // both are gone.
        co_await std::move(performing);
        QWidget *anchor = self ? static_cast<QWidget *>(self.data()) : window.data();
        if (anchor && !outcome->isEmpty())
            showSnackBar(anchor, *outcome);
    }(self, outcome, text), "question answer with a change");
}

// Opens the dialog first and enters _perform once there is text to send, so the card is not marked
// busy while the user is writing. Cancelling or sending a blank text ends it without a request.
void AgentQuestionCard::_askCustomer()
{
    runDetached([](QPointer<AgentQuestionCard> self) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto asking = showAskCustomerDialog(self, json::text(self->_question, "summary"));
        const std::optional<QString> text = co_await std::move(asking);
        // The dialog may have been open for a long time, so the card is checked again along with
        // the text.
        if (!self || !text || text->trimmed().isEmpty())
            co_return;
        const QString sent = text->trimmed();
        auto performing = self->_perform(
            QStringLiteral("ask"),
            [self, sent]() -> QCoro::Task<void> {
                auto asking = TrelkApi::askCustomerPrep(self->_project.id, self->questionId(), sent);
                co_await std::move(asking);
            },
            QStringLiteral("Вопрос ушёл в интервью с заказчиком — аналитик получил уведомление"), true);
        co_await std::move(performing);
    }(QPointer<AgentQuestionCard>(this)), "question to the customer");
}

// Prefills the question's summary for rewording and returns the text as typed; trimming and
// rejecting a blank text are left to the caller. Without a navigator there is nowhere to show the
// dialog, and the result is the same as for a cancel.
QCoro::Task<std::optional<QString>> showAskCustomerDialog(QWidget *over, QString summary)
{
    Navigator *navigator = appNavigator();
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog(over ? over->window() : nullptr, Qt::Dialog);
    dialog->setObjectName(QStringLiteral("ask-customer"));
    dialog->setWindowTitle(QStringLiteral("Спросить заказчика"));
    dialog->setMinimumWidth(480);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Спросить заказчика"), dialog);
    setStyleRole(title, "role", QStringLiteral("title"));
    column->addWidget(title);
    auto *note = wrapped(QStringLiteral("Вопрос попадёт в интервью с заказчиком, бизнес-аналитик получит уведомление. Когда заказчик "
                                        "ответит, ответ сам закроет вопрос агента. Переформулируйте для заказчика — о деле, без задач "
                                        "и контрактов."),
                         dialog);
    setStyleRole(note, "role", QStringLiteral("muted"));
    column->addWidget(note);
    auto *field = new QPlainTextEdit(summary, dialog);
    field->setObjectName(QStringLiteral("askCustomerText"));
    field->setTabChangesFocus(true);
    fitLines(field, 2, 6);
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field] { fitLines(field, 2, 6); });
    column->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    auto *send = new QPushButton(QStringLiteral("Отправить в интервью"), dialog);
    send->setObjectName(QStringLiteral("ask-customer.send"));
    setStyleRole(send, "variant", QStringLiteral("filled"));
    buttons->addWidget(cancel);
    buttons->addWidget(send);
    column->addLayout(buttons);
    // Shared between this coroutine and the send handler, so the text can be read after the dialog
    // has closed without touching the field again.
    auto result = std::make_shared<std::optional<QString>>();
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(send, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("ask-customer.send"), [dialog, field, result] {
                         *result = field->toPlainText();
                         dialog->accept();
                     }));
    field->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("ask-customer")));
    const int answer = co_await std::move(showing);
    // Closing the window and pressing cancel both end here, since neither gives the Accepted code.
    if (answer != QDialog::Accepted)
        co_return std::nullopt;
    co_return *result;
}
