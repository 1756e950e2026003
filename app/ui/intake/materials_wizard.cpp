/*
 * Shows the run of a materials review as one dialog whose page follows the state object. User
 * actions go to the state's parts (choice, decisions, drafts, result); when the state reports a
 * change, _refresh() updates the step bar and the buttons at once and queues one rebuild of the
 * scrolled page. Pages are thrown away and built anew each time, so whatever must survive, such as
 * open folds and choices, lives in the state or in a member of the wizard. showMaterialsWizard()
 * ties state, dialog and confirmation together and hands back the value the wizard was closed
 * with.
 */
#include "ui/intake/materials_wizard.h"

#include "core/detached.h"
#include "core/plural.h"
#include "core/trelk_tokens.h"
#include "services/intake/materials_texts.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/elided_label.h"
#include "ui/common/divider.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/markdown_view.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/scroll_content.h"
#include "ui/common/snack_bar.h"
#include "ui/intake/materials_wizard_state.h"
#include "ui/wizard/zero_idea_card.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <memory>

namespace {

// Base colours for text, the same for both themes; where they colour text they first go through
// the tokens' legible(), which fits them to the current palette.
constexpr QRgb materialsRed = 0xFFBE222A;
constexpr QRgb materialsAmber = 0xFFD79628;
constexpr QRgb materialsBlue = 0xFF1B56CA;
constexpr QRgb materialsGreen = 0xFF2A9D67;
// A line of a draft's change box is cut here: a line of megabytes would be laid out whole.
constexpr int draftLineChars = 1000;
// The full new text shown unfolded, at most: the markdown view lays out what it is given.
constexpr int draftTextChars = 200000;

// One fixed grey for each theme, used as it is and not passed through legible().
QColor materialsMuted(const TrelkTokens &tokens)
{
    return tokens.isDark ? QColor::fromRgb(0xFF98A3B3) : QColor::fromRgb(0xFF626A75);
}

// An invalid colour, the default, leaves the label with the colour of its palette. A valid one is
// worked out from the parent's palette now and frozen into the style sheet, so a theme change
// shows only after the label is built again.
QLabel *materialsText(const QString &text, int pixels, QWidget *parent, const QColor &colour = {}, bool bold = false)
{
    auto *label = plainLabel(text, pixels, parent);
    if (bold)
        label->setFont(sizedFont(label->font(), pixels, QFont::DemiBold));
    if (colour.isValid())
        label->setStyleSheet(QStringLiteral("color: %1;").arg(TrelkTokens::of(parent->palette()).legible(colour).name()));
    return label;
}

QLabel *materialsMutedText(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text, 12, parent);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(materialsMuted(TrelkTokens::of(parent->palette())).name()));
    return label;
}

QString materialsId(const Json &item)
{
    return json::scalarText(item, "id");
}

// Returns the first match. A key without a label is shown as it came, so a value this client has
// no word for still reads as something.
QString materialsLabelOf(const QList<std::pair<QString, QString>> &labels, const QString &key)
{
    for (const auto &[k, label] : labels)
        if (k == key)
            return label;
    return key;
}

// A list entry may be an object with a "section" field or a plain value; both end up in one
// comma-separated line. An empty result tells the caller to leave the part out.
QString materialsSections(const Json &diff, const char *key)
{
    QStringList names;
    for (const Json &item : json::array(diff, key))
        names << (item.is_object() ? json::scalarText(item, "section") : json::textForm(item));
    return names.join(QStringLiteral(", "));
}

// A tick row: the box, a title and a muted line under it.
QWidget *materialsTickRow(const QString &title, const QString &subtitle, bool ticked, bool enabled, QWidget *parent,
                          std::function<void(bool)> changed, const QString &name)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(10);
    auto *box = new QCheckBox(row);
    box->setObjectName(name);
    // Set before the handler is connected, so building a row doesn't report a tick the user never
    // made.
    box->setChecked(ticked);
    box->setEnabled(enabled);
    line->addWidget(box, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto *head = new ElidedLabel(row);
    head->setFont(sizedFont(head->font(), 13));
    head->setFullText(title);
    texts->addWidget(head);
    if (!subtitle.isEmpty())
        texts->addWidget(materialsMutedText(subtitle, row));
    line->addLayout(texts, 1);
    // The handler is copied into the connection because the row outlives this call. The row is the
    // connection's context, so both go together when the page is rebuilt.
    if (changed)
        QObject::connect(box, &QCheckBox::toggled, row, [changed](bool on) { changed(on); });
    return row;
}

QPushButton *materialsFoldButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    setStyleRole(button, "variant", QStringLiteral("text"));
    button->setIcon(trelkIcon(TrelkIcon::ChevronDown, TrelkTokens::of(parent->palette()).accent(), 16));
    return button;
}

// The style rule names the frame by its object name; a bare QFrame rule would also reach the
// frames inside the markdown view.
QWidget *materialsMarkdownBox(const QString &markdown, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("materialsMarkdownBox"));
    box->setStyleSheet(QStringLiteral("QFrame#materialsMarkdownBox { background: %1; border-radius: 8px; }").arg(TrelkTokens::of(parent->palette()).raised().name()));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->addWidget(new MarkdownView(markdown, box));
    return box;
}

} // namespace

// True only when the user presses the apply button. Going back, closing the dialog or having no
// navigator all count as no. The lines are taken by value because the coroutine goes on after its
// caller's list may be gone.
QCoro::Task<bool> confirmMaterialsApply(Navigator *navigator, QStringList lines, bool draftsSupported)
{
    if (!navigator)
        co_return false;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("materialsConfirm"), QStringLiteral("Применить решения?"), 8);
    auto *body = new QWidget(dialog);
    body->setFixedWidth(520);
    auto *lineColumn = new QVBoxLayout(body);
    lineColumn->setContentsMargins(0, 0, 0, 0);
    lineColumn->setSpacing(6);
    for (const QString &line : std::as_const(lines))
        lineColumn->addWidget(plainLabel(QStringLiteral("• ") + line, 13, body));
    lineColumn->addSpacing(6);
    // The two notes promise different things: with drafts the main documents stay as they are
    // until the next step, without them an accepted point is written straight away, so that case
    // gets the amber warning.
    if (draftsSupported)
        lineColumn->addWidget(materialsMutedText(QStringLiteral("Основные документы сейчас не меняются: правки ИИ придут черновиками на следующем шаге."), body));
    else
        lineColumn->addWidget(materialsText(QStringLiteral("⚠ Платформа ещё не обновлена и черновиков не умеет: пункты «внести» ИИ запишет сразу новой версией "
                                                           "документа. Не готовы — поставьте им «не вносить»."),
                                            12, body, QColor::fromRgba(materialsAmber)));
    column->addWidget(body);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *back = new QPushButton(QStringLiteral("Назад"), dialog);
    back->setObjectName(QStringLiteral("materialsConfirm.back"));
    setStyleRole(back, "variant", QStringLiteral("text"));
    QObject::connect(back, &QPushButton::clicked, dialog, &QDialog::reject);
    auto *yes = new QPushButton(QStringLiteral("Применить"), dialog);
    yes->setObjectName(QStringLiteral("materialsConfirm.apply"));
    setStyleRole(yes, "variant", QStringLiteral("filled"));
    QObject::connect(yes, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("materials.apply.confirm"), [dialog] { dialog->accept(); }));
    actions->addWidget(back);
    actions->addWidget(yes);
    column->addLayout(actions);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("materials-confirm")));
    const int answer = co_await std::move(showing);
    co_return answer == QDialog::Accepted;
}

// Gives the value carried by closeWith, for example the id of the summary document. It stays empty
// when the wizard is closed in any other way or there is no navigator.
QCoro::Task<QString> showMaterialsWizard(Navigator *navigator, QString projectId, bool importing, QSet<QString> preselect)
{
    if (!navigator)
        co_return {};
    // The confirmation is asked much later, when the user applies decisions, and the navigator may
    // be gone by then. In that case the pointer is null and confirmMaterialsApply() answers no, so
    // nothing is applied without consent.
    const QPointer<Navigator> over(navigator);
    auto *state = new MaterialsWizardState(projectId, importing, preselect, [over](QStringList lines, bool drafts) -> QCoro::Task<bool> {
        auto asking = confirmMaterialsApply(over.data(), std::move(lines), drafts);
        const bool yes = co_await std::move(asking);
        co_return yes;
    });
    auto *dialog = new MaterialsWizard(state);
    // The dialog's constructor needs the state, so the state is made first without a parent and
    // handed over here. From now on it is deleted together with the dialog.
    state->setParent(dialog);
    // Shared between this coroutine and the handler below: the coroutine reads it after the dialog
    // has finished, whichever of the two goes first.
    auto result = std::make_shared<QString>();
    QObject::connect(state, &MaterialsWizardState::closeWith, dialog, [dialog, result](const QString &value) {
        *result = value;
        dialog->accept();
    });
    // Comes after the connection above, so a closeWith sent from begin() would already be heard.
    state->begin();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("materials")));
    co_await std::move(showing);
    co_return *result;
}

// Builds the parts that stay for the dialog's whole life: step bar, scroll area and all six
// buttons. Which buttons show, and what the scroll area holds, is decided later by _fillButtons()
// and _fillContent().
MaterialsWizard::MaterialsWizard(MaterialsWizardState *state, QWidget *parent) : QDialog(parent), _state(state)
{
    setModal(true);
    QVBoxLayout *outer = dialogColumn(this, QStringLiteral("materialsWizard"),
                                      state->importing() ? QStringLiteral("📥 Перенос документов: разбор") : QStringLiteral("📚 Разбор материалов"), 12);
    auto *body = new QWidget(this);
    body->setFixedSize(860, 620);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _stepBar = new QWidget(body);
    _stepBar->setObjectName(QStringLiteral("materialsSteps"));
    auto *steps = new FlowLayout(_stepBar, 6);
    steps->setContentsMargins(0, 0, 0, 0);
    // The order is fixed by the state: _fillSteps() compares a chip's position with step(), so 0
    // is the choice and 4 the last step. Adding or moving a name here needs the same change there.
    const QStringList names{QStringLiteral("Выбор"), QStringLiteral("Разбор"), QStringLiteral("Решение"), QStringLiteral("Проверка правок"), QStringLiteral("Дальше")};
    for (int i = 0; i < names.size(); ++i) {
        // A chevron goes before each chip but the first, so five steps have four chevrons.
        if (i > 0) {
            auto *chevron = new QLabel(_stepBar);
            chevron->setTextFormat(Qt::PlainText);
            chevron->setFixedWidth(14);
            chevron->setAlignment(Qt::AlignCenter);
            _chevrons << chevron;
            steps->addWidget(chevron);
        }
        auto *chip = new QLabel(QString::number(i + 1) + QStringLiteral(". ") + names.at(i), _stepBar);
        chip->setTextFormat(Qt::PlainText);
        chip->setObjectName(QStringLiteral("materialsStep%1").arg(i));
        chip->setContentsMargins(8, 3, 8, 3);
        chip->setFont(sizedFont(chip->font(), 12));
        // The last chevron is the one just before this chip. Giving it the chip's height lines the
        // arrow up with the text, and the first chip has no chevron to adjust.
        if (!_chevrons.isEmpty())
            _chevrons.last()->setFixedHeight(chip->sizeHint().height());
        _chips << chip;
        steps->addWidget(chip);
    }
    column->addWidget(_stepBar);
    _scroll = new QScrollArea(body);
    _scroll->setObjectName(QStringLiteral("materialsScroll"));
    // The page takes the width of the viewport and grows downwards only. With the horizontal bar
    // off, anything wider than the viewport would be cut, which is why long titles are elided.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(_scroll, 1);
    outer->addWidget(body, 1);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    _close = new QPushButton(QStringLiteral("Закрыть"), this);
    _close->setObjectName(QStringLiteral("materials.close"));
    setStyleRole(_close, "variant", QStringLiteral("text"));
    // Rejecting leaves the result empty and sends nothing to the state, so a run in progress isn't
    // stopped from here.
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    _analyze = new QPushButton(this);
    _analyze->setObjectName(QStringLiteral("materials.analyze"));
    setStyleRole(_analyze, "variant", QStringLiteral("filled"));
    connect(_analyze, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("materials.analyze"), [this] { _state->choice().analyze(); }));
    _apply = new QPushButton(QStringLiteral("Применить…"), this);
    _apply->setObjectName(QStringLiteral("materials.apply"));
    setStyleRole(_apply, "variant", QStringLiteral("filled"));
    connect(_apply, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("materials.apply"), [this] { _state->result().apply(); }));
    _more = new QPushButton(this);
    _more->setObjectName(QStringLiteral("materials.more"));
    connect(_more, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("materials.more"), [this] { _state->pickMore(); }));
    _summary = new QPushButton(QStringLiteral("Открыть «Свод материалов»"), this);
    _summary->setObjectName(QStringLiteral("materials.summary"));
    // The data is dereferenced without a check because _fillButtons() shows this button only when
    // there is data with a summary id in it.
    connect(_summary, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("materials.open-summary"), [this] {
                Q_EMIT _state->closeWith(json::scalarText(*_state->data(), "summary_document_id"));
            }));
    _finish = new QPushButton(QStringLiteral("Готово"), this);
    _finish->setObjectName(QStringLiteral("materials.finish"));
    setStyleRole(_finish, "variant", QStringLiteral("filled"));
    connect(_finish, &QPushButton::clicked, this, &QDialog::reject);
    for (QPushButton *button : {_close, _analyze, _apply, _more, _summary, _finish})
        actions->addWidget(button);
    outer->addLayout(actions);

    // The one route from the state to the screen: button handlers change the state and leave the
    // redraw to this signal.
    connect(_state, &Notifier::changed, this, &MaterialsWizard::_refresh);
    connect(_state, &MaterialsWizardState::snack, this, [this](const QString &text) { showSnackBar(this, text); });
    // _refresh() puts a rebuild in the queue, and the direct call after it fills the page right
    // now, so the dialog opens with content. That call clears the flag, which turns the queued
    // rebuild into nothing.
    _refresh();
    _fillContent();
}

// Colours are frozen into style sheets and icons when widgets are built, so a new palette or style
// needs a full refresh. The test of _scroll holds back events that arrive before the constructor
// has got as far as building it.
void MaterialsWizard::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && _scroll)
        _refresh();
}

// Several changes within one event lead to a single rebuild: the first sets the flag and the
// others return early. The step bar and the buttons are not part of the page, so they can be
// updated on the spot.
void MaterialsWizard::_refresh()
{
    Telemetry::wizardStep(_state, QStringLiteral("materials"), _state->stepName());
    _fillSteps();
    _fillButtons();
    // The content is laid out again once the event that changed the state is over: the control
    // that changed it is part of the content.
    if (_contentQueued)
        return;
    _contentQueued = true;
    // Using the wizard as context drops the call if the wizard is destroyed first. The flag is
    // looked at again because _fillContent() may have run directly in the meantime.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (_contentQueued)
                _fillContent();
        },
        Qt::QueuedConnection);
}

// Chooses the page from the data and the run's state. The order of the tests matters: a run that
// is working or waiting for decisions wins over showDone(), and the choice of materials is what
// remains for any other state. _fillButtons() makes the same choice for the buttons, so a new
// state has to be added to both.
void MaterialsWizard::_fillContent()
{
    // Cleared first, so a change reported while the page is being built queues another pass and
    // isn't lost.
    _contentQueued = false;
    // The idea card moves into the new content, which takes the focus from the field being typed in.
    QWidget *focused = QApplication::focusWidget();
    // Only focus inside the idea card is remembered, since that card survives the rebuild; other
    // focused controls of the page are replaced by new ones. The guarded pointer covers the field
    // being deleted on the way.
    const QPointer<QWidget> typing(_zeroCard && _zeroCard->isAncestorOf(focused) ? focused : nullptr);
    ScrollContent content(_scroll);
    content.column()->setContentsMargins(0, 0, 8, 0);
    QVBoxLayout *column = content.column();
    QWidget *widget = content.widget();
    // Must come before any row is built: the helpers above take their colours from the parent's
    // palette, and the page would otherwise be coloured by whatever palette it starts with.
    widget->setPalette(palette());
    // No data yet means either the first load is still going, shown by a spinner, or it has
    // failed, shown by the error in its place.
    if (!_state->data()) {
        if (!_state->error().isEmpty())
            column->addWidget(materialsText(_state->error(), 13, widget, QColor::fromRgba(materialsRed)));
        else
            column->addWidget(new SmallSpinner(widget, 24), 0, Qt::AlignCenter);
        column->addStretch(1);
    } else {
        const QString state = _state->runState();
        if (state == QLatin1String("analyzing") || state == QLatin1String("applying"))
            _progress(column, widget);
        else if (state == QLatin1String("ready"))
            _decide(column, widget);
        else if (state == QLatin1String("review"))
            _reviewDrafts(column, widget);
        else if (_state->showDone())
            _done(column, widget);
        else
            _choose(column, widget);
    }
    content.show();
    // On a page without the idea card the field isn't visible, and the focus is then left where it
    // is.
    if (typing && typing->isVisible())
        typing->setFocus(Qt::OtherFocusReason);
}

// With step 2 current, chips 0 and 1 are muted as past, chip 2 is bold on blue, and chips 3 and 4
// get an empty sheet and so the normal text colour. The bar stays hidden until there is data.
void MaterialsWizard::_fillSteps()
{
    _stepBar->setVisible(bool(_state->data()));
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const int current = _state->step();
    const QColor muted = materialsMuted(tokens);
    const QColor blue = tokens.legible(QColor::fromRgba(materialsBlue));
    for (int i = 0; i < _chips.size(); ++i) {
        QLabel *chip = _chips.at(i);
        QString sheet;
        if (i == current)
            sheet = QStringLiteral("color: %1; font-weight: 700; background: rgba(27, 86, 202, 0.12); border-radius: 8px;").arg(blue.name());
        else
            sheet = i < current ? QStringLiteral("color: %1;").arg(muted.name()) : QString();
        // Setting a style sheet makes Qt restyle the label even when the text is the same, and
        // this runs on every change of the state.
        if (chip->styleSheet() != sheet)
            chip->setStyleSheet(sheet);
    }
    // The arrows are pixmaps with their colour and pixel density baked in, so they are drawn again
    // here to follow the theme.
    for (QLabel *chevron : std::as_const(_chevrons))
        chevron->setPixmap(trelkPixmap(TrelkIcon::ChevronRight, 14, muted, devicePixelRatioF()));
}

// Starts from a known point, everything hidden but the close button with its plain text, then
// turns on what the current state needs. Each branch can thus list just its own differences, and
// nothing lingers from the state before.
void MaterialsWizard::_fillButtons()
{
    const MaterialsWizardState &state = *_state;
    for (QPushButton *button : {_analyze, _apply, _more, _summary, _finish})
        button->hide();
    _close->show();
    _close->setText(QStringLiteral("Закрыть"));
    if (!state.data())
        return;
    const QString run = state.runState();
    const TrelkTokens tokens = TrelkTokens::of(palette());
    if (run == QLatin1String("analyzing") || run == QLatin1String("applying")) {
        // The work goes on at the server, so closing the window is offered as folding it away.
        _close->setText(QStringLiteral("Свернуть"));
    } else if (run == QLatin1String("ready")) {
        _close->setText(QStringLiteral("Решить позже"));
        _apply->show();
        _apply->setEnabled(!state.busy() && state.canAct());
        // The icon's colour depends on isEnabled(), so it must be set after setEnabled(). The same
        // order holds for the analyze button below.
        _apply->setIcon(trelkIcon(TrelkIcon::DoneAll, _apply->isEnabled() ? tokens.onAccent() : tokens.muted(), 18));
    } else if (run == QLatin1String("review")) {
        _close->setText(QStringLiteral("Решить позже"));
    } else if (state.showDone()) {
        // The finish button does the same as this one, so only one of them is shown.
        _close->hide();
        const int pending = int(state.pendingIds().size());
        // With 3 materials still waiting the button reads "Разобрать ещё (3 ждут)", with none the
        // number is left out.
        _more->setText(pending > 0 ? QStringLiteral("Разобрать ещё (%1 ждут)").arg(pending) : QStringLiteral("Разобрать ещё"));
        _more->show();
        // Without a summary id there would be nothing to hand to closeWith, so the button stays
        // away.
        _summary->setVisible(!json::scalarText(*state.data(), "summary_document_id").isEmpty());
        _finish->show();
    } else {
        _analyze->show();
        _analyze->setText(QStringLiteral("Разобрать (%1)").arg(state.choice().chosen().size()));
        _analyze->setEnabled(state.choice().canAnalyze());
        _analyze->setIcon(trelkIcon(TrelkIcon::Sparkle, _analyze->isEnabled() ? tokens.onAccent() : tokens.muted(), 18));
    }
}

// Adds nothing at all when there is no error, so pages can call it without a test and get no empty
// gap. The text can be selected, which lets the user copy it into a message.
void MaterialsWizard::_errorLine(QVBoxLayout *column, QWidget *content)
{
    if (_state->error().isEmpty())
        return;
    column->addSpacing(4);
    auto *line = materialsText(_state->error(), 12, content, QColor::fromRgba(materialsRed));
    line->setObjectName(QStringLiteral("materialsError"));
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(line);
}

// Serves both working states, which differ only in the heading. The stretches of 1 above and 2
// below share the free space so that the block sits a third of the way down.
void MaterialsWizard::_progress(QVBoxLayout *column, QWidget *content)
{
    column->addStretch(1);
    column->addWidget(new SmallSpinner(content, 28), 0, Qt::AlignHCenter);
    auto *heading = materialsText(_state->runState() == QLatin1String("applying") ? QStringLiteral("ИИ готовит черновики правок основных документов")
                                                                                 : QStringLiteral("Модель разбирает материалы"),
                                  15, content, {}, true);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    const QString progress = json::scalarText(_state->run(), "progress");
    // The server's progress text may be missing, and then the heading and the note stand alone.
    if (!progress.isEmpty()) {
        auto *line = plainLabel(progress, 13, content);
        line->setAlignment(Qt::AlignHCenter);
        column->addWidget(line);
    }
    auto *note = materialsMutedText(QStringLiteral("Разбор идёт на сервере: окно можно свернуть — Helper покажет, когда он закончится."), content);
    note->setAlignment(Qt::AlignHCenter);
    column->addWidget(note);
    _errorLine(column, content);
    column->addStretch(2);
}

// Lists the materials with ticks, those waiting first and the settled ones under a fold. How the
// previous run ended is told above them, if it was applied or failed.
void MaterialsWizard::_choose(QVBoxLayout *column, QWidget *content)
{
    column->addWidget(plainLabel(QStringLiteral("Загрузки и документы из репозитория (не BRD, ФТ, СРС, ТЗ) модель читает целиком при каждой сборке и шаге "
                                                "интервью. Разбор читает каждый один раз: что в нём о проекте (выжимка с источниками), не устарел ли, что "
                                                "из него внести в основные документы. Исходники остаются на платформе архивом, а модель читает «Свод "
                                                "материалов»."),
                                 13, content));
    const QString run = _state->runState();
    const Json last = _state->run();
    // Both endings show a line only when there is something to tell: a run applied without a
    // result text, or failed without an error text, adds nothing.
    if (run == QLatin1String("applied")) {
        const QString result = materialsResult(json::object(last, "result"));
        if (!result.isEmpty())
            column->addWidget(materialsText(QStringLiteral("✅ Прошлый разбор: ") + result, 13, content, QColor::fromRgba(materialsBlue)));
    } else if (run == QLatin1String("failed")) {
        const QString error = json::scalarText(last, "error");
        if (!error.isEmpty())
            column->addWidget(materialsText(QStringLiteral("⚠ Прошлый разбор не закончился: ") + error, 13, content, QColor::fromRgba(materialsRed)));
    }
    _errorLine(column, content);
    const QList<Json> materials = _state->list("materials");
    if (materials.isEmpty()) {
        auto *none = plainLabel(QStringLiteral("Материалов нет: загрузок и прочих документов в проекте нет"), 13, content);
        none->setAlignment(Qt::AlignHCenter);
        column->addSpacing(40);
        column->addWidget(none);
        column->addStretch(1);
        return;
    }
    QList<Json> pending;
    QList<Json> settled;
    // Splits the list in one pass and keeps the order of the data inside each half.
    for (const Json &material : materials)
        (materialPending(material) ? pending : settled) << material;
    const QStringList chosen = _state->choice().chosen();
    // May hold the chosen list by reference because it is called only within this method. The tick
    // handler made inside it lives on with the row, so that one copies the id.
    const auto tile = [this, &chosen, content](const Json &material) {
        const QString id = materialsId(material);
        // The size is given in thousands with one decimal: 12000 characters read "12.0 тыс.
        // знаков".
        QStringList parts{materialState(material), QString::number(json::number(material, "chars") / 1000, 'f', 1) + QStringLiteral(" тыс. знаков")};
        if (const QString path = json::scalarText(material, "path"); !path.isEmpty())
            parts << path;
        return materialsTickRow(json::scalarText(material, "title"), parts.join(QStringLiteral(" · ")), chosen.contains(id), true, content,
                                [this, id](bool on) {
                                    Telemetry::tap(QStringLiteral("materials.pick"));
                                    _state->choice().setPicked(id, on);
                                },
                                QStringLiteral("materials.pick.") + id);
    };
    if (!pending.isEmpty()) {
        column->addWidget(materialsText(QStringLiteral("Ждут разбора (%1)").arg(pending.size()), 14, content, {}, true));
        for (const Json &material : std::as_const(pending))
            column->addWidget(tile(material));
    } else
        column->addWidget(plainLabel(QStringLiteral("Новых материалов нет — всё разобрано. Чтобы разобрать документ заново, отметьте его среди разобранных."),
                                     13, content));
    if (!settled.isEmpty()) {
        auto *group = new QPushButton(QStringLiteral("Уже разобраны (%1)").arg(settled.size()), content);
        group->setObjectName(QStringLiteral("materials.settled"));
        setStyleRole(group, "variant", QStringLiteral("text"));
        group->setIcon(trelkIcon(_settledOpen ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, TrelkTokens::of(palette()).accent(), 16));
        // The fold is a member of the wizard and no part of the state, so no change signal comes
        // and _refresh() is called by hand. Since the rebuild is queued, the button isn't
        // destroyed in the middle of its own click.
        connect(group, &QPushButton::clicked, this, [this] {
            _settledOpen = !_settledOpen;
            _refresh();
        });
        column->addWidget(group, 0, Qt::AlignLeft);
        column->addWidget(materialsMutedText(QStringLiteral("в архиве, их суть — в «Своде материалов»; отметьте, чтобы разобрать заново"), content));
        // Rows of a folded group aren't built at all. Their ticks are kept by the state, so a
        // settled material chosen earlier still counts while it is out of sight.
        if (_settledOpen)
            for (const Json &material : std::as_const(settled))
                column->addWidget(tile(material));
    }
    column->addStretch(1);
}

// Two parts on one page: what to do with each document that was read, and what to do with each
// proposed edit. The page only displays the decisions; they are stored in the state and applied
// together by the button below the page.
void MaterialsWizard::_decide(QVBoxLayout *column, QWidget *content)
{
    column->addWidget(plainLabel(_state->decisions().decisionHeader(), 13, content));
    _errorLine(column, content);
    column->addWidget(materialsText(QStringLiteral("Документы"), 14, content, {}, true));
    for (const Json &doc : _state->decisions().runDocs())
        column->addWidget(_docRow(doc, content));
    column->addSpacing(6);
    column->addWidget(materialsText(QStringLiteral("Правки основных документов"), 14, content, {}, true));
    const QList<Json> proposals = _state->list("proposals");
    if (!proposals.isEmpty()) {
        auto *bulk = new QWidget(content);
        auto *row = new FlowLayout(bulk, 8);
        row->setContentsMargins(0, 0, 0, 0);
        // Counts the proposals of this run that have a choice, not the size of the choices map, so
        // an entry for a proposal that isn't listed can't push the number past the total.
        int decided = 0;
        for (const Json &proposal : proposals)
            decided += _state->decisions().proposalChoices().contains(materialsId(proposal)) ? 1 : 0;
        auto *counter = materialsMutedText(QStringLiteral("Решено: %1 из %2").arg(decided).arg(proposals.size()), bulk);
        counter->setObjectName(QStringLiteral("materialsDecided"));
        counter->setWordWrap(false);
        row->addWidget(counter);
        auto *all = new QPushButton(QStringLiteral("Все: внести, противоречия — спросить"), bulk);
        all->setObjectName(QStringLiteral("materials.allAccept"));
        setStyleRole(all, "variant", QStringLiteral("text"));
        // The two buttons share one call that differs in its flag. As the label says, accepting
        // all turns contradictions into questions, because they can't be accepted as they stand.
        connect(all, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("materials.choice.all-accept"), [this] { _state->decisions().chooseAll(true); }));
        auto *none = new QPushButton(QStringLiteral("Все: не вносить"), bulk);
        none->setObjectName(QStringLiteral("materials.allReject"));
        setStyleRole(none, "variant", QStringLiteral("text"));
        connect(none, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("materials.choice.all-reject"), [this] { _state->decisions().chooseAll(false); }));
        // The counter stands level with the buttons beside it.
        counter->setMinimumHeight(all->sizeHint().height());
        counter->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        row->addWidget(all);
        row->addWidget(none);
        column->addWidget(bulk);
    } else {
        // If the run explains why it has no proposals, that explanation replaces the stock
        // sentence.
        const QString note = json::scalarText(json::object(_state->run(), "result"), "proposals_note");
        column->addWidget(materialsMutedText(note.isEmpty() ? QStringLiteral("Правок не предложено.") : note, content));
    }
    // Grouped by target, in the order targets first appear.
    QStringList order;
    // Proposals for targets A, B, A give the headings A and B, with both rows of A under the
    // first. The inner loop below then goes through all proposals once for each heading and keeps
    // their order.
    for (const Json &proposal : proposals)
        if (const QString target = json::scalarText(proposal, "target"); !order.contains(target))
            order << target;
    const QList<Json> targets = _state->list("targets");
    for (const QString &target : std::as_const(order)) {
        // The raw type is the fallback heading, so proposals for a target that isn't in the list
        // still get a group and stay decidable.
        QString heading = target;
        for (const Json &entry : targets)
            if (json::scalarText(entry, "type") == target) {
                heading = json::scalarText(entry, "label") + QStringLiteral(" «") + json::scalarText(entry, "title") + QStringLiteral("»");
                break;
            }
        column->addWidget(materialsText(heading, 13, content, {}, true));
        for (const Json &proposal : proposals)
            if (json::scalarText(proposal, "target") == target)
                column->addWidget(_proposalRow(proposal, content));
    }
    column->addStretch(1);
}

// Builds the card of one document: its title and action, a line of facts, the summary and the
// folded extract. A document whose reading failed gets only its title and the error, since there
// is no review to decide on.
QWidget *MaterialsWizard::_docRow(const Json &material, QWidget *content)
{
    const QString id = materialsId(material);
    const Json review = json::object(material, "review");
    const QString error = json::scalarText(review, "error");
    auto *card = new QFrame(content);
    card->setObjectName(QStringLiteral("materialsDoc"));
    card->setStyleSheet(QStringLiteral("QFrame#materialsDoc { border: 1px solid %1; border-radius: 10px; }").arg(TrelkTokens::of(palette()).border().name()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto *top = new QHBoxLayout;
    auto *title = new ElidedLabel(card);
    title->setFont(sizedFont(title->font(), 13, QFont::DemiBold));
    title->setFullText(json::scalarText(material, "title"));
    top->addWidget(title, 1);
    if (error.isEmpty()) {
        auto *action = new QComboBox(card);
        action->setObjectName(QStringLiteral("materials.action.") + id);
        action->setFont(sizedFont(action->font(), 13));
        const QString current = _state->decisions().docAction(material);
        for (const auto &[key, label] : _state->labels("actions"))
            action->addItem(label, key);
        // An action that isn't among the labels gives index -1, and the box then shows no
        // selection.
        action->setCurrentIndex(action->findData(current));
        // The activated signal comes from the user's choice and not from setCurrentIndex(), so
        // filling the box doesn't write a decision back. An entry without a key falls back to the
        // action that was current when the card was built.
        connect(action, &QComboBox::activated, this, [this, action, id, current](int at) {
            Telemetry::tap(QStringLiteral("materials.action"));
            const QString key = action->itemData(at).toString();
            _state->decisions().setDocAction(id, key.isEmpty() ? current : key);
        });
        top->addWidget(action);
    }
    column->addLayout(top);
    if (!error.isEmpty()) {
        column->addWidget(materialsText(QStringLiteral("⚠ ") + error + QStringLiteral(" — останется ждать разбора"), 12, card, QColor::fromRgba(materialsRed)));
        return card;
    }
    QStringList parts;
    const QString relevance = json::scalarText(review, "relevance");
    // An unknown value is shown as it is. An empty one leaves an empty string in the list, which
    // is taken out before joining so that no stray separator appears.
    parts << (relevance == QLatin1String("yes")       ? QStringLiteral("о проекте")
              : relevance == QLatin1String("partial") ? QStringLiteral("частично о проекте")
              : relevance == QLatin1String("no")      ? QStringLiteral("не о проекте")
                                                      : relevance);
    parts << materialsLabelOf(_state->labels("kinds"), json::scalarText(review, "kind"));
    if (const QString newer = json::scalarText(review, "superseded_by"); !newer.isEmpty())
        parts << QStringLiteral("устарел → «") + newer + QStringLiteral("»");
    parts.removeAll(QString());
    if (!parts.isEmpty())
        column->addWidget(materialsMutedText(parts.join(QStringLiteral(" · ")), card));
    if (const QString summary = json::scalarText(review, "summary"); !summary.isEmpty())
        column->addWidget(plainLabel(summary, 13, card));
    const QString extract = json::scalarText(review, "extract_md");
    if (!extract.isEmpty()) {
        // Whether the extract is open is kept in the state by document id, because this card is
        // replaced at the next rebuild and couldn't remember it.
        const bool open = _state->decisions().extractOpen(id);
        auto *fold = materialsFoldButton(open ? QStringLiteral("Скрыть выжимку") : QStringLiteral("Выжимка (%1 знаков)").arg(extract.size()),
                                         QStringLiteral("materials.extract.") + id, card);
        connect(fold, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("materials.item.toggle"), [this, id] { _state->decisions().toggleExtract(id); }));
        column->addWidget(fold, 0, Qt::AlignLeft);
        // The button tells the full length, while the view gets at most draftTextChars characters.
        // The markdown is laid out only when the fold is open.
        if (open)
            column->addWidget(materialsMarkdownBox(extract.left(draftTextChars), card));
    }
    return card;
}

// Shows one proposed edit with its sources and a box for the decision. Contradictions are worded
// and coloured differently and offer two answers where other kinds offer three. A kind that is
// neither a change nor a contradiction is worded as an addition.
QWidget *MaterialsWizard::_proposalRow(const Json &proposal, QWidget *content)
{
    const QString id = materialsId(proposal);
    const QString kind = json::scalarText(proposal, "kind");
    const bool contradiction = kind == QLatin1String("contradiction");
    const TrelkTokens tokens = TrelkTokens::of(palette());
    auto *row = new QWidget(content);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(12);
    auto *left = new QVBoxLayout;
    left->setSpacing(2);
    const QString word = kind == QLatin1String("change") ? QStringLiteral("изменить") : contradiction ? QStringLiteral("противоречие") : QStringLiteral("добавить");
    const QColor colour = tokens.legible(QColor::fromRgba(contradiction ? materialsAmber : materialsBlue));
    auto *text = new QLabel(row);
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setFont(sizedFont(text->font(), 13));
    // The label takes rich text, so the proposal is escaped: a "<" in it must appear as a
    // character and not start a tag. All three values go in through one arg() call, which keeps a
    // "%1" inside the proposal's text from being replaced.
    text->setText(QStringLiteral("<b style=\"color:%1\">%2: </b>%3").arg(colour.name(), word.toHtmlEscaped(), json::scalarText(proposal, "text").toHtmlEscaped()));
    left->addWidget(text);
    QStringList sources;
    for (const QString &source : json::stringList(proposal, "sources"))
        sources << QStringLiteral("«") + source + QStringLiteral("»");
    if (!sources.isEmpty())
        left->addWidget(materialsMutedText(QStringLiteral("из ") + sources.join(QStringLiteral(", ")), row));
    line->addLayout(left, 1);
    auto *choice = new QComboBox(row);
    choice->setObjectName(QStringLiteral("materials.choice.") + id);
    choice->setFont(sizedFont(choice->font(), 13));
    choice->setPlaceholderText(QStringLiteral("решите"));
    // Two contradicting statements can't simply be written into a document, so that entry is left
    // out and asking the customer or not are what remains.
    if (!contradiction)
        choice->addItem(QStringLiteral("внести"), QStringLiteral("accept"));
    choice->addItem(QStringLiteral("спросить заказчика"), QStringLiteral("ask"));
    // The words differ but the stored key is the same, so the state treats both as a rejection.
    choice->addItem(contradiction ? QStringLiteral("не спрашивать") : QStringLiteral("не вносить"), QStringLiteral("reject"));
    choice->setCurrentIndex(choice->findData(_state->decisions().proposalChoice(id)));
    // No entry matches while the proposal is undecided: the index is -1, the placeholder shows,
    // and amber draws the eye to what is still open.
    if (choice->currentIndex() < 0)
        choice->setStyleSheet(QStringLiteral("QComboBox { color: %1; }").arg(tokens.legible(QColor::fromRgba(materialsAmber)).name()));
    connect(choice, &QComboBox::activated, this, [this, choice, id](int at) {
        Telemetry::tap(QStringLiteral("materials.choice"));
        _state->decisions().setProposalChoice(id, choice->itemData(at).toString());
    });
    line->addWidget(choice, 0, Qt::AlignTop);
    return row;
}

// Works through pointers into the state's data, which avoids copying drafts that carry whole
// documents. They are used only during this pass; the handlers on the cards keep the draft's id,
// since the data may be replaced before a click.
void MaterialsWizard::_reviewDrafts(QVBoxLayout *column, QWidget *content)
{
    const QList<const Json *> drafts = _state->objects("drafts");
    column->addWidget(plainLabel(QStringLiteral("ИИ подготовил правки по отмеченным пунктам — черновиками. Документы пока прежние: сравните и решите по "
                                                "каждому. Ждут решения: %1 из %2.")
                                     .arg(_state->drafts().readyDrafts())
                                     .arg(drafts.size()),
                                 13, content));
    _errorLine(column, content);
    for (const Json *draft : drafts)
        column->addWidget(_draftCard(*draft, content));
    column->addStretch(1);
}

// A draft still waiting gets the full card: where it comes from, what it changes, the new text and
// two buttons. A settled one ends after a single line that tells how it went, and any state other
// than accepted or stale reads as not written.
QWidget *MaterialsWizard::_draftCard(const Json &draft, QWidget *content)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QString id = materialsId(draft);
    const QString state = json::scalarText(draft, "state");
    auto *card = new QFrame(content);
    card->setObjectName(QStringLiteral("materialsDraft"));
    card->setStyleSheet(QStringLiteral("QFrame#materialsDraft { border: 1px solid %1; border-radius: 10px; }").arg(tokens.border().name()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    column->addWidget(materialsText(json::scalarText(draft, "label") + QStringLiteral(" «") + json::scalarText(draft, "title") + QStringLiteral("»"), 14, card, {}, true));
    if (state != QLatin1String("ready")) {
        column->addWidget(plainLabel(state == QLatin1String("accepted") ? QStringLiteral("✅ Записан новой версией")
                                     : state == QLatin1String("stale")  ? QStringLiteral("⚠ Не записан: ") + json::scalarText(draft, "note")
                                                                        : QStringLiteral("Не записан — документ прежний"),
                                     13, card));
        return card;
    }
    // The document has moved on since the draft was made, so writing it would overwrite someone's
    // edit. The warning goes with a disabled accept button further down, while declining remains
    // possible.
    const bool outdated = json::boolean(draft, "outdated");
    if (outdated)
        column->addWidget(materialsText(QStringLiteral("⚠ Документ поменялся после того, как ИИ готовил правки: поверх чужой правки не пишем. Внесите "
                                                       "пункты вручную или разберите материалы заново."),
                                        12, card, QColor::fromRgba(materialsAmber)));
    QStringList points;
    const QString target = json::scalarText(draft, "target");
    // Lists the accepted proposals for the same target, so the user can hold the draft against the
    // points it was asked to carry out. Matching is by target type, as drafts and proposals share
    // no id here.
    for (const Json *proposal : _state->objects("proposals"))
        if (json::scalarText(*proposal, "target") == target && json::scalarText(*proposal, "state") == QLatin1String("accepted"))
            points << json::scalarText(*proposal, "text");
    if (!points.isEmpty())
        column->addWidget(materialsMutedText(QStringLiteral("По пунктам: ") + points.join(QStringLiteral("; ")), card));
    const Json *diff = json::field(draft, "diff");
    // A named local because the reference below may bind to it and is read several times
    // afterwards. A missing or malformed diff thus takes the same path as an empty one.
    const Json noDiff = Json::object();
    const Json &stats = diff && diff->is_object() ? *diff : noDiff;
    QStringList parts;
    if (const QString added = materialsSections(stats, "sections_added"); !added.isEmpty())
        parts << QStringLiteral("+ разделы: ") + added;
    if (const QString removed = materialsSections(stats, "sections_removed"); !removed.isEmpty())
        parts << QStringLiteral("− разделы: ") + removed;
    if (const QString changed = materialsSections(stats, "sections_changed"); !changed.isEmpty())
        parts << QStringLiteral("~ изменены: ") + changed;
    // The line counts are added in every case, so the statistics never come out blank, while the
    // three section lists above appear only when they have names.
    parts << QStringLiteral("строк +%1 −%2").arg(json::integer(stats, "lines_added")).arg(json::integer(stats, "lines_removed"));
    auto *statsLine = plainLabel(parts.join(QStringLiteral(" · ")), 12, card);
    statsLine->setObjectName(QStringLiteral("materialsDraftStats"));
    column->addWidget(statsLine);

    // The change box: the first lines only, each cut, so a draft of any size lays out at once.
    auto *box = new QTextEdit(card);
    box->setObjectName(QStringLiteral("materialsDraftChanges"));
    box->setReadOnly(true);
    // Without wrapping each change stays on one line and long ones scroll sideways, as usual for a
    // diff.
    box->setLineWrapMode(QTextEdit::NoWrap);
    box->setMaximumHeight(260);
    box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    box->setStyleSheet(QStringLiteral("QTextEdit { border: 1px solid %1; border-radius: 6px; font-size: 12px; }").arg(tokens.border().name()));
    QTextCursor cursor(box->document());
    const Json *changes = json::field(draft, "changes");
    int shown = 0;
    qsizetype total = 0;
    if (changes && changes->is_array()) {
        // Taken from the whole list before the loop cuts it short: the difference from the shown
        // count tells below how much was left out.
        total = qsizetype(changes->size());
        for (const Json &change : *changes) {
            if (shown == draftLinesShown)
                break;
            const QString op = json::scalarText(change, "op");
            QString text = json::scalarText(change, "text");
            // A line of 5000 characters becomes its first 1000 and an ellipsis; one of exactly
            // 1000 is left whole.
            if (text.size() > draftLineChars)
                text = text.left(draftLineChars) + QStringLiteral("…");
            QTextBlockFormat block;
            QTextCharFormat chars;
            // Added and removed lines get a faint green or red background, transparent enough for
            // the box's own colour to show through in either theme. Everything else is context and
            // gets muted text instead.
            if (op == QLatin1String("+"))
                block.setBackground(QColor(0x2A, 0x9D, 0x67, 31));
            else if (op == QLatin1String("-"))
                block.setBackground(QColor(0xBE, 0x22, 0x2A, 26));
            else
                chars.setForeground(materialsMuted(tokens));
            // A new text document already holds one empty block. The first change takes that block
            // over; inserting another would leave a blank line on top.
            if (shown == 0) {
                cursor.setBlockFormat(block);
                cursor.setCharFormat(chars);
            } else
                cursor.insertBlock(block, chars);
            cursor.insertText(op + QLatin1Char(' ') + text, chars);
            ++shown;
        }
    }
    // Puts the view's own cursor at the start, so the box opens on the first change.
    box->moveCursor(QTextCursor::Start);
    column->addWidget(box);
    // When everything fits the counts are equal and no line is added.
    if (total > shown) {
        auto *more = materialsMutedText(QStringLiteral("ещё ") + plural::counted(total - shown, QStringLiteral("строка"), QStringLiteral("строки"), QStringLiteral("строк")), card);
        more->setObjectName(QStringLiteral("materialsDraftMore"));
        column->addWidget(more);
    }
    // Kept in the state by draft id, like the extracts, so the fold survives the rebuild that
    // follows each change.
    const bool open = _state->drafts().draftOpen(id);
    auto *fold = materialsFoldButton(open ? QStringLiteral("Скрыть новую редакцию") : QStringLiteral("Новая редакция целиком"), QStringLiteral("materials.draft.full.") + id, card);
    connect(fold, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("materials.draft.full"), [this, id] { _state->drafts().toggleDraft(id); }));
    column->addWidget(fold, 0, Qt::AlignLeft);
    if (open)
        column->addWidget(materialsMarkdownBox(json::scalarText(draft, "content_md").left(draftTextChars), card));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *decline = new QPushButton(QStringLiteral("Не записывать"), card);
    decline->setObjectName(QStringLiteral("materials.draft.decline.") + id);
    // Both buttons wait while another action runs or the user may not act. The accept button has
    // the further condition that the draft isn't outdated.
    decline->setEnabled(!_state->busy() && _state->canAct());
    connect(decline, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("materials.draft.decline"), [this, id] { _state->drafts().decideDraft(id, false); }));
    auto *accept = new QPushButton(QStringLiteral("Записать новой версией"), card);
    accept->setObjectName(QStringLiteral("materials.draft.accept.") + id);
    setStyleRole(accept, "variant", QStringLiteral("filled"));
    accept->setEnabled(!_state->busy() && !outdated && _state->canAct());
    accept->setIcon(trelkIcon(TrelkIcon::Save, accept->isEnabled() ? tokens.onAccent() : tokens.muted(), 18));
    connect(accept, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("materials.draft.accept"), [this, id] { _state->drafts().decideDraft(id, true); }));
    buttons->addWidget(decline);
    buttons->addWidget(accept);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return card;
}

// The closing page: what the run did in numbers, what became of each document and each proposal,
// then the steps that can follow. Nothing here changes past decisions.
void MaterialsWizard::_done(QVBoxLayout *column, QWidget *content)
{
    const Json result = json::object(_state->run(), "result");
    column->addWidget(materialsText(QStringLiteral("✅ Разбор применён"), 15, content, {}, true));
    // Without any counts to tell, the line is dropped and the heading stands by itself.
    if (const QString counts = materialsResult(result); !counts.isEmpty())
        column->addWidget(plainLabel(counts, 13, content));
    column->addSpacing(6);
    column->addWidget(materialsText(QStringLiteral("Что стало с документами"), 14, content, {}, true));
    for (const Json &doc : _state->decisions().runDocs())
        column->addWidget(plainLabel(QStringLiteral("• «") + json::scalarText(doc, "title") + QStringLiteral("» — ") + materialState(doc), 13, content));
    column->addSpacing(6);
    column->addWidget(materialsText(QStringLiteral("Правки основных документов"), 14, content, {}, true));
    const QList<Json> proposals = _state->list("proposals");
    if (proposals.isEmpty()) {
        const QString note = json::scalarText(result, "proposals_note");
        column->addWidget(plainLabel(note.isEmpty() ? QStringLiteral("Правок не было.") : QStringLiteral("Правок не было: ") + note, 13, content));
    }
    const QList<Json> targets = _state->list("targets");
    for (const Json &proposal : proposals) {
        const QString target = json::scalarText(proposal, "target");
        // As on the decision page, a target missing from the list is named by its type.
        QString label = target;
        for (const Json &entry : targets)
            if (json::scalarText(entry, "type") == target) {
                label = json::scalarText(entry, "label");
                break;
            }
        column->addWidget(plainLabel(QStringLiteral("• ") + label + QStringLiteral(": ") + json::scalarText(proposal, "text") + QStringLiteral(" — ") + proposalOutcome(proposal),
                                     13, content));
    }
    column->addSpacing(6);
    column->addWidget(materialsMutedText(QStringLiteral("Исходники лежат в «🗄 Архив материалов» на «Файлах» — модель, подготовка и docs/ разработчиков их "
                                                        "больше не видят, вместо них модель читает «Свод материалов». Документ можно вернуть из архива "
                                                        "кнопкой у него в архиве. Изменится документ — он снова попадёт в разбор."),
                                         content));
    _errorLine(column, content);
    _nextSteps(column, content);
    column->addStretch(1);
}

// Offers what can be done after the review: building missing documents, then either writing the
// idea or going to the interview. It dereferences the data unchecked, which holds because
// _fillContent() leads here only when there is data.
void MaterialsWizard::_nextSteps(QVBoxLayout *column, QWidget *content)
{
    const Json &data = *_state->data();
    const QList<Json> missing = _state->list("missing");
    const QList<Json> building = _state->list("building");
    const QStringList ticked = _state->result().buildTicked();
    const bool zero = json::boolean(data, "zero_missing");
    const qint64 open = json::integer(json::object(data, "interview"), "open");
    const qint64 asked = json::integer(json::object(_state->run(), "result"), "asked");
    const bool mayAct = _state->canAct();
    // The interview is offered after an import, when the run left questions to ask, or when
    // documents are missing, as it fills the gaps the materials leave.
    const bool interview = _state->importing() || asked > 0 || !missing.isEmpty();
    // With nothing to offer, not even the divider and the heading are added.
    if (missing.isEmpty() && building.isEmpty() && !zero && !interview)
        return;
    column->addSpacing(10);
    column->addWidget(new Divider(Qt::Horizontal, content));
    column->addSpacing(10);
    auto *heading = materialsText(QStringLiteral("Что дальше"), 16, content, {}, true);
    heading->setObjectName(QStringLiteral("materialsNext"));
    column->addWidget(heading);
    // While documents are being built this line appears, and the ticks and the build button
    // further down are disabled so that a second build can't be started on top.
    if (!building.isEmpty()) {
        auto *row = new QWidget(content);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new SmallSpinner(row, 16), 0, Qt::AlignTop);
        QStringList labels;
        for (const Json &entry : building)
            labels << json::scalarText(entry, "label");
        line->addWidget(plainLabel(QStringLiteral("Собираются по своду материалов: ") + labels.join(QStringLiteral(", ")) +
                                       QStringLiteral(" — по очереди, черновиками. Окно можно закрыть."),
                                   13, row),
                        1);
        column->addWidget(row);
    }
    if (!missing.isEmpty()) {
        QStringList labels;
        for (const Json &entry : missing)
            labels << json::scalarText(entry, "label");
        column->addWidget(plainLabel(QStringLiteral("В проекте нет: ") + labels.join(QStringLiteral(", ")) +
                                         QStringLiteral(". Их можно собрать по «Своду материалов» — черновиками; утверждаете их вы, а чего в материалах нет, "
                                                        "агент спросит в интервью."),
                                     13, content));
        for (const Json &entry : missing) {
            const QString type = json::scalarText(entry, "type");
            const bool available = json::boolean(entry, "available");
            // A type that can't be built is shown unticked even if the state lists it as ticked,
            // and its box is disabled; its note is shown beneath the name.
            column->addWidget(materialsTickRow(json::scalarText(entry, "label"), json::scalarText(entry, "note"), available && ticked.contains(type),
                                               available && building.isEmpty(), content,
                                               [this, type](bool on) {
                                                   Telemetry::tap(QStringLiteral("materials.build.pick"));
                                                   _state->result().setBuildPicked(type, on);
                                               },
                                               QStringLiteral("materials.build.") + type));
        }
        auto *build = new QPushButton(QStringLiteral("Собрать отмеченные (%1)").arg(ticked.size()), content);
        build->setObjectName(QStringLiteral("materials.build"));
        setStyleRole(build, "variant", QStringLiteral("tonal"));
        // All conditions have to hold: no action running, the right to act, no build under way and
        // at least one type ticked.
        build->setEnabled(!_state->busy() && mayAct && building.isEmpty() && !ticked.isEmpty());
        build->setIcon(trelkIcon(TrelkIcon::Sparkle, TrelkTokens::of(palette()).accent(), 18));
        connect(build, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("materials.build"), [this] { _state->result().build(); }));
        column->addWidget(build, 0, Qt::AlignLeft);
    }
    // The idea comes before the interview: while it is missing, the card takes the place of the
    // interview button, even if there are open questions.
    if (zero) {
        column->addSpacing(8);
        // Made once and used again by later rebuilds, because a new card would lose what the user
        // is typing. The idea text from the data therefore fills the card only at its creation.
        if (!_zeroCard) {
            // The card calls back after its own work is done, when the wizard's state may already
            // be gone. The guarded pointer then skips the reload, which otherwise brings in data
            // with the idea and so moves the page on.
            const QPointer<MaterialsWizardState> state(_state);
            _zeroCard = new ZeroIdeaCard(_state->projectId(), json::scalarText(data, "idea"), [state] {
                if (state)
                    runDetached(state->load(), "materials after the idea");
            });
            _zeroCard->setObjectName(QStringLiteral("materialsZeroIdea"));
        }
        column->addWidget(_zeroCard);
    } else if (interview) {
        column->addSpacing(8);
        // With no open questions the number is left out of the sentence.
        column->addWidget(plainLabel(open < 1 ? QStringLiteral("Интервью: агент сверит документы с темами и спросит то, чего в них нет.")
                                              : QStringLiteral("Интервью: открытых вопросов — %1. Агент сверит документы с темами интервью и спросит то, чего в них нет.").arg(open),
                                     13, content));
        auto *go = new QPushButton(QStringLiteral("Перейти к интервью"), content);
        go->setObjectName(QStringLiteral("materials.interview"));
        go->setIcon(trelkIcon(TrelkIcon::PersonVoice, TrelkTokens::of(palette()).accent(), 18));
        // Unlike the build button, this one isn't held back by a build under way: the interview
        // can start while drafts are being made.
        go->setEnabled(!_state->busy() && mayAct);
        connect(go, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("materials.interview"), [this] { _state->result().toInterview(); }));
        column->addWidget(go, 0, Qt::AlignLeft);
    }
}
