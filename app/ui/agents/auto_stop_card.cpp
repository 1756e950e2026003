/*
 * Shows why development stopped and turns the card's buttons into calls on the service. The
 * widgets are built once from the report; after that each change signalled by the service runs
 * _refresh, which updates counts, visibility and enabled states. The two question buttons start a
 * coroutine that shows a dialog and then reloads the service's data. The message box has no scroll
 * bars, so its height is recomputed on refresh, on resize and when it is expanded or collapsed.
 */
#include "ui/agents/auto_stop_card.h"

#include "core/detached.h"
#include "core/notifier.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/agents/agent_card_parts.h"
#include "ui/agents/agent_questions_dialog.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Used both as the line break limit in isLong and as the height limit of a collapsed message, so
// changing it moves both.
constexpr int collapsedLines = 8;

// The agent's words on a panel with a rule at its left.
class QuotePanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The colours are taken from the palette at each paint, so a changed palette shows with
        // the next repaint.
        const TrelkTokens tokens = TrelkTokens::of(palette());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tokens.fill());
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        // Drawn after the background, so the 3-pixel rule covers the rounded corners on the left.
        painter.setBrush(tokens.border());
        painter.drawRect(QRectF(0, 0, 3, height()));
    }
};

QPushButton *actionButton(const QString &text, const QString &action, QWidget *parent, const char *variant = nullptr)
{
    auto *button = new QPushButton(text, parent);
    // The action doubles as the object name, which is what button() searches by.
    button->setObjectName(action);
    if (variant)
        setStyleRole(button, "variant", QLatin1String(variant));
    return button;
}

} // namespace

bool AutoStopCard::isLong(const QString &message)
{
    // This measures the text itself, not its wrapped lines, so the result doesn't depend on the
    // card's width. A message of 400 characters without breaks may wrap to 12 lines in a narrow
    // card and is still shown in full, with no expand button. Exactly 8 breaks, or 9 lines, is not
    // long either.
    return message.size() > 500 || message.count(QLatin1Char('\n')) > collapsedLines;
}

AutoStopCard::AutoStopCard(Project project, AutoStopControls *service, StopReport report, QWidget *parent)
    : QWidget(parent)
    , _project(std::move(project))
    , _service(service)
    , _report(std::move(report))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new AgentCardFrame(AgentCardFrame::Tone::warning, this);
    outer->addWidget(card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 10, 12);
    column->setSpacing(8);

    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new CardIcon(TrelkIcon::Warning, CardIcon::Colour::warning, 20, card), 0, Qt::AlignTop);
    // The epic's title, in its quotes, is left out when empty, giving just the id, a colon and the
    // reason.
    auto *title = new QLabel(QStringLiteral("Разработка остановилась на ") + _report.epicId
                                 + (_report.epicTitle.isEmpty() ? QString() : QStringLiteral(" «") + _report.epicTitle + QStringLiteral("»"))
                                 + QStringLiteral(": ") + _report.reason,
                             card);
    title->setObjectName(QStringLiteral("autoStopTitle"));
    title->setWordWrap(true);
    // A QLabel guesses the format by default; plain text makes any markup in the epic's title or
    // the reason appear literally.
    title->setTextFormat(Qt::PlainText);
    setStyleRole(title, "role", QStringLiteral("title"));
    head->addWidget(title, 1);
    auto *hide = new QToolButton(card);
    hide->setObjectName(QStringLiteral("coding.auto.hide-note"));
    setPlainToolTip(hide, QStringLiteral("Скрыть"));
    // The button has only an icon, so assistive tools need a name. It is read back from the
    // tooltip, which must therefore be set first.
    hide->setAccessibleName(hide->toolTip());
    hide->setIcon(trelkIcon(TrelkIcon::Close, TrelkTokens::of(palette()).muted(), 16));
    connect(hide, &QToolButton::clicked, this,
            Telemetry::on(QStringLiteral("coding.auto.hide-note"), [this] { _service->dismissAutoNote(); }));
    head->addWidget(hide, 0, Qt::AlignTop);
    column->addLayout(head);

    auto *hint = new QLabel(QStringLiteral("Что можно сделать: ответить на вопросы агента или поправить решения, которые он принял сам, — и "
                                           "продолжить: агент получит ответы в задании. Если эпик упёрся в то, что сейчас не решить, — "
                                           "пропустите его, разработка пойдёт дальше."),
                            card);
    hint->setWordWrap(true);
    hint->setTextFormat(Qt::PlainText);
    setStyleRole(hint, "role", QStringLiteral("muted"));
    column->addWidget(hint);

    // Without a last message neither the text box nor the expand button is created, and both
    // pointers stay null; _fitMessage relies on that.
    if (!_report.lastMessage.isEmpty()) {
        auto *heading = new QLabel(QStringLiteral("Что агент сказал последним"), card);
        heading->setTextFormat(Qt::PlainText);
        setStyleRole(heading, "role", QStringLiteral("title"));
        column->addWidget(heading);
        auto *panel = new QuotePanel(card);
        auto *inside = new QVBoxLayout(panel);
        inside->setContentsMargins(12, 6, 6, 6);
        _message = new QPlainTextEdit(_report.lastMessage, panel);
        _message->setObjectName(QStringLiteral("autoStopMessage"));
        _message->setReadOnly(true);
        _message->setFrameShape(QFrame::NoFrame);
        _message->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; padding: 0px; }"));
        // The box is sized to its text instead of scrolling; in the collapsed state the remaining
        // lines are simply cut off below.
        _message->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _message->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Read-only text can still be selected with the mouse or keyboard for copying.
        _message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        inside->addWidget(_message);
        column->addWidget(panel);
        // The presence of _details also tells _fitMessage that the message may be collapsed.
        if (isLong(_report.lastMessage)) {
            _details = actionButton(QStringLiteral("Показать целиком"), QStringLiteral("coding.auto.details"), card, "text");
            connect(_details, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.auto.details"), [this] {
                        // The flag must flip before the label and the height are updated, as both
                        // are derived from it.
                        _expanded = !_expanded;
                        _details->setText(_expanded ? QStringLiteral("Свернуть") : QStringLiteral("Показать целиком"));
                        _fitMessage();
                    }));
            column->addWidget(_details, 0, Qt::AlignLeft);
        }
    }

    // Both buttons sit in a widget of their own so that the whole row can be hidden and leaves no
    // gap.
    _questionRow = new QWidget(card);
    auto *questionFlow = new FlowLayout(_questionRow, 8);
    questionFlow->setContentsMargins(0, 0, 0, 0);
    // The labels start empty because _refresh writes them together with the counts.
    _questions = actionButton(QString(), QStringLiteral("coding.auto.questions"), _questionRow);
    _decisions = actionButton(QString(), QStringLiteral("coding.auto.decisions"), _questionRow);
    questionFlow->addWidget(_questions);
    questionFlow->addWidget(_decisions);
    connect(_questions, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.auto.questions"), [this] {
                // Open questions are fetched from the service at the moment of the click, whereas
                // the decisions below come from the copy in _report that _refresh keeps up to
                // date.
                runDetached(_openQuestions(_service->openQuestions(), QStringLiteral("Агент ждёт ответа")), "agent questions");
            }));
    connect(_decisions, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.auto.decisions"), [this] {
                runDetached(_openQuestions(_report.decided, QStringLiteral("Агент решил сам — проверьте")), "agent decisions");
            }));
    column->addWidget(_questionRow);

    auto *actions = new QWidget(card);
    auto *actionFlow = new FlowLayout(actions, 8);
    actionFlow->setContentsMargins(0, 0, 0, 0);
    _continue = actionButton(QStringLiteral("Продолжить разработку"), QStringLiteral("coding.auto.continue"), actions, "filled");
    _skip = actionButton(QStringLiteral("Пропустить эпик"), QStringLiteral("coding.auto.skip"), actions);
    _openChat = actionButton(QStringLiteral("Открыть чат эпика"), QStringLiteral("coding.auto.open-chat"), actions, "text");
    actionFlow->addWidget(_continue);
    actionFlow->addWidget(_skip);
    actionFlow->addWidget(_openChat);
    connect(_continue, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.auto.continue"), [this] { _service->retryStopped(); }));
    connect(_skip, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.auto.skip"), [this] { _service->skipStopped(); }));
    connect(_openChat, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("coding.auto.open-chat"), [this] { _service->openChatFor(_report.epicId); }));
    column->addWidget(actions);

    connect(_service->changes(), &Notifier::changed, this, &AutoStopCard::_refresh);
    // The first refresh comes last because it uses the buttons created above without checking them
    // for null.
    _refresh();
}

QPushButton *AutoStopCard::button(const QString &action) const
{
    // Returns the first match among all descendants, or null if there is none, as for
    // "coding.auto.details" when the message is short. The hide button is a QToolButton, so it is
    // not found here.
    for (QPushButton *candidate : findChildren<QPushButton *>(action))
        return candidate;
    return nullptr;
}

void AutoStopCard::_refresh()
{
    // Only the decisions are taken from a newer report; the epic, the reason and the last message
    // stay as they were at construction. If the service has no report any more, the earlier
    // decisions are kept.
    if (const std::optional<StopReport> fresh = _service->stopReport())
        _report.decided = fresh->decided;
    const qsizetype open = _service->openQuestions().size();
    const qsizetype decided = _report.decided.size();
    _questions->setText(QStringLiteral("Ответить на вопросы агента (%1)").arg(open));
    _decisions->setText(QStringLiteral("Проверить решения агента (%1)").arg(decided));
    // With 0 open questions and 2 decisions only the second button shows, labelled with 2; with
    // neither, the row disappears.
    _questions->setVisible(open > 0);
    _decisions->setVisible(decided > 0);
    _questionRow->setVisible(open > 0 || decided > 0);
    const bool running = _service->turnRunning();
    // While a turn is running, neither continuing nor skipping can be started from here; the next
    // change signal re-evaluates this.
    _continue->setEnabled(!running);
    _skip->setEnabled(!running);
    _openChat->setVisible(_service->hasChatFor(_report.epicId));
    _fitMessage();
}

void AutoStopCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width wraps the text differently, so the height has to follow.
    _fitMessage();
}

// The message is as high as its wrapped lines, at most 8 of them while a long one is collapsed.
void AutoStopCard::_fitMessage()
{
    if (!_message)
        return;
    QTextDocument *document = _message->document();
    // The wrap width must be set before lines are counted.
    document->setTextWidth(_message->viewport()->width());
    int lines = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout()->lineCount());
    // Only a long, collapsed message is capped; a short one has no _details and gets its full
    // height.
    if (_details && !_expanded)
        lines = std::min(lines, collapsedLines);
    // Example: 8 lines with a spacing of 16 and a document margin of 4 give 128 + 8 + 2 = 138
    // pixels.
    const int height = lines * _message->fontMetrics().lineSpacing() + int(document->documentMargin() * 2) + 2;
    // Setting the height makes the layout run again and can bring back a resize event; skipping an
    // unchanged value ends that cycle.
    if (_message->height() != height)
        _message->setFixedHeight(height);
}

// The parameters are taken by value so that they live in the coroutine's frame; references could
// dangle once the click handler has returned.
QCoro::Task<void> AutoStopCard::_openQuestions(QList<Json> questions, QString heading)
{
    // The card can be destroyed during any wait below, so its members may be used only after this
    // pointer has been checked again.
    QPointer<AutoStopCard> self(this);
    AutoStopControls *service = _service;
    // The service outlives its card as a rule; the guard keeps a late answer from reaching a gone one.
    QPointer<Notifier> alive(service->changes());
    auto showing = showAgentQuestionsDialog(
        [service, alive](QString id) {
            if (alive)
                service->answered(std::move(id));
        },
        _project, std::move(questions), std::move(heading));
    co_await std::move(showing);
    if (!self || !alive)
        co_return;
    // The answers given may have changed both sets of data. They are loaded one after the other:
    // the flow request starts only when the decisions have finished and the card still exists.
    auto decided = bestEffort(service->loadDecided(), "decided questions");
    co_await std::move(decided);
    if (!self)
        co_return;
    auto flow = bestEffort(service->loadFlow(), "development flow");
    co_await std::move(flow);
}
