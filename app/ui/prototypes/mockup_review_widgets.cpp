/*
 * Shows what can be done next with the selected prototype version: a banner for the next step, a
 * wrapping row of review actions, and a dialog that asks how to rebuild by notes. Both widgets
 * create all their buttons once, and refresh() then shows, hides and labels them from the shared
 * state. Clicks look up the selected version at that moment and pass it to the state or its review
 * object, mostly as detached tasks. The dialog is a coroutine that hands its answer back to the
 * caller and changes nothing itself.
 */
#include "ui/prototypes/mockup_review.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/prototypes/mockup_details.h"
#include "ui/prototypes/mockup_screen_state.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace prototypes {

namespace {

// The object name is also the button's action key: MockupReviewActions::refresh() finds a button's
// settings by it. An empty variant leaves the style role unset.
QPushButton *reviewButton(const QString &text, const QString &action, const QString &variant, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(action);
    button->setAutoDefault(false);
    button->setFont(sizedFont(button->font(), 13));
    if (!variant.isEmpty())
        setStyleRole(button, "variant", variant);
    return button;
}

} // namespace

// Both buttons are created here and refresh() picks which one shows. The handlers hold the raw
// state pointer, so the state must outlive the banner.
MockupNextStepBanner::MockupNextStepBanner(MockupScreenState *state, QWidget *parent) : QWidget(parent), _state(state)
{
    setObjectName(QStringLiteral("mockup-next-step"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    _icon = plainLabel(QString(), 13, this, false);
    _icon->setFixedSize(18, 18);
    row->addWidget(_icon, 0, Qt::AlignTop);
    _text = plainLabel(QString(), 13, this);
    _text->setObjectName(QStringLiteral("mockup-next-step.text"));
    _text->setMaximumWidth(560);
    row->addWidget(_text, 1);
    _make = reviewButton(QStringLiteral("Сделать макет из прототипа"), QStringLiteral("prototype.make-design"), QStringLiteral("filled"), this);
    _toDesigns = reviewButton(QStringLiteral("К макетам"), QStringLiteral("prototype.to-designs"), QString(), this);
    row->addWidget(_make, 0, Qt::AlignVCenter);
    row->addWidget(_toDesigns, 0, Qt::AlignVCenter);
    // The version is read at the click, not when the banner was last refreshed; with nothing
    // selected the click does nothing.
    connect(_make, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.make-design"), [state] {
                if (const std::optional<Mockup> mockup = state->selectedMockup())
                    runDetached(state->review().makeDesign(*mockup), "a design from a prototype");
            }));
    connect(_toDesigns, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.to-designs"), [state] {
                if (const std::optional<Mockup> mockup = state->selectedMockup())
                    state->review().toDesigns(*mockup);
            }));
    refresh();
}

void MockupNextStepBanner::refresh()
{
    const std::optional<Mockup> mockup = _state->selectedMockup();
    // A step exists only if a version is selected, so past the check below both can be
    // dereferenced.
    const std::optional<MockupScreenReview::NextStep> step = mockup ? _state->review().nextStep(*mockup) : std::nullopt;
    setVisible(step.has_value());
    // The old text and buttons stay as they were, unseen while the banner is hidden.
    if (!step)
        return;
    _text->setText(step->text);
    // One flag decides between the two buttons, so exactly one of them is offered with a step.
    // Only the one that starts new work is disabled while the version is busy.
    _make->setVisible(!step->toDesigns);
    _make->setEnabled(!_state->_prototypeBusy(*mockup));
    _toDesigns->setVisible(step->toDesigns);
    _icon->setPixmap(trelkPixmap(TrelkIcon::Rocket, 18, TrelkTokens::of(palette()).mainText(), devicePixelRatioF()));
    update();
}

// Fills the rounded background; the labels and buttons are child widgets and are painted on top of
// it.
void MockupNextStepBanner::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, TrelkTokens::of(palette()).accentSoft());
}

// Entries that are not objects are skipped. Pins with the statuses "new", "accepted" and "new"
// give 2 for "new" and 1 for "accepted"; without pins the count is 0.
int MockupReviewActions::pinsWith(const Json &detail, const char *status)
{
    int count = 0;
    for (const Json &pin : json::array(detail, "pins"))
        if (pin.is_object() && json::scalarText(pin, "status") == QLatin1String(status))
            ++count;
    return count;
}

// Share and rebuild start with no text because refresh() supplies it. The final refresh() is what
// hides the buttons that do not apply, so it must follow the creation of all seven.
MockupReviewActions::MockupReviewActions(MockupScreenState *state, QWidget *parent) : QWidget(parent), _state(state)
{
    setObjectName(QStringLiteral("mockups.review-actions"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    _open = reviewButton(QStringLiteral("Открыть"), QStringLiteral("prototype.open"), QString(), this);
    _share = reviewButton(QString(), QStringLiteral("prototype.share"), QStringLiteral("filled"), this);
    _rebuild = reviewButton(QString(), QStringLiteral("prototype.rebuild-notes"), QStringLiteral("tonal"), this);
    _reopen = reviewButton(QStringLiteral("Вернуть на редактирование"), QStringLiteral("prototype.reopen"), QString(), this);
    _history = reviewButton(QStringLiteral("История"), QStringLiteral("prototype.history"), QStringLiteral("text"), this);
    _fix = reviewButton(QStringLiteral("Зафиксировать"), QStringLiteral("prototype.fix"), QString(), this);
    _approve = reviewButton(QStringLiteral("Утвердить прототип"), QStringLiteral("prototype.approve"), QStringLiteral("filled"), this);
    row->addWidget(flowRow({_open, _share, _rebuild, _reopen, _history, _fix, _approve}, this), 1);
    // Wraps an action so that it runs on the version selected at the moment of the click and is
    // skipped when there is none. The handlers therefore need no check of their own.
    const auto withSelected = [state](std::function<void(const Mockup &)> run) {
        return [state, run] {
            if (const std::optional<Mockup> mockup = state->selectedMockup())
                run(*mockup);
        };
    };
    connect(_open, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.open"), withSelected([state](const Mockup &m) {
                runDetached(state->_open(m), "opening a prototype");
            })));
    connect(_share, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.share"), withSelected([state](const Mockup &m) {
                runDetached(state->review().share(m), "showing a prototype to the customer");
            })));
    connect(_rebuild, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.rebuild-notes"), withSelected([state](const Mockup &m) {
                // Counts the pins not yet sorted at the time of the click; while the detail is not
                // there the count is 0.
                const int open = state->detail() ? pinsWith(*state->detail(), "new") : 0;
                runDetached(state->review().rebuildByNotes(m, open), "a rebuild by notes");
            })));
    connect(_reopen, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.reopen"), withSelected([state](const Mockup &m) {
                runDetached(state->review().reopen(m), "reopening a prototype");
            })));
    connect(_history, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("prototype.history"), withSelected([state](const Mockup &m) {
                runDetached(state->review().historyDialog(m), "a prototype's history");
            })));
    // Both buttons run the same approval. They differ in object name, and so in telemetry name and
    // in the entry that refresh() looks up for each.
    for (QPushButton *button : {_fix, _approve})
        connect(button, &QPushButton::clicked, this, Telemetry::on(button->objectName(), withSelected([state](const Mockup &m) {
                    runDetached(state->review().approve(m), "approving a prototype");
                })));
    refresh();
}

// Makes the tinted icons again in the new colours. Queuing puts the refresh after the current
// event, and passing the widget as context cancels it if the widget is gone by then.
void MockupReviewActions::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void MockupNextStepBanner::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

// What is offered is decided in detailButtons(); this method only applies its list to the existing
// buttons. The order on screen is the one set in the constructor, whatever the order of the list.
void MockupReviewActions::refresh()
{
    const std::optional<Mockup> mockup = _state->selectedMockup();
    setVisible(mockup.has_value());
    if (!mockup)
        return;
    const QList<DetailButton> shown = detailButtons(*_state, *mockup, pinsOf(_state->detail()), _state->builds().ready());
    const QColor ink = TrelkTokens::of(palette()).mainText();
    for (QPushButton *button : {_open, _share, _rebuild, _reopen, _history, _fix, _approve}) {
        // The match is by exact object name. A button whose name differs from the action in the
        // list stays hidden, so the two have to be changed together.
        const auto found = std::find_if(shown.begin(), shown.end(), [button](const DetailButton &b) { return b.action == button->objectName(); });
        button->setVisible(found != shown.end());
        // No entry means there is nothing to read, so the hidden button keeps its last text and
        // state until it is offered again.
        if (found == shown.end())
            continue;
        button->setText(found->text);
        button->setEnabled(found->enabled);
        // Only the two approval buttons show progress, as an hourglass in place of the check mark;
        // the spinner flag of other entries has no effect here.
        if (button == _fix || button == _approve)
            button->setIcon(trelkIcon(found->spinner ? TrelkIcon::Hourglass : TrelkIcon::Verified, ink));
    }
    // A "blocks" version gets the play icon, any other format the link icon.
    _open->setIcon(trelkIcon(mockup->format == QLatin1String("blocks") ? TrelkIcon::PlayCircle : TrelkIcon::OpenLink, ink));
}

// Gives "accepted" or "all" for the two rebuild buttons and nothing for cancelling, closing the
// dialog or a missing navigator, so the caller cannot tell those last cases apart. The number of
// open pins is only shown in the text: with 0 the question is still asked in full.
QCoro::Task<std::optional<QString>> askRebuildChoice(Navigator *navigator, int openPins)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    const QString name = QStringLiteral("prototype-rebuild-notes");
    dialog->setObjectName(name);
    dialog->setWindowTitle(QStringLiteral("Пересобрать прототип по заметкам"));
    dialog->setFixedWidth(460);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 18);
    auto *heading = new QLabel(QStringLiteral("Пересобрать прототип по заметкам"), dialog);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    setStyleRole(heading, "role", QStringLiteral("title"));
    column->addWidget(heading);
    column->addSpacing(12);
    QLabel *body = plainLabel(QStringLiteral("Неразобранных заметок: %1. Взять их все в работу? Агент получит их вместе с уже отобранными и соберёт новую "
                                             "версию прототипа; эта версия останется как была.")
                                  .arg(openPins),
                              13, dialog);
    column->addWidget(body);
    column->addSpacing(18);
    // Shared between the click handlers and this coroutine, so the answer can still be read after
    // the dialog has closed, whether or not the dialog still exists.
    const auto answer = std::make_shared<QString>();
    QPushButton *cancel = reviewButton(QStringLiteral("Отмена"), name + QStringLiteral(".cancel"), QStringLiteral("text"), dialog);
    QPushButton *accepted = reviewButton(QStringLiteral("Только отобранные"), name + QStringLiteral(".accepted"), QString(), dialog);
    QPushButton *all = reviewButton(QStringLiteral("Взять все и пересобрать"), name + QStringLiteral(".all"), QStringLiteral("filled"), dialog);
    column->addWidget(flowRow({cancel, accepted, all}, dialog));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    for (QPushButton *button : {accepted, all}) {
        // The part after the last dot is the answer itself: "prototype-rebuild-notes.all" gives
        // "all". Renaming these buttons changes what the caller receives.
        const QString value = button->objectName().section(QLatin1Char('.'), -1);
        QObject::connect(button, &QPushButton::clicked, dialog, Telemetry::on(button->objectName(), [dialog, answer, value] {
                             *answer = value;
                             // The answer is stored before this call because accepting finishes
                             // the dialog, and the waiting coroutine reads the answer once it
                             // resumes.
                             dialog->accept();
                         }));
    }
    // Focus starts on the button that changes nothing, so a stray press of the space bar does not
    // start a rebuild.
    cancel->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(name));
    const int result = co_await std::move(showing);
    // Escape and the window's close button end in a rejected result, just like cancel. The second
    // test covers a dialog accepted without either rebuild button, so an empty string is never
    // returned as a choice.
    if (result != QDialog::Accepted || answer->isEmpty())
        co_return std::nullopt;
    co_return *answer;
}

} // namespace prototypes
