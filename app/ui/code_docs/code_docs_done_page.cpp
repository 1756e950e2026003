/*
 * Turns the record of a finished write into a page of summary lines, followed by advice and
 * buttons for the next step. The constructor reads the record once and builds everything from it,
 * so the page does not follow later changes to the run. What the record holds also decides which
 * buttons appear, and each way onward ends in the wizard state's finish() with the name of the
 * destination. Only the warning lines are recoloured afterwards, when the palette or style
 * changes.
 */
#include "ui/code_docs/code_docs_done_page.h"

#include "core/json.h"
#include "core/trelk_tokens.h"
#include "services/code_docs/code_docs_run.h"
#include "services/platform_client/telemetry.h"
#include "ui/agents/skip_coding_card.h"
#include "ui/code_docs/code_docs_widgets.h"
#include "ui/code_docs/code_docs_wizard_state.h"
#include "ui/common/app_style.h"
#include "ui/common/divider.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/scroll_content.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Joins a record's problems into one line: two problems "a" and "b" give "замечания: a; b". No
// problems gives an empty string, which the caller takes as a sign to add no line.
QString summaryProblems(const Json &record)
{
    QStringList problems;
    for (const Json &problem : json::array(record, "problems"))
        problems << json::textForm(problem);
    return problems.isEmpty() ? QString() : QStringLiteral("замечания: ") + problems.join(QStringLiteral("; "));
}

QList<Json> summaryRecords(const Json &saved, const char *key) { return json::objectList(saved, key); }

} // namespace

CodeDocsDonePage::CodeDocsDonePage(CodeDocsWizardState *state, QWidget *parent) : QWidget(parent)
{
    _scroll = fillWithScroll(this);
    auto *content = new QWidget(_scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 10, 0);
    column->setSpacing(6);
    // Returns the label so that a caller can indent it or name it after it has been added.
    // Capturing by reference works because both lambdas are used only within the constructor.
    const auto line = [&](const QString &text, const char *role = "") {
        QLabel *label = codeDocsText(text, content, 13, false, role);
        column->addWidget(label);
        return label;
    };
    const auto problemsLine = [&](const Json &record) {
        const QString problems = summaryProblems(record);
        if (!problems.isEmpty())
            line(problems, "muted")->setContentsMargins(14, 0, 0, 0);
    };

    // If the run has no saved record, an empty object stands in: the lists come out empty and the
    // page is still built, with its heading and the advice.
    const Json saved = state->run().saving().saved().value_or(Json::object());
    column->addWidget(codeDocsText(QStringLiteral("✅ Записано в проект"), content, 15, true));
    for (const Json &created : summaryRecords(saved, "created"))
        line(QStringLiteral("• ") + json::text(created, "title") + QStringLiteral(" — черновиком"));
    QStringList components;
    for (const Json &component : summaryRecords(saved, "components"))
        components << json::text(component, "name");
    if (!components.isEmpty())
        line(QStringLiteral("• Компоненты — утверждённым составом: ") + components.join(QStringLiteral(", ")));
    // Kept for later, since whether it is empty also picks the advice text and the label of the
    // prototype button.
    const QList<Json> prototypes = summaryRecords(saved, "prototypes");
    for (const Json &prototype : prototypes) {
        line(QStringLiteral("• Прототип") + CodeDocsRun::quotedName(json::text(prototype, "component")) + QStringLiteral(" — утверждён, экранов: ")
             + json::text(prototype, "screens"));
        problemsLine(prototype);
    }
    for (const Json &design : summaryRecords(saved, "designs")) {
        const QString component = CodeDocsRun::quotedName(json::text(design, "component"));
        const QString error = json::text(design, "error");
        // A design with an error gets a warning line in place of the success line, and its
        // problems are not listed. The other designs get the success line and their problems below
        // it.
        if (!error.isEmpty()) {
            QLabel *warning = line(QStringLiteral("• Макет") + component + QStringLiteral(" не собрался: ") + error
                                   + QStringLiteral(" — соберите его в «Прототип и дизайн»"));
            // Several labels may carry this name; paintWarnings() finds them by it, so the two
            // strings must stay the same.
            warning->setObjectName(QStringLiteral("codeDocsDesignWarning"));
        } else {
            line(QStringLiteral("• Макет") + component + QStringLiteral(" по работающему дизайну — выбран для разработки"));
            problemsLine(design);
        }
    }
    if (json::boolean(saved, "design_brief"))
        line(QStringLiteral("• Визуальный стиль и палитра — в бриф макета"));
    if (json::boolean(saved, "idea"))
        line(QStringLiteral("• Идея проекта — нулевым документом"));
    // The count is used twice: above zero it adds this line and, further down, the interview
    // button.
    const qint64 questions = json::integer(saved, "questions");
    if (questions > 0)
        line(QStringLiteral("• Вопросов заказчику в интервью: ") + QString::number(questions));
    // The keys of what was not written are turned into readable labels and joined in a single
    // muted line.
    QStringList skipped;
    for (const Json &key : json::array(saved, "skipped"))
        skipped << codeDocLongLabel(json::textForm(key));
    if (!skipped.isEmpty())
        line(QStringLiteral("Не записали — уже есть в проекте: ") + skipped.join(QStringLiteral(", ")), "muted");

    column->addSpacing(4);
    column->addWidget(new Divider(Qt::Horizontal, content));
    column->addWidget(codeDocsText(QStringLiteral("Что дальше"), content, 14, true));
    line(prototypes.isEmpty() ? QStringLiteral("Проект теперь такой же, как начатый в Trelk: документы — черновики на утверждение, чего в коде нет — "
                                               "спросит интервью. Прототип соберётся из документа «Экраны и навигация», макет — по брифу со стилем.")
                              : QStringLiteral("Проект теперь такой же, как начатый в Trelk: документы — черновики на утверждение, прототип и макет — в "
                                               "«Прототип и дизайн», чего в коде нет — спросит интервью."));
    // The handlers run long after construction, and this page does not own the wizard state. The
    // weak pointer makes a late click do nothing if the state is already destroyed.
    QPointer<CodeDocsWizardState> guard = state;
    column->addWidget(new SkipCodingCard(state->project(), [guard] {
        if (guard)
            guard->finish(QStringLiteral("infra"));
    }, content));

    auto *buttons = new QWidget(content);
    buttons->setObjectName(QStringLiteral("codeDocsNext"));
    auto *flow = new FlowLayout(buttons, 8);
    flow->setContentsMargins(0, 4, 0, 0);
    if (questions > 0) {
        auto *interview = new QPushButton(QStringLiteral("Перейти к интервью"), buttons);
        interview->setObjectName(QStringLiteral("codeDocsInterview"));
        setStyleRole(interview, "variant", QStringLiteral("filled"));
        interview->setIcon(trelkIcon(TrelkIcon::PersonVoice, TrelkTokens::of(palette()).onAccent(), 18));
        connect(interview, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("code-docs.interview"), [guard] {
                    if (guard)
                        guard->finish(QStringLiteral("interview"));
                }));
        flow->addWidget(interview);
    }
    // Looks for a created document of type "screens", from which a prototype can be built when
    // none was saved.
    bool screens = false;
    for (const Json &created : summaryRecords(saved, "created"))
        screens = screens || json::text(created, "type") == QLatin1String("screens");
    // With a prototype the button offers to open it; with only a screens document it offers to
    // build one; with neither there is no button. Both labels lead to the same destination.
    if (!prototypes.isEmpty() || screens) {
        auto *open = new QPushButton(prototypes.isEmpty() ? QStringLiteral("Собрать прототип по экранам") : QStringLiteral("Открыть прототип и макет"), buttons);
        open->setObjectName(QStringLiteral("codeDocsPrototype"));
        open->setIcon(trelkIcon(TrelkIcon::Kanban, TrelkTokens::of(palette()).accent(), 18));
        connect(open, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("code-docs.prototype"), [guard] {
                    if (guard)
                        guard->finish(QStringLiteral("prototype"));
                }));
        flow->addWidget(open);
    }
    column->addWidget(buttons);
    column->addStretch(1);
    _scroll->setWidget(content);
    // The warning labels have been given no warning colour until this call.
    paintWarnings();
}

// The search is recursive, so it reaches labels inside the scroll area, and with no failed design
// the loop has nothing to do. The colour is worked out anew from the current palette on each call.
void CodeDocsDonePage::paintWarnings()
{
    const QString colour = TrelkTokens::of(palette()).legible(TrelkTokens::warning()).name();
    for (QLabel *warning : findChildren<QLabel *>(QStringLiteral("codeDocsDesignWarning")))
        warning->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
}

void CodeDocsDonePage::changeEvent(QEvent *event)
{
    // The style sheets are set on the labels and not on this page, so recolouring does not bring a
    // style change back to this handler.
    QWidget::changeEvent(event);
    // A theme switch restyles the window after its palette: the warnings follow whichever comes last.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        paintWarnings();
}
