/*
 * Draws a card for each open question of the main build and sends the user's answer to it.
 * agentQuestion reads the build facts once and passes them to every card; a card then shows a
 * progress line, the answer buttons or a synchronisation button, by the question's two flags. The
 * typed text and the last failure notice are kept in the state's marks under questionKey, not in
 * the widgets, so a redrawn card gets them back. The buttons start detached work, which holds the
 * state weakly and checks it again before using it after a wait.
 */
#include "core/app_error.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/api_error.h"
#include "ui/express/express_frame_blocks.h"
#include "ui/express/express_frame_facts.h"
#include "ui/express/express_frame_parts.h"
#include "ui/express/express_screen_state.h"
#include "ui/express/express_step_parts.h"
#include "ui/local_run/run_panel_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// The card of one open question of the main build: the answer field, the answer and the default,
// and the synchronisation while the platform has not registered the question.
namespace expressframe {

// The scope is part of the key, so the same words asked in another scope start with their own
// draft and notice. Project "p1", scope "s" and text "Which port?" give "p1/s/Which port?".
QString questionKey(ExpressScreenState *state, const BuildFacts &facts, const QString &text)
{
    return state->project().id + QLatin1Char('/') + facts.questionScope + QLatin1Char('/') + text;
}

QWidget *questionCard(ExpressScreenState *state, const BuildFacts &facts, const QuestionFacts &question, QWidget *parent)
{
    const QString asked = json::string(question.question, "text");
    const QString fallback = json::string(question.question, "default");
    const QString key = questionKey(state, facts, asked);
    QVBoxLayout *column = nullptr;
    QFrame *card = tinted(TrelkTokens::warning(), parent, "express.question", column);
    QLabel *head = text(QStringLiteral("Агент спрашивает: ") + asked, card, 13, nullptr, true);
    head->setObjectName(QStringLiteral("express.question.text"));
    head->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(head);
    if (!fallback.isEmpty()) {
        QLabel *shown = text(QStringLiteral("Его умолчание: ") + fallback, card, 12);
        shown->setObjectName(QStringLiteral("express.question.default"));
        column->addWidget(shown);
    }
    if (const QString notice = state->marks().answerError(key); !notice.isEmpty()) {
        const QColor warning = TrelkTokens::warning();
        QLabel *shown = text(notice, card, 12, &warning);
        shown->setObjectName(QStringLiteral("express.question.notice"));
        column->addWidget(shown);
    }
    auto *field = new QLineEdit(card);
    field->setObjectName(QStringLiteral("express.question.field"));
    field->setPlaceholderText(QStringLiteral("Ответ агенту"));
    // The draft goes in before the reply button is made, because the button's first enabled state
    // is read from this field.
    field->setText(state->marks().answerInput(key));
    column->addWidget(field);

    const QPointer<ExpressScreenState> guard(state);
    // An answer under way wins over answerable: the card then has no buttons, so the same answer
    // cannot be sent twice from it.
    if (question.answering) {
        QLabel *sending = text(QStringLiteral("Отправляем ответ…"), card, 12, nullptr, false, true);
        sending->setObjectName(QStringLiteral("express.question.sending"));
        column->addWidget(sending);
    } else if (question.answerable) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        // The text is read at the click, not when the card is drawn. The bare field pointer holds
        // because the field and the button are given the same card as parent.
        QPushButton *reply = runparts::button(QStringLiteral("Ответить"), QStringLiteral("express.question.answer"), [guard, key, asked, field] {
            if (guard)
                runDetached(submitAnswer(guard.data(), key, asked, field->text().trimmed()), "express question answer");
        }, !field->text().trimmed().isEmpty(), card, "filled");
        reply->setObjectName(QStringLiteral("express.question.answer"));
        row->addWidget(reply);
        if (!fallback.isEmpty()) {
            // The default goes out as an ordinary answer with a fixed prefix; text typed in the
            // field is ignored here.
            QPushButton *accept = runparts::button(QStringLiteral("Принять умолчание"), QStringLiteral("express.question.default"), [guard, key, asked, fallback] {
                if (guard)
                    runDetached(submitAnswer(guard.data(), key, asked, QStringLiteral("принять умолчание: ") + fallback), "express question default");
            }, card);
            accept->setObjectName(QStringLiteral("express.question.acceptDefault"));
            row->addWidget(accept);
        }
        row->addStretch(1);
        column->addLayout(row);
        // Trimmed the same way as the text that is sent, so a field with only spaces keeps the
        // button off.
        QObject::connect(field, &QLineEdit::textChanged, reply, [reply](const QString &typed) { reply->setEnabled(!typed.trimmed().isEmpty()); });
    } else {
        QLabel *why = text(facts.questionNote.isEmpty()
                               ? QStringLiteral("Сверяем вопрос с платформой. Когда он будет готов к ответу, кнопки появятся здесь.")
                               : facts.questionNote,
                           card, 12, nullptr, false, true);
        why->setObjectName(QStringLiteral("express.question.note"));
        column->addWidget(why);
        QPushButton *sync = runparts::button(QStringLiteral("Синхронизировать сейчас"), QStringLiteral("express.question.sync"), [guard] {
            if (!guard)
                return;
            // The pointer is a parameter and not a capture: parameters are copied into the
            // coroutine's frame, while captures live in the lambda object, a temporary that is
            // gone after the first suspension.
            runDetached([](QPointer<ExpressScreenState> owner) -> QCoro::Task<void> {
                // The three steps run strictly one after another, so the load starts after the
                // reports' retry has ended and the questions are asked for last.
                auto delivering = retryReports(owner.data());
                co_await std::move(delivering);
                if (!owner)
                    co_return;
                auto loading = owner->loads().load();
                co_await std::move(loading);
                if (!owner || !owner->mounted())
                    co_return;
                auto refreshing = refreshQuestions(owner.data());
                co_await std::move(refreshing);
            }(guard), "express question sync");
        }, card, "text");
        sync->setObjectName(QStringLiteral("express.question.sync"));
        column->addWidget(sync, 0, Qt::AlignLeft);
    }
    // textEdited fires for the user's typing but not for setText, so restoring the draft above
    // does not write it back. The text is stored untrimmed.
    QObject::connect(field, &QLineEdit::textEdited, card, [guard, key](const QString &typed) {
        if (guard)
            guard->marks().setAnswerInput(key, typed);
    });
    return card;
}

// The strings are taken by value because the coroutine outlives the click that passed them. A
// success ends it at once; a failure leaves a notice under the key and then asks for the questions
// again.
QCoro::Task<void> submitAnswer(ExpressScreenState *state, QString key, QString text, QString answer)
{
    const QPointer<ExpressScreenState> guard(state);
    // The scope moved on while the user typed: this card's question is not the one asked now.
    if (!state->mounted() || key != questionKey(state, facts(state), text))
        co_return;
    // Clears the notice of an earlier attempt, so what the card shows next belongs to this one.
    state->marks().setAnswerError(key, QString());
    try {
        auto answering = expressframe::answer(state, text, answer);
        co_await std::move(answering);
        co_return;
    } catch (const ApiError &refused) {
        if (guard && guard->mounted())
            guard->marks().setAnswerError(key, refused.status == 403 ? QStringLiteral("Попросите владельца проекта дать право отвечать на вопросы.")
                                                             : QStringLiteral("Подтверждение ответа не получено. Сверяем с платформой. Если вопрос "
                                                                              "останется, повторите отправку."));
    } catch (...) {
        // An ApiError is only shown, anything else is logged as well.
        logSwallowed("express question answer");
        if (guard && guard->mounted())
            guard->marks().setAnswerError(key, QStringLiteral("Подтверждение ответа не получено. Сверяем с платформой. Если вопрос останется, повторите "
                                                      "отправку."));
    }
    // Reached only after a failure. The answer may have arrived though its confirmation did not,
    // so the questions are read again. This stands after the handlers because co_await is not
    // allowed inside a catch block.
    if (!guard || !guard->mounted())
        co_return;
    auto refreshing = refreshQuestions(guard.data());
    co_await std::move(refreshing);
}

} // namespace expressframe

namespace expresssteps {

// One card per open question of the main build, in their order.
QWidget *agentQuestion(ExpressScreenState *state, QWidget *parent)
{
    const expressframe::BuildFacts facts = expressframe::facts(state);
    // Null instead of an empty column tells the caller that there is nothing to place.
    if (facts.questions.isEmpty())
        return nullptr;
    QVBoxLayout *column = nullptr;
    QWidget *cards = stepColumn(parent, "express.questions", column);
    for (const expressframe::QuestionFacts &question : facts.questions)
        column->addWidget(expressframe::questionCard(state, facts, question, cards));
    return cards;
}

} // namespace expresssteps
