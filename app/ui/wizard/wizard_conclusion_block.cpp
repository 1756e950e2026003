/*
 * Draws the review conclusion as a widget tree built from the JSON reply that the screen state
 * holds. The constructor, the state's change signal and a palette change lead to refresh(), which
 * compares a fingerprint of its inputs and, when it differs, discards the old box and has fill()
 * build a new one. fill() reads the reply once into a Reply and passes it down the add methods,
 * which append to one column from top to bottom; the sorting of gaps comes from
 * WizardConclusionState::shown(). Clicks start detached coroutines on the conclusion state and
 * change no widget here, so their effect appears at the next refresh.
 */
#include "ui/wizard/wizard_conclusion_block.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/divider.h"
#include "ui/common/flow_layout.h"
#include "ui/common/markdown_view.h"
#include "ui/common/plain_label.h"
#include "ui/wizard/wizard_cards.h"
#include "ui/wizard/wizard_conclusion_state.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor gapRed{0xBE, 0x22, 0x2A};
const QColor gapGrey{0x62, 0x6A, 0x75};
// Serves both as ink, adjusted by legible() in gapInked, and unadjusted as the fill of the board
// panel at 8 % opacity.
const QColor gapGreen{0x2A, 0x9D, 0x67};
const QColor darkOrange{0xEF, 0x6C, 0x00};

QString gapText(const Json &object, const char *key) { return json::asText(json::field(object, key)); }

// The framed box of the conclusion, and the light green panel of the board update.
class ConclusionFrame : public QFrame {
public:
    ConclusionFrame(bool panel, QWidget *parent) : QFrame(parent), _panel(panel) {}

protected:
    // Replaces QFrame's own painting entirely. The theme is read at each paint, so the outline
    // needs no rebuild to change its colour.
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = TrelkTokens::of(palette()).isDark;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (_panel) {
            QColor fill = gapGreen;
            fill.setAlphaF(0.08);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
        } else {
            painter.setPen(QPen(dark ? QColor(0xFF2A3543) : QColor(0xFFDBDEE3), 1));
            painter.setBrush(Qt::NoBrush);
        }
        // A 1 px pen is centred on its path, so the half pixel inset keeps the whole stroke inside
        // the widget. For a width of 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to
        // 1 and 99 to 100; without the inset half of it would be cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    bool _panel;
};

// The other label helpers build on this one, so what wizard::shown() does to a text applies to
// them too. Button captions and the Markdown summary do not pass through here.
QLabel *gapLine(const QString &text, QWidget *parent, int pixels = 13, QFont::Weight weight = QFont::Normal)
{
    auto *label = plainLabel(wizard::shown(text), pixels, parent);
    if (weight != QFont::Normal)
        label->setFont(sizedFont(label->font(), pixels, weight));
    return label;
}

QLabel *gapInked(const QString &text, const QColor &colour, const TrelkTokens &tokens, QWidget *parent, int pixels = 13,
                 QFont::Weight weight = QFont::Normal)
{
    auto *label = gapLine(text, parent, pixels, weight);
    // The colour is written into the style sheet as a fixed hex value and does not follow a later
    // theme change. That is why refresh() counts the theme among its inputs and rebuilds the
    // labels.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.legible(colour).name()));
    return label;
}

QLabel *gapMuted(const QString &text, QWidget *parent)
{
    auto *label = gapLine(text, parent, 12);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

// Gives, for an id "R-7", a title "Export" and a status label "partial", the text "R-7 Export —
// partial". Both the grouped and the stuck gaps start with it and append their notes.
QString gapRow(const Json &gap)
{
    return gapText(gap, "id") + QLatin1Char(' ') + gapText(gap, "title") + QStringLiteral(" — ") + gapText(gap, "status_label");
}

// Keeps the order and any duplicates of the array, so a count taken from the result is the number
// of entries, not of distinct ids.
QStringList idsOf(const Json &object, const char *key)
{
    QStringList out;
    for (const Json &id : json::array(object, key))
        out << json::textForm(id);
    return out;
}

} // namespace

// Both states are held as plain pointers and are not owned here. They must stay alive as long as
// the block can refresh or one of its buttons can be clicked.
WizardConclusionBlock::WizardConclusionBlock(WizardScreenState *wizard, WizardConclusionState *conclusion, QWidget *parent)
    : QWidget(parent), _wizard(wizard), _conclusion(conclusion)
{
    setObjectName(QStringLiteral("_conclusionBlock"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    connect(_wizard, &Notifier::changed, this, &WizardConclusionBlock::refresh);
    // The layout has to be set before this call, because refresh() adds the box to layout(). The
    // fingerprint ends in "0" or "1" and so never equals the empty _shown, which means the first
    // call builds the box without waiting for a signal.
    refresh();
}

void WizardConclusionBlock::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The rebuild is queued so that it replaces the child widgets after the palette event has been
    // delivered, not in the middle of it. Several such events in a row cost one rebuild, as the
    // later calls find the same fingerprint.
    if (event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void WizardConclusionBlock::refresh()
{
    // A conclusion that has not been loaded counts as an empty object, which fill() shows as no
    // conclusion yet.
    const Json reply = _wizard->reviewLists().conclusion().value_or(Json::object());
    // Whatever the drawing depends on must be part of this string, or the box goes stale. An idle
    // wizard in the light theme gives the dumped reply followed by "0"; a busy key goes in
    // between, so the buttons are redrawn disabled when work starts and enabled when it ends.
    const QString shown = QString::fromUtf8(json::dump(reply)) + _wizard->busy() + QString::number(int(TrelkTokens::of(palette()).isDark));
    if (shown == _shown)
        return;
    _shown = shown;
    if (_box) {
        // deleteLater() frees the box once control is back in the event loop, so a refresh set off
        // from one of its own buttons does not destroy the sender during its signal. Until then
        // the old box still exists, hence it is hidden and taken out of the layout first.
        _box->hide();
        layout()->removeWidget(_box);
        _box->deleteLater();
    }
    _box = new ConclusionFrame(false, this);
    _box->setObjectName(QStringLiteral("wizardConclusion"));
    auto *column = new QVBoxLayout(_box);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    fill(column, _box);
    layout()->addWidget(_box);
}

// The conclusion reply as the box reads it.
struct WizardConclusionBlock::Reply {
    // fill() initialises tokens and reply by position, so these two must stay the first members,
    // in this order.
    TrelkTokens tokens;
    Json reply;
    // True when the reply holds a conclusion that is an object; a missing or null one leaves it
    // false and the conclusion an empty object.
    bool has = false;
    Json conclusion;
    QString state;
    bool canAct = false;
    // No work is running in the wizard. It governs whether buttons are enabled, while canAct
    // governs whether they exist.
    bool idle = false;
    // The decisions made so far, keyed by gap id.
    Json decided;
};

// The order of the calls is the order on screen. A missing conclusion and one still being
// generated each end the method early, so the methods after them can count on a finished draft.
void WizardConclusionBlock::fill(QVBoxLayout *column, QWidget *box)
{
    Reply read{TrelkTokens::of(palette()), _wizard->reviewLists().conclusion().value_or(Json::object())};
    // Points into read.reply, which therefore must not be reassigned before the conclusion is
    // copied out two lines below.
    const Json *found = json::field(read.reply, "conclusion");
    read.has = found && found->is_object();
    read.conclusion = read.has ? *found : Json::object();
    read.state = gapText(read.conclusion, "state");
    read.canAct = json::boolean(read.reply, "can_act");
    read.idle = _wizard->busy().isEmpty();
    read.decided = json::object(read.reply, "decisions");

    // Added before the early returns, so the button that draws up a conclusion is there even when
    // none exists.
    column->addLayout(header(box, read));
    if (!read.has) {
        column->addWidget(gapMuted(QStringLiteral("Итога ещё нет: он подводится сам после полной сверки кода. Можно подвести и по текущим вердиктам."), box));
        return;
    }
    if (read.state == QLatin1String("generating")) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new SmallSpinner(box), 0, Qt::AlignVCenter);
        row->addWidget(gapLine(QStringLiteral("Подвожу итог: пробелы плана и эпики, которые их закроют…"), box), 1);
        column->addLayout(row);
        return;
    }
    const WizardConclusionState::Shown shown = WizardConclusionState::shown(read.reply);
    // The line is empty when the totals lack the round or the total; the label is then left out.
    // Orange marks a round that is not converging.
    if (!shown.roundLine.isEmpty()) {
        QLabel *round = shown.converging ? gapLine(shown.roundLine, box, 13, QFont::DemiBold)
                                         : gapInked(shown.roundLine, darkOrange, read.tokens, box, 13, QFont::DemiBold);
        round->setObjectName(QStringLiteral("wizardConclusionRound"));
        column->addWidget(round);
    }
    if (read.state == QLatin1String("finished"))
        column->addWidget(gapLine(QStringLiteral("🏁 Разработка завершена — перечень отклонений в «Файлах»"), box, 13, QFont::DemiBold));
    column->addWidget(new MarkdownView(gapText(read.conclusion, "summary_md"), box));
    addBoardUpdate(column, box, read.conclusion);
    addGaps(column, box, read, shown);
    addStuck(column, box, read, shown);
    addEpics(column, box, read, shown);
    // addEpics() adds nothing in this state, as it acts on "proposed" alone, so proposed and
    // applied epics never appear together.
    if (read.state == QLatin1String("applied"))
        addApplied(column, box, read.conclusion);
}

QHBoxLayout *WizardConclusionBlock::header(QWidget *box, const Reply &read)
{
    auto *header = new QHBoxLayout;
    header->addWidget(gapLine(QStringLiteral("🧾 Итог сверки"), box, 15, QFont::Bold), 1);
    // The button needs both the right to act and a registry reported under "live"; otherwise the
    // header is just the title.
    if (read.canAct && json::boolean(json::object(read.reply, "live"), "has_registry")) {
        auto *build = new QPushButton(read.has ? QStringLiteral("Подвести итог заново") : QStringLiteral("Подвести итог"), box);
        build->setObjectName(QStringLiteral("wizard.conclusion.build"));
        setStyleRole(build, "variant", QStringLiteral("text"));
        // The state is tested besides the busy key, because a reply can report "generating" while
        // this wizard itself runs nothing.
        build->setEnabled(read.idle && read.state != QLatin1String("generating"));
        connect(build, &QPushButton::clicked, this,
                Telemetry::on(QStringLiteral("wizard.conclusion.build"), [this] { runDetached(_conclusion->_build(), "wizard conclusion build"); }));
        header->addWidget(build);
    }
    return header;
}

// Finished epics add a line to a panel that closed or started tasks have already called for; on
// their own they do not open one.
void WizardConclusionBlock::addBoardUpdate(QVBoxLayout *column, QWidget *box, const Json &conclusion)
{
    const Json tasks = json::object(json::object(conclusion, "totals"), "tasks");
    const QStringList closed = idsOf(tasks, "closed");
    const QStringList started = idsOf(tasks, "started");
    const QStringList epicsDone = idsOf(tasks, "epics_done");
    if (closed.isEmpty() && started.isEmpty())
        return;
    auto *panel = new ConclusionFrame(true, box);
    panel->setObjectName(QStringLiteral("_boardUpdate"));
    auto *lines = new QVBoxLayout(panel);
    lines->setContentsMargins(12, 8, 12, 8);
    lines->addWidget(gapLine(QStringLiteral("Сверка обновила доску эпиков"), panel, 13, QFont::DemiBold));
    // Closed ids T1 and T4 give "2 · T1, T4" after the colon. The joined ids are substituted last,
    // so a percent sign in them is not taken for a placeholder.
    if (!closed.isEmpty())
        lines->addWidget(gapLine(QStringLiteral("✓ закрыто как реализованное: %1 · %2").arg(closed.size()).arg(closed.join(QStringLiteral(", "))), panel, 12));
    if (!started.isEmpty())
        lines->addWidget(gapLine(QStringLiteral("◐ сделано частично — в работе: %1 · %2").arg(started.size()).arg(started.join(QStringLiteral(", "))), panel, 12));
    if (!epicsDone.isEmpty())
        lines->addWidget(gapLine(QStringLiteral("🏁 эпики готовы целиком: ") + epicsDone.join(QStringLiteral(", ")), panel, 12));
    column->addWidget(panel);
}

// Each heading counts its own group. A stuck gap without a decision is missing here and listed by
// addStuck(); once decided it appears in both places.
void WizardConclusionBlock::addGaps(QVBoxLayout *column, QWidget *box, const Reply &read, const WizardConclusionState::Shown &shown)
{
    for (const auto &[cause, gaps] : shown.groups) {
        // Work in progress is grey because it asks for no new task; other causes, including ones
        // causeLabel() does not know, are red.
        column->addWidget(gapInked(WizardConclusionState::causeLabel(cause) + QStringLiteral(" (%1)").arg(gaps.size()),
                                   cause == QLatin1String("in_progress") ? gapGrey : gapRed, read.tokens, box, 13, QFont::DemiBold));
        for (const Json &gap : gaps) {
            const QString note = gapText(gap, "note");
            column->addWidget(gapLine(gapRow(gap) + (note.isEmpty() ? QString() : QStringLiteral(" · ") + note), box));
        }
    }
}

void WizardConclusionBlock::addStuck(QVBoxLayout *column, QWidget *box, const Reply &read, const WizardConclusionState::Shown &shown)
{
    if (shown.stuck.isEmpty())
        return;
    column->addWidget(new Divider(Qt::Horizontal, box));
    column->addWidget(gapInked(QStringLiteral("Не прошли и после доработки — решите по каждому (%1)").arg(shown.stuck.size()), darkOrange, read.tokens,
                               box, 13, QFont::DemiBold));
    column->addWidget(gapMuted(QStringLiteral("Третьего захода автоматически не будет: решает человек."), box));
    for (const Json &gap : shown.stuck) {
        const QString stuckLabel = gapText(gap, "stuck_label");
        const QString note = gapText(gap, "note");
        column->addWidget(gapLine(gapRow(gap) + (stuckLabel.isEmpty() ? QString() : QStringLiteral(", ") + stuckLabel)
                                      + (note.isEmpty() ? QString() : QStringLiteral(" · ") + note),
                                  box));
        // The temporary UTF-8 buffer lives until the end of this statement, long enough for the
        // lookup. The pointer that comes back refers into read.decided, not into the buffer.
        const Json *decision = json::field(read.decided, gapText(gap, "id").toUtf8().constData());
        if (decision && decision->is_object()) {
            const QString decisionNote = gapText(*decision, "note");
            column->addWidget(gapInked(QStringLiteral("✓ Решение: ") + gapText(*decision, "label")
                                           + (decisionNote.isEmpty() ? QString() : QStringLiteral(" — ") + decisionNote),
                                       gapGreen, read.tokens, box, 12));
        } else if (read.canAct && read.state == QLatin1String("proposed")) {
            // Buttons appear while the conclusion is still proposed and the user may act. In other
            // cases an undecided gap keeps just its row.
            column->addWidget(decisionButtons(box, read, gap));
        }
    }
}

QWidget *WizardConclusionBlock::decisionButtons(QWidget *box, const Reply &read, const Json &gap)
{
    auto *buttons = new QWidget(box);
    auto *flow = new FlowLayout(buttons, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const auto &[key, label] : WizardConclusionState::decisions()) {
        auto *button = new QPushButton(label, buttons);
        // The buttons of every gap share this name; the "decision" property tells them apart.
        button->setObjectName(QStringLiteral("wizard.gap.decide"));
        button->setProperty("decision", key);
        button->setEnabled(read.idle);
        const QString chosen = key;
        // The gap and the key are captured by value, since the Reply is a local of fill() and the
        // list of decisions a temporary of this loop; both are gone by the time of a click.
        connect(button, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("wizard.gap.decide"), [this, gap, chosen] {
            runDetached(_conclusion->_decide(gap, chosen), "wizard gap decision");
        }));
        flow->addWidget(button);
    }
    return buttons;
}

// Used next to the apply button and also alone, when gaps remain but no epics are proposed. The
// parent differs between the two, so the caller passes it and places the button.
QPushButton *WizardConclusionBlock::finishButton(QWidget *parent, const Reply &read)
{
    auto *finish = new QPushButton(QStringLiteral("🏁 Завершить с известными пробелами"), parent);
    finish->setObjectName(QStringLiteral("wizard.conclusion.finish"));
    setStyleRole(finish, "variant", QStringLiteral("text"));
    finish->setEnabled(read.idle);
    const Json conclusion = read.conclusion;
    connect(finish, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("wizard.conclusion.finish"), [this, conclusion] {
        runDetached(_conclusion->_finishConclusion(conclusion), "wizard conclusion finish");
    }));
    return finish;
}

// Without the right to act the proposed epics are still listed, but no buttons follow. With no
// epics, the finish button is offered if there is at least one gap to finish with.
void WizardConclusionBlock::addEpics(QVBoxLayout *column, QWidget *box, const Reply &read, const WizardConclusionState::Shown &shown)
{
    const Json epics = json::array(read.conclusion, "epics");
    if (read.state == QLatin1String("proposed") && !epics.empty()) {
        column->addWidget(new Divider(Qt::Horizontal, box));
        column->addWidget(gapLine(QStringLiteral("Чтобы код сошёлся с требованиями — эпики на пробелы"), box, 13, QFont::DemiBold));
        for (const Json &epic : epics) {
            if (!epic.is_object())
                continue;
            column->addWidget(gapLine(gapText(epic, "title"), box, 13, QFont::DemiBold));
            // A task "Export" for R-1 and R-2 with the result "file saved" reads "• Export (R-1,
            // R-2) — file saved".
            for (const Json &task : json::array(epic, "tasks"))
                if (task.is_object())
                    column->addWidget(gapLine(QStringLiteral("• ") + gapText(task, "title") + QStringLiteral(" (")
                                                  + idsOf(task, "requirement_ids").join(QStringLiteral(", ")) + QStringLiteral(") — ") + gapText(task, "result"),
                                              box));
        }
        // The reason is shown as text and also passed to epicButtons(), where its being non-empty
        // selects the forced variant.
        const QString blocked = gapText(read.reply, "blocked");
        if (!blocked.isEmpty())
            column->addWidget(gapInked(QStringLiteral("Эпики сами не вносятся: ") + blocked + QLatin1Char('.'), darkOrange, read.tokens, box));
        if (read.canAct)
            column->addWidget(epicButtons(box, read, blocked));
    } else if (read.state == QLatin1String("proposed") && read.canAct && (!shown.groups.isEmpty() || !shown.stuck.isEmpty())) {
        column->addWidget(finishButton(box, read), 0, Qt::AlignLeft);
    }
}

QWidget *WizardConclusionBlock::epicButtons(QWidget *box, const Reply &read, const QString &blocked)
{
    auto *buttons = new QWidget(box);
    auto *flow = new FlowLayout(buttons, 8);
    flow->setContentsMargins(0, 4, 0, 0);
    const Json conclusion = read.conclusion;
    QPushButton *apply = nullptr;
    // A block does not remove the way on, it changes it: this button passes force as true, which
    // brings a different confirmation and reaches the service with the request. The plain button
    // leaves force at its default of false.
    if (!blocked.isEmpty()) {
        apply = new QPushButton(QStringLiteral("↻ Всё равно ещё круг"), buttons);
        apply->setObjectName(QStringLiteral("wizard.conclusion.apply-force"));
        connect(apply, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("wizard.conclusion.apply-force"), [this, conclusion] {
            runDetached(_conclusion->_applyConclusion(conclusion, true), "wizard conclusion apply");
        }));
    } else {
        apply = new QPushButton(QStringLiteral("📌 Внести эпики в план"), buttons);
        apply->setObjectName(QStringLiteral("wizard.conclusion.apply"));
        setStyleRole(apply, "variant", QStringLiteral("filled"));
        connect(apply, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("wizard.conclusion.apply"), [this, conclusion] {
            runDetached(_conclusion->_applyConclusion(conclusion), "wizard conclusion apply");
        }));
    }
    apply->setEnabled(read.idle);
    flow->addWidget(apply);
    flow->addWidget(finishButton(buttons, read));
    return buttons;
}

void WizardConclusionBlock::addApplied(QVBoxLayout *column, QWidget *box, const Json &conclusion)
{
    column->addWidget(new Divider(Qt::Horizontal, box));
    column->addWidget(gapLine(QStringLiteral("Внесено в план"), box, 13, QFont::DemiBold));
    // Reads "applied", not the proposed "epics", so the ids listed are those recorded for the
    // epics in the plan.
    for (const Json &epic : json::array(conclusion, "applied"))
        if (epic.is_object())
            column->addWidget(gapLine(gapText(epic, "id") + QLatin1Char(' ') + gapText(epic, "title"), box));
    column->addWidget(gapMuted(QStringLiteral("Дальше: агент разработки закрывает задачи, потом — новая полная сверка."), box));
}
