/*
 * Assembles the interview tab and switches its body between an error page, a spinner and the two
 * columns. The constructor packs the dialogs into callbacks, gives them to a new
 * InterviewScreenState, builds the widgets around it, and only then connects to its change signal
 * and starts it. After that the state notifies and _refresh() reads it together with the recorder
 * to set the header and the page. Reload and retry go the other way, through the state's _load(),
 * and their result comes back by the same signal.
 */
#include "ui/interviews/interview_screen.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/meetings/interview_recorder.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/divider.h"
#include "ui/common/error_notice.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/snack_bar.h"
#include "ui/interviews/interview_answer_dialog.h"
#include "ui/interviews/interview_dialogs.h"
#include "ui/interviews/interview_questions_panel.h"
#include "ui/interviews/interview_side_panel.h"
#include "ui/interviews/interview_status_cards.h"
#include "ui/meetings/mic_silent_bar.h"
#include "ui/wizard/zero_idea_card.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

// Prepares the callbacks that need nothing from the project; the constructor adds `answer` and
// `editAnswer`, which need its id.
InterviewScreenState::Ui InterviewScreen::_dialogs(Navigator *navigator)
{
    // The state keeps these callbacks and may call them after an await, so they hold QPointers,
    // which turn null when the object is deleted, and not plain pointers.
    const QPointer<Navigator> nav(navigator);
    const QPointer<InterviewScreen> self(this);
    InterviewScreenState::Ui ui;
    ui.confirmFinish = [nav](int left) { return showInterviewFinish(nav, left); };
    ui.dismissReason = [nav](Question) { return showQuestionDismiss(nav); };
    ui.showDigest = [nav](QString markdown) { showInterviewDigest(nav, markdown); };
    // The message is shown over this screen, so it is dropped once the screen is gone.
    ui.snack = [self](QString text) {
        if (self)
            showSnackBar(self, text);
    };
    return ui;
}

InterviewScreen::InterviewScreen(Project project, std::function<void()> onDocuments, bool express, Navigator *navigator,
                                 QWidget *parent, InterviewScreenState::Services services)
    : QWidget(parent), _state(nullptr)
{
    setObjectName(QStringLiteral("interview"));
    InterviewScreenState::Ui ui = _dialogs(navigator);
    // Copied before `project` is moved into the state below; the callbacks then carry their own
    // copy of the id.
    const QString projectId = project.id;
    const QPointer<Navigator> nav(navigator);
    ui.answer = [nav, projectId](Question question, bool attachmentOnly) {
        return showInterviewAnswer(nav, projectId, question.id, question.text, question.rationale, attachmentOnly);
    };
    ui.editAnswer = [nav, projectId](Question question) { return showAnswerEdit(nav, projectId, question); };
    // Made before the panels, which take the pointer in their constructors, and after the
    // callbacks are complete, since `ui` is moved away here. As a child of the screen it is
    // deleted with it.
    _state = new InterviewScreenState(std::move(project), std::move(ui), services, this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("interview.header"));
    auto *headRow = new QHBoxLayout(header);
    headRow->setContentsMargins(16, 10, 10, 10);
    headRow->setSpacing(8);
    _dot = new QLabel(header);
    _dot->setTextFormat(Qt::PlainText);
    _dot->setFixedSize(10, 10);
    headRow->addWidget(_dot);
    _title = plainLabel(QStringLiteral("Интервью с заказчиком"), 16, header, false);
    _title->setObjectName(QStringLiteral("interview.title"));
    _title->setFont(sizedFont(_title->font(), 16, QFont::DemiBold));
    headRow->addWidget(_title, 1);
    auto *reload = new QToolButton(header);
    reload->setObjectName(QStringLiteral("interview.refresh"));
    reload->setAutoRaise(true);
    setPlainToolTip(reload, QStringLiteral("Обновить"));
    reload->setIcon(trelkIcon(TrelkIcon::Renew, TrelkTokens::current().muted(), 18));
    connect(reload, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("interview.refresh"), [this] {
        runDetached(_state->_load(), "interview reload");
    }));
    headRow->addWidget(reload);
    column->addWidget(header);
    column->addWidget(new Divider(Qt::Horizontal, this));
    _silent = new MicSilentBar(this);
    column->addWidget(_silent);

    // _refresh() picks the pages by number, in the order they are added: 0 is the error, 1 the
    // spinner, 2 the columns. A page added in between would shift those numbers.
    _body = new QStackedWidget(this);
    auto *errorScroll = new QScrollArea(_body);
    errorScroll->setObjectName(QStringLiteral("interview.error-view"));
    // Makes the page follow the width of the viewport, so it scrolls only when its content doesn't
    // fit.
    errorScroll->setWidgetResizable(true);
    errorScroll->setFrameShape(QFrame::NoFrame);
    _errorPage = new QWidget(errorScroll);
    auto *errorColumn = new QVBoxLayout(_errorPage);
    errorColumn->setContentsMargins(16, 12, 16, 16);
    errorColumn->setSpacing(10);
    // An empty place above the thinking card: _refresh() puts the idea card here when one is
    // needed.
    _errorIdea = new QVBoxLayout;
    errorColumn->addLayout(_errorIdea);
    _errorThinking = new InterviewThinkingCard(_errorPage);
    errorColumn->addWidget(_errorThinking);
    _error = new ErrorNotice(_errorPage);
    _error->setObjectName(QStringLiteral("interview.error"));
    _error->setOnRetry([this] { runDetached(_state->_load(), "interview reload"); });
    errorColumn->addWidget(_error);
    errorColumn->addStretch(1);
    errorScroll->setWidget(_errorPage);
    _body->addWidget(errorScroll);

    auto *loading = new QWidget(_body);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new SmallSpinner(loading, 28), 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    _body->addWidget(loading);

    auto *columns = new QWidget(_body);
    columns->setObjectName(QStringLiteral("interview.columns"));
    auto *twoColumns = new QHBoxLayout(columns);
    twoColumns->setContentsMargins(0, 0, 0, 0);
    twoColumns->setSpacing(0);
    _questions = new InterviewQuestionsPanel(_state, columns);
    _side = new InterviewSidePanel(_state, navigator, std::move(onDocuments), express, columns);
    twoColumns->addWidget(_questions, 3);
    auto *divider = new Divider(Qt::Vertical, columns);
    twoColumns->addWidget(divider);
    twoColumns->addWidget(_side, 2);
    _body->addWidget(columns);
    // The first page added would otherwise be the current one, and that is the error page.
    _body->setCurrentIndex(1);
    column->addWidget(_body, 1);

    // Connected before start(), so no change raised by the first load is missed. The _refresh() in
    // between paints the screen with nothing loaded.
    connect(_state, &Notifier::changed, this, &InterviewScreen::_refresh);
    _refresh();
    _state->start();
}

// Runs the same refresh as a change of the state, after the base class has handled the event.
void InterviewScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        _refresh();
}

// Runs on each change the state reports, including those it passes on from the recorder, the queue
// and the player. It may therefore run often and has to give the same result when nothing has
// changed.
void InterviewScreen::_refresh()
{
    const InterviewRecorder &recorder = _state->recorder();
    const bool recording = recorder.recording();
    Telemetry::screenOf(this, recording ? QStringLiteral("project/interview/record") : QStringLiteral("project/interview/questions"),
                        _state->project().id);
    _dot->setVisible(recording);
    if (recording) {
        // The radius is half of the label's fixed 10 pixels, which makes the square a circle.
        _dot->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 5px; }").arg(TrelkTokens::danger().name()));
        _title->setText(formatElapsed(recorder.fullElapsed()));
    } else {
        _title->setText(QStringLiteral("Интервью с заказчиком"));
    }
    _silent->setVisible(recording && recorder.micSilent());

    const std::optional<InterviewState> &state = _state->state();
    // The error page is for an interview that has not been loaded yet. If a later reload fails,
    // _load() sets the error but keeps the loaded state, so the columns stay in view.
    if (!state && !_state->error().isEmpty()) {
        _body->setCurrentIndex(0);
        // The check on `_idea` keeps one card across refreshes; without it each change would add
        // another.
        if (_state->needIdea() && !_idea) {
            // The card's callback may run later, so it reaches the state through a QPointer and
            // not through `this`.
            const QPointer<InterviewScreenState> owner(_state);
            _idea = new ZeroIdeaCard(_state->project().id, QString(), [owner] {
                if (owner)
                    owner->ideaSaved();
            }, _errorPage);
            _errorIdea->addWidget(_idea);
        } else if (!_state->needIdea() && _idea) {
            // deleteLater() waits for the event loop, so the card is hidden at once. Clearing the
            // pointer lets a new card be made if the idea is needed again.
            _idea->hide();
            _idea->deleteLater();
            _idea = nullptr;
        }
        _errorThinking->setVisible(_state->agent().thinking());
        _errorThinking->setTexts(QStringLiteral("Агент обдумывает ответ и готовит следующие вопросы"), _state->modelLabel());
        _error->setError(ErrorSubject::fromText(_state->error()));
        return;
    }
    // Nothing loaded and no error means the first load is still running. A retry after a failure
    // doesn't come here: _load() keeps the old error until a load succeeds, so the error page
    // stays meanwhile.
    if (!state) {
        _body->setCurrentIndex(1);
        return;
    }
    _body->setCurrentIndex(2);
}
