/*
 * Lets the user answer an interview question by typing, dictating, recording or attaching a file.
 * The widgets hold no rules of their own: clicks, drops and dictation go to an
 * InterviewAnswerState, and its change signal, like each edit of the text, leads back to
 * _refresh(), which sets every changing part anew. The state's sent signal accepts the dialog, and
 * showInterviewAnswer() turns that into true for its caller.
 */
#include "ui/interviews/interview_answer_dialog.h"

#include "core/detached.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "core/trelk_tokens.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/dialog_column.h"
#include "ui/common/native_picker.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/interviews/interview_answer_state.h"
#include "ui/meetings/dictation_button.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int answerWidth = 560;

} // namespace

// The state is a child of the dialog and is deleted with it, so a raw pointer is enough inside the
// class.
InterviewAnswerDialog::InterviewAnswerDialog(QString projectId, QString questionId, QString title, QString rationale,
                                             bool attachmentOnly, QWidget *parent)
    : QDialog(parent), _state(new InterviewAnswerState(std::move(projectId), std::move(questionId), attachmentOnly, this))
{
    QVBoxLayout *column = dialogColumn(this, QStringLiteral("answer-by-hand"), QStringLiteral("Ответ на вопрос"), 12);
    // Without this Qt delivers no drag or drop events to the dialog.
    setAcceptDrops(true);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    // A fixed width makes long questions wrap; with the horizontal bar switched off, anything
    // wider would be cut.
    content->setFixedWidth(answerWidth);
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    QLabel *question = plainLabel(title, 14, content);
    question->setFont(sizedFont(question->font(), 14, QFont::DemiBold));
    question->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(question);
    if (!rationale.isEmpty()) {
        QLabel *why = plainLabel(rationale, 13, content);
        setStyleRole(why, "role", QStringLiteral("muted"));
        body->addWidget(why);
    }
    _text = new QPlainTextEdit(content);
    _text->setObjectName(QStringLiteral("answer-by-hand.text"));
    _text->setPlaceholderText(QStringLiteral("Ответ или комментарий к образцу"));
    setPlainToolTip(_text, QStringLiteral("Ответ или комментарий к образцу"));
    // Tab moves on to the next control instead of putting a tab character into the answer.
    _text->setTabChangesFocus(true);
    // The field takes between three and eight lines of text: with a line spacing of 18 that is 70
    // to 160 pixels, 16 of them extra room.
    const int line = _text->fontMetrics().lineSpacing();
    _text->setMinimumHeight(line * 3 + 16);
    _text->setMaximumHeight(line * 8 + 16);
    body->addWidget(_text);

    auto *fileRow = new QHBoxLayout;
    fileRow->setSpacing(6);
    _attach = new QPushButton(content);
    _attach->setObjectName(QStringLiteral("answer-by-hand.attach"));
    setStyleRole(_attach, "variant", QStringLiteral("text"));
    connect(_attach, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("answer-by-hand.attach"), [this] {
        runDetached(_pick(), "answer file pick");
    }));
    _detach = new QPushButton(QStringLiteral("×"), content);
    _detach->setObjectName(QStringLiteral("answer-by-hand.detach"));
    setPlainToolTip(_detach, QStringLiteral("Убрать вложение"));
    setStyleRole(_detach, "variant", QStringLiteral("text"));
    connect(_detach, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("answer-by-hand.detach"), [this] { _state->removeFile(); }));
    fileRow->addWidget(_attach, 1, Qt::AlignLeft);
    fileRow->addWidget(_detach);
    body->addLayout(fileRow);

    // The callbacks below are handed to the dictation buttons and may run after a wait, so they
    // hold a guarded pointer rather than this.
    const QPointer<InterviewAnswerDialog> self(this);
    auto onText = [self](QString text) {
        if (self)
            self->addDictated(text);
    };
    auto onRecording = [self](bool on) {
        if (self)
            self->_state->setDictating(on);
    };
    // This button also gets a handler that sends the spoken file as the answer. The second one
    // gets an empty handler in its place, and both share the text and recording callbacks.
    _record = new DictationButton(
        onText, QStringLiteral("Записать ответ"),
        [self](QString file) -> QCoro::Task<void> {
            if (!self)
                co_return;
            auto sending = self->_state->sendSpoken(file);
            co_await std::move(sending);
        },
        onRecording, content);
    _record->setObjectName(QStringLiteral("answer-by-hand.record"));
    _dictate = new DictationButton(onText, QStringLiteral("Надиктовать"), {}, onRecording, content);
    _dictate->setObjectName(QStringLiteral("answer-by-hand.dictate"));
    body->addWidget(_record, 0, Qt::AlignLeft);
    body->addWidget(_dictate, 0, Qt::AlignLeft);
    _note = plainLabel(QStringLiteral("При серверной расшифровке запись сразу отправится как ответ на вопрос. "
                                      "При локальной текст можно проверить перед отправкой."),
                       12, content);
    setStyleRole(_note, "role", QStringLiteral("muted"));
    body->addWidget(_note);
    _error = plainLabel(QString(), 13, content);
    _error->setObjectName(QStringLiteral("answer-by-hand.error"));
    _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setStyleRole(_error, "role", QStringLiteral("danger"));
    body->addWidget(_error);
    body->addStretch(1);
    scroll->setWidget(content);
    scroll->setMinimumWidth(answerWidth + 4);
    column->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("Отмена"), this);
    _cancel->setObjectName(QStringLiteral("answer-by-hand.cancel"));
    setStyleRole(_cancel, "variant", QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] { reject(); });
    _send = new QPushButton(this);
    _send->setObjectName(QStringLiteral("answer-by-hand.send"));
    setStyleRole(_send, "variant", QStringLiteral("filled"));
    connect(_send, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("answer-by-hand.send"), [this] {
        // The text is read at the moment of the click, so the state receives what the field holds
        // then.
        runDetached(_state->send(_text->toPlainText()), "answer by hand");
    }));
    buttons->addWidget(_cancel);
    buttons->addWidget(_send);
    column->addLayout(buttons);

    // An edit also refreshes, because whether the answer is empty and can be sent depends on the
    // field's text, which the state does not hold.
    connect(_text, &QPlainTextEdit::textChanged, this, &InterviewAnswerDialog::_refresh);
    connect(_state, &Notifier::changed, this, &InterviewAnswerDialog::_refresh);
    connect(_state, &InterviewAnswerState::sent, this, [this] { accept(); });
    _text->setFocus();
    // Comes last, since it touches every changing widget and they all have to exist; it also gives
    // the attach and send buttons their first captions.
    _refresh();
}

void InterviewAnswerDialog::addDictated(const QString &text)
{
    const QString typed = _text->toPlainText();
    // "Yes" and a dictated "later" give "Yes later"; in an empty field the joining space is
    // trimmed away. Setting the text fires textChanged, so the buttons follow.
    _text->setPlainText(QString(typed + QLatin1Char(' ') + text).trimmed());
    // setPlainText() leaves the caret at the start; moving it lets the user go on typing after the
    // dictated words.
    _text->moveCursor(QTextCursor::End);
}

void InterviewAnswerDialog::reject()
{
    // Escape and the window's close button come through here as well, so the dialog stays open
    // while the state is busy, even though only the cancel button is visibly disabled.
    if (!_state->busy())
        QDialog::reject();
}

void InterviewAnswerDialog::dragEnterEvent(QDragEnterEvent *event)
{
    // Any drag with URLs is let in; whether they can be used is decided at the drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void InterviewAnswerDialog::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        paths << (url.isLocalFile() ? url.toLocalFile() : QString());
    // Entries that are not local files collapse into a single empty path. A file and a web link
    // give two entries, the path and an empty one; a link alone gives just the empty one.
    paths.removeAll(QString());
    if (paths.size() != event->mimeData()->urls().size())
        paths << QString(); // something that is no local file counts, so the drop is refused
    _state->dropped(paths);
    event->acceptProposedAction();
}

QCoro::Task<void> InterviewAnswerDialog::_pick()
{
    // The dialog may be gone by the time the picker returns, so the guard is tested before _state
    // is reached. No path leaves the attachment as it was.
    const QPointer<InterviewAnswerDialog> self(this);
    auto picking = NativePicker::pickFile();
    const std::optional<QString> path = co_await std::move(picking);
    if (self && path)
        _state->attach(*path);
}

// Works out every visible part from the state and the text alone, so it can run at any time and in
// any order with other changes.
void InterviewAnswerDialog::_refresh()
{
    const InterviewAnswerState &state = *_state;
    const QString text = _text->toPlainText();
    const bool busy = state.busy();
    const bool empty = state.empty(text);
    _text->setReadOnly(busy);
    // The button shows just the file's name, not its folder, or an invitation when nothing is
    // attached.
    _attach->setText(state.file() ? QFileInfo(*state.file()).fileName() : QStringLiteral("Приложить файл или перетащить сюда"));
    _attach->setIcon(trelkIcon(TrelkIcon::Attach, TrelkTokens::of(palette()).accent(), 18));
    _attach->setEnabled(!busy);
    _detach->setVisible(state.file().has_value());
    _detach->setEnabled(!busy);
    const bool dictation = !state.sending() && !state.attachmentOnly();
    // The button that records stays while it works; the other takes over only between dictations.
    const bool recordShown = _record->state().voice().recording() || _record->state().voice().transcribing()
                                 ? true
                                 : (_dictate->state().voice().recording() || _dictate->state().voice().transcribing() ? false : empty);
    // At most one of the two is visible. With an empty answer and no dictation running it is the
    // recording button; once there is text, the dictation button takes its place. While sending,
    // or when only an attachment is wanted, both are hidden.
    _record->setVisible(dictation && recordShown);
    _dictate->setVisible(dictation && !recordShown);
    _note->setVisible(dictation && empty);
    _error->setText(state.error());
    _error->setVisible(!state.error().isEmpty());
    _cancel->setEnabled(!busy);
    _send->setText(state.sending() ? QStringLiteral("Отправляется…") : QStringLiteral("Отправить агенту"));
    _send->setEnabled(state.canSend(text));
}

QCoro::Task<bool> showInterviewAnswer(Navigator *navigator, QString projectId, QString questionId, QString title,
                                      QString rationale, bool attachmentOnly)
{
    // Without a navigator there is nothing to show the dialog on, and the answer counts as not
    // sent.
    if (!navigator)
        co_return false;
    auto *dialog = new InterviewAnswerDialog(std::move(projectId), std::move(questionId), std::move(title), std::move(rationale),
                                             attachmentOnly);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("answer-by-hand")));
    const int result = co_await std::move(showing);
    // Only an accepted dialog, which here follows the sent signal, yields true; cancelling yields
    // false.
    co_return result == QDialog::Accepted;
}
