/*
 * Shows one merge request with its review, discussion and decisions, and sends the user's answers
 * to the server. MergeRequestDialogState holds the data and talks to TrelkApi; the dialog listens
 * to its changed signal and builds its contents again from scratch each time. An answer goes
 * through _act, which marks the state busy, runs the call, reloads the request and clears the
 * mark, with a rebuild at each of these stages. Text being typed lives both in the editor and in
 * the state, so it survives the rebuilds and is emptied only after the server has accepted it.
 */
#include "ui/repo_sync/merge_request_dialog.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/trelk_api.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/snack_bar.h"
#include "ui/repo_sync/repo_failure_text.h"

#include <algorithm>

#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel *plain(const QString &value, QWidget *parent, int pixels = 14) { return plainLabel(value, pixels, parent); }

} // namespace

QString mergeStatusLabel(const QString &status)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("open"), QStringLiteral("ждёт ведущего")},   {QStringLiteral("rework"), QStringLiteral("на доработке")},
        {QStringLiteral("approved"), QStringLiteral("одобрено, сливается")}, {QStringLiteral("conflict"), QStringLiteral("конфликт")},
        {QStringLiteral("merged"), QStringLiteral("слито")},           {QStringLiteral("closed"), QStringLiteral("закрыто")}};
    // A status missing from the table is shown as it came, so a new server status stays readable.
    return labels.value(status, status);
}

QColor mergeStatusColour(const QString &status)
{
    if (status == QStringLiteral("open"))
        return QColor(0x1B, 0x56, 0xCA);
    if (status == QStringLiteral("rework"))
        return QColor(0xD7, 0x96, 0x28);
    if (status == QStringLiteral("approved") || status == QStringLiteral("merged"))
        return QColor(0x2A, 0x9D, 0x67);
    if (status == QStringLiteral("conflict"))
        return QColor(0xBE, 0x22, 0x2A);
    // Grey covers "closed" as well as any status not named above.
    return QColor(0x62, 0x6A, 0x75);
}

// Decides what still counts as open: "approved" and "conflict" are not finished, so comments can
// still be sent in those states.
bool mergeRequestFinished(const QString &status) { return status == QStringLiteral("merged") || status == QStringLiteral("closed"); }

QString verdictLabel(const QString &verdict)
{
    static const QHash<QString, QString> labels{{QStringLiteral("ok"), QStringLiteral("замечаний нет")},
                                                {QStringLiteral("warnings"), QStringLiteral("есть замечания")},
                                                {QStringLiteral("concerns"), QStringLiteral("расхождение с требованиями")},
                                                {QStringLiteral("unavailable"), QStringLiteral("ревью не выполнено")}};
    return labels.value(verdict, verdict);
}

// Builds the task text for the coding agent. Each comment becomes a line such as "- author: body";
// entries that are not objects are skipped. The branch is named twice, once to identify the
// request and once as the place to commit.
QString reworkInstruction(const Json &request)
{
    QStringList lines;
    for (const Json &comment : json::array(request, "comments"))
        if (comment.is_object())
            lines << QStringLiteral("- ") + json::text(comment, "author") + QStringLiteral(": ") + json::text(comment, "body");
    const QString branch = json::text(request, "source_branch");
    return QStringLiteral("Ведущий вернул запрос на слияние !") + json::text(request, "number") + QStringLiteral(" «") + json::text(request, "title")
           + QStringLiteral("» (ветка ") + branch + QStringLiteral(") на доработку. Что изменить:\n") + lines.join(QLatin1Char('\n'))
           + QStringLiteral("\n\nИсправь это в ветке ") + branch
           + QStringLiteral(", прогони проверки и закоммить. Задачи, которых касаются замечания, верни в работу и закрой снова только по проверке.");
}

// Nothing is loaded here. The owner connects to the signals first and then calls load(), so that
// the first notification isn't missed.
MergeRequestDialogState::MergeRequestDialogState(Project project, int number, bool canLead, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _number(number), _canLead(canLead)
{
}

// Empty until the first successful load, which is also how the button rules see a request that
// hasn't arrived.
QString MergeRequestDialogState::status() const { return _request ? json::text(*_request, "status") : QString(); }

bool MergeRequestDialogState::open() const { return _request && !mergeRequestFinished(status()); }

bool MergeRequestDialogState::mine() const
{
    const AppSettings *settings = AppSettings::instance();
    const QString me = settings ? settings->userId() : QString();
    // The check for an empty id matters: without it, a user who isn't signed in would match a
    // request that has no author_id.
    return _request && !me.isEmpty() && json::text(*_request, "author_id") == me;
}

Json MergeRequestDialogState::review() const { return _request ? json::object(*_request, "review") : Json::object(); }

// Handles a std::exception itself, turning it into _error, so callers need no handler for a failed
// read. A failure leaves _request as it was, and the dialog then shows the error below the
// contents loaded earlier. Listeners are notified either way.
QCoro::Task<void> MergeRequestDialogState::load()
{
    // The dialog can close and delete this object during the await; self is checked before any
    // member is touched again.
    const QPointer<MergeRequestDialogState> self(this);
    try {
        auto reading = TrelkApi::mergeRequest(_project.id, _number);
        Json request = co_await std::move(reading);
        if (!self)
            co_return;
        // A reply that isn't an object is stored as an empty one, so _request holds a value and
        // the dialog stops showing the progress bar.
        _request = request.is_object() ? std::move(request) : Json::object();
    } catch (const std::exception &failure) {
        if (!self)
            co_return;
        _error = repoFailureText(failure);
    }
    notifyChanged();
}

// Common course of a decision and a comment. It doesn't check _busy itself; decide() and send() do
// that before calling, which keeps a second call from overlapping the first. When the action
// throws, the reload is skipped and the error is shown over the old data.
QCoro::Task<void> MergeRequestDialogState::_act(std::function<QCoro::Task<void>()> action)
{
    const QPointer<MergeRequestDialogState> self(this);
    _busy = true;
    notifyChanged();
    try {
        // The action is a lambda coroutine whose captures live in the lambda object, not in its
        // own frame. Keeping it in this coroutine's parameter holds those captures alive until the
        // await is over.
        auto acting = action();
        co_await std::move(acting);
        if (!self)
            co_return;
        // load() sends a notification while _busy is still set, so the fresh data first appears
        // with its decision buttons disabled; the last notification below enables them.
        auto loading = load();
        co_await std::move(loading);
    } catch (const std::exception &failure) {
        if (!self)
            co_return;
        _error = repoFailureText(failure);
    }
    if (!self)
        co_return;
    _busy = false;
    notifyChanged();
}

QCoro::Task<void> MergeRequestDialogState::decide(QString action)
{
    if (_busy)
        co_return;
    const QString comment = _comment.trimmed();
    // Sending a request back needs a reason, so an empty or blank comment stops here with a
    // message and no call is made. Approving and closing go through without one.
    if (action == QStringLiteral("reject") && comment.isEmpty()) {
        _error = QStringLiteral("Вернуть — с комментарием: что доработать");
        notifyChanged();
        co_return;
    }
    const QPointer<MergeRequestDialogState> self(this);
    // The id and number are copied so that the lambda needs nothing from this object once it may
    // be gone; self is used only for clearing the comment.
    const QString id = _project.id;
    const int number = _number;
    auto acting = _act([self, id, number, action, comment]() -> QCoro::Task<void> {
        auto deciding = TrelkApi::decideMergeRequest(id, number, action, comment);
        co_await std::move(deciding);
        if (self) {
            // Runs only after the server has accepted the call, so a failure keeps the text. The
            // signal is needed as well: rebuild() takes the text from the editor when there is
            // one, and would otherwise write the sent comment back into _comment.
            self->_comment.clear();
            Q_EMIT self->commentCleared();
        }
    });
    co_await std::move(acting);
}

// Follows the same course as decide(), but a blank comment or a call in progress is ignored
// without a message.
QCoro::Task<void> MergeRequestDialogState::send()
{
    const QString text = _comment.trimmed();
    if (text.isEmpty() || _busy)
        co_return;
    const QPointer<MergeRequestDialogState> self(this);
    const QString id = _project.id;
    const int number = _number;
    auto acting = _act([self, id, number, text]() -> QCoro::Task<void> {
        auto commenting = TrelkApi::commentMergeRequest(id, number, text);
        co_await std::move(commenting);
        if (self) {
            self->_comment.clear();
            Q_EMIT self->commentCleared();
        }
    });
    co_await std::move(acting);
}

// Returns whether the hook took the task. Without a loaded request or an installed hook it returns
// false and does nothing. For number 12 the label reads "Доработка !12".
QCoro::Task<bool> MergeRequestDialogState::toAgent()
{
    if (!_request)
        co_return false;
    if (!hooks().toCodingAgent.installed())
        co_return false;
    const QString label = QStringLiteral("Доработка !") + QString::number(_number);
    auto sending = hooks().toCodingAgent(_project, reworkInstruction(*_request), label);
    const bool taken = co_await std::move(sending);
    co_return taken;
}

// One set of hooks shared by all dialogs, created on first use; installing a handler here affects
// every request opened afterwards.
MergeRequestDialogState::Hooks &MergeRequestDialogState::hooks()
{
    static Hooks all;
    return all;
}

namespace {

// Owns the state object as its child, so closing and deleting the dialog ends both. Pending
// coroutines notice this through their QPointer guards.
class MergeRequestDialog : public QDialog {
public:
    MergeRequestDialog(Project project, int number, bool canLead, QPointer<Navigator> navigator)
        : _state(new MergeRequestDialogState(std::move(project), number, canLead, this)), _navigator(std::move(navigator))
    {
        setObjectName(QStringLiteral("merge-request"));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(24, 20, 24, 18);
        outer->setSpacing(12);
        _title = plain(QString(), this, 16);
        _title->setObjectName(QStringLiteral("merge-request.title"));
        setStyleRole(_title, "role", QStringLiteral("title"));
        outer->addWidget(_title);
        _body = new QScrollArea(this);
        _body->setWidgetResizable(true);
        _body->setFrameShape(QFrame::NoFrame);
        _body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _body->setFixedSize(bodyWidth, bodyMost);
        outer->addWidget(_body);
        _buttonBox = new QWidget(this);
        _buttons = new FlowLayout(_buttonBox, 8);
        _buttons->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(_buttonBox);
        // Connected before load() starts, and the rebuild below shows the progress bar in the
        // meantime.
        connect(_state, &MergeRequestDialogState::changed, this, [this] { rebuild(); });
        connect(_state, &MergeRequestDialogState::commentCleared, this, [this] {
            // There is no editor before the first load or for a finished request, so the pointer
            // can be null when the signal arrives.
            if (_comment)
                _comment->clear();
        });
        rebuild();
        runDetached(_state->load(), "merge request");
    }

    MergeRequestDialogState *state() const { return _state; }

private:
    // Replaces the whole scrolled content. The typed text is read first, then _comment is reset,
    // and only then does setWidget delete the old content together with the old editor; in another
    // order the text would be lost or the pointer left dangling.
    void rebuild()
    {
        const QString number = QString::number(_state->number());
        const std::optional<Json> &request = _state->request();
        // Before loading, the title for number 12 is "Запрос !12"; afterwards it is "!12" followed
        // by the request's own title.
        const QString title = request ? QString(QStringLiteral("!") + number + QLatin1Char(' ') + json::text(*request, "title")) : QStringLiteral("Запрос !") + number;
        setWindowTitle(title);
        _title->setText(title);
        // Keep what is being typed across rebuilds.
        const QString typed = _comment ? _comment->toPlainText() : _state->comment();
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 8, 0);
        column->setSpacing(10);
        _comment = nullptr;
        if (!request) {
            if (!_state->error().isEmpty()) {
                auto *error = plain(_state->error(), content);
                error->setObjectName(QStringLiteral("merge-request.error"));
                setStyleRole(error, "role", QStringLiteral("danger"));
                column->addWidget(error);
            } else {
                auto *bar = new QProgressBar(content);
                bar->setRange(0, 0);
                bar->setTextVisible(false);
                bar->setFixedSize(160, 4);
                column->addWidget(bar, 0, Qt::AlignCenter);
            }
            column->addStretch(1);
        } else {
            fillLoaded(*request, column, content, typed);
        }
        _body->setWidget(content);
        // The box is 720 wide and as high as what it shows, up to 560: a short request leaves no empty
        // area under it, a long one scrolls.
        const int wanted = column->hasHeightForWidth() ? column->totalHeightForWidth(bodyWidth) : column->totalSizeHint().height();
        _body->setFixedSize(bodyWidth, std::clamp(wanted, bodyLeast, bodyMost));
        fillButtons();
        // Before the dialog is shown there is no size on screen to correct; later rebuilds shrink
        // or grow the window to the new body and button rows.
        if (isVisible())
            adjustSize();
    }

    static constexpr int bodyWidth = 720;
    static constexpr int bodyLeast = 120;
    static constexpr int bodyMost = 560;

    void fillLoaded(const Json &request, QVBoxLayout *column, QWidget *content, const QString &typed)
    {
        const QString status = _state->status();
        auto *line = plain(json::text(request, "source_branch") + QStringLiteral(" → ") + json::text(request, "target_branch") + QStringLiteral(" · автор ")
                               + json::text(request, "author") + QStringLiteral(" · ") + mergeStatusLabel(status),
                           content, 13);
        line->setObjectName(QStringLiteral("merge-request.line"));
        setStyleRole(line, "role", QStringLiteral("muted"));
        column->addWidget(line);
        const QString description = json::text(request, "description");
        if (!description.isEmpty())
            column->addWidget(plain(description, content));
        const Json review = _state->review();
        // The verdict may come from an earlier run; the suffix tells the reader that another
        // review is in progress.
        auto *verdict = plain(QStringLiteral("ИИ-ревью: ") + verdictLabel(json::text(review, "verdict"))
                                  + (json::text(request, "review_state") == QStringLiteral("running") ? QStringLiteral(" (идёт)") : QString()),
                              content);
        verdict->setObjectName(QStringLiteral("merge-request.review"));
        setStyleRole(verdict, "role", QStringLiteral("title"));
        column->addWidget(verdict);
        const QString summary = json::text(review, "summary_md");
        if (!summary.isEmpty()) {
            auto *shown = plain(summary, content);
            shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(shown);
        }
        const QString diffStat = json::text(request, "diff_stat");
        if (!diffStat.isEmpty()) {
            auto *heading = plain(QStringLiteral("Изменённые файлы"), content);
            setStyleRole(heading, "role", QStringLiteral("title"));
            column->addWidget(heading);
            auto *stat = plain(diffStat, content, 13);
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPixelSize(12);
            stat->setFont(mono);
            stat->setWordWrap(true);
            stat->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(stat);
        }
        auto *talk = plain(QStringLiteral("Обсуждение"), content);
        setStyleRole(talk, "role", QStringLiteral("title"));
        column->addWidget(talk);
        // Counts the comments actually shown, so a list holding nothing but malformed entries
        // still gets the "no comments" line.
        int comments = 0;
        for (const Json &comment : json::array(request, "comments")) {
            if (!comment.is_object())
                continue;
            ++comments;
            auto *said = plain(json::text(comment, "author") + QStringLiteral(": ") + json::text(comment, "body"), content, 13);
            said->setObjectName(QStringLiteral("merge-request.comment-line"));
            said->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(said);
        }
        if (comments == 0) {
            auto *none = plain(QStringLiteral("Комментариев нет"), content, 13);
            setStyleRole(none, "role", QStringLiteral("muted"));
            column->addWidget(none);
        }
        // A finished request gets no editor, and _comment then stays null.
        if (_state->open()) {
            auto *row = new QHBoxLayout;
            row->setSpacing(6);
            _comment = new QPlainTextEdit(content);
            _comment->setObjectName(QStringLiteral("merge-request.comment"));
            _comment->setPlaceholderText(_state->canLead() ? QStringLiteral("Комментарий или что доработать") : QStringLiteral("Комментарий"));
            // Filled before textChanged is connected, so restoring the text doesn't call back into
            // the state; setComment(typed) below brings the state in line explicitly.
            _comment->setPlainText(typed);
            // Starts at one line and may grow to four. With a line spacing of 17 the height lies
            // between 17 + 24 = 41 and 68 + 24 = 92.
            const int lineHeight = _comment->fontMetrics().lineSpacing();
            _comment->setMinimumHeight(lineHeight + 24);
            _comment->setMaximumHeight(lineHeight * 4 + 24);
            connect(_comment, &QPlainTextEdit::textChanged, this, [this] {
                if (_comment)
                    _state->setComment(_comment->toPlainText());
            });
            _state->setComment(typed);
            row->addWidget(_comment, 1);
            auto *send = new QToolButton(content);
            send->setObjectName(QStringLiteral("merge-request.send"));
            send->setAutoRaise(true);
            setPlainToolTip(send, QStringLiteral("Отправить комментарий"));
            send->setIcon(trelkIcon(TrelkIcon::Chat, TrelkTokens::of(palette()).accent(), 20));
            send->setEnabled(!_state->busy());
            // The button is made anew on each rebuild, so while a call is running it is simply
            // left unconnected; the rebuild after the call connects a fresh one.
            if (send->isEnabled()) {
                QPointer<MergeRequestDialogState> state = _state;
                connect(send, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("merge-request.comment"), [state] {
                            if (state)
                                runDetached(state->send(), "merge request comment");
                        }));
            }
            row->addWidget(send, 0, Qt::AlignBottom);
            column->addLayout(row);
        }
        if (!_state->error().isEmpty()) {
            auto *error = plain(_state->error(), content, 13);
            error->setObjectName(QStringLiteral("merge-request.error"));
            setStyleRole(error, "role", QStringLiteral("danger"));
            column->addWidget(error);
        }
        column->addStretch(1);
    }

    // The action argument is the name reported to telemetry; what is sent to the server is fixed
    // inside onClick. A disabled button gets no handler.
    QPushButton *decision(const QString &text, const QString &action, std::function<void()> onClick, bool enabled, const QString &variant = {})
    {
        auto *pushed = new QPushButton(text, _buttonBox);
        if (!variant.isEmpty())
            setStyleRole(pushed, "variant", variant);
        pushed->setEnabled(enabled);
        if (enabled)
            connect(pushed, &QPushButton::clicked, this, Telemetry::on(action, std::move(onClick)));
        _buttons->addWidget(pushed);
        // A child created under a parent already on screen starts hidden. Showing it at once lets
        // the layout count it before rebuild() calls adjustSize.
        pushed->show();
        return pushed;
    }

    // Builds the buttons again from status and role. An author without the lead role whose request
    // is in "rework" gets the hand-over, close and window buttons; a lead viewing someone else's
    // "open" request gets close, send back, approve and the window button.
    void fillButtons()
    {
        // This can run inside the click of one of the buttons being removed, so they are hidden
        // now and deleted later. takeAt hands over the layout item, which is deleted here
        // separately from its widget.
        while (QLayoutItem *item = _buttons->takeAt(0)) {
            if (QWidget *widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
        const bool idle = !_state->busy();
        const bool open = _state->open();
        const bool mine = _state->mine();
        const bool lead = _state->canLead();
        const QString status = _state->status();
        QPointer<MergeRequestDialogState> state = _state;
        // Makes a click handler for one server action. It holds the state by guarded pointer, so a
        // click handled after the state is gone does nothing.
        auto decide = [state](const QString &action) {
            return [state, action] {
                if (state)
                    runDetached(state->decide(action), "merge request decision");
            };
        };
        if (mine && status == QStringLiteral("rework")) {
            QPointer<MergeRequestDialog> self(this);
            decision(QStringLiteral("Передать замечания агенту"), QStringLiteral("merge-request.to-agent"), [self] {
                if (self)
                    runDetached(self->handToAgent(), "merge request to agent");
            }, true);
        }
        if (open && (mine || lead))
            decision(QStringLiteral("Закрыть без слияния"), QStringLiteral("merge-request.close"), decide(QStringLiteral("close")), idle,
                     QStringLiteral("danger"));
        if (open && lead) {
            decision(QStringLiteral("Вернуть на доработку"), QStringLiteral("merge-request.reject"), decide(QStringLiteral("reject")), idle);
            // Approval is also disabled once the status is "approved", as the merge is then
            // already under way; sending back and closing remain possible.
            decision(QStringLiteral("Одобрить и слить"), QStringLiteral("merge-request.approve"), decide(QStringLiteral("approve")),
                     idle && status != QStringLiteral("approved"), QStringLiteral("filled"));
        }
        auto *close = new QPushButton(QStringLiteral("Закрыть окно"), _buttonBox);
        setStyleRole(close, "variant", QStringLiteral("text"));
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        _buttons->addWidget(close);
        close->show();
    }

    // Closes the dialog only if the agent took the task; otherwise it stays open as it was.
    QCoro::Task<void> handToAgent()
    {
        const QPointer<MergeRequestDialog> self(this);
        auto sending = _state->toAgent();
        const bool taken = co_await std::move(sending);
        // The hook may take a while. If the user has closed the window by then, there is nothing
        // to accept and no message appears.
        if (!self || !taken || !isVisible())
            co_return;
        // Copied before accept(), which may lead to the dialog's destruction; from there on no
        // member is read. The message goes to the navigator's stack because this window is
        // closing.
        QPointer<Navigator> navigator = _navigator;
        accept();
        if (navigator && navigator->stack())
            showSnackBar(navigator->stack(), QStringLiteral("Замечания переданы агенту — он работает в «Чатах» → «С ИИ»"), 4000);
    }

    MergeRequestDialogState *_state;
    QPointer<Navigator> _navigator;
    QLabel *_title;
    QScrollArea *_body;
    QWidget *_buttonBox;
    FlowLayout *_buttons;
    // Null whenever the current content has no editor: before the first load, after a failed one,
    // and for a finished request.
    QPlainTextEdit *_comment = nullptr;
};

} // namespace

// Returns when the dialog closes. The result isn't passed on, since decisions and comments are
// sent from inside the dialog while it is open.
QCoro::Task<void> showMergeRequestDialog(Navigator *navigator, Project project, int number, bool canLead)
{
    if (!navigator)
        co_return;
    auto *dialog = new MergeRequestDialog(std::move(project), number, canLead, navigator);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("merge-request")));
    co_await std::move(showing);
}
