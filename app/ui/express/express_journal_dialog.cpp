/*
 * Shows the turns and clarifications of a version in a scrolling list that grows page by page,
 * with rows that unfold in place or open a further dialog. ExpressJournalDialog owns an
 * ExpressJournalState; its changed signal runs sync(), which appends the rows not shown yet and
 * refreshes the error, progress bar and load button. The constructor asks for the first page, the
 * load button for later ones. Reading a plan or a clarification's turn is a detached coroutine
 * that may finish after the dialog is gone, so it checks a QPointer after waiting.
 * showExpressJournal() is the way in and ends when the navigator's showing task ends.
 */
#include "ui/express/express_journal_dialog.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/bounded_text_view.h"
#include "ui/common/dialog_column.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/express/express_journal_state.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

namespace {

// Shared by the journal's list and by the text dialogs opened from it, so both get the same
// content area.
constexpr int journalWidth = 650;
constexpr int journalHeight = 420;
// The most an opened turn's detail takes of the list before it scrolls on its own.
constexpr int journalDetailHeight = 260;

// A row the user taps (or reaches with the keyboard and presses Space or Enter): a frame whose labels
// wrap to its width, which a push button's own layout would not give them.
class JournalTapRow : public QFrame {
public:
    JournalTapRow(const QString &name, QWidget *parent) : QFrame(parent)
    {
        // Set first because setOnTap() passes objectName() to Telemetry, which would otherwise get
        // an empty name.
        setObjectName(name);
        setCursor(Qt::PointingHandCursor);
        // StrongFocus lets both Tab and a click focus the row; without keyboard focus
        // keyPressEvent() would not be reached.
        setFocusPolicy(Qt::StrongFocus);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(4, 6, 4, 6);
        row->setSpacing(8);
        _chevron = new QLabel(this);
        _chevron->setTextFormat(Qt::PlainText);
        // Fixed at the pixmap's size, so swapping the arrow does not shift the text beside it.
        _chevron->setFixedSize(16, 16);
        row->addWidget(_chevron, 0, Qt::AlignTop);
        _lines = new QVBoxLayout;
        _lines->setSpacing(2);
        // The stretch gives the text column all the width the chevron leaves, and that is the
        // width the lines wrap to.
        row->addLayout(_lines, 1);
        // Draws the closed arrow at once; it needs _chevron, so it comes after the label is
        // created.
        setOpen(false);
    }

    void setOnTap(std::function<void()> onTap) { _onTap = Telemetry::on(objectName(), std::move(onTap)); }

    // Returns the label, owned by the row, so that the caller can name it or change its text
    // later, as the clarification header does.
    QLabel *addLine(const QString &text, int pixels, bool muted)
    {
        QLabel *line = plainLabel(text, pixels, this);
        if (muted)
            setStyleRole(line, "role", QStringLiteral("muted"));
        _lines->addWidget(line);
        return line;
    }

    // Changes the arrow alone. Showing or hiding what belongs to the row is left to the tap
    // callback, which must keep the two in step.
    void setOpen(bool open)
    {
        _chevron->setPixmap(trelkPixmap(open ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, 16, TrelkTokens::of(palette()).muted()));
    }
    // For rows that open a dialog instead of unfolding. A hidden widget takes no room in the
    // layout, so the lines move to the left edge.
    void hideChevron() { _chevron->hide(); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release has to land inside the row: pressing, dragging off and letting go does
        // nothing. A row without a callback ignores taps.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
        QFrame::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Key_Return is the main key and Key_Enter the keypad one. The event stops here, because
        // QFrame would leave it unhandled and it would travel up to the dialog, where Enter can
        // press the default button.
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && _onTap) {
            _onTap();
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    std::function<void()> _onTap;
    QLabel *_chevron;
    QVBoxLayout *_lines;
};

// Used for the error line, so the user can select and copy the message with mouse or keyboard.
QLabel *journalSelectableText(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, 13, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// The plan of a turn and the source of a clarification: a bounded selectable text and "Закрыть".
QDialog *journalTextDialog(QWidget *over, const QString &name, const QString &title, const QString &text)
{
    // Parented to the dialog it opens over, so it cannot outlive that dialog.
    auto *dialog = new QDialog(over);
    QVBoxLayout *column = dialogColumn(dialog, name, title, 12);
    auto *body = new BoundedTextView(name + QStringLiteral(".text"), dialog);
    body->setText(text);
    // The size does not follow the text: a plan of two lines and one of thousands open in the same
    // window.
    body->setFixedSize(journalWidth, journalHeight);
    column->addWidget(body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), dialog);
    // Child names are built from the dialog's name, so "express-journal.plan" gives
    // "express-journal.plan.close" and "express-journal.plan.text".
    close->setObjectName(name + QStringLiteral(".close"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(close);
    column->addLayout(buttons);
    return dialog;
}

class ExpressJournalDialog : public QDialog {
public:
    // The state becomes a child of the dialog and is deleted with it, which is why code that
    // resumes later may hold neither of them by plain pointer.
    ExpressJournalDialog(QString projectId, int version, QPointer<Navigator> navigator)
        : _state(new ExpressJournalState(std::move(projectId), version, this)), _navigator(std::move(navigator))
    {
        QVBoxLayout *column = dialogColumn(this, QStringLiteral("express-journal"),
                                           QStringLiteral("Журнал ходов · v") + QString::number(version), 12);
        _scroll = new QScrollArea(this);
        _scroll->setObjectName(QStringLiteral("express-journal.list"));
        // Keeps the content as wide as the viewport, so labels wrap; with the horizontal bar off,
        // wider content would be cut.
        _scroll->setWidgetResizable(true);
        _scroll->setFrameShape(QFrame::NoFrame);
        _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _scroll->setFixedSize(journalWidth, journalHeight);
        auto *content = new QWidget;
        _list = new QVBoxLayout(content);
        _list->setContentsMargins(0, 0, 8, 0);
        _list->setSpacing(6);
        // The layout is filled before setWidget(), which takes ownership of content; QScrollArea
        // wants the widget's layout in place by then.
        buildList(content);
        _scroll->setWidget(content);
        column->addWidget(_scroll);

        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
        close->setObjectName(QStringLiteral("express-journal.close"));
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(close);
        column->addLayout(buttons);

        // Connected before load() starts, since load() announces its loading state before it first
        // waits. The direct sync() call sets the visibility of every optional part for a state
        // that has announced nothing yet.
        connect(_state, &ExpressJournalState::changed, this, [this] { sync(); });
        sync();
        runDetached(_state->load(), "express journal page");
    }

private:
    // Creates the fixed skeleton once, top to bottom: empty notice, clarifications, turns, error,
    // progress, load button. Later rows go into the inner columns _clarificationColumn and _turns,
    // so this order holds however many pages arrive.
    void buildList(QWidget *content)
    {
        _empty = plainLabel(QStringLiteral("На платформу ещё не доставлены ходы этой версии."), 14, content);
        _empty->setObjectName(QStringLiteral("express-journal.empty"));
        setStyleRole(_empty, "role", QStringLiteral("muted"));
        _list->addWidget(_empty);

        _clarifications = new QWidget(content);
        auto *group = new QVBoxLayout(_clarifications);
        group->setContentsMargins(0, 0, 0, 0);
        group->setSpacing(2);
        _clarificationHeader = new JournalTapRow(QStringLiteral("express-journal.clarifications"), _clarifications);
        // Capturing this is enough here, because the header is a descendant of the dialog.
        // _clarificationRows is created further down but is read through this only on a tap, when
        // it exists.
        _clarificationHeader->setOnTap([this] {
            _clarificationsOpen = !_clarificationsOpen;
            _clarificationHeader->setOpen(_clarificationsOpen);
            _clarificationRows->setVisible(_clarificationsOpen);
        });
        _clarificationTitle = _clarificationHeader->addLine(QString(), 14, false);
        _clarificationTitle->setObjectName(QStringLiteral("express-journal.clarifications-title"));
        setStyleRole(_clarificationTitle, "role", QStringLiteral("title"));
        group->addWidget(_clarificationHeader);
        _clarificationRows = new QWidget(_clarifications);
        _clarificationColumn = new QVBoxLayout(_clarificationRows);
        _clarificationColumn->setContentsMargins(24, 0, 0, 0);
        _clarificationColumn->setSpacing(2);
        // Matches _clarificationsOpen being false and the header's closed arrow; the three change
        // together in the callback above.
        _clarificationRows->hide();
        group->addWidget(_clarificationRows);
        _list->addWidget(_clarifications);

        auto *turns = new QWidget(content);
        _turns = new QVBoxLayout(turns);
        _turns->setContentsMargins(0, 0, 0, 0);
        _turns->setSpacing(2);
        // Turns get a container of their own, so new ones are appended after older turns yet stay
        // above the error, progress bar and button.
        _list->addWidget(turns);

        _error = journalSelectableText(QString(), content);
        _error->setObjectName(QStringLiteral("express-journal.error"));
        setStyleRole(_error, "role", QStringLiteral("danger"));
        _list->addWidget(_error);

        _progress = new QProgressBar(content);
        _progress->setObjectName(QStringLiteral("express-journal.progress"));
        // An equal minimum and maximum of 0 makes the bar a busy indicator, as the amount left is
        // unknown.
        _progress->setRange(0, 0);
        _progress->setTextVisible(false);
        _progress->setFixedSize(160, 4);
        _list->addWidget(_progress, 0, Qt::AlignHCenter);

        _load = new QPushButton(content);
        _load->setObjectName(QStringLiteral("express-journal.load"));
        setStyleRole(_load, "variant", QStringLiteral("text"));
        const QPointer<ExpressJournalState> state = _state;
        connect(_load, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("express-journal.load"), [state] {
                    if (state)
                        runDetached(state->load(), "express journal page");
                }));
        _list->addWidget(_load, 0, Qt::AlignLeft);
        // Takes the spare height, so a short list stays at the top instead of spreading over the
        // viewport.
        _list->addStretch(1);
    }

    // Pages only grow: rows already shown keep their widgets, so what the user opened stays open.
    void sync()
    {
        // Runs on each state change, including the start of a load, so every step here must be
        // repeatable without adding rows twice.
        _empty->setVisible(_state->empty());

        const QList<Json> &clarifications = _state->clarifications();
        _clarifications->setVisible(!clarifications.isEmpty());
        _clarificationTitle->setText(QStringLiteral("Уточнения и решения · ") + QString::number(clarifications.size()));
        // Starts at the first clarification without a row. With 50 shown, the notice that a second
        // load began adds nothing; if that page brings 20, rows 50 to 69 are added. This relies on
        // the state only appending.
        for (qsizetype at = _clarificationsShown; at < clarifications.size(); ++at)
            addClarification(clarifications.at(at));
        _clarificationsShown = clarifications.size();

        const QList<Json> &items = _state->items();
        for (qsizetype at = _turnsShown; at < items.size(); ++at)
            addTurn(items.at(at), at);
        _turnsShown = items.size();

        _error->setText(_state->error());
        _error->setVisible(!_state->error().isEmpty());
        _progress->setVisible(_state->loading());
        // Hidden while loading and once the last page is in. After a failed page more() keeps its
        // earlier value, so the button returns as a retry.
        _load->setVisible(!_state->loading() && _state->more());
        _load->setText(_state->error().isEmpty() ? QStringLiteral("Загрузить ещё") : QStringLiteral("Повторить"));
    }

    void addClarification(const Json &clarification)
    {
        const QPointer<ExpressJournalDialog> self(this);
        auto *row = new JournalTapRow(QStringLiteral("express-journal.clarification"), _clarificationRows);
        // The row keeps its own copy of the clarification, so it does not depend on the state's
        // list when tapped.
        row->setOnTap([self, clarification] {
            if (self)
                runDetached(self->showChange(clarification), "express journal clarification");
        });
        row->hideChevron();
        row->addLine(ExpressJournalState::clarificationLine(clarification), 13, false);
        _clarificationColumn->addWidget(row);
        // In a closed group this only clears the row's own hidden flag; it appears when
        // _clarificationRows is shown.
        row->show();
    }

    // The turn's detail (its report may be megabytes) is laid out only when the turn is first opened.
    void addTurn(const Json &item, qsizetype index)
    {
        auto *turn = new QWidget(_turns->parentWidget());
        turn->setObjectName(QStringLiteral("express-journal.turn"));
        auto *column = new QVBoxLayout(turn);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto *header = new JournalTapRow(QStringLiteral("express-journal.turn-toggle"), turn);
        header->addLine(ExpressJournalState::turnTitle(item), 14, false)->setObjectName(QStringLiteral("express-journal.turn-title"));
        header->addLine(ExpressJournalState::turnSubtitle(item), 12, true);
        column->addWidget(header);

        auto *body = new QWidget(turn);
        body->setObjectName(QStringLiteral("express-journal.turn-body"));
        auto *lines = new QVBoxLayout(body);
        lines->setContentsMargins(28, 0, 0, 6);
        lines->setSpacing(6);
        auto *plan = new QPushButton(QStringLiteral("Открыть план этого хода"), body);
        plan->setObjectName(QStringLiteral("express-journal.open-plan"));
        setStyleRole(plan, "variant", QStringLiteral("text"));
        const QPointer<ExpressJournalDialog> self(this);
        // Copied out so that the button's callback carries just this string and not the whole turn
        // with its report.
        const QString revision = json::text(item, "revision");
        connect(plan, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("express-journal.open-plan"), [self, revision] {
                    if (self)
                        runDetached(self->showPlan(revision), "express journal plan");
                }));
        lines->addWidget(plan, 0, Qt::AlignLeft);
        // An explicit hide, which isHidden() reports in the toggle below even while the dialog
        // itself is not on screen.
        body->hide();
        column->addWidget(body);

        const QPointer<JournalTapRow> toggle(header);
        const QPointer<QWidget> shown(body);
        // The index stays valid because turns are only appended; it spares the callback a copy of
        // the turn. The plain pointer lines is the layout of body, so the check on shown covers it
        // too.
        header->setOnTap([self, toggle, shown, lines, index] {
            if (!self || !toggle || !shown)
                return;
            // The first tap finds no detail view and builds it, the second hides the body, and the
            // third finds the view by name and just shows it again.
            if (shown->isHidden() && !shown->findChild<BoundedTextView *>(QStringLiteral("express-journal.turn-detail"))) {
                auto *detail = new BoundedTextView(QStringLiteral("express-journal.turn-detail"), shown);
                detail->setFitHeight(journalDetailHeight);
                detail->setText(ExpressJournalState::turnDetail(self->_state->items().at(index)));
                // Position 0 puts the detail above the plan button, which was added when the row
                // was made.
                lines->insertWidget(0, detail);
            }
            shown->setHidden(!shown->isHidden());
            toggle->setOpen(!shown->isHidden());
        });
        _turns->addWidget(turn);
        // At once, not at the next turn of the event loop, so a page never shows half its rows.
        turn->show();
    }

    QCoro::Task<void> showPlan(QString revision)
    {
        const QPointer<ExpressJournalDialog> self(this);
        auto reading = _state->revision(std::move(revision));
        const std::optional<Json> reply = co_await std::move(reading);
        // self is tested first because isVisible() and _navigator belong to an object that may be
        // gone. A failed read gives no reply and is already shown in the list's error line. If the
        // journal was closed meanwhile, no plan pops up.
        if (!self || !reply || !isVisible() || !_navigator)
            co_return;
        const QString name = QStringLiteral("express-journal.plan");
        QDialog *plan = journalTextDialog(this, name, QStringLiteral("План на коммите ") + json::text(*reply, "plan_sha"),
                                          json::text(*reply, "plan_md"));
        auto showing = _navigator->showDialog(plan, Telemetry::dialog(name));
        co_await std::move(showing);
    }

    // Taken by value, so the coroutine owns the clarification it still needs after the wait.
    QCoro::Task<void> showChange(Json clarification)
    {
        const QPointer<ExpressJournalDialog> self(this);
        auto reading = _state->turnOf(clarification);
        const std::optional<Json> turn = co_await std::move(reading);
        if (!self || !turn || !isVisible() || !_navigator)
            co_return;
        const QString name = QStringLiteral("express-journal.change");
        QDialog *change = journalTextDialog(this, name, QStringLiteral("Уточнение требований"),
                                            ExpressJournalState::clarificationDetail(*turn, clarification));
        // The last step in both show coroutines: nothing after this wait touches the journal, so
        // it may be closed or deleted by then.
        auto showing = _navigator->showDialog(change, Telemetry::dialog(name));
        co_await std::move(showing);
    }

    ExpressJournalState *_state;
    QPointer<Navigator> _navigator;
    QScrollArea *_scroll;
    QVBoxLayout *_list;
    QLabel *_empty;
    QWidget *_clarifications;
    JournalTapRow *_clarificationHeader;
    QLabel *_clarificationTitle;
    QWidget *_clarificationRows;
    QVBoxLayout *_clarificationColumn;
    bool _clarificationsOpen = false;
    QVBoxLayout *_turns;
    QLabel *_error;
    QProgressBar *_progress;
    QPushButton *_load;
    // How many entries of each state list already have rows. sync() is the only writer and sets
    // them after adding the rows.
    qsizetype _clarificationsShown = 0;
    qsizetype _turnsShown = 0;
};

} // namespace

QCoro::Task<void> showExpressJournal(Navigator *navigator, QString projectId, int version)
{
    // Without a navigator there is nothing to show the dialog, so the task ends before one is
    // created and no page is requested.
    if (!navigator)
        co_return;
    auto *dialog = new ExpressJournalDialog(std::move(projectId), version, navigator);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("express-journal")));
    co_await std::move(showing);
}
