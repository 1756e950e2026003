/*
 * Builds the technical audit panel of the Express screen from the state's Json. auditBlock
 * compares the change lists the audit covered with the current ones and shows one of five views:
 * running, outdated, failed, decisions or nothing to decide; auditDecisions and auditItem fill the
 * decisions view. The user's choices live in state->marks() rather than in the radio buttons, so a
 * panel built again shows them again. Server calls go through runAction under the names "audit"
 * and "decide", and while operations().busy() names an operation the buttons for both are built
 * without a handler.
 */
#include "ui/express/express_design_parts.h"
#include "ui/express/express_step_parts.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/trelk_api.h"
#include "ui/common/flow_layout.h"
#include "ui/common/message_banner.h"
#include "ui/express/express_screen_state.h"
#include "ui/local_run/run_panel_parts.h"
#include "ui/wizard/change_request_dialog_state.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QVBoxLayout>

namespace expresssteps {

namespace {

QString effortLabel(const QString &effort) { return ChangeRequestDialogState::effortLabel(effort); }

std::pair<QString, QColor> riskLabel(const QString &risk)
{
    if (risk == QLatin1String("low"))
        return {QStringLiteral("риск низкий"), TrelkTokens::success()};
    if (risk == QLatin1String("medium"))
        return {QStringLiteral("риск средний"), TrelkTokens::warning()};
    if (risk == QLatin1String("high"))
        return {QStringLiteral("риск высокий"), TrelkTokens::danger()};
    // A risk outside the three known levels is shown as it came, in the warning colour.
    return {risk, TrelkTokens::warning()};
}

// Null entries are skipped, so ["a", null, "b"] gives two ids. The question count and the
// comparison of covered lists both rely on that.
QStringList textIds(const Json &list)
{
    QStringList ids;
    for (const Json &id : list)
        if (!id.is_null())
            ids << json::asText(&id);
    return ids;
}

QWidget *auditItem(ExpressScreenState *state, const Json &item, bool editable, QWidget *parent)
{
    QVBoxLayout *column = nullptr;
    QWidget *block = stepColumn(parent, "express.audit.item", column);
    column->setSpacing(4);
    const QString id = json::asText(json::field(item, "id"));
    const QString recommended = json::asText(json::field(item, "recommended"));
    // Empty when nothing has been chosen for this item yet; the marks must have been refilled
    // before this is read, which auditDecisions does.
    const QString choice = state->marks().auditChoices().value(id);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(runparts::label(json::string(item, "change"), block, 13, nullptr, true), 1);
    const auto [risk, riskColour] = riskLabel(json::string(item, "risk"));
    QLabel *riskShown = lookText(risk, block, &riskColour);
    riskShown->setObjectName(QStringLiteral("express.audit.risk"));
    riskShown->setWordWrap(false);
    head->addWidget(riskShown, 0, Qt::AlignTop);
    column->addLayout(head);
    const QString impact = json::string(item, "impact").trimmed();
    if (!impact.isEmpty())
        column->addWidget(lookText(impact, block));
    // Entries that are not objects are dropped once here, so the read-only and the editable view
    // work on the same options.
    QList<Json> options;
    for (const Json &option : json::array(item, "options"))
        if (option.is_object())
            options << option;
    if (!editable) {
        // The dash stays when nothing was chosen or when the choice matches no option: choice "b"
        // with options "a" and "c" shows "Решение: —".
        QString title = QStringLiteral("—");
        for (const Json &option : options)
            if (!choice.isEmpty() && json::asText(json::field(option, "id")) == choice)
                title = json::string(option, "title");
        QLabel *decided = runparts::label(QStringLiteral("Решение: ") + title, block, 13);
        decided->setObjectName(QStringLiteral("express.audit.decision"));
        column->addWidget(decided);
        return block;
    }
    // Qt makes radio buttons exclusive among siblings, but here each one sits in its own entry
    // widget. The group is what lets a choice clear the previous one.
    auto *group = new QButtonGroup(block);
    const QPointer<ExpressScreenState> guard(state);
    // The theme draws no radio marks of its own; a ring, thick and in the accent colour when chosen.
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    // Both looks measure 16 pixels across, 12 + 2 × 2 unchecked and 8 + 2 × 4 checked, so the row
    // does not shift on a click. The 8 pixel radius is half of that and makes the ring round.
    const QString radioStyle = QStringLiteral("QRadioButton::indicator { width: 12px; height: 12px; border-radius: 8px; border: 2px solid %1; background: %2; }"
                                              "QRadioButton::indicator:checked { width: 8px; height: 8px; border: 4px solid %3; }")
                                   .arg(tokens.controlBorder().name(), tokens.surface().name(), tokens.accent().name());
    for (const Json &option : options) {
        const QString optionId = json::asText(json::field(option, "id"));
        QString title = json::string(option, "title");
        const QString effort = effortLabel(json::string(option, "effort"));
        // The title grows by parts, as in "Title · effort · рекомендуем"; an option without an
        // effort label skips that part.
        if (!effort.isEmpty())
            title += QStringLiteral(" · ") + effort;
        if (optionId == recommended)
            title += QStringLiteral(" · рекомендуем");
        QStringList lines;
        if (const QString what = json::string(option, "what"); !what.isEmpty())
            lines << what;
        if (const QString pros = json::string(option, "pros"); !pros.isEmpty())
            lines << QStringLiteral("Плюсы: ") + pros;
        if (const QString cons = json::string(option, "cons"); !cons.isEmpty())
            lines << QStringLiteral("Минусы: ") + cons;
        auto *entry = new QWidget(block);
        entry->setObjectName(QStringLiteral("express.audit.option"));
        auto *grid = new QGridLayout(entry);
        grid->setContentsMargins(0, 2, 0, 2);
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(2);
        auto *radio = new QRadioButton(entry);
        radio->setObjectName(QStringLiteral("express.audit.choice"));
        // The radio button carries no text, since the title is a separate label beside it; the
        // accessible name tells a screen reader what the button stands for.
        radio->setAccessibleName(title);
        radio->setProperty("option", optionId);
        // Set before toggled is connected, so restoring a saved choice neither counts as a tap nor
        // writes to the marks.
        radio->setChecked(optionId == choice);
        radio->setStyleSheet(radioStyle);
        group->addButton(radio);
        grid->addWidget(radio, 0, 0, Qt::AlignTop);
        QLabel *titleShown = runparts::label(title, entry, 13);
        titleShown->setBuddy(radio);
        grid->addWidget(titleShown, 0, 1);
        // The details go under the title in column 1, which leaves the column of the radio button
        // free.
        if (!lines.isEmpty())
            grid->addWidget(lookText(lines.join(QLatin1Char('\n')), entry), 1, 1);
        grid->setColumnStretch(1, 1);
        // A switch makes toggled fire twice, for the button going off and the one going on. Only
        // the second is recorded, so one switch gives one tap and one stored choice.
        QObject::connect(radio, &QRadioButton::toggled, radio, [guard, id, optionId](bool on) {
            if (!on || !guard)
                return;
            Telemetry::tap(QStringLiteral("express.audit.choice"));
            guard->marks().setAuditChoice(id, optionId);
        });
        column->addWidget(entry);
    }
    // Reached in the editable view alone; the read-only view has returned above.
    const QString why = json::string(item, "why").trimmed();
    if (!why.isEmpty())
        column->addWidget(lookText(QStringLiteral("Почему рекомендуем: ") + why, block));
    return block;
}

} // namespace

namespace {

// The audit's items to decide, or decided, with the buttons that take, change or redo the decisions.
void auditDecisions(ExpressScreenState *state, const Json &audit, const QList<Json> &items, const std::function<QPushButton *()> &runButton,
                    QVBoxLayout *column, QWidget *panel)
{
    const QString auditState = json::string(audit, "state");
    const QColor warning = TrelkTokens::warning();
    // Any running operation leaves the decide and run buttons without a handler, while the busy
    // look goes to the button whose own operation is running.
    const QString busy = state->operations().busy();
    const bool idle = busy.isEmpty();
    const QString projectId = state->project().id;
    const int number = state->_number();
    const bool decided = auditState == QLatin1String("decided");
    // Must come before auditEditing is read and before the items are built, since both depend on
    // the marks as they stand after the refill.
    state->marks().refillAudit(state->_audit());
    // An undecided audit is open for choices; a decided one is read-only until the user presses
    // the edit button.
    const bool editable = !decided || state->marks().auditEditing();
    const QString summary = json::string(audit, "summary").trimmed();
    if (!summary.isEmpty())
        column->addWidget(runparts::label(summary, panel, 13));
    if (!decided)
        column->addWidget(lookText(QStringLiteral("Правки меняют архитектуру — выберите вариант по каждой. Пока решения нет, сборка закрыта."), panel,
                                   &warning));
    for (const Json &item : items)
        column->addWidget(auditItem(state, item, editable, panel));
    const qsizetype questions = textIds(json::array(audit, "question_ids")).size();
    if (questions > 0)
        column->addWidget(lookText(QStringLiteral("Вопросы заказчику о цели: ") + QString::number(questions)
                                       + QStringLiteral(" — они в интервью версии, у каждого умолчание. Ответы — повод провести аудит заново."),
                                   panel));
    QList<QPushButton *> buttons;
    const QPointer<ExpressScreenState> guard(state);
    if (editable) {
        buttons << lookButton(QStringLiteral("Принять решения"), QStringLiteral("express.audit.decide"), TrelkIcon::Check,
                              idle ? std::function<void()>([guard, projectId, number, items] {
                                  if (!guard)
                                      return;
                                  // In the items' order, every item's current choice.
                                  Json decisions = Json::object();
                                  // An item without a choice is left out: with items 1 and 2 and a
                                  // choice "a" for item 1, the request holds {"1": "a"}. Choices
                                  // stored under ids that are not in this audit's items are not
                                  // sent.
                                  const QHash<QString, QString> &choices = guard->marks().auditChoices();
                                  for (const Json &item : items)
                                      if (const QString id = json::asText(json::field(item, "id")); choices.contains(id))
                                          decisions[id.toStdString()] = json::str(choices.value(id));
                                  // runAction returns a function, and the closing pair of brackets
                                  // calls it at once. In runButton the returned function is the
                                  // button's handler itself.
                                  runAction(guard.data(), QStringLiteral("decide"),
                                            [projectId, number, decisions]() -> QCoro::Task<void> {
                                                auto deciding = TrelkApi::expressDecideAudit(projectId, number, decisions);
                                                co_await std::move(deciding);
                                            },
                                            QStringLiteral("Решения приняты — бриф и правки версии переписываются по ним"))();
                              })
                                   : nullptr,
                              panel, "filled", busy == QLatin1String("decide"));
    } else {
        buttons << lookButton(QStringLiteral("Изменить решения"), QStringLiteral("express.audit.edit"), TrelkIcon::Tune, [guard] {
            if (guard)
                guard->marks().editAudit();
        }, panel, nullptr);
    }
    // Running the audit anew is offered in both the editable and the decided view.
    buttons << runButton();
    if (questions > 0) {
        const auto &openInterview = state->links().navigation().openInterview;
        // The link is tested twice: now, to decide whether the button gets a handler, and at the
        // click, when the navigation may have changed.
        buttons << lookButton(QStringLiteral("К вопросам"), QStringLiteral("express.audit.to-questions"), TrelkIcon::ChevronRight,
                              openInterview ? std::function<void()>([guard] {
                                  if (guard && guard->links().navigation().openInterview)
                                      guard->links().navigation().openInterview();
                              })
                                            : nullptr,
                              panel, "text");
    }
    column->addWidget(flowRow(buttons, panel, 4));
}

} // namespace

// Returns null when there is neither an audit nor a change list, so the caller must expect no
// widget. Otherwise the panel is created under the given parent.
QWidget *auditBlock(ExpressScreenState *state, QWidget *parent)
{
    const Json audit = state->_audit();
    const QString auditState = json::string(audit, "state");
    const Json express = state->state().value_or(Json::object());
    // The ids of the change lists as they are now; the audit's own "lists" say which of them it
    // looked at.
    QStringList current;
    for (const Json &list : json::array(json::object(express, "changes"), "lists"))
        if (list.is_object())
            current << json::asText(json::field(list, "id"));
    if (auditState.isEmpty() && current.isEmpty())
        return nullptr;
    const QStringList covered = textIds(json::array(audit, "lists"));
    const QSet<QString> coveredSet(covered.begin(), covered.end());
    const QSet<QString> currentSet(current.begin(), current.end());
    // An audit is up to date while it runs, or when it covered exactly the current lists. Equal
    // sizes plus containment make the two sets equal, whatever the order or repeats. Covered {1,
    // 2} against current {1, 2, 3} fails on size, and against {1, 3} on containment.
    const bool fresh = auditState == QLatin1String("running")
                       || (!auditState.isEmpty() && currentSet.size() == coveredSet.size() && coveredSet.contains(currentSet));

    auto *panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("express.audit"));
    const QColor warning = TrelkTokens::warning();
    // In a style sheet a dot starts a class name, so the one in the object name is escaped.
    // Selecting by name keeps the tint on this frame and off its children.
    panel->setStyleSheet(QStringLiteral("#express\\.audit { background: rgba(%1, %2, %3, 20); border-radius: 8px; }")
                             .arg(warning.red())
                             .arg(warning.green())
                             .arg(warning.blue()));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    column->addWidget(runparts::label(QStringLiteral("Технический аудит"), panel, 14, nullptr, true));

    const QString busy = state->operations().busy();
    const bool idle = busy.isEmpty();
    const QString projectId = state->project().id;
    const int number = state->_number();
    // The lambda captures by reference, which holds because it is called only while this function
    // runs, including from auditDecisions. The click handler that outlives it copies the project
    // id and the number.
    const auto runButton = [&] {
        return lookButton(auditState.isEmpty() ? QStringLiteral("Провести аудит") : QStringLiteral("Провести аудит заново"), QStringLiteral("express.audit.run"),
                          TrelkIcon::Verified,
                          idle ? runAction(state, QStringLiteral("audit"),
                                           [projectId, number]() -> QCoro::Task<void> {
                                               auto running = TrelkApi::expressTechAudit(projectId, number);
                                               co_await std::move(running);
                                           },
                                           QStringLiteral("Технический аудит запущен — итог появится здесь"))
                               : nullptr,
                          panel, nullptr, busy == QLatin1String("audit"));
    };
    QList<Json> items;
    for (const Json &item : json::array(audit, "items"))
        if (item.is_object())
            items << item;

    // No run button here, so a second audit cannot be started from the panel while one is under
    // way.
    if (auditState == QLatin1String("running")) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(runparts::spinner(panel), 0, Qt::AlignVCenter);
        row->addWidget(lookText(QStringLiteral("Архитектор ищет правки, которые меняют состав, стек или платформы, и готовит варианты с ценой. Обычно 1–2 минуты."),
                                panel),
                       1);
        column->addLayout(row);
    } else if (!fresh) {
        // Tested before the failed state: when the lists have changed since, the old error is not
        // shown, just the request to run the audit again. An empty state means there has been no
        // audit at all.
        column->addWidget(runparts::label(auditState.isEmpty() ? QStringLiteral("Список правок ещё не прошёл технический аудит.")
                                                               : QStringLiteral("После аудита пришёл новый список правок — проведите аудит заново."),
                                          panel, 13));
        column->addWidget(runButton(), 0, Qt::AlignLeft);
    } else if (auditState == QLatin1String("failed")) {
        column->addWidget(messageBanner(QStringLiteral("Аудит не прошёл: ") + json::string(audit, "error"), TrelkTokens::danger(), panel, "express.audit.failed"));
        column->addWidget(runButton(), 0, Qt::AlignLeft);
    } else if (!items.isEmpty()) {
        auditDecisions(state, audit, items, runButton, column, panel);
    } else {
        // Reached by an up-to-date audit that is neither running nor failed and has no usable
        // items. Its summary, if there is one, follows the fixed sentence after a space.
        QString text = QStringLiteral("Архитектурных правок нет — правки идут обычным порядком.");
        const QString summary = json::string(audit, "summary").trimmed();
        if (!summary.isEmpty())
            text += QLatin1Char(' ') + summary;
        column->addWidget(runparts::label(text, panel, 13));
        column->addWidget(runButton(), 0, Qt::AlignLeft);
    }
    return panel;
}

} // namespace expresssteps
