/*
 * Shows the modal form for a new project and hands the resulting id to the awaiting caller. User
 * input goes into NewProjectDialogState; when that signals a change, _refresh writes the state
 * back into the widgets. Writes that could echo into the state are made under a signal blocker, or
 * on widgets whose connected signal answers to the user alone. The widgets are built once, before
 * the first _refresh and _paint, which use them without null checks. Colours are kept apart in
 * _paint, so that a palette change can redo them alone.
 */
#include "ui/intake/new_project_dialog.h"

#include "core/trelk_tokens.h"
#include "services/meetings/interview_recorder.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/wrap_combo_box.h"
#include "ui/intake/new_project_dialog_state.h"
#include "ui/intake/slug_input_formatter.h"
#include "ui/meetings/audio_player_bar.h"
#include "ui/meetings/mic_silent_bar.h"
#include "ui/projects/projects_state.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QVBoxLayout>

#include <memory>

namespace {

// The width of the scrolled content in pixels; _build derives the dialog's minimum width from it.
constexpr int newProjectWidth = 620;

QLabel *newProjectCaption(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text, 13, parent);
    setStyleRole(label, "role", QStringLiteral("title"));
    return label;
}

QLabel *newProjectMuted(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text, 12, parent);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

// A caption over its field, as one block of the column.
QWidget *newProjectField(const QString &caption, QWidget *field, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(newProjectCaption(caption, block));
    field->setParent(block);
    column->addWidget(field);
    return block;
}

// A fingerprint of a list's ids and labels: the combo is filled again only when it changes.
QString newProjectListKey(const QList<Json> &items)
{
    // The characters 1 and 2 close each field and each item, so neighbouring texts cannot run
    // together: id "a" with name "bc" and id "ab" with name "c" give different keys. Order counts
    // too, so a reordered list is also filled again.
    QString key;
    for (const Json &item : items)
        key += json::scalarText(item, "id") + QChar(1) + json::scalarText(item, "name") + QChar(1) + json::scalarText(item, "slug") + QChar(2);
    return key;
}

// Selects the entry whose data equals the value, without a signal. findData gives -1 when nothing
// matches, and max turns that into 0, so an unknown value falls back to the first entry; an empty
// box simply stays without a selection.
void newProjectSelect(QComboBox *box, const QString &value)
{
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(std::max(0, box->findData(value)));
}

} // namespace

namespace {

// The constant exists for its initialiser, which installs the hook during static initialisation.
// appNavigator() is called inside the hook, so the navigator is looked up when the dialog is
// opened, not when the hook is installed.
[[maybe_unused]] const bool newProjectHook = [] {
    ProjectsState::hooks().newProjectDialog.install([]() { return showNewProjectDialog(appNavigator()); });
    return true;
}();

} // namespace

// Gives nullopt when the user cancels or there is no navigator, an empty string when the project
// was made but no id came back, and otherwise the new id. A caller must tell the first two apart,
// as an empty string still means that a project exists.
QCoro::Task<std::optional<QString>> showNewProjectDialog(Navigator *navigator)
{
    if (!navigator)
        co_return std::nullopt;
    // The state is made before the dialog, whose constructor needs it, and is then given to the
    // dialog as a child, so both are destroyed together.
    auto *state = new NewProjectDialogState(NewProjectDialogState::Services::global());
    auto *dialog = new NewProjectDialog(state);
    state->setParent(dialog);
    // Read when the dialog finishes: the dialog itself may be gone by then.
    auto result = std::make_shared<std::optional<QString>>();
    // The id is stored before accept(), because closing the dialog is what lets the awaiting
    // coroutine go on and read it. accept() does not emit rejected, so the handler below cannot
    // overwrite the id.
    QObject::connect(state, &NewProjectDialogState::finished, dialog, [dialog, result](const QString &id) {
        *result = id;
        dialog->accept();
    });
    QObject::connect(dialog, &QDialog::rejected, dialog, [state, result] {
        // The project was made without an id: the caller reloads its list all the same.
        if (state->creation().createdWithoutId())
            *result = QString();
    });
    // Called after both connections are made, so a signal that it leads to finds its handler.
    state->begin();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("new-project")));
    co_await std::move(showing);
    co_return *result;
}

NewProjectDialog::NewProjectDialog(NewProjectDialogState *state, QWidget *parent) : QDialog(parent), _state(state)
{
    setModal(true);
    _build();
    // Connected after _build, since _refresh touches nearly every widget. The direct call that
    // follows fills the form from the state as it stands, without waiting for a first change.
    connect(_state, &Notifier::changed, this, &NewProjectDialog::_refresh);
    _refresh();
    _paint();
    _name->setFocus();
}

// Makes the widgets once, from top to bottom, and leaves the changing texts and the visibility of
// rows to _refresh. The order matters beyond the layout: changeEvent takes _error as the sign that
// everything _paint uses exists, so _error has to stay after those widgets.
void NewProjectDialog::_build()
{
    QVBoxLayout *outer = dialogColumn(this, QStringLiteral("newProjectDialog"), QStringLiteral("Новый проект"), 12);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("newProjectScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content has a fixed width and the dialog's minimum width leaves room for it, so there is
    // nothing to scroll sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setFixedWidth(newProjectWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    _group = new QComboBox(content);
    _group->setObjectName(QStringLiteral("newProject.group"));
    _groupRow = newProjectField(QStringLiteral("Команда-владелец"), _group, content);
    // activated is emitted when the user picks an entry, not when code sets the index, so _refresh
    // can select a group without calling back into the state. The index is turned into an id
    // through the item's data.
    connect(_group, &QComboBox::activated, this,
            Telemetry::onArg<int>(QStringLiteral("new-project.workgroup"), [this](int at) { _state->workgroup().chooseGroup(_group->itemData(at).toString()); }));
    column->addWidget(_groupRow);

    _name = new QLineEdit(content);
    _name->setObjectName(QStringLiteral("newProject.name"));
    column->addWidget(newProjectField(QStringLiteral("Название"), _name, content));
    // textChanged also fires on setText, which is why _refresh blocks this field's signals when it
    // writes a name.
    connect(_name, &QLineEdit::textChanged, this, [this](const QString &text) { _state->naming().setName(text); });

    column->addWidget(_buildSlug(content));

    // The flow: fixed for an express account, else a choice of two.
    column->addWidget(_buildExpressLine(content));
    column->addWidget(_buildFlowChoice(content));

    column->addWidget(_buildSource(content));

    column->addWidget(_buildIdea(content));

    _team = new QComboBox(content);
    _team->setObjectName(QStringLiteral("newProject.team"));
    _teamRow = newProjectField(QStringLiteral("Команда на проект"), _team, content);
    connect(_team, &QComboBox::activated, this,
            Telemetry::onArg<int>(QStringLiteral("new-project.team"), [this](int at) { _state->workgroup().chooseTeam(_team->itemData(at).toString()); }));
    column->addWidget(_teamRow);

    _error = plainLabel(QString(), 12, content);
    _error->setObjectName(QStringLiteral("newProjectError"));
    _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_error);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // Added to the outer column, not to the scrolled one, so the buttons stay in view however long
    // the form grows.
    outer->addLayout(_buildActions());
    // The content's width plus the column's margins and room for the scroll bar.
    setMinimumWidth(newProjectWidth + 24 + 24 + 12);
    // Opens at the minimum width, 620 + 24 + 24 + 12 = 680, and 640 high; the user can make it
    // wider, but not narrower than its content.
    resize(minimumWidth(), 640);
}

// The slug's field with its rule under it.
QWidget *NewProjectDialog::_buildSlug(QWidget *content)
{
    auto *slugBlock = new QWidget(content);
    auto *slugColumn = new QVBoxLayout(slugBlock);
    slugColumn->setContentsMargins(0, 0, 0, 0);
    slugColumn->setSpacing(4);
    slugColumn->addWidget(newProjectCaption(QStringLiteral("Слаг (адрес проекта)"), slugBlock));
    _slug = new QLineEdit(slugBlock);
    _slug->setObjectName(QStringLiteral("newProject.slug"));
    _slug->setValidator(new SlugInputFormatter(_slug));
    slugColumn->addWidget(_slug);
    slugColumn->addWidget(newProjectMuted(QStringLiteral("Строчные латинские, цифры и дефис, 3–30 символов; станет доменом и потом не меняется"), slugBlock));
    // textEdited, unlike textChanged, is silent when code sets the text. A slug written by
    // _refresh is therefore not reported to the state as the user's own edit.
    connect(_slug, &QLineEdit::textEdited, this, [this](const QString &text) { _state->naming().editSlug(text); });
    return slugBlock;
}

// What an express account's project is, in place of the choice.
QWidget *NewProjectDialog::_buildExpressLine(QWidget *content)
{
    _expressLine = new QWidget(content);
    auto *expressRow = new QHBoxLayout(_expressLine);
    expressRow->setContentsMargins(0, 0, 0, 0);
    expressRow->setSpacing(8);
    _expressIcon = new QLabel(_expressLine);
    _expressIcon->setTextFormat(Qt::PlainText);
    _expressIcon->setFixedSize(20, 20);
    expressRow->addWidget(_expressIcon, 0, Qt::AlignTop);
    expressRow->addWidget(plainLabel(QStringLiteral("Проект ведётся экспрессом: интервью → бриф → прототип и макет → «Собрать» — агент собирает "
                                                    "продукт на этой машине, его сразу показывают заказчику."),
                                     13, _expressLine),
                          1);
    return _expressLine;
}

// The classic process or express, as two segments, and what the chosen one means.
QWidget *NewProjectDialog::_buildFlowChoice(QWidget *content)
{
    _flowChoice = new QWidget(content);
    auto *flowColumn = new QVBoxLayout(_flowChoice);
    flowColumn->setContentsMargins(0, 0, 0, 0);
    flowColumn->setSpacing(6);
    flowColumn->addWidget(newProjectCaption(QStringLiteral("Как ведём проект"), _flowChoice));
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    _flowButtons = new QButtonGroup(this);
    _flowButtons->setExclusive(true);
    // Both the order and the values are relied on elsewhere: _paint gives the icons by position, 0
    // and 1, and _refresh finds the chosen segment by the value at the end of its object name. A
    // new flow has to be added with both in mind.
    const QList<std::pair<QString, QString>> flows{{QStringLiteral("classic"), QStringLiteral("Основной процесс")},
                                                   {QStringLiteral("express"), QStringLiteral("Экспресс")}};
    for (const auto &[value, label] : flows) {
        auto *segment = new QPushButton(label, _flowChoice);
        segment->setObjectName(QStringLiteral("newProject.flow.") + value);
        segment->setCheckable(true);
        setStyleRole(segment, "segment", QStringLiteral("true"));
        _flowButtons->addButton(segment);
        segments->addWidget(segment);
        // The lambda outlives this function, while value refers into the local list, so it
        // captures a copy.
        const QString chosen = value;
        // clicked comes from the user's press; setChecked in _refresh emits toggled instead, so
        // showing the state's flow does not choose it again.
        connect(segment, &QPushButton::clicked, this,
                [this, chosen] { Telemetry::onValue<QString>(QStringLiteral("new-project.flow"), [this](QString flow) { _state->chooseFlow(flow); })(chosen); });
    }
    segments->addStretch(1);
    flowColumn->addLayout(segments);
    _flowText = newProjectMuted(QString(), _flowChoice);
    _flowText->setObjectName(QStringLiteral("newProjectFlowText"));
    flowColumn->addWidget(_flowText);
    return _flowChoice;
}

// The project to copy, and what a copy takes along.
QWidget *NewProjectDialog::_buildSource(QWidget *content)
{
    _sourceRow = new QWidget(content);
    auto *sourceColumn = new QVBoxLayout(_sourceRow);
    sourceColumn->setContentsMargins(0, 0, 0, 0);
    sourceColumn->setSpacing(6);
    sourceColumn->addWidget(newProjectCaption(QStringLiteral("Основа проекта"), _sourceRow));
    _source = new WrapComboBox(_sourceRow);
    _source->setObjectName(QStringLiteral("newProject.source"));
    // The entry for a project from scratch carries an empty id, so picking it passes an empty
    // source to the state and ends the copy mode.
    connect(_source, &QComboBox::activated, this,
            Telemetry::onArg<int>(QStringLiteral("new-project.clone"), [this](int at) { _state->workgroup().chooseSource(_source->itemData(at).toString()); }));
    sourceColumn->addWidget(_source);
    _sourceNote = new QFrame(_sourceRow);
    _sourceNote->setObjectName(QStringLiteral("newProjectSourceNote"));
    auto *noteColumn = new QVBoxLayout(_sourceNote);
    noteColumn->setContentsMargins(12, 10, 12, 10);
    noteColumn->addWidget(plainLabel(QStringLiteral("Скопируется всё: документы (черновиками — подписывает заказчик нового проекта), макеты, план, "
                                                    "компоненты, базы и задачи инфраструктуры, репозиторий с историей. Чат, встречи, записи и "
                                                    "участники остаются у исходного. Проект начнёт с интервью — только про отличия."),
                                     12, _sourceNote));
    sourceColumn->addWidget(_sourceNote);
    return _sourceRow;
}

QHBoxLayout *NewProjectDialog::_buildActions()
{
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("Отмена"), this);
    _cancel->setObjectName(QStringLiteral("newProject.cancel"));
    setStyleRole(_cancel, "variant", QStringLiteral("text"));
    // Cancelling goes through reject(), whose signal showNewProjectDialog listens to. That is how
    // closing after a project made without an id still returns the empty string.
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _create = new QPushButton(this);
    _create->setObjectName(QStringLiteral("newProject.create"));
    setStyleRole(_create, "variant", QStringLiteral("filled"));
    // The button's caption and whether it is enabled are set in _refresh, as both depend on the
    // state.
    connect(_create, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("new-project.create"), [this] { _state->creation().create(); }));
    actions->addWidget(_cancel);
    actions->addWidget(_create);
    return actions;
}

// Builds the widgets for every phase of the idea together: recording, transcribing, listening and
// typing. They stay in place from then on and _refresh picks what is shown; the player alone is
// made and deleted as recordings change.
QWidget *NewProjectDialog::_buildIdea(QWidget *content)
{
    _ideaBox = new QFrame(content);
    _ideaBox->setObjectName(QStringLiteral("newProjectIdea"));
    auto *column = new QVBoxLayout(_ideaBox);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(8);
    _ideaTitle = plainLabel(QString(), 14, _ideaBox);
    setStyleRole(_ideaTitle, "role", QStringLiteral("title"));
    _ideaTitle->setObjectName(QStringLiteral("newProjectIdeaTitle"));
    column->addWidget(_ideaTitle);
    _ideaExplain = newProjectMuted(QString(), _ideaBox);
    column->addWidget(_ideaExplain);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    _record = new QPushButton(_ideaBox);
    _record->setObjectName(QStringLiteral("newProject.record"));
    connect(_record, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("new-project.record.start"), [this] { _state->idea().startRecord(); }));
    _stop = new QPushButton(_ideaBox);
    _stop->setObjectName(QStringLiteral("newProject.stop"));
    setStyleRole(_stop, "variant", QStringLiteral("filled"));
    connect(_stop, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("new-project.record.stop"), [this] { _state->idea().stopRecord(); }));
    _meter = new QProgressBar(_ideaBox);
    _meter->setObjectName(QStringLiteral("newProjectMeter"));
    // The bar works in whole steps, so the fill is scaled by 1000 in _refresh: a fill of 0.25 is
    // shown as 250. The two numbers must change together.
    _meter->setRange(0, 1000);
    _meter->setTextVisible(false);
    _meter->setFixedSize(90, 6);
    _spinner = new SmallSpinner(_ideaBox, 16);
    _transcribeLabel = plainLabel(QString(), 12, _ideaBox, false);
    _transcribeLabel->setObjectName(QStringLiteral("newProjectTranscribe"));
    row->addWidget(_record);
    row->addWidget(_stop);
    row->addWidget(_meter);
    row->addWidget(_spinner);
    row->addWidget(_transcribeLabel);
    row->addStretch(1);
    column->addLayout(row);

    _silent = new MicSilentBar(_ideaBox);
    column->addWidget(_silent);
    _retry = new QPushButton(QStringLiteral("Повторить расшифровку"), _ideaBox);
    _retry->setObjectName(QStringLiteral("newProject.retry"));
    setStyleRole(_retry, "variant", QStringLiteral("text"));
    connect(_retry, &QPushButton::clicked, this, [this] { _state->idea().retryTranscribe(); });
    column->addWidget(_retry, 0, Qt::AlignLeft);
    // An empty layout that holds the player's place between the retry button and the error, so a
    // player made later lands there and not at the end of the box.
    _playerSlot = new QVBoxLayout;
    _playerSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_playerSlot);
    _ideaError = plainLabel(QString(), 12, _ideaBox);
    _ideaError->setObjectName(QStringLiteral("newProjectIdeaError"));
    _ideaError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_ideaError);

    _idea = new QPlainTextEdit(_ideaBox);
    _idea->setObjectName(QStringLiteral("newProject.idea"));
    // Tab moves on to the next field instead of putting a tab character into the text.
    _idea->setTabChangesFocus(true);
    // The height follows the font, between 5 and 12 lines plus 18 pixels: with a line spacing of
    // 16 that is 98 to 210 pixels. A longer text scrolls inside the field.
    const int line = _idea->fontMetrics().lineSpacing();
    _idea->setMinimumHeight(line * 5 + 18);
    _idea->setMaximumHeight(line * 12 + 18);
    // This signal also fires on setPlainText, so _refresh has to block it when it puts back a
    // transcription.
    connect(_idea, &QPlainTextEdit::textChanged, this, [this] { _state->idea().setIdea(_idea->toPlainText()); });
    column->addWidget(_idea);
    return _ideaBox;
}

// Refills the list when its key has changed, but sets the selection on each call, because the
// chosen group can change while the list stays the same.
void NewProjectDialog::_fillGroups()
{
    const QString key = newProjectListKey(_state->workgroup().groups());
    if (key != _shownGroups) {
        _shownGroups = key;
        const QSignalBlocker quiet(_group);
        _group->clear();
        for (const Json &group : _state->workgroup().groups())
            _group->addItem(json::scalarText(group, "name"), json::scalarText(group, "id"));
    }
    newProjectSelect(_group, _state->workgroup().groupId());
    // With a single group there is nothing to choose, so the row appears from two groups on.
    _groupRow->setVisible(_state->workgroup().groups().size() >= 2);
}

void NewProjectDialog::_fillTeams()
{
    const QString key = newProjectListKey(_state->workgroup().teams());
    if (key != _shownTeams) {
        _shownTeams = key;
        const QSignalBlocker quiet(_team);
        _team->clear();
        // Entry 0 stands for no team and has an empty id. It is also where newProjectSelect falls
        // back to when the state's team is not in the list.
        _team->addItem(QStringLiteral("Без команды"), QString());
        for (const Json &team : _state->workgroup().teams())
            _team->addItem(json::scalarText(team, "name"), json::scalarText(team, "id"));
    }
    newProjectSelect(_team, _state->workgroup().teamId());
    _teamRow->setVisible(!_state->workgroup().teams().isEmpty());
}

// Works as the two methods above, with a first entry for a project from scratch. Name and slug
// both appear in an entry's label, and both are part of the key, so a change to either refills the
// list.
void NewProjectDialog::_fillSources()
{
    const QString key = newProjectListKey(_state->workgroup().sources());
    if (key != _shownSources) {
        _shownSources = key;
        const QSignalBlocker quiet(_source);
        _source->clear();
        _source->addItem(QStringLiteral("С нуля"), QString());
        for (const Json &source : _state->workgroup().sources())
            _source->addItem(QStringLiteral("Копия «") + json::scalarText(source, "name") + QStringLiteral("» (") + json::scalarText(source, "slug") +
                                 QStringLiteral(")"),
                             json::scalarText(source, "id"));
    }
    newProjectSelect(_source, _state->workgroup().sourceId());
    _sourceRow->setVisible(!_state->workgroup().sources().isEmpty());
    // The note on what is copied depends on a chosen source, not on the list. It is a child of the
    // row, so it stays unseen whenever the row is hidden.
    _sourceNote->setVisible(!_state->workgroup().sourceId().isEmpty());
}

// Brings the widgets in line with the state. It runs on each change signal, also while the user is
// typing, so it has to be repeatable: fields, lists and the player are touched when they differ,
// and plain labels are simply set again.
void NewProjectDialog::_refresh()
{
    const NewProjectDialogState &state = *_state;
    _fillGroups();
    _fillTeams();
    _fillSources();
    // Writing a text that is already there would move the caret. After the user types a letter the
    // state holds the same name, the comparison is equal and the field is left alone.
    if (_name->text() != state.naming().name()) {
        const QSignalBlocker quiet(_name);
        _name->setText(state.naming().name());
    }
    // A slug that the state has changed itself arrives here; one the user has just typed normally
    // matches and is left as it is.
    if (_slug->text() != state.naming().slug()) {
        const QSignalBlocker quiet(_slug);
        _slug->setText(state.naming().slug());
    }
    // Only a text the state changed itself (a transcription) is put back, the caret at its end.
    if (_idea->toPlainText() != state.idea().idea()) {
        // Without the blocker, setPlainText would send the text straight back to the state as if
        // it had been typed.
        const QSignalBlocker quiet(_idea);
        _idea->setPlainText(state.idea().idea());
        _idea->moveCursor(QTextCursor::End);
    }

    const bool express = state.expressAccount();
    _expressLine->setVisible(express);
    _flowChoice->setVisible(!express);
    for (QAbstractButton *segment : _flowButtons->buttons()) {
        // For the flow "express" the ending sought is ".express", which matches
        // "newProject.flow.express". The dot makes the whole last part of the name count.
        const bool on = segment->objectName().endsWith(QLatin1Char('.') + state.flow());
        // Qt ignores an attempt to uncheck the checked button of an exclusive group. Going from
        // classic to express, the first segment therefore stays checked until the second is
        // checked, and the group then releases it.
        if (segment->isChecked() != on)
            segment->setChecked(on);
        segment->setEnabled(!state.creation().creating());
    }
    _flowText->setText(state.flow() == QLatin1String("express")
                           ? QStringLiteral("Интервью → бриф → прототип и макет → «Собрать»: агент собирает продукт на этой машине, его сразу "
                                            "показывают заказчику; правки — новой версией. BRD, FRS и SRS пишутся черновиками в фоне, согласований нет.")
                           : QStringLiteral("Документы BRD, FRS и SRS с утверждением заказчика, ворота этапов, смета, разработка по эпикам с ревью."));

    // A chosen source turns the form into a copy: from here on this flag selects the idea's title,
    // explanation and placeholder, and the caption of the create button.
    const bool fromSource = !state.workgroup().sourceId().isEmpty();
    _ideaTitle->setText(fromSource ? QStringLiteral("Чем отличается от «") + state.workgroup().sourceName() + QStringLiteral("»") : QStringLiteral("Идея проекта"));
    _ideaExplain->setText(fromSource ? QStringLiteral("Ляжет в нулевой документ копии разделом «Чем отличается» — интервью пойдёт по этим отличиям и "
                                                      "поправит скопированные документы. Можно записать словами заказчика.")
                                     : QStringLiteral("Ляжет нулевым документом — с него агент начнёт интервью. Можно записать словами заказчика на "
                                                      "встрече: расшифровка появится в поле, и её можно поправить до создания."));
    _idea->setPlaceholderText(fromSource ? QStringLiteral("Другой заказчик, другие правила, что добавить или убрать")
                                         : QStringLiteral("Что делаем, для кого и зачем — своими словами или словами заказчика"));

    const VoiceNote &voice = state.idea().voice();
    const bool recording = voice.recording();
    const bool transcribing = voice.transcribing();
    // The record and stop buttons replace each other, so one of the two is shown at any time.
    _record->setVisible(!recording);
    _record->setText(voice.recorded().isEmpty() ? QStringLiteral("Записать идею") : QStringLiteral("Записать ещё"));
    _record->setEnabled(!state.creation().creating() && !transcribing);
    _stop->setVisible(recording);
    _stop->setText(QStringLiteral("Остановить · ") + formatElapsed(voice.elapsed()));
    _meter->setValue(int(voice.meterFill() * 1000));
    _spinner->setVisible(transcribing);
    _transcribeLabel->setVisible(transcribing);
    _transcribeLabel->setText(transcribing ? voice.transcribeLabel() : QString());
    _silent->setVisible(voice.micSilent());
    _retry->setVisible(voice.failed());
    // Retrying waits for whatever else is under way: creation, a running transcription or a new
    // recording.
    _retry->setEnabled(!state.creation().creating() && !transcribing && !recording);
    // While recording, the path counts as empty, so the player of the previous recording goes
    // away. When recording stops, the path the state holds then brings a player back.
    const QString player = recording ? QString() : voice.recorded();
    // Compared by path, because this method runs often: making a new player on each call would cut
    // off one that is playing.
    if (player != _playerPath) {
        // A new recording is a new player; nobody types in it.
        _playerPath = player;
        delete _player;
        // Reset because the path may now be empty, and then no new player takes its place. A
        // deleted widget leaves its layout and its parent by itself.
        _player = nullptr;
        if (!player.isEmpty()) {
            _player = new AudioPlayerBar(player, 0, QStringLiteral("Запись идеи — ляжет в файлы проекта"), _ideaBox);
            _player->setObjectName(QStringLiteral("newProjectPlayer"));
            _playerSlot->addWidget(_player);
        }
    }
    // Errors of the voice note are shown inside the idea box; those of the form as a whole go to
    // _error at the bottom of the column.
    _ideaError->setText(voice.error());
    _ideaError->setVisible(!voice.error().isEmpty());

    _error->setText(state.error());
    _error->setVisible(!state.error().isEmpty());
    _cancel->setEnabled(!state.creation().creating());
    // Once the project has been made without an id there is nothing left to cancel, so the button
    // offers to close the dialog.
    _cancel->setText(state.creation().createdWithoutId() ? QStringLiteral("Закрыть") : QStringLiteral("Отмена"));
    // Two flags give four captions: copying or starting from scratch, each while waiting and while
    // being made.
    const QString created = fromSource ? (state.creation().creating() ? QStringLiteral("Копирую…") : QStringLiteral("Создать копию"))
                                       : (state.creation().creating() ? QStringLiteral("Создаю…") : QStringLiteral("Создать проект"));
    _create->setText(created);
    _create->setEnabled(state.creation().canCreate());
}

// Style sheets, pixmaps and icons hold the colours they were made with and do not follow the
// palette, so they are all made again here. It can be called repeatedly, as each call replaces
// what the last one set.
void NewProjectDialog::_paint()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QString danger = QStringLiteral("color: %1;").arg(tokens.dangerText().name());
    _error->setStyleSheet(danger);
    _ideaError->setStyleSheet(danger);
    // The selector names the object because QLabel is a QFrame too: a plain QFrame rule would draw
    // the border around the labels inside the box as well.
    _ideaBox->setStyleSheet(QStringLiteral("QFrame#newProjectIdea { border: 1px solid %1; border-radius: 12px; }").arg(tokens.border().name()));
    // HexArgb keeps the colour's alpha, which name() without an argument leaves out.
    _sourceNote->setStyleSheet(QStringLiteral("QFrame#newProjectSourceNote { background: %1; border-radius: 8px; }").arg(tokens.accentSoft().name(QColor::HexArgb)));
    _expressIcon->setPixmap(trelkPixmap(TrelkIcon::Bolt, 20, tokens.accent(), devicePixelRatioF()));
    // buttons() returns the segments in the order they were added, so 0 is the classic process and
    // 1 is express.
    _flowButtons->buttons().at(0)->setIcon(trelkIcon(TrelkIcon::Hub, tokens.mainText(), 18));
    _flowButtons->buttons().at(1)->setIcon(trelkIcon(TrelkIcon::Bolt, tokens.mainText(), 18));
    _record->setIcon(trelkIcon(TrelkIcon::PersonVoice, tokens.dangerText(), 18));
    _stop->setIcon(trelkIcon(TrelkIcon::StopSquare, tokens.onAccent(), 18));
}

void NewProjectDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // A palette change can come before _build has finished. _error is made after the other widgets
    // that _paint uses, so once it is set the rest are there too.
    if (event->type() == QEvent::PaletteChange && _error)
        _paint();
}

void NewProjectDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape is "Отмена", which waits while the project is being made.
    if (event->key() == Qt::Key_Escape && _state->creation().creating()) {
        // Accepting the event ends it here. Passed on to QDialog, Escape would reject the dialog,
        // although the cancel button is disabled at that moment.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
