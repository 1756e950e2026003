/*
 * Builds the coding screen's epic bar as a throwaway widget tree. Callers use refresh(), which
 * turns the state into a text signature and, if that differs from the last one, has rebuild()
 * delete the old widgets and pick a panel by the flow view's case. The panel builders share small
 * helpers for text, chips, the start/stop button and the continuous development line, and read
 * their data afresh from the screen state. Clicks go to the coding service or to the callbacks in
 * Actions; handlers do not edit the widgets, so a visible change comes with a later refresh.
 */
#include "ui/coding_chats/coding_flow_bar.h"

#include "core/detached.h"
#include "core/plural.h"
#include "core/trelk_tokens.h"
#include "services/coding_chats/stop_report.h"
#include "services/platform_client/telemetry.h"
#include "ui/agents/auto_stop_card.h"
#include "core/json.h"
#include "ui/coding_chats/coding_screen_state.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"
#include "ui/common/status_colours.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Keeps the stop card's view of the service for as long as the card lives.
class StopControlsHolder : public QObject {
public:
    explicit StopControlsHolder(CodingService *service) : controls(service) {}
    CodingStopControls controls;
};

// A base tint that is not painted as it stands: smallText() and epicStrip() both pass it through
// the legibility step for the current palette first.
const QColor blue(0xFF1B56CA);


// One sentence on where the epic stands and what comes next. No phase gives an empty string, which
// epicPanel() takes as "no row". The review matters in one phase only, readyForReview.
QString phaseLine(std::optional<EpicPhase> phase, const std::optional<Json> &review)
{
    if (!phase)
        return {};
    switch (*phase) {
    case EpicPhase::notStarted:
        return QStringLiteral("Следующий шаг — начать эпик: агент изучит AGENTS.md и документы и сделает его задачи, каждую — с проверкой scripts/verify.sh.");
    case EpicPhase::working:
        return QStringLiteral("Агент делает эпик: задача готова, когда прошла её проверка.");
    case EpicPhase::inProgress:
        return QStringLiteral("Эпик начат, но сделаны ещё не все задачи — следующий шаг: продолжить.");
    case EpicPhase::readyForReview:
        // The same phase covers two situations: a last verdict of "rework" means the findings have
        // been worked through and the review is to be repeated, while no review, or another
        // verdict, gets the text for finished tasks.
        return review && json::text(*review, "verdict") == QStringLiteral("rework")
                   ? QStringLiteral("Замечания доработаны — следующий шаг: ревью эпика ещё раз.")
                   : QStringLiteral("Все задачи эпика сделаны — следующий шаг: ревью сверит код с задачами, приёмкой, требованиями и образцами заказчика.");
    case EpicPhase::reviewing:
        return QStringLiteral("Идёт ревью эпика: агент сверяет код, вердикт уйдёт на платформу.");
    case EpicPhase::reworkNeeded:
        return QStringLiteral("Ревью вернуло эпик на доработку — замечания уйдут агенту разработки списком.");
    }
    return {};
}

// Adjusts a colour to the widget's palette at the moment of the call. The result is a plain colour
// that does not follow a later theme change, which is why changeEvent() forces a rebuild.
QColor legibleOn(const QWidget *widget, const QColor &colour)
{
    const TrelkTokens tokens = TrelkTokens::of(widget->palette());
    return tokens.legible(colour);
}

} // namespace

// Leaves the bar empty: there is nothing in the column until the first refresh(). The state is
// kept by reference, so it has to outlive the bar.
CodingFlowBar::CodingFlowBar(CodingScreenState &state, Actions actions, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _actions(std::move(actions))
{
    setObjectName(QStringLiteral("coding.flow"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(6);
}

// Joins everything that decides the bar's look into one string. A value that a builder starts to
// read must be added here too, or a change in it alone will leave the old widgets on screen. The
// string is never empty, since the separators are there even when the values are blank, so an
// empty _shown can stand for "nothing built yet".
QString CodingFlowBar::signature() const
{
    const CodingService &service = _state.svc();
    const CodingFlowView view = _state.flowView();
    // The numbers and flags come first; a missing phase is written as -1 and a missing stop report
    // as "-", so that appearing and disappearing both count as changes. Busy, preparation status
    // and the empty work folder show no text of their own in some panels, but they switch buttons
    // on and off.
    QStringList parts{QString::number(int(view.kind)), view.error, QString::number(view.done), QString::number(view.total),
                      QString::number(view.phase ? int(*view.phase) : -1), view.mode, QString::number(view.started), QString::number(view.commandsFree),
                      QString::number(_state.autoMode()), _state.autoLine(), _state.prepStatus(),
                      QString::number(service.autoDev().autoAttention()), QString::number(service.autoDev().autoFinished()),
                      service.autoDev().stopReport() ? service.autoDev().stopReport()->epicId : QStringLiteral("-"),
                      QString::number(service.codingFlow().openQuestions().size()), QString::number(service.codingFlow().impactTasks().size()),
                      QString::number(service.docsImpact().checking()), service.codingFlow().myBranch(),
                      QString::number(service.workDir().isEmpty()), QString::number(service.chatSession().busy())};
    // The whole flow is dumped, not chosen fields, so a change deep inside it, such as the next
    // task of "mine" that epicPanel() prints, also triggers a rebuild.
    if (service.codingFlow().flow())
        parts << QString::fromUtf8(json::dump(*service.codingFlow().flow()));
    for (const Json &task : service.codingFlow().impactTasks())
        parts << QString::fromUtf8(json::dump(task));
    // A control character as separator keeps neighbouring values apart: "1" and "12" cannot read
    // the same as "11" and "2".
    return parts.join(QChar(0x1f));
}

void CodingFlowBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours are baked into style sheets and icons when the widgets are made, and the signature
    // holds no colours. Without clearing _shown, refresh() would find the same text after a theme
    // change and keep the old tints.
    if (event->type() == QEvent::PaletteChange) {
        _shown.clear();
        refresh();
    }
}

void CodingFlowBar::refresh()
{
    const QString now = signature();
    if (now == _shown)
        return;
    // Stored before the rebuild, so a refresh() that arrives while the widgets are being made
    // compares equal and returns.
    _shown = now;
    rebuild();
}

// A wrapped label in the muted style. The default, invalid colour leaves the style's own ink; a
// valid one is made legible and then set on the label. The bar is the parent only until a layout
// takes the label over.
QWidget *CodingFlowBar::smallText(const QString &text, const QColor &colour)
{
    QLabel *label = wrappedLabel(text, this);
    setStyleRole(label, "role", QStringLiteral("muted"));
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, legibleOn(this, colour));
        label->setPalette(palette);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(legibleOn(this, colour).name()));
    }
    return label;
}

// Stacks the rows in a tinted box and takes ownership of them. Null rows are allowed and skipped,
// so callers can pass autoLine() straight in although it may return nothing.
QWidget *CodingFlowBar::panel(const QList<QWidget *> &rows)
{
    auto *shell = new TintBox(TintBox::Tone::panel, this);
    shell->setObjectName(QStringLiteral("coding.flow.panel"));
    auto *column = new QVBoxLayout(shell);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(6);
    for (QWidget *row : rows)
        if (row) {
            row->setParent(shell);
            column->addWidget(row);
        }
    return shell;
}

// Throws away all that is shown and builds it again for the current view. No widget survives from
// one build to the next, so a builder must not keep pointers to them.
void CodingFlowBar::rebuild()
{
    // takeAt() hands over the layout item but the item does not own its widget, so the two are
    // freed separately. The widget goes by deleteLater() because the rebuild may have been set off
    // by a click on a button inside it, which must be able to finish its signal.
    while (QLayoutItem *item = _column->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // Comes before the switch, whose cases return, so the banner stands above the panel in
    // whatever case the flow is, loading and failure included.
    if (!_state.svc().codingFlow().impactTasks().isEmpty())
        _column->addWidget(impactBanner());

    const CodingFlowView view = _state.flowView();
    switch (view.kind) {
    case CodingFlowView::Case::loading:
        _column->addWidget(loadingLine());
        return;
    case CodingFlowView::Case::failed:
        _column->addWidget(failedPanel(view));
        return;
    case CodingFlowView::Case::noEpics:
        _column->addWidget(panel({smallText(QStringLiteral(
            "Эпиков пока нет — их собирает подготовка к разработке в ИИ-мастере. Тогда здесь появятся команды: начать проект, ревью эпика, доработка и следующий эпик."))}));
        return;
    case CodingFlowView::Case::epic:
        _column->addWidget(epicPanel(view));
        return;
    case CodingFlowView::Case::stalled:
        _column->addWidget(stalledPanel(view));
        return;
    case CodingFlowView::Case::allAccepted:
        _column->addWidget(acceptedPanel(view));
        return;
    }
}

// The flow is loading: a thin busy line.
QWidget *CodingFlowBar::loadingLine()
{
    auto *line = new QProgressBar(this);
    line->setObjectName(QStringLiteral("coding.flow.loading"));
    // An equal minimum and maximum of 0 puts a QProgressBar into its busy look, with no
    // percentage.
    line->setRange(0, 0);
    line->setTextVisible(false);
    line->setFixedHeight(3);
    return line;
}

// The epics did not load: the reason and "Повторить".
QWidget *CodingFlowBar::failedPanel(const CodingFlowView &view)
{
    auto *row = new QWidget(this);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(smallText(QStringLiteral("Эпики не загрузились: ") + view.error), 1);
    QPushButton *retry = styledButton(QStringLiteral("Повторить"), QString(), QStringLiteral("coding.flow.retry"), row);
    // The service is held weakly and checked at the click, as it may be gone while the button
    // still stands. The button is also the connection's context, so the handler is dropped
    // together with it. The other service buttons here follow the same pattern.
    const QPointer<CodingService> target = &_state.svc();
    connect(retry, &QPushButton::clicked, retry, Telemetry::on(QStringLiteral("coding.flow.retry"), [target] {
        if (target)
            runDetached(target->codingFlow().loadFlow(), "coding flow");
    }));
    line->addWidget(retry, 0, Qt::AlignTop);
    return panel({row, autoLine()});
}

// The current epic: its title, the actions and progress, the strip of epics and what the review found.
QWidget *CodingFlowBar::epicPanel(const CodingFlowView &view)
{
    const CodingService &service = _state.svc();
    const Json &epic = view.epic;
    const QString id = json::text(epic, "id");
    auto *first = new QWidget(this);
    auto *row = new QHBoxLayout(first);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(smallText(QStringLiteral("Эпик %1 из %2").arg(view.position).arg(view.epics.size())));
    auto *title = new ElidedLabel(first);
    title->setObjectName(QStringLiteral("coding.flow.title"));
    QFont semibold = title->font();
    semibold.setWeight(QFont::DemiBold);
    title->setFont(semibold);
    title->setFullText(id + QStringLiteral(" · ") + json::text(epic, "title"));
    row->addWidget(title, 1);
    // The progress and the actions on a line of their own, so a narrow screen keeps the epic's
    // title and the button's label; they wrap where a review's verdict leaves them no room.
    auto *actions = new QWidget(this);
    auto *actionRow = new FlowLayout(actions, 8);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setCentred(true);
    // The label matters only while continuous development is off; when it runs, autoButton()
    // returns the stop button instead.
    actionRow->addWidget(autoButton(view.started ? QStringLiteral("Продолжить разработку") : QStringLiteral("Начать разработку")));
    // The commands are blocked while continuous development runs, even if the view reports them
    // free.
    actionRow->addWidget(commandsMenu(epic, view.review, view.commandsFree && !_state.autoMode()));
    actionRow->addWidget(smallText(QStringLiteral("задачи %1/%2").arg(view.done).arg(view.total)));
    if (view.review)
        actionRow->addWidget(verdictChip(*view.review));
    // No spinner here in auto mode: autoLine() then adds a row with its own, and the panel would
    // show two.
    if ((view.phase == EpicPhase::working || view.phase == EpicPhase::reviewing) && !_state.autoMode())
        actionRow->addWidget(new SmallSpinner(actions));
    QList<QWidget *> rows{first, actions, epicStrip(view.epics, id)};
    const QString phase = phaseLine(view.phase, view.review);
    if (!phase.isEmpty())
        rows << smallText(phase);
    rows << autoLine();
    // Kept in a named variable because next is a pointer looked up in it; looking it up in a
    // temporary would leave it dangling. A missing flow gives an empty object, so the lookup below
    // needs no case of its own.
    const Json mine = service.codingFlow().flow() ? json::object(*service.codingFlow().flow(), "mine") : Json::object();
    const Json *next = json::field(mine, "next");
    if (next && next->is_object())
        rows << smallText(QStringLiteral("Мой компонент: ") + json::text(*next, "component_name") + QStringLiteral(" · задача ")
                              + json::text(*next, "position") + QStringLiteral(" из ") + json::text(*next, "total") + QStringLiteral(" — ")
                              + json::text(*next, "task") + QStringLiteral(" «") + json::text(*next, "title") + QStringLiteral("»"),
                          blue);
    if (view.phase == EpicPhase::reworkNeeded && view.review) {
        // Entries that are not objects are dropped before counting, so that the limit and the
        // "more" line count only what can be shown. With 9 usable findings, 6 are listed and the
        // last line says 3 more; with exactly 6 there is no such line.
        QList<Json> findings;
        for (const Json &finding : json::array(*view.review, "findings"))
            if (finding.is_object())
                findings << finding;
        for (qsizetype i = 0; i < std::min<qsizetype>(findings.size(), 6); ++i) {
            QString line = QStringLiteral("• ") + json::text(findings[i], "title");
            const QString task = json::text(findings[i], "task_id");
            if (!task.isEmpty())
                line += QStringLiteral(" (") + task + QStringLiteral(")");
            rows << wrappedLabel(line, this);
        }
        if (findings.size() > 6)
            rows << smallText(QStringLiteral("…и ещё %1").arg(findings.size() - 6));
    }
    const QString prep = _state.prepStatus();
    if (!prep.isEmpty()) {
        auto *prepRow = new QWidget(this);
        auto *line = new QHBoxLayout(prepRow);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new SmallSpinner(prepRow));
        // The status is stored as a phrase in lower case or as it comes; only its first letter is
        // raised and an ellipsis added, so "читаю код" shows as "Читаю код…".
        line->addWidget(smallText(prep.left(1).toUpper() + prep.mid(1) + QStringLiteral("…")), 1);
        rows << prepRow;
    }
    return panel(rows);
}

// Every epic left is blocked: why, and the way on.
QWidget *CodingFlowBar::stalledPanel(const CodingFlowView &view)
{
    const CodingService &service = _state.svc();
    auto *head = new QWidget(this);
    auto *row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 0);
    auto *mark = new QLabel(QStringLiteral("⏸"), head);
    mark->setStyleSheet(QStringLiteral("color: %1;").arg(legibleOn(this, statuscolour::amber).name()));
    row->addWidget(mark, 0, Qt::AlignTop);
    // Open questions decide the whole panel: with at least one, a person has to answer and the
    // button leads to the questions; with none, the button restarts the preparation and the
    // blocked epics are listed with their reasons.
    const bool waiting = !service.codingFlow().openQuestions().isEmpty();
    QLabel *text = wrappedLabel(waiting ? QStringLiteral("Кодинг стоит: вся оставшаяся работа ждёт ответа человека.")
                                        : QStringLiteral("Кодинг стоит: эпики заблокированы, но вопросов без ответа нет — блокировки снимет подготовка."),
                                head);
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
    row->addWidget(text, 1);
    if (waiting) {
        // Called without a check, so the owner of the bar must always supply questionsButton: an
        // empty std::function throws when called.
        row->addWidget(_actions.questionsButton(head), 0, Qt::AlignTop);
    } else {
        QPushButton *unblock = styledButton(QStringLiteral("Снять блокировки"), QString(), QStringLiteral("coding.auto.unblock"), head);
        const QPointer<CodingService> target = &_state.svc();
        // Goes to the service directly and not through the startAuto action, so the confirmation
        // tied to that action is not asked here.
        connect(unblock, &QPushButton::clicked, unblock, Telemetry::on(QStringLiteral("coding.auto.unblock"), [target] {
            if (target)
                runDetached(target->autoDev().startAuto(true), "continuous development");
        }));
        unblock->setEnabled(!_state.autoMode());
        row->addWidget(unblock, 0, Qt::AlignTop);
    }
    QList<QWidget *> rows{head};
    if (!waiting)
        for (const Json &record : view.stalled) {
            const QString summary = json::text(record, "summary");
            // A record without a summary has no reason to show and would leave a bare id, so it is
            // left out.
            if (summary.isEmpty())
                continue;
            QWidget *line = smallText(json::text(record, "id") + QStringLiteral(": ") + summary);
            // The left margin sets the reasons in from the panel's edge, under the heading's text
            // and not under its pause mark.
            line->setContentsMargins(24, 0, 0, 0);
            rows << line;
        }
    rows << autoLine();
    return panel(rows);
}

// Every epic is accepted: the reconciliation ends the round.
QWidget *CodingFlowBar::acceptedPanel(const CodingFlowView &view)
{
    auto *head = new QWidget(this);
    auto *row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(smallText(QStringLiteral("✓ Все эпики приняты: %1. Дальше — сверка: что запланировано и что сделано; пробелы станут эпиками следующего круга.")
                                 .arg(view.epics.size()),
                             statuscolour::green),
                   1);
    row->addWidget(autoButton(QStringLiteral("Сверить и закончить круг")), 0, Qt::AlignTop);
    // The empty id tells the strip that no epic is current.
    return panel({head, epicStrip(view.epics, QString()), autoLine()});
}

// The position counts from 0 and is shown from 1. Position 0 with the mark "✓" and the id
// "EPIC-07" gives "1. ✓ 07".
QString CodingFlowBar::stripChipText(int position, const QString &mark, const Json &epic)
{
    QString id = json::text(epic, "id");
    const qsizetype prefix = id.indexOf(QStringLiteral("EPIC-"));
    // Cuts only the first "EPIC-", wherever it stands, and keeps what is before it: "SHOP-EPIC-07"
    // becomes "SHOP-07". An id without it is shown whole.
    if (prefix >= 0)
        id.remove(prefix, 5);
    return QString::number(position + 1) + QStringLiteral(". ") + mark + QLatin1Char(' ') + id;
}

// A chip per epic in the given order, wrapping on narrow screens. The full id and title are in the
// tooltip, since the chip has only the shortened id.
QWidget *CodingFlowBar::epicStrip(const QList<Json> &epics, const QString &currentId)
{
    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("coding.flow.strip"));
    auto *flow = new FlowLayout(strip, 4);
    flow->setContentsMargins(0, 0, 0, 0);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    for (qsizetype i = 0; i < epics.size(); ++i) {
        const Json &epic = epics[i];
        const QString id = json::text(epic, "id");
        const QString verdict = json::text(json::object(epic, "review"), "verdict");
        QString mark = QStringLiteral("○");
        QColor colour = statuscolour::grey;
        // The order of the tests is the priority of the marks: accepted, current, blocked, rework.
        // A current epic sent back for rework therefore shows "▶", and a blocked one with the same
        // verdict shows "⏸" in the default grey.
        if (verdict == QStringLiteral("accepted")) {
            mark = QStringLiteral("✓");
            colour = statuscolour::green;
        } else if (!currentId.isEmpty() && id == currentId) {
            mark = QStringLiteral("▶");
            colour = blue;
        } else if (json::boolean(epic, "blocked")) {
            mark = QStringLiteral("⏸");
        } else if (verdict == QStringLiteral("rework")) {
            mark = QStringLiteral("↻");
            colour = statuscolour::amber;
        }
        auto *chip = new QLabel(stripChipText(int(i), mark, epic), strip);
        // QLabel guesses the format by default and could render an id that looks like markup;
        // plain text shows it literally.
        chip->setTextFormat(Qt::PlainText);
        setPlainToolTip(chip, id + QStringLiteral(" · ") + json::text(epic, "title"));
        const QColor ink = tokens.legible(colour);
        // The current epic is also told by its border, apart from the mark, so it still stands out
        // when it is accepted and carries "✓".
        const QColor border = !currentId.isEmpty() && id == currentId ? ink : tokens.border();
        QFont font = chip->font();
        font.setPixelSize(12);
        chip->setFont(font);
        chip->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %2; border-radius: 9px; padding: 1px 7px;").arg(ink.name(), border.name()));
        flow->addWidget(chip);
    }
    return strip;
}

// Only "accepted" counts as acceptance, with its own wording when the source is "full"; any other
// verdict, a missing one included, reads as rework. Verdict "rework" with round "2" gives "на
// доработке · раунд 2".
QString CodingFlowBar::verdictText(const Json &review)
{
    if (json::text(review, "verdict") == QStringLiteral("accepted"))
        return json::text(review, "source") == QStringLiteral("full") ? QStringLiteral("принят сверкой") : QStringLiteral("принят");
    return QStringLiteral("на доработке · раунд ") + json::text(review, "round");
}

QWidget *CodingFlowBar::verdictChip(const Json &review)
{
    const bool accepted = json::text(review, "verdict") == QStringLiteral("accepted");
    auto *chip = new QLabel(verdictText(review), this);
    chip->setTextFormat(Qt::PlainText);
    chip->setObjectName(QStringLiteral("coding.flow.verdict"));
    const QString summary = json::text(review, "summary_md");
    // A summary of nothing but spaces would make a blank tooltip, so the round number takes its
    // place.
    setPlainToolTip(chip, summary.trimmed().isEmpty() ? QStringLiteral("Ревью, раунд ") + json::text(review, "round") : summary);
    const QColor ink = legibleOn(this, accepted ? statuscolour::green : statuscolour::amber);
    // A single arg() fills both places, as QString replaces every occurrence of the same marker:
    // text and border get one ink.
    chip->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %1; border-radius: 9px; padding: 1px 7px; font-size: 12px;").arg(ink.name()));
    return chip;
}

// One slot in the panel with two roles: it stops continuous development while that runs, and
// starts it under the given label otherwise. The stop button is never disabled here.
QWidget *CodingFlowBar::autoButton(const QString &label)
{
    QPushButton *button = nullptr;
    const QPointer<CodingService> target = &_state.svc();
    const QColor ink = TrelkTokens::of(palette()).onAccent();
    if (_state.autoMode()) {
        button = styledButton(QStringLiteral("Остановить"), QString(), QStringLiteral("coding.auto.stop"), this);
        button->setIcon(trelkIcon(TrelkIcon::PauseCircle, TrelkTokens::of(palette()).accent(), 18));
        connect(button, &QPushButton::clicked, button, Telemetry::on(QStringLiteral("coding.auto.stop"), [target] {
            if (target)
                target->autoDev().stopAuto();
        }));
        return button;
    }
    button = styledButton(label, QStringLiteral("filled"), QStringLiteral("coding.auto.start"), this);
    button->setIcon(trelkIcon(TrelkIcon::PlayCircle, ink, 18));
    if (_actions.startAuto)
        connect(button, &QPushButton::clicked, button, Telemetry::on(QStringLiteral("coding.auto.start"), _actions.startAuto));
    const CodingService &service = _state.svc();
    // Starting needs a handler, an idle chat session, no preparation under way and a work folder.
    // This is worked out once, when the button is made; it stays right because signature()
    // includes the session, the preparation and the folder, and a change in them makes a new
    // button.
    button->setEnabled(_actions.startAuto && !service.chatSession().busy() && _state.prepStatus().isEmpty() && !service.workDir().isEmpty());
    return button;
}

QWidget *CodingFlowBar::stopCard(const StopReport &report)
{
    // The card is given a pointer to the controls, so they have to exist before it and last as
    // long as it does. The holder is made first, without a parent, and then becomes the card's
    // child, which frees it only after the card's own destructor has run.
    auto *holder = new StopControlsHolder(&_state.svc());
    auto *card = new AutoStopCard(_state.host().project, &holder->controls, report, this);
    holder->setParent(card);
    return card;
}

// Shows one thing at most, by priority: the running line, then the card of a stop report, then a
// note that can be closed. Returns null when there is nothing to say, and panel() skips that.
QWidget *CodingFlowBar::autoLine()
{
    CodingService &service = _state.svc();
    if (_state.autoMode()) {
        auto *row = new QWidget(this);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new SmallSpinner(row));
        line->addWidget(smallText(QStringLiteral("Непрерывная разработка: ") + _state.autoLine(), blue), 1);
        return row;
    }
    if (const std::optional<StopReport> &report = service.autoDev().stopReport())
        return stopCard(*report);
    const QString text = _state.autoLine();
    if (text.isEmpty())
        return nullptr;
    const bool attention = service.autoDev().autoAttention();
    const bool finished = service.autoDev().autoFinished();
    // A need for attention outweighs a finished run: with both flags set the box is in the danger
    // tone, though the button for a finished run is still offered.
    auto *box = new TintBox(attention ? TintBox::Tone::danger : finished ? TintBox::Tone::success : TintBox::Tone::neutral, this);
    box->setObjectName(QStringLiteral("coding.auto.note"));
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(10, 6, 6, 6);
    QLabel *label = wrappedLabel(text, box);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(box->ink().name()));
    line->addWidget(label, 1);
    if (finished && _state.host().onOpenLocal) {
        QPushButton *local = styledButton(QStringLiteral("Открыть «Локально»"), QStringLiteral("text"), QStringLiteral("coding.open-local"), box);
        connect(local, &QPushButton::clicked, local, Telemetry::on(QStringLiteral("coding.open-local"), _state.host().onOpenLocal));
        line->addWidget(local, 0, Qt::AlignTop);
    }
    auto *close = new QToolButton(box);
    close->setObjectName(QStringLiteral("coding.auto.hide-note"));
    setPlainToolTip(close, QStringLiteral("Скрыть"));
    close->setIcon(trelkIcon(TrelkIcon::Close, box->ink(), 16));
    close->setAutoRaise(true);
    const QPointer<CodingService> target = &service;
    connect(close, &QToolButton::clicked, close, Telemetry::on(QStringLiteral("coding.auto.hide-note"), [target] {
        // The click only tells the service; the box itself goes when a refresh sees the changed
        // state.
        if (target)
            target->autoDev().dismissAutoNote();
    }));
    line->addWidget(close, 0, Qt::AlignTop);
    return box;
}


// Lists finished tasks whose documents have changed since. rebuild() calls it only when there is
// at least one, so the heading never has to speak of zero.
QWidget *CodingFlowBar::impactBanner()
{
    const CodingService &service = _state.svc();
    const QList<Json> &tasks = service.codingFlow().impactTasks();
    auto *box = new TintBox(TintBox::Tone::warning, this);
    box->setObjectName(QStringLiteral("coding.impact.banner"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 8, 12, 8);
    auto *column = new QVBoxLayout;
    const qsizetype n = tasks.size();
    // Russian needs three forms for a count, as after 1, 2 and 5, hence the three variants.
    QLabel *heading = wrappedLabel(QStringLiteral("📑 Документы изменились: ")
                                       + plural::counted(n, QStringLiteral("задача сделана"), QStringLiteral("задачи сделаны"),
                                                         QStringLiteral("задач сделаны"))
                                       + QStringLiteral(" по прежней редакции"),
                                   box);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    // At most 6 tasks are named, which keeps the banner short: of 8, the first 6 are listed and
    // the line below says 2 more.
    for (qsizetype i = 0; i < std::min<qsizetype>(n, 6); ++i)
        column->addWidget(wrappedLabel(QStringLiteral("• ") + json::text(tasks[i], "id") + QStringLiteral(" «") + json::text(tasks[i], "title")
                                           + QStringLiteral("» (") + json::text(tasks[i], "epic") + QStringLiteral(")"),
                                       box));
    if (n > 6)
        column->addWidget(wrappedLabel(QStringLiteral("…и ещё %1").arg(n - 6), box));
    row->addLayout(column, 1);
    // While a check runs the spinner replaces the button, so a second one cannot be started from
    // the banner.
    if (service.docsImpact().checking()) {
        row->addWidget(new SmallSpinner(box), 0, Qt::AlignTop);
    } else {
        QPushButton *check = styledButton(QStringLiteral("Сверить с кодом"), QStringLiteral("filled"), QStringLiteral("coding.impact"), box);
        const QPointer<CodingService> target = &_state.svc();
        connect(check, &QPushButton::clicked, check, Telemetry::on(QStringLiteral("coding.impact"), [target] {
            if (target)
                runDetached(target->docsImpact().run(), "docs impact");
        }));
        // Waits for the chat session and the preparation to end, like the start button, but does
        // not look at the work folder.
        check->setEnabled(!service.chatSession().busy() && _state.prepStatus().isEmpty());
        row->addWidget(check, 0, Qt::AlignTop);
    }
    return box;
}
