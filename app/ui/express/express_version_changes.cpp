/*
 * Builds two widgets about the customer's change lists for version 2 and later: a tinted panel
 * that follows the interview agent's work on a list, and a block that puts the requested lists
 * above the changes planned for the build. Both read the JSON held by the screen state through the
 * same list filter and keep no data of their own, so they show the moment at which they were
 * built. Both return null for a version below 2 or while there is no state, so callers must check
 * the result.
 */
#include "ui/express/express_step_parts.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "ui/common/app_style.h"
#include "ui/common/markdown_view.h"
#include "ui/common/message_banner.h"
#include "ui/express/express_build_parts.h"
#include "ui/express/express_screen_state.h"
#include "ui/express/express_versions_step.h"
#include "ui/local_run/run_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// The interview step's blocks of a later version: the change lists and how the agent handles them,
// and what the build agent will do.

namespace expresssteps {

namespace {

// Entries that are not objects are dropped here, so callers can count, index and read the result
// without checking again: an array of two objects and a null gives two lists. The order of the
// array is kept, which changesBlock relies on when it takes the last one.
QList<Json> changeLists(const Json &express)
{
    QList<Json> lists;
    for (const Json &list : json::array(json::object(express, "changes"), "lists"))
        if (list.is_object())
            lists << list;
    return lists;
}

// The row is a child of `parent`, but the caller still has to add it to a layout. The stretch of 1
// gives the text the remaining width while the spinner keeps its own.
QWidget *spinnerLine(const QString &text, QWidget *parent, const char *name)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(name));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(runparts::spinner(row), 0, Qt::AlignVCenter);
    line->addWidget(buildparts::stepText(text, row), 1);
    return row;
}

QLabel *changesMuted(const QString &text, QWidget *parent, const char *name)
{
    QLabel *line = runparts::note(text, parent);
    line->setObjectName(QString::fromLatin1(name));
    return line;
}

} // namespace

// Fills the panel from top to bottom: the title, the number of lists, one of three branches for
// the agent's state, and a closing hint about the version's changes. With no list yet it stops
// after an invitation to add one.
QWidget *changesBlock(ExpressScreenState *state, QWidget *parent)
{
    const int number = state->_number();
    if (number < 2 || !state->state())
        return nullptr;
    const Json &express = *state->state();
    const QList<Json> lists = changeLists(express);
    const Json changes = json::object(express, "changes");
    const Json interview = json::object(express, "interview");
    const Json agent = json::object(interview, "agent");
    const bool stale = json::boolean(changes, "brief_stale");

    QWidget *panel = buildparts::tintedBox(runparts::blue, parent);
    panel->setObjectName(QStringLiteral("express.changes"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    QLabel *title = runparts::label(QStringLiteral("Правки к версии ") + QString::number(number), panel, 14, nullptr, true);
    title->setObjectName(QStringLiteral("express.changes.title"));
    column->addWidget(title);
    // This return must stay ahead of lists.last() below, which may not be called on an empty list.
    if (lists.isEmpty()) {
        QLabel *none = buildparts::stepText(QStringLiteral("Списка правок от заказчика ещё нет — добавьте его кнопкой ниже: текстом или надиктовав. Агент "
                                               "разберёт его по пунктам."),
                                panel);
        none->setObjectName(QStringLiteral("express.changes.count"));
        column->addWidget(none);
        return panel;
    }
    const Json &last = lists.last();
    // The size comes from the last entry of the array and the time from the screen state. Three
    // lists, the last with `chars` 1200, read as 3 accepted lists and 1200 characters.
    QLabel *count = buildparts::stepText(QStringLiteral("Принято списков: ") + QString::number(lists.size()) + QStringLiteral(" · последний в ")
                                 + ExpressScreenState::_hhmm(state->_lastChangesAt()) + QStringLiteral(", ")
                                 + QString::number(json::integer(last, "chars"))
                                 + QStringLiteral(" знаков. Лежат в интервью версии и во «Файлах», папка «Экспресс»."),
                             panel);
    count->setObjectName(QStringLiteral("express.changes.count"));
    column->addWidget(count);

    // Just "thinking" and "failed" have branches of their own. Any other value, a missing one
    // included, falls through to the last branch and is shown as a parsed list.
    const QString agentState = json::string(agent, "state");
    if (agentState == QLatin1String("thinking")) {
        column->addWidget(spinnerLine(QStringLiteral("Агент разбирает список по пунктам и решает, что уточнить у заказчика. Обычно 1–2 минуты."), panel,
                                      "express.changes.thinking"));
    } else if (agentState == QLatin1String("failed")) {
        column->addWidget(messageBanner(QStringLiteral("Агент интервью не разобрал список: ") + json::string(agent, "error"), TrelkTokens::danger(),
                                        panel, "express.changes.failed"));
        // The click may come after the screen state is gone, so the callback holds a guarded
        // pointer and checks it before use.
        const QPointer<ExpressScreenState> guard(state);
        std::function<void()> retry;
        // The callback stays empty while any operation runs, and operationButton leaves a button
        // without a callback disabled. This keeps a second operation from being started here on
        // top of the first.
        if (state->operations().busy().isEmpty())
            retry = [guard] {
                if (guard)
                    runDetached(guard->versions().retryInterview(), "express interview retry");
            };
        // The icon turns just when the running operation is the retry itself; during another one
        // the button is disabled but still.
        QPushButton *button = expressversions::operationButton(QStringLiteral("Повторить разбор"), QStringLiteral("express.interview.retry"),
                                                               TrelkIcon::Renew, std::move(retry), panel, nullptr,
                                                               state->operations().busy() == QLatin1String("retry"));
        column->addWidget(button, 0, Qt::AlignLeft);
    } else {
        // Zero open questions gives the "nothing to clarify" text; with two, the line ends in the
        // number 2 and reminds that unanswered questions go to the build with their defaults.
        const qsizetype open = json::array(interview, "open_questions").size();
        QLabel *parsed = buildparts::stepText(open == 0 ? QStringLiteral("Агент разобрал список: уточнять у заказчика нечего.")
                                            : QStringLiteral("Агент разобрал список: вопросов к заказчику — ") + QString::number(open)
                                                  + QStringLiteral(". Ответьте в интервью или оставьте умолчания — сборка пойдёт с ними."),
                                  panel);
        parsed->setObjectName(QStringLiteral("express.changes.parsed"));
        column->addWidget(parsed);
        // The list is parsed but the brief has not caught up with it, so the panel shows the
        // rewriting as still going on and names the manual way out.
        if (stale) {
            column->addWidget(spinnerLine(QStringLiteral("Бриф справа и правки версии переписываются по списку…"), panel, "express.changes.rewriting"));
            column->addWidget(changesMuted(QStringLiteral("Не обновились за несколько минут — нажмите «Пересобрать бриф»."), panel,
                                           "express.changes.rebuildHint"));
        }
    }
    // This check stands outside the branches, so the hint can also appear while the agent is
    // thinking or has failed. A stale brief suppresses it, since the rewriting line above covers
    // that case once the list is parsed.
    if (json::string(json::object(express, "version"), "changes_md").trimmed().isEmpty() && !stale)
        column->addWidget(changesMuted(QStringLiteral("Правки версии соберутся вместе с брифом."), panel, "express.changes.later"));
    return panel;
}

// Shows what was asked for first and what will be built second, so the two can be compared. Unlike
// changesBlock it prints the lists' own text and does not look at the agent's state.
QWidget *iterationChanges(ExpressScreenState *state, QWidget *parent)
{
    const int number = state->_number();
    if (number < 2 || !state->state())
        return nullptr;
    const Json &express = *state->state();
    // stepColumn hands back the block's layout through this pointer, so nothing may be added to it
    // before that call.
    QVBoxLayout *column = nullptr;
    QWidget *block = stepColumn(parent, "express.iteration", column);
    column->setSpacing(8);
    QList<QString> texts;
    // Blank lists are left out before the headings are numbered, so numbers follow the shown
    // texts: "a", "" and "b" become lists 1 and 2. A single remaining text gets a heading without
    // a number.
    for (const Json &list : changeLists(express)) {
        const QString text = json::string(list, "content_md").trimmed();
        if (!text.isEmpty())
            texts << text;
    }
    for (qsizetype at = 0; at < texts.size(); ++at) {
        QLabel *title = runparts::label(texts.size() == 1 ? QStringLiteral("Запрошенные изменения")
                                                          : QStringLiteral("Список правок ") + QString::number(at + 1),
                                        block, 14, nullptr, true);
        title->setObjectName(QStringLiteral("express.iteration.listTitle"));
        column->addWidget(title);
        QLabel *text = runparts::label(texts[at], block, 13);
        text->setObjectName(QStringLiteral("express.iteration.list"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(text);
    }
    QLabel *title = runparts::label(QStringLiteral("Что агент сборки сделает в версии ") + QString::number(number), block, 14, nullptr, true);
    title->setObjectName(QStringLiteral("express.iteration.planTitle"));
    column->addWidget(title);
    // Trimming serves just the emptiness test; the view receives the markdown as stored, because
    // leading spaces can carry meaning there.
    const QString changes = json::string(json::object(express, "version"), "changes_md");
    if (changes.trimmed().isEmpty()) {
        QLabel *pending = buildparts::stepText(QStringLiteral("Состав ещё уточняется в интервью."), block);
        pending->setObjectName(QStringLiteral("express.iteration.pending"));
        column->addWidget(pending);
    } else {
        auto *view = new MarkdownView(changes, block);
        view->setObjectName(QStringLiteral("express.iteration.changes"));
        column->addWidget(view);
        // The warning makes sense only next to an existing plan, so it sits in this branch: the
        // text above it was composed before the latest list was taken into account.
        if (json::boolean(json::object(express, "changes"), "brief_stale")) {
            QLabel *stale = buildparts::warningLine(QStringLiteral("Этот состав ещё не учитывает последний список правок."), block);
            stale->setObjectName(QStringLiteral("express.iteration.stale"));
            column->addWidget(stale);
        }
    }
    return block;
}

} // namespace expresssteps
