/*
 * Shows a voice interview on two pages, a lobby to start it from and a conversation page with the
 * questions, and moves between them as the state says. Each change in the state runs _refresh,
 * which updates the header and the controls in place and then the page in sight. The long lists
 * are costly to rebuild, so each page keeps a text key of its contents and is built again only
 * when the key differs. Ticks of the clock touch just the elapsed time. Work that takes time, such
 * as loading, starting or finishing, runs in detached coroutines.
 */
#include "ui/interviews/yulvi_interview_screen.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/interviews/yulvi_interview_call.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/divider.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/scroll_content.h"
#include "ui/interviews/yulvi_interview_state.h"
#include "ui/interviews/yulvi_panel.h"
#include "ui/meetings/room_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel *greyText(const QString &text, QWidget *parent, int pixels = 14)
{
    QLabel *label = plainLabel(text, pixels, parent);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, 15, parent);
    label->setFont(sizedFont(label->font(), 15, QFont::DemiBold));
    return label;
}

// A card in error colours with an icon and selectable text.
QColor tinted(QColor colour, double alpha)
{
    // Alpha runs from 0 to 1, so 0.12 leaves a light tint through which 88 percent of the ground
    // still shows.
    colour.setAlphaF(alpha);
    return colour;
}

// A rounded card with an icon and a text, also used for good news: the caller then passes another
// colour function and gives the card another object name. The colour is a function so that the
// panel can ask for it again after a theme switch. The busy flag changes nothing but the icon.
QWidget *problemCard(const QString &text, bool busy, QWidget *parent, std::function<QColor()> colour = [] { return tinted(TrelkTokens::danger(), 0.12); })
{
    auto *card = new YulviPanel(std::move(colour), 8, parent);
    card->setObjectName(QStringLiteral("problemCard"));
    // The conversation page casts this layout back to QHBoxLayout to add a button to the card, so
    // it has to stay a horizontal row.
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto *icon = new QLabel(card);
    icon->setTextFormat(Qt::PlainText);
    // Drawn at the screen's pixel ratio, otherwise the icon would look blurred on a dense display.
    icon->setPixmap(trelkPixmap(busy ? TrelkIcon::Hourglass : TrelkIcon::Error, 20, TrelkTokens::current().dangerText(), card->devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    QLabel *label = plainLabel(text, 14, card);
    label->setObjectName(QStringLiteral("problemText"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label, 1);
    return card;
}

// A thin bar that runs while the length of the wait is unknown.
QProgressBar *busyBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    // Equal bounds of 0 are what puts QProgressBar into its endless mode; with any other range it
    // would stand still at a value.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    return bar;
}

// A question passed over in the talk gets an arrow, any other a question mark. Both icons are
// pixmaps in the theme's colour, which is why a theme change has to rebuild the lines.
QWidget *questionLine(const Question &question, bool skipped, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *icon = new QLabel(line);
    icon->setTextFormat(Qt::PlainText);
    icon->setPixmap(trelkPixmap(skipped ? TrelkIcon::ChevronRight : TrelkIcon::Help, 18, TrelkTokens::current().muted(), line->devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    QLabel *text = plainLabel(question.text, 14, line);
    text->setObjectName(QStringLiteral("questionText"));
    row->addWidget(text, 1);
    return line;
}

} // namespace

YulviInterviewScreen::YulviInterviewScreen(Project project, QWidget *parent) : YulviInterviewScreen(std::move(project), YulviInterviewCall::instance(), parent) {}

YulviInterviewScreen::YulviInterviewScreen(Project project, YulviInterviewCall &call, QWidget *parent)
    : QWidget(parent), _state(new YulviInterviewState(std::move(project), call, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    // The same height in the lobby, with its button, and in the call.
    header->setMinimumHeight(52);
    auto *bar = new QHBoxLayout(header);
    bar->setContentsMargins(16, 10, 16, 10);
    bar->setSpacing(10);
    auto *icon = new QLabel(header);
    icon->setTextFormat(Qt::PlainText);
    icon->setPixmap(trelkPixmap(TrelkIcon::PersonVoice, 22, TrelkTokens::current().accent(), devicePixelRatioF()));
    bar->addWidget(icon);
    QLabel *title = plainLabel(QStringLiteral("Интерактивное интервью с Юльви"), 16, header, false);
    title->setFont(sizedFont(title->font(), 16, QFont::DemiBold));
    bar->addWidget(title);
    _chipDot = new QLabel(header);
    _chipDot->setTextFormat(Qt::PlainText);
    _chipDot->setFixedSize(10, 10);
    bar->addWidget(_chipDot);
    _chip = plainLabel(QString(), 13, header, false);
    _chip->setObjectName(QStringLiteral("statusChip"));
    bar->addWidget(_chip);
    bar->addStretch(1);
    _elapsed = plainLabel(QString(), 14, header, false);
    _elapsed->setObjectName(QStringLiteral("elapsed"));
    bar->addWidget(_elapsed);
    _reload = new QToolButton(header);
    _reload->setObjectName(QStringLiteral("yulvi.refresh"));
    setPlainToolTip(_reload, QStringLiteral("Обновить"));
    _reload->setIconSize(QSize(20, 20));
    // The same load as at the start. The button is hidden during a call, so it can be used only
    // from the lobby.
    connect(_reload, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("yulvi.refresh"), [this] { runDetached(_state->load(), "interview load"); }));
    bar->addWidget(_reload);
    column->addWidget(header);
    column->addWidget(new Divider(Qt::Horizontal, this));

    _pages = new QStackedWidget(this);
    auto *lobbyPage = new QWidget(_pages);
    _lobby = fillWithScroll(lobbyPage);
    // Index 0 is the lobby and index 1 the talk; _refresh chooses by number, so the order of the
    // two addWidget calls matters.
    _pages->addWidget(lobbyPage);
    auto *talkPage = new QWidget(_pages);
    auto *talkColumn = new QVBoxLayout(talkPage);
    talkColumn->setContentsMargins(0, 0, 0, 0);
    talkColumn->setSpacing(0);
    auto *talkHolder = new QWidget(talkPage);
    _talk = fillWithScroll(talkHolder);
    talkColumn->addWidget(talkHolder, 1);
    talkColumn->addWidget(new Divider(Qt::Horizontal, talkPage));
    // The controls stand outside the scrolled part. They live as long as the screen and are
    // updated in place, while the list above them is replaced.
    auto *controls = new QWidget(talkPage);
    auto *controlRow = new QHBoxLayout(controls);
    controlRow->setContentsMargins(16, 10, 16, 10);
    controlRow->setSpacing(10);
    _mic = new QToolButton(controls);
    _mic->setObjectName(QStringLiteral("yulvi.mic"));
    _mic->setIconSize(QSize(22, 22));
    _mic->setFixedSize(40, 40);
    // The handler works on the call object directly and needs nothing from the screen; the object
    // is handed in from outside and has to outlive the button.
    YulviInterviewCall *theCall = &call;
    connect(_mic, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("yulvi.mic"), [theCall] { runDetached(theCall->room.toggleMic(), "microphone"); }));
    controlRow->addWidget(_mic);
    _micText = plainLabel(QString(), 14, controls, false);
    _micText->setObjectName(QStringLiteral("micText"));
    controlRow->addWidget(_micText);
    controlRow->addStretch(1);
    _finishButton = new QPushButton(QStringLiteral("Закончить"), controls);
    _finishButton->setObjectName(QStringLiteral("yulvi.finish"));
    setStyleRole(_finishButton, "variant", QStringLiteral("dangerOutlined"));
    connect(_finishButton, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("yulvi.finish"), [this] { _finish(); }));
    controlRow->addWidget(_finishButton);
    talkColumn->addWidget(controls);
    _pages->addWidget(talkPage);
    column->addWidget(_pages, 1);

    // Two signals with different weight: a change checks and perhaps rebuilds the page, a tick
    // sets one label. Sending the ticks through _refresh would put both keys and the status dot
    // together each time.
    connect(_state, &Notifier::changed, this, &YulviInterviewScreen::_refresh);
    connect(_state, &YulviInterviewState::ticked, this, &YulviInterviewScreen::_tick);
    // Draws what the state knows before anything is loaded. In the lobby that is the introduction
    // with a running bar, unless a load error is already there.
    _refresh();
    runDetached(_state->load(), "interview load");
}

void YulviInterviewScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange && event->type() != QEvent::StyleChange)
        return;
    // The lists' icons carry the theme's colours: built again once the switch is over, never inside it.
    QTimer::singleShot(0, this, [this] {
        // The keys describe contents and not colours, so without this _refresh would find them
        // equal and keep the old icons. Both are cleared although only the page in sight is
        // rebuilt now; the other one follows when it is next shown. A real key contains
        // separators, so it can't equal the empty one.
        _lobbyKey.clear();
        _talkKey.clear();
        _refresh();
    });
}

void YulviInterviewScreen::_tick()
{
    _elapsed->setText(_state->elapsed());
}

// Updates the header, chooses the page and refreshes that page alone. The hidden page may hold old
// contents until the switch, when its own key comparison catches up.
void YulviInterviewScreen::_refresh()
{
    const bool inCall = _state->inCall();
    // The lobby and the call are reported as two screens though they share one widget, so the name
    // is set again on each refresh.
    Telemetry::screenOf(this, inCall ? QStringLiteral("project/interview-yulvi/call") : QStringLiteral("project/interview-yulvi/lobby"), _state->project().id);
    const TrelkTokens tokens = TrelkTokens::current();
    _chipDot->setVisible(inCall);
    _chip->setVisible(inCall);
    _chip->setText(_state->statusLabel());
    // The dot measures 10 logical pixels. At a ratio of 2 the pixmap has 20 by 20 real ones, and
    // with the ratio set on it the painter still works in the range 0 to 10.
    QPixmap dot(QSize(10, 10) * devicePixelRatioF());
    dot.setDevicePixelRatio(devicePixelRatioF());
    dot.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label; a pixmap
        // shouldn't be copied while something still paints on it.
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(_state->statusDot());
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(0, 0, 10, 10));
    }
    _chipDot->setPixmap(dot);
    // Before the call has a start time there is nothing to count, so the label stays hidden even
    // on the call page.
    _elapsed->setVisible(inCall && _state->call().startedAt());
    _elapsed->setText(_state->elapsed());
    _reload->setVisible(!inCall);
    _reload->setIcon(trelkIcon(TrelkIcon::Renew, tokens.mainText(), 20));
    _pages->setCurrentIndex(inCall ? 1 : 0);
    if (inCall)
        _refreshConversation();
    else
        _refreshLobby();
}

void YulviInterviewScreen::_refreshLobby()
{
    const YulviInterviewCall &call = _state->call();
    const std::optional<InterviewState> &interview = _state->interview();
    // The outcome of a talk is shown here only when mine() holds too, so one that doesn't belong
    // to this screen leaves no card. Both flags test the same phase, so at most one of them is
    // true.
    const bool mineEnded = _state->mine() && call.phase() == YulviCallPhase::ended;
    const bool mineFailed = _state->mine() && call.phase() == YulviCallPhase::failed;
    // The key gathers the values the page is drawn from. A value newly shown in the lobby has to
    // be added here, or the page stays as it was when nothing else changes.
    QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8").arg(mineEnded).arg(mineFailed).arg(call.problem(), _state->loadError()).arg(call.active()).arg(_state->otherProjectLive()).arg(call.documentId()).arg(call.answeredIds().size());
    // The first part tells "not loaded yet" from "loaded without a session": the first gives 0 and
    // the second 1, both with an empty text after it. The two cases draw different things below.
    key += QStringLiteral("|%1|%2").arg(bool(interview)).arg(interview ? interview->sessionId + interview->agentState : QString());
    // Ids alone wouldn't do, as a question can be reworded under the same id. The "s" stands for a
    // skipped question, whose icon differs.
    for (const Question &question : _state->openQuestions())
        key += QLatin1Char('|') + question.id + question.text + (call.skippedIds().contains(question.id) ? QStringLiteral("s") : QString());
    // Without this return each notification would replace the widgets, including the start button
    // under the user's pointer.
    if (key == _lobbyKey)
        return;
    _lobbyKey = key;

    ScrollContent content(_lobby);
    QWidget *page = content.widget();
    QVBoxLayout *column = content.column();
    column->addWidget(greyText(QStringLiteral("Юльви сама ведёт разговор: вступление, затем вопросы интервью по одному, своими словами. Её можно спросить о "
                                              "проекте — она ответит и вернётся к вопросам. Ответы уходят в интервью, как обычно: агент разбирает их и готовит "
                                              "новые вопросы, Юльви их подхватит."),
                                page));
    if (mineEnded) {
        auto *card = new QWidget(page);
        card->setObjectName(QStringLiteral("endedCard"));
        auto *cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(0, 4, 0, 4);
        cardColumn->addWidget(heading(QStringLiteral("Разговор закончен"), card));
        // The first part ends with a space for the sentence about the transcript. When there is no
        // document id that sentence is left out, and trimmed() below removes the space.
        QString line = QStringLiteral("Отвечено в разговоре: %1. ").arg(call.answeredIds().size());
        if (!call.documentId().isEmpty())
            line += QStringLiteral("Стенограмма сохранена в проект (папка «Интервью»).");
        QLabel *summary = plainLabel(line.trimmed(), 14, card);
        summary->setObjectName(QStringLiteral("endedSummary"));
        cardColumn->addWidget(summary);
        // A talk can end and still carry a problem; it is then shown inside the card of the ended
        // talk instead of in a card of its own.
        if (!call.problem().isEmpty()) {
            QLabel *problem = plainLabel(call.problem(), 14, card);
            setStyleRole(problem, "role", QStringLiteral("danger"));
            cardColumn->addWidget(problem);
        }
        column->addWidget(card);
    }
    // The code "YULVI_BUSY" means the hourglass icon instead of the error icon; the text comes
    // from the call in both cases.
    if (mineFailed)
        column->addWidget(problemCard(call.problem(), call.errorCode() == QLatin1String("YULVI_BUSY"), page));
    if (!_state->loadError().isEmpty())
        column->addWidget(problemCard(QStringLiteral("Интервью не загрузилось: ") + _state->loadError(), false, page));
    // Four cases follow from the loaded value. No value and no error shows the running bar at the
    // end, no value with an error shows just the error card, an empty session id shows this hint
    // without a start button, and a real session shows the questions and the button.
    if (interview && interview->sessionId.isEmpty())
        column->addWidget(problemCard(QStringLiteral("В проекте ещё нет интервью — начните его во вкладке «Интервью»."), false, page));
    if (interview && !interview->sessionId.isEmpty()) {
        const QList<Question> open = _state->openQuestions();
        column->addWidget(heading(QStringLiteral("Вопросов интервью ждут ответа: %1").arg(open.size()), page));
        auto *start = new QPushButton(roomIcon(RoomIcon::mic, TrelkTokens::current().onAccent(), 18),
                                      mineFailed ? QStringLiteral("Попробовать снова") : QStringLiteral("Начать разговор с Юльви"), page);
        start->setObjectName(QStringLiteral("yulvi.start"));
        setStyleRole(start, "variant", QStringLiteral("filled"));
        // active() isn't limited to this project, so the button is also blocked by a talk in
        // another one; the grey line below gives the reason.
        start->setEnabled(!call.active());
        connect(start, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("yulvi.start"), [this] { runDetached(_state->start(), "voice interview start"); }));
        column->addWidget(start, 0, Qt::AlignLeft);
        if (_state->otherProjectLive())
            column->addWidget(greyText(QStringLiteral("Разговор с Юльви уже идёт в другом проекте."), page));
        // An empty list is explained only while the interview agent is thinking. With an empty
        // list in any other agent state the loop adds nothing and the heading with 0 stands alone.
        if (open.isEmpty() && interview->agentState == QLatin1String("thinking"))
            column->addWidget(greyText(QStringLiteral("Агент интервью готовит вопросы — Юльви начнёт с рассказа о проекте."), page));
        else
            for (const Question &question : open)
                column->addWidget(questionLine(question, call.skippedIds().contains(question.id), page));
    }
    if (!interview && _state->loadError().isEmpty())
        column->addWidget(busyBar(page));
    // The stretch takes the height that is left, so a short page keeps its widgets at the top.
    column->addStretch(1);
    content.show();
}

// Works in two halves: the controls under the list are set on each call, then the list itself is
// rebuilt if its key changed. The controls must come before the key comparison, because the
// microphone isn't part of the key and a toggle would otherwise be lost in the early return.
void YulviInterviewScreen::_refreshConversation()
{
    const YulviInterviewCall &call = _state->call();
    const TrelkTokens tokens = TrelkTokens::current();
    const bool micOn = call.room.micOn();
    _mic->setIcon(roomIcon(micOn ? RoomIcon::mic : RoomIcon::micOff, tokens.mainText(), 22));
    setPlainToolTip(_mic, micOn ? QStringLiteral("Выключить микрофон") : QStringLiteral("Включить микрофон"));
    // The microphone can be switched only while the call is live, not while it is starting or
    // ending.
    _mic->setEnabled(call.phase() == YulviCallPhase::live);
    _micText->setText(micOn ? QStringLiteral("Микрофон включён") : QStringLiteral("Микрофон выключен"));
    // Disabled during the ending, so that a second click can't ask for the end again; while the
    // call is still starting it can already be finished.
    _finishButton->setEnabled(call.phase() != YulviCallPhase::ending);

    const QList<Question> remaining = call.remaining();
    const QList<Question> answered = call.answered();
    // The flow belongs to the key because it chooses the closing text further down, and the phase
    // because the text of the card depends on it when there is no current question.
    QString key = QStringLiteral("%1|%2|%3|%4|%5|%6").arg(call.problem(), call.current() ? call.current()->id + call.current()->text : QString(), call.agentState(), _state->project().flow).arg(int(call.phase())).arg(remaining.size());
    for (const Question &question : remaining)
        key += QLatin1Char('|') + question.id + question.text;
    // The answer text is included, as it stands under the question and can arrive later than the
    // question itself. The plus marks an answer given in this talk, which decides the colour of
    // the check mark.
    for (const Question &question : answered)
        key += QLatin1Char('|') + question.id + question.text + question.answerText + (call.answeredIds().contains(question.id) ? QStringLiteral("+") : QString());
    if (key == _talkKey)
        return;
    _talkKey = key;

    ScrollContent content(_talk);
    QWidget *page = content.widget();
    QVBoxLayout *column = content.column();
    if (!call.problem().isEmpty()) {
        // Renamed right away, since problemCard gives each card the same object name and this one
        // has to be told apart from the card in the lobby.
        auto *banner = problemCard(call.problem(), false, page);
        banner->setObjectName(QStringLiteral("problemBanner"));
        auto *again = new QPushButton(QStringLiteral("Позвать снова"), banner);
        again->setObjectName(QStringLiteral("yulvi.again"));
        setStyleRole(again, "variant", QStringLiteral("tonal"));
        YulviInterviewCall *theCall = &_state->call();
        connect(again, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("yulvi.again"), [theCall] { runDetached(theCall->again(), "voice interview again"); }));
        // The static cast relies on problemCard building its card with a QHBoxLayout. The text has
        // the stretch there, so the button takes only its own width at the right end.
        static_cast<QHBoxLayout *>(banner->layout())->addWidget(again, 0, Qt::AlignVCenter);
        column->addWidget(banner);
    }
    auto *card = new YulviPanel([] { return TrelkTokens::current().raised(); }, 10, page);
    card->setObjectName(QStringLiteral("questionCard"));
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 12, 16, 14);
    cardColumn->setSpacing(6);
    cardColumn->addWidget(greyText(call.current() ? QStringLiteral("Юльви спрашивает") : QStringLiteral("Юльви ведёт разговор"), card, 12));
    // The question in progress comes first. Without one, the starting phase says that the
    // assistant is being called in, and any other phase invites the user to speak.
    QString asked;
    if (call.current())
        asked = call.current()->text;
    else if (call.phase() == YulviCallPhase::starting)
        asked = QStringLiteral("Зовём Юльви в комнату…");
    else
        asked = QStringLiteral("Скажите что-нибудь или спросите её о проекте — вопросы интервью она задаст сама.");
    QLabel *askedLabel = plainLabel(asked, 17, card);
    askedLabel->setObjectName(QStringLiteral("currentQuestion"));
    cardColumn->addWidget(askedLabel);
    column->addWidget(card);
    if (call.agentState() == QLatin1String("thinking")) {
        auto *thinking = new QWidget(page);
        auto *row = new QHBoxLayout(thinking);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        QProgressBar *bar = busyBar(thinking);
        // The range 0 to 0 gives the bar no length of its own meaning, so its width is fixed and
        // the text gets the rest of the row.
        bar->setFixedWidth(48);
        row->addWidget(bar);
        row->addWidget(greyText(QStringLiteral("Агент интервью разбирает ответы и готовит новые вопросы"), thinking, 13), 1);
        column->addWidget(thinking);
    }
    // All three conditions are needed. While the agent is thinking it may still add questions, so
    // an empty list isn't the end; and without an answered question, a talk that has just begun
    // with nothing to ask would count as finished.
    if (remaining.isEmpty() && !answered.isEmpty() && call.agentState() == QLatin1String("idle")) {
        const bool express = _state->project().flow == QLatin1String("express");
        auto *done = problemCard(express ? QStringLiteral("Вопросы закрыты: дальше — прототип и макет. Нажмите «Закончить», затем «К прототипу и макету» в обычном "
                                                          "интервью — бриф соберётся сам.")
                                         : QStringLiteral("Вопросы закрыты: дальше — бизнес-требования. Нажмите «Закончить», затем «К BRD в ИИ-мастере» в обычном "
                                                          "интервью."),
                                 false, page, [] { return tinted(TrelkTokens::success(), 0.14); });
        done->setObjectName(QStringLiteral("yulvi-done"));
        column->addWidget(done);
    }
    column->addWidget(heading(QStringLiteral("Осталось: %1").arg(remaining.size()), page));
    for (const Question &question : remaining)
        column->addWidget(questionLine(question, false, page));
    column->addWidget(heading(QStringLiteral("Отвечено: %1").arg(answered.size()), page));
    for (const Question &question : answered) {
        auto *line = new QWidget(page);
        line->setObjectName(QStringLiteral("answeredLine"));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // Green marks what was answered in this talk, grey what the interview had answered
        // otherwise. With answered questions a and b and only b among the answered ids, a gets the
        // grey mark and b the green one.
        const bool now = call.answeredIds().contains(question.id);
        auto *check = new QLabel(line);
        check->setTextFormat(Qt::PlainText);
        check->setObjectName(now ? QStringLiteral("checkGreen") : QStringLiteral("checkGrey"));
        check->setPixmap(trelkPixmap(TrelkIcon::Check, 18, now ? TrelkTokens::success() : tokens.muted(), line->devicePixelRatioF()));
        row->addWidget(check, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plainLabel(question.text, 14, line));
        // A question can count as answered without a text, and then no empty line is put under it.
        if (!question.answerText.isEmpty())
            texts->addWidget(greyText(question.answerText, line, 12));
        row->addLayout(texts, 1);
        column->addWidget(line);
    }
    column->addStretch(1);
    content.show();
}

// Asks for confirmation before ending the talk. The work goes into a coroutine started detached,
// so the click handler returns at once and the call goes on while the dialog is open.
void YulviInterviewScreen::_finish()
{
    QPointer<YulviInterviewScreen> self = this;
    // Read at the moment of the click, so the dialog keeps this wording even if more answers come
    // in while it is open.
    const QString text = _state->finishText();
    // The lambda captures nothing and gets its values as parameters. Parameters are copied into
    // the coroutine and live through its waits, while captures would belong to the temporary
    // lambda object, which is gone when this statement ends.
    runDetached([](QPointer<YulviInterviewScreen> screen, QString body) -> QCoro::Task<void> {
        auto asking = showConfirmDialog(appNavigator(), QStringLiteral("yulvi-finish"), QStringLiteral("Закончить разговор?"), body,
                                        QStringLiteral("Закончить"), QStringLiteral("yulvi-finish.confirm"), QStringLiteral("Продолжить"));
        const bool confirmed = co_await std::move(asking);
        // The screen can be closed while the question is open, so the pointer is checked after the
        // wait, before anything is reached through it. A refusal ends here too and leaves the call
        // untouched.
        if (!confirmed || !screen)
            co_return;
        auto finishing = screen->_state->finish();
        co_await std::move(finishing);
    }(self, text),
                "voice interview finish");
}
