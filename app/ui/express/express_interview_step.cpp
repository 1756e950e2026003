/*
 * Builds the interview step of the express screen from the JSON held in the screen state. The step
 * stacks the earlier idea and changes for later versions, a card for a missing idea, and a body
 * with progress, grounds, agent state, topics, brief basis and buttons. Widgets are filled once
 * from the state and do not update themselves: a click calls back into the state or starts a
 * request, and the result shows when the step is built again. Handlers hold the state through a
 * guarded pointer, and the name of the running operation decides which buttons get a handler.
 */
#include "ui/express/express_step_parts.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/trelk_api.h"
#include "ui/common/flow_layout.h"
#include "ui/common/message_banner.h"
#include "ui/common/plain_text.h"
#include "ui/express/express_design_parts.h"
#include "ui/express/express_screen_state.h"
#include "ui/local_run/run_panel_parts.h"
#include "ui/wizard/zero_idea_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace expresssteps {

namespace {

// Both members point to string literals. The labels hold Cyrillic text and are decoded with
// fromUtf8 where they are shown, while the keys are used to look up JSON fields.
struct MatrixKey {
    const char *key;
    const char *label;
};
// The order here is the order of the rows on screen. The rows come from this table, not from the
// JSON, so a new matrix key stays invisible until it is added here.
constexpr MatrixKey matrixKeys[] = {
    {"goal", "Цель и эффект"},   {"users", "Пользователи"},   {"scenario", "Сценарий"},    {"result", "Ожидаемый результат"},
    {"data", "Данные"},          {"rights", "Права"},         {"integrations", "Интеграции"}, {"platforms", "Платформы"},
    {"scope", "Границы версии"}, {"acceptance", "Приёмка"},
};

// Anything but the four known states, an empty string included, falls through to "Открыто", so an
// unknown state is never shown as settled.
QString matrixStateLabel(const QString &state)
{
    if (state == QLatin1String("confirmed"))
        return QStringLiteral("Подтверждено");
    if (state == QLatin1String("assumed"))
        return QStringLiteral("Допущение принято");
    if (state == QLatin1String("review"))
        return QStringLiteral("Требует пересмотра");
    if (state == QLatin1String("inapplicable"))
        return QStringLiteral("Неприменимо");
    return QStringLiteral("Открыто");
}

// A count that may come as a real number: cut to an integer.
qint64 wholeNumber(const Json &object, const char *key)
{
    // The cast drops the fraction and does not round: 3.9 gives 3.
    return qint64(json::number(object, key));
}

QWidget *interviewMatrix(ExpressScreenState *state, const Json &matrix, QWidget *parent)
{
    QVBoxLayout *column = nullptr;
    QWidget *block = stepColumn(parent, "express.interview.matrix", column);
    // The open flag is kept in the state's marks, not in the widget, so it survives a rebuild. It
    // is read once here; the toggle below only flips the mark and does not add or remove rows
    // itself.
    const bool open = state->marks().matrixOpen();
    // The handlers can outlive the state, for example when a click arrives while the screen
    // closes. QPointer turns null when the object is destroyed, and each handler checks it before
    // use.
    const QPointer<ExpressScreenState> guard(state);
    QPushButton *toggle = runparts::button(QStringLiteral("Основания для перехода"), QStringLiteral("express.interview.matrix"), [guard] {
        if (guard)
            guard->marks().toggleMatrix();
    }, block, "text");
    toggle->setObjectName(QStringLiteral("express.interview.matrix.toggle"));
    toggle->setIcon(trelkIcon(open ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, TrelkTokens::of(block->palette()).legible(runparts::blue), 18));
    column->addWidget(toggle, 0, Qt::AlignLeft);
    // A folded matrix returns with the toggle alone; the rows are not created and hidden, they are
    // not created at all.
    if (!open)
        return block;
    for (const MatrixKey &key : matrixKeys) {
        const Json entry = json::object(matrix, key.key);
        auto *row = new QWidget(block);
        row->setObjectName(QStringLiteral("express.interview.matrix.row"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(12, 2, 0, 2);
        line->setSpacing(8);
        // Made without a parent; addLayout further down hands it to the row's line. The labels get
        // the row as their parent directly, so they do not depend on that order.
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(runparts::label(QString::fromUtf8(key.label) + QStringLiteral(" · ") + matrixStateLabel(json::string(entry, "state")), row, 13,
                                         nullptr, true));
        const QString value = json::string(entry, "value");
        if (!value.isEmpty()) {
            QLabel *subtitle = lookText(value, row);
            subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
            texts->addWidget(subtitle);
        }
        line->addLayout(texts, 1);
        const QString source = json::string(entry, "source");
        // The link is offered only when the entry names a source. The handler captures the string
        // by value because it runs long after this loop pass has ended.
        if (!source.isEmpty()) {
            QPushButton *open = lookButton(QStringLiteral("Источник"), {}, TrelkIcon::OpenLink, [guard, source] {
                if (guard)
                    runDetached(guard->look().openInterviewSource(source), "express interview source");
            }, row, "text");
            open->setObjectName(QStringLiteral("express.interview.source"));
            line->addWidget(open, 0, Qt::AlignTop);
        }
        column->addWidget(row);
    }
    return block;
}

QWidget *topicChip(const Json &topic, QWidget *parent)
{
    const bool covered = json::boolean(topic, "covered");
    auto *chip = new QFrame(parent);
    chip->setObjectName(QStringLiteral("express.interview.topic"));
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    // A dot in a style sheet starts a class selector, so the dots of the object name are escaped;
    // unescaped, the rule would not match the chip. Selecting by name also keeps the border off
    // the labels inside, which are QFrames too.
    chip->setStyleSheet(QStringLiteral("#express\\.interview\\.topic { border: 1px solid %1; border-radius: 8px; }").arg(tokens.border().name()));
    setPlainToolTip(chip, covered ? QStringLiteral("Тему обсудили") : QStringLiteral("Тема ещё не закрыта"));
    auto *line = new QHBoxLayout(chip);
    line->setContentsMargins(8, 3, 10, 3);
    line->setSpacing(4);
    if (covered) {
        line->addWidget(runparts::iconLabel(TrelkIcon::Check, tokens.legible(TrelkTokens::success()), chip, 16));
    } else {
        QLabel *dots = runparts::label(QStringLiteral("···"), chip, 13);
        dots->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.muted().name()));
        line->addWidget(dots);
    }
    QLabel *title = runparts::label(json::string(topic, "title"), chip, 12);
    // Without wrapping a title stays on one line, and the flow layout moves the whole chip to the
    // next row when space runs out.
    title->setWordWrap(false);
    line->addWidget(title);
    return chip;
}

// Shows what the brief rests on and which prompts are in use. The two parts are independent, each
// is skipped when it has no data, and a null return tells interviewBody to leave the block out.
QWidget *basisBlock(const Json &interview, QWidget *parent)
{
    QVBoxLayout *column = nullptr;
    QWidget *block = stepColumn(parent, "express.interview.basis", column);
    const Json basis = json::object(interview, "basis");
    QList<Json> items;
    // Entries that are not objects are dropped here, so the loops below can read fields from each
    // item without checking again.
    for (const Json &item : json::array(basis, "items"))
        if (item.is_object())
            items << item;
    // Both conditions are needed: an interview that does not track its basis gets no verdict, and
    // neither does one with an empty item list.
    if (json::boolean(basis, "tracked") && !items.isEmpty()) {
        bool essentials = true;
        auto *row = new QWidget(block);
        row->setObjectName(QStringLiteral("express.interview.basis.row"));
        auto *flow = new FlowLayout(row, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        flow->addWidget(runparts::label(QStringLiteral("Основа:"), row, 13, nullptr, true));
        for (qsizetype at = 0; at < items.size(); ++at) {
            const Json &item = items[at];
            const QString value = json::string(item, "value").trimmed();
            const QString key = json::string(item, "key");
            // Only a blank goal or operation item turns the verdict into a warning; blanks in
            // other items just show a dash. The value was trimmed above, so one made of spaces
            // counts as blank.
            if (value.isEmpty() && (key == QLatin1String("goal") || key == QLatin1String("operation")))
                essentials = false;
            // The dot goes before each item but the first, so three items get two dots.
            if (at > 0)
                flow->addWidget(lookText(QStringLiteral("·"), row));
            const QColor success = TrelkTokens::success();
            QLabel *shown = value.isEmpty() ? lookText(json::string(item, "title") + QStringLiteral(" —"), row)
                                            : lookText(json::string(item, "title") + QStringLiteral(" ✓"), row, &success);
            shown->setObjectName(QStringLiteral("express.interview.basis.item"));
            shown->setWordWrap(false);
            setPlainToolTip(shown, value.isEmpty() ? QStringLiteral("ещё не выяснено") : value);
            flow->addWidget(shown);
        }
        column->addWidget(row);
        const QColor warning = TrelkTokens::warning();
        QLabel *verdict = essentials ? lookText(QStringLiteral("Цель и текущий процесс выяснены: бриф опирается на них, а не на гипотезу."), block)
                                     : lookText(QStringLiteral("Без цели и текущего процесса бриф будет гипотезой — выясните их в интервью."), block,
                                                &warning);
        verdict->setObjectName(QStringLiteral("express.interview.basis.verdict"));
        column->addWidget(verdict);
    }
    QStringList prompts;
    // The outer loop runs over this list, so the interview prompt comes before the brief prompt
    // whatever their order in the JSON. Prompts with other keys are not shown.
    const QList<std::pair<const char *, const char *>> promptKeys{{"interview.express", "интервью"}, {"express.brief", "бриф"}};
    for (const auto &[key, label] : promptKeys)
        for (const Json &prompt : json::array(interview, "prompts")) {
            if (json::string(prompt, "key") != QLatin1String(key))
                continue;
            QString text = QString::fromUtf8(label) + QStringLiteral(" v") + json::asText(json::field(prompt, "number"));
            const QString title = json::string(prompt, "title").trimmed();
            if (!title.isEmpty())
                text += QStringLiteral(" «") + title + QStringLiteral("»");
            prompts << text;
            // The first prompt with the key wins and later ones are ignored, so the line has at
            // most one entry for each key. Number 3 with the title "Базовый" gives "интервью v3
            // «Базовый»".
            break;
        }
    if (!prompts.isEmpty()) {
        QLabel *line = lookText(QStringLiteral("Промпты: ") + prompts.join(QStringLiteral(" · ")), block);
        line->setObjectName(QStringLiteral("express.interview.prompts"));
        column->addWidget(line);
    }
    return column->isEmpty() ? nullptr : block;
}

// Puts all drafts on one line, such as "BRD: v2 · FRS: собирается". An empty list gives an empty
// string, which the caller takes as a sign to add no label.
QString draftsLine(const Json &drafts)
{
    QStringList parts;
    for (const Json &draft : drafts) {
        if (!draft.is_object())
            continue;
        QString state;
        // The order matters: a draft being built again shows as building even if its failed flag
        // is still set, and the version appears only when neither flag is true.
        if (json::boolean(draft, "building"))
            state = QStringLiteral("собирается");
        else if (json::boolean(draft, "failed"))
            state = QStringLiteral("не собрался");
        else
            state = QStringLiteral("v") + json::asText(json::field(draft, "version"));
        parts << json::string(draft, "type").toUpper() + QStringLiteral(": ") + state;
    }
    return parts.join(QStringLiteral(" · "));
}

// The body proper: the interview's progress, its agent, gaps and topics, the brief's basis, the
// iteration's changes and audit, the critic, and the buttons.
// The interview agent's state: at work, stopped, or done with topics still missing, and the
// clarification it can take.
void agentLines(ExpressScreenState *state, const Json &interview, QVBoxLayout *column, QWidget *body)
{
    // The blocks below are checked one by one and are not exclusive: a slow agent that is still
    // thinking shows both the spinner row and the clarification button, and a failed one can also
    // show the gaps.
    const Json agent = json::object(interview, "agent");
    const QString agentState = json::string(agent, "state");
    const bool thinking = agentState == QLatin1String("thinking");
    const bool slow = json::boolean(agent, "slow");
    const QString session = json::string(interview, "session_id");
    const QStringList missing = json::stringList(interview, "missing_for_design");
    const qint64 open = wholeNumber(interview, "open_questions");
    // One operation name serves the whole step. While any operation runs, the buttons tied to idle
    // get a null handler, so a second request cannot be started from them; the button whose own
    // name matches is marked as the busy one.
    const QString busy = state->operations().busy();
    const bool idle = busy.isEmpty();
    const QString projectId = state->project().id;
    const QPointer<ExpressScreenState> guard(state);

    if (thinking) {
        QString text = QStringLiteral("Агент разбирает материалы и готовит следующие вопросы…");
        const QString stage = json::string(agent, "stage_title");
        // The elapsed time and the note about slowness appear only with a stage title. Without one
        // the general sentence stays, even when slow is set.
        if (!stage.isEmpty()) {
            // A negative time is raised to 0 so that the division and remainder cannot print minus
            // signs; 135 seconds gives "2 мин 15 с."
            const qint64 elapsed = std::max<qint64>(0, json::integer(agent, "elapsed"));
            text = stage + QStringLiteral(" · прошло ") + QString::number(elapsed / 60) + QStringLiteral(" мин ") + QString::number(elapsed % 60)
                   + QStringLiteral(" с.");
            if (slow)
                text += QStringLiteral(" Это дольше обычного. Ответы сохранены, можно добавить уточнение.");
        }
        auto *row = new QWidget(body);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(runparts::spinner(row), 0, Qt::AlignVCenter);
        QLabel *shown = lookText(text, row);
        shown->setObjectName(QStringLiteral("express.interview.agent"));
        line->addWidget(shown, 1);
        column->addWidget(row);
    }

    // Both captures are read before the co_await and nothing after it touches them, so the
    // suspended call does not depend on the closure still being there. The continue button and the
    // reread button share this step and differ in their message.
    const auto retryStep = [projectId, session]() -> QCoro::Task<void> {
        auto retrying = TrelkApi::retryInterviewStep(projectId, session);
        co_await std::move(retrying);
    };
    if (agentState == QLatin1String("failed")) {
        const QString error = json::string(agent, "error");
        column->addWidget(messageBanner(QStringLiteral("Агент интервью остановился: ") + (error.isEmpty() ? QStringLiteral("неизвестная ошибка") : error),
                                        TrelkTokens::danger(), body, "express.interview.failed"));
        // The key "retry" is used twice, as the operation's name and in the busy comparison; the
        // two must stay equal or the button would not show its own progress. The reread button
        // below uses the same key.
        column->addWidget(lookButton(QStringLiteral("Продолжить интервью"), QStringLiteral("express.interview.retry"), TrelkIcon::Renew,
                                     idle ? runAction(state, QStringLiteral("retry"), retryStep, QStringLiteral("Агент продолжил интервью")) : nullptr,
                                     body, nullptr, busy == QLatin1String("retry")),
                          0, Qt::AlignLeft);
    }

    // All three conditions are needed: with questions still open the user has something to answer,
    // and while the agent is thinking the missing list may still shrink.
    const bool gaps = open == 0 && !missing.isEmpty() && !thinking;
    if (gaps)
        column->addWidget(messageBanner(QStringLiteral("Открытых вопросов нет, но для прототипа ещё нужны: ") + missing.join(QStringLiteral(", "))
                                            + QStringLiteral(". Добавьте уточнение по этим темам или попросите агента перечитать ответы."),
                                        TrelkTokens::warning(), body, "express.interview.gaps"));
    // Clarifying needs a session id to attach to. When the agent is merely slow the missing list
    // can be empty, and the clarification then opens with an empty topics string.
    if (!session.isEmpty() && (slow || gaps)) {
        QList<QPushButton *> buttons;
        const QString topics = missing.join(QStringLiteral(", "));
        QPushButton *clarify = lookButton(QStringLiteral("Ввести уточнение"), {}, TrelkIcon::TextDocument,
                                          idle ? std::function<void()>([guard, session, topics] {
                                              if (guard)
                                                  runDetached(guard->look().addInterviewClarification(session, topics), "express clarification");
                                          })
                                               : nullptr,
                                          body, nullptr);
        clarify->setObjectName(QStringLiteral("express.interview.clarify"));
        buttons << clarify;
        // Rereading is offered only to an idle agent. One at work is already reading, and a failed
        // one has the continue button above, which sends the same request.
        if (agentState == QLatin1String("idle")) {
            QPushButton *reread = lookButton(QStringLiteral("Перечитать ответы"), {}, TrelkIcon::Renew,
                                             idle ? runAction(state, QStringLiteral("retry"), retryStep, QStringLiteral("Агент перечитывает ответы")) : nullptr,
                                             body, nullptr, busy == QLatin1String("retry"));
            reread->setObjectName(QStringLiteral("express.interview.reread"));
            buttons << reread;
        }
        column->addWidget(flowRow(buttons, body));
    }
}

// The step's buttons: the change list, the interview, the brief and the drafts.
void interviewButtons(ExpressScreenState *state, QVBoxLayout *column, QWidget *body)
{
    const int number = state->_number();
    const QString busy = state->operations().busy();
    const bool idle = busy.isEmpty();
    const QString projectId = state->project().id;
    const QPointer<ExpressScreenState> guard(state);
    QList<QPushButton *> buttons;
    // The change list belongs to later versions that are still in their interview. When it is
    // shown, it comes first and filled.
    if (number > 1 && json::string(state->_version(), "state") == QLatin1String("interview")) {
        buttons << lookButton(QStringLiteral("Добавить список правок"), QStringLiteral("express.interview.changes"), TrelkIcon::Checklist,
                              idle ? std::function<void()>([guard] {
                                  if (guard)
                                      runDetached(guard->versions().addChanges(), "express change list");
                              })
                                   : nullptr,
                              body, "filled", busy == QLatin1String("changes"));
    }
    // Opening the interview does not depend on idle, so it stays available while a brief or drafts
    // are being made. It depends on the navigation callback being set.
    const auto &openInterview = state->links().navigation().openInterview;
    buttons << lookButton(number > 1 ? QStringLiteral("Интервью по правкам") : QStringLiteral("Открыть интервью"), QStringLiteral("express.interview.open"),
                          TrelkIcon::PersonVoice, openInterview ? std::function<void()>([guard] {
                              // The callback is checked again at the click, since it may have been
                              // cleared after the button was built, and calling an empty
                              // std::function throws.
                              if (guard && guard->links().navigation().openInterview)
                                  guard->links().navigation().openInterview();
                          })
                                                                : nullptr,
                          body, number > 1 ? nullptr : "filled");
    // The handler starts the request under the name "brief", the same name the busy check at the
    // end compares. The message announces a start, not a finished brief.
    buttons << lookButton(QStringLiteral("Пересобрать бриф"), QStringLiteral("express.brief.rebuild"), TrelkIcon::Sparkle,
                          idle ? runAction(state, QStringLiteral("brief"),
                                           [projectId]() -> QCoro::Task<void> {
                                               auto rebuilding = TrelkApi::expressBrief(projectId);
                                               co_await std::move(rebuilding);
                                           },
                                           QStringLiteral("Бриф пересобирается по интервью — появится справа"))
                               : nullptr,
                          body, nullptr, busy == QLatin1String("brief"));
    // Works like the brief button but under the name "drafts", so at most one of the two shows as
    // busy at a time.
    buttons << lookButton(QStringLiteral("Черновики BRD/FRS/SRS"), QStringLiteral("express.brief.drafts"), TrelkIcon::Document,
                          idle ? runAction(state, QStringLiteral("drafts"),
                                           [projectId]() -> QCoro::Task<void> {
                                               auto drafting = TrelkApi::expressDrafts(projectId);
                                               co_await std::move(drafting);
                                           },
                                           QStringLiteral("BRD, FRS и SRS собираются черновиками — во «Файлах», папка «Экспресс»"))
                               : nullptr,
                          body, nullptr, busy == QLatin1String("drafts"));
    column->addWidget(flowRow(buttons, body, 4));
}

// Adds the blocks from top to bottom in reading order; the order of the calls is the order on
// screen. Blocks without data are left out, while the summary, the note on defaults and the
// buttons are always there.
QWidget *interviewBody(ExpressScreenState *state, QWidget *parent)
{
    QVBoxLayout *column = nullptr;
    QWidget *body = stepColumn(parent, "express.interview.body", column);
    // A missing state becomes an empty object here, so the reads below need no check of their own.
    const Json express = state->state().value_or(Json::object());
    const Json interview = json::object(express, "interview");
    const qint64 open = wholeNumber(interview, "open_questions");
    const int number = state->_number();

    // The tails are added only when they apply. With 4 of 9 topics done and 2 open questions the
    // line reads "Темы: 4 из 9 · вопросов ждут ответа: 2"; with none open the middle part
    // disappears.
    QString summary = QStringLiteral("Темы: ") + QString::number(wholeNumber(interview, "done")) + QStringLiteral(" из ")
                      + QString::number(wholeNumber(interview, "total"));
    if (open > 0)
        summary += QStringLiteral(" · вопросов ждут ответа: ") + QString::number(open);
    if (json::boolean(interview, "ready_for_design"))
        summary += QStringLiteral(" · для макета хватает");
    QLabel *summaryLine = runparts::label(summary, body, 13);
    summaryLine->setObjectName(QStringLiteral("express.interview.summary"));
    column->addWidget(summaryLine);

    const Json matrix = json::object(interview, "matrix");
    if (!matrix.empty())
        column->addWidget(interviewMatrix(state, matrix, body));

    agentLines(state, interview, column, body);

    QList<Json> topics;
    // Filtering first means that a list holding no objects leaves no empty chip row behind.
    for (const Json &topic : json::array(interview, "topics"))
        if (topic.is_object())
            topics << topic;
    if (!topics.isEmpty()) {
        auto *chips = new QWidget(body);
        chips->setObjectName(QStringLiteral("express.interview.topics"));
        auto *flow = new FlowLayout(chips, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const Json &topic : topics)
            flow->addWidget(topicChip(topic, chips));
        column->addWidget(chips);
    }

    // The state of the brief operation is read from the version, not from the interview. Only
    // failed and retrying show anything here.
    const Json operation = json::object(state->_version(), "brief_operation");
    const QString operationState = json::string(operation, "state");
    if (operationState == QLatin1String("failed"))
        column->addWidget(messageBanner(QStringLiteral("Не удалось собрать бриф. ") + json::string(operation, "reason"), TrelkTokens::danger(), body,
                                        "express.interview.brief-failed"));
    else if (operationState == QLatin1String("retrying"))
        column->addWidget(stepNote(QStringLiteral("Материалы обновились. Готовлю бриф по последним ответам."), body));

    if (QWidget *basis = basisBlock(interview, body))
        column->addWidget(basis);
    // Changes and audit compare a version with earlier work, so the first version skips both. The
    // critic below is asked for in any version, and each of the three may return null.
    if (number > 1) {
        if (QWidget *changes = changesBlock(state, body))
            column->addWidget(changes);
        if (QWidget *audit = auditBlock(state, body))
            column->addWidget(audit);
    }
    if (QWidget *critic = criticBlock(state, body))
        column->addWidget(critic);
    column->addWidget(lookText(QStringLiteral("У каждого вопроса есть умолчание: не ответили — команда идёт с ним, а заказчик увидит его в брифе в "
                                              "разделе «Решения по умолчанию»."),
                               body));

    interviewButtons(state, column, body);

    // This line sits under the buttons, below the one that starts the drafts.
    const QString drafts = draftsLine(json::array(express, "drafts"));
    if (!drafts.isEmpty()) {
        QLabel *line = lookText(drafts, body);
        line->setObjectName(QStringLiteral("express.interview.drafts"));
        column->addWidget(line);
    }
    return body;
}

} // namespace

// Entry point of the step. Returns null while the state holds no data, so the caller must be ready
// to get no widget; the later *state->state() relies on this check.
QWidget *interviewStep(ExpressScreenState *state, QWidget *parent)
{
    if (!state->state())
        return nullptr;
    QVBoxLayout *column = nullptr;
    QWidget *step = stepColumn(parent, "express.interview", column);
    column->setSpacing(10);
    // Both blocks look back at an earlier version, so they are built only from version 2 on, and
    // either may be null.
    if (state->_number() > 1) {
        if (QWidget *idea = originalIdea(state, step))
            column->addWidget(idea);
        if (QWidget *changes = iterationChanges(state, step))
            column->addWidget(changes);
    }
    if (json::boolean(*state->state(), "zero_missing")) {
        const QPointer<ExpressScreenState> guard(state);
        // The card starts from the draft kept in the state and runs the callback to load the state
        // again. It comes before the body, so a missing idea is the first thing asked for.
        auto *card = new ZeroIdeaCard(state->project().id, state->marks().ideaDraft(), [guard] {
            if (guard)
                runDetached(guard->loads().load(), "express load after the idea");
        }, step);
        // The tab rebuilds while the user types: the text lives in the state.
        QObject::connect(card, &ZeroIdeaCard::edited, state, [guard](const QString &text) {
            // Each edit goes straight into the state, and the next card is created from that
            // draft. Without this a rebuild in the middle of typing would lose the text.
            if (guard)
                guard->marks().setIdeaDraft(text);
        });
        column->addWidget(card);
    }
    // The body is added whether or not the idea card is shown, so progress and buttons stay in
    // reach.
    column->addWidget(interviewBody(state, step));
    return step;
}

} // namespace expresssteps
