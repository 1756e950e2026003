/*
 * Builds the dialog of a change request once from its state object and turns a button press into a
 * Json answer. The labels carry their colours as properties, and a single pass at the end of
 * building, repeated after a palette change, paints them. Radio buttons write into the state as
 * they are picked, and the deciding button reads the choices back when pressed. Every answer is
 * stored before the dialog is accepted, because the coroutine that shows the dialog copies it out
 * during the accepted signal.
 */
#include "ui/wizard/change_request_dialog.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/wizard/wizard_cards.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace {

// These are base colours: changeRecolour passes them through the theme's legible() before they
// reach a label.
const QColor changeRed{0xBE, 0x22, 0x2A};
const QColor changeGreen{0x2A, 0x9D, 0x67};
const QColor changeAmber{0xD7, 0x96, 0x28};

QLabel *changeLine(const QString &words, QWidget *parent, int pixels = 13)
{
    return plainLabel(wizard::shown(words), pixels, parent);
}

// The colour is the theme's: kept on the label and applied by changeRecolour.
QLabel *changeInked(const QString &words, const QColor &colour, QWidget *parent, int pixels = 13)
{
    // The property holds the unadjusted colour, so each repaint starts from the same base and not
    // from a colour already adapted to an earlier theme.
    auto *label = changeLine(words, parent, pixels);
    label->setProperty("changeInk", colour);
    return label;
}

// The small secondary style.
QLabel *changeSecondary(const QString &words, QWidget *parent)
{
    auto *label = changeLine(words, parent, 12);
    label->setProperty("changeSecondary", true);
    return label;
}

// Paints every label below root that carries one of the two properties, the secondary style
// winning over an ink. It has to run after the labels are created, and again whenever the palette
// changes, since the colours are written into style sheets and do not follow the palette by
// themselves.
void changeRecolour(QWidget *root)
{
    const TrelkTokens tokens = TrelkTokens::of(root->palette());
    for (QLabel *label : root->findChildren<QLabel *>()) {
        QColor colour;
        if (label->property("changeSecondary").toBool())
            colour = tokens.isDark ? QColor(0xFF98A3B3) : QColor(0xFF626A75);
        else if (const QVariant ink = label->property("changeInk"); ink.isValid())
            colour = tokens.legible(ink.value<QColor>());
        // A label with neither property leaves the colour invalid and is not touched, so the title
        // and the plain lines keep the colour they already have.
        if (colour.isValid())
            label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    }
}

QLabel *changeBold(const QString &words, QWidget *parent)
{
    auto *label = changeLine(words, parent);
    label->setFont(sizedFont(label->font(), 13, QFont::Bold));
    return label;
}

// Callers test the text for emptiness to decide whether a line is added at all.
QString changeField(const Json &object, const char *key) { return json::asText(json::field(object, key)); }

} // namespace

// The dialog takes over the state through Qt parentage, so the state is deleted with it and must
// not be used by a caller after that.
ChangeRequestDialog::ChangeRequestDialog(ChangeRequestDialogState *state, QWidget *parent) : QDialog(parent), _state(state)
{
    setObjectName(QStringLiteral("change"));
    _state->setParent(this);
    build();
}

// The result has to be stored first: accept() emits accepted before it returns, and the handler in
// showChangeRequestDialog reads result() at that moment.
void ChangeRequestDialog::finish(Json result)
{
    _result = std::move(result);
    accept();
}

// Runs once, from the constructor. Later choices do not rebuild anything: the radio buttons show
// them themselves, and the state only records them.
void ChangeRequestDialog::build()
{
    const Json &change = _state->change();
    setWindowTitle(QStringLiteral("Правка №") + changeField(change, "number"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    auto *heading = plainLabel(windowTitle(), 18, this, false);
    setStyleRole(heading, "role", QStringLiteral("title"));
    outer->addWidget(heading);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setFixedWidth(640);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 12, 8);
    column->setSpacing(8);

    addRequest(column, content);
    const QString state = changeField(change, "state");
    // An open request shows its audit and an applied one its outcome; a rejected one gets neither
    // block, just the request and its proposal.
    if (state != QLatin1String("applied") && state != QLatin1String("rejected"))
        column->addWidget(auditBlock(content));
    if (state == QLatin1String("applied"))
        addApplied(column, content);
    column->addStretch(1);
    scroll->setWidget(content);
    // The content is fixed at 640 and cannot scroll sideways, so 16 more pixels are kept for the
    // vertical scroll bar. The window width below agrees: 640 + 64 = 704, less the two side
    // margins of 24, leaves 656 = 640 + 16.
    scroll->setMinimumWidth(640 + 16);
    outer->addWidget(scroll, 1);

    outer->addLayout(buttonRow());
    resize(640 + 64, 560);
    // Comes last because it finds only labels that already exist under the dialog.
    changeRecolour(this);
}

void ChangeRequestDialog::addRequest(QVBoxLayout *column, QWidget *content)
{
    const Json &change = _state->change();
    auto *request = changeLine(changeField(change, "text"), content);
    // Starting from the label's own font changes the slant and nothing else.
    QFont italic = request->font();
    italic.setItalic(true);
    request->setFont(italic);
    column->addWidget(request);
    if (const QString note = changeField(change, "note"); !note.isEmpty())
        column->addWidget(changeInked(note, changeRed, content));
    const Json proposal = json::object(change, "proposal");
    if (const QString summary = changeField(proposal, "summary"); !summary.isEmpty())
        column->addWidget(changeLine(summary, content));
    if (json::boolean(proposal, "needs_new_work"))
        column->addWidget(changeLine(QStringLiteral("🛠 Нужна работа: ") + changeField(proposal, "work_summary"), content));
    if (json::boolean(proposal, "affects_estimate"))
        column->addWidget(changeInked(QStringLiteral("⚠ Может сдвинуть смету или сроки — их правка не трогает."), changeAmber, content));
    // The state hands out only documents that are objects, so no check is needed here, unlike for
    // the edits below.
    for (const Json &document : _state->proposalDocuments()) {
        column->addWidget(changeBold(changeField(document, "title") + (json::boolean(document, "new_document") ? QStringLiteral(" — подписан, будет новая редакция") : QString()), content));
        if (const QString why = changeField(document, "why"); !why.isEmpty()) {
            auto *reason = changeLine(why, content);
            setStyleRole(reason, "role", QStringLiteral("muted"));
            column->addWidget(reason);
        }
        for (const Json &edit : json::array(document, "edits")) {
            if (!edit.is_object())
                continue;
            const QString action = changeField(edit, "action");
            // An action other than "add" or "remove" counts as a modification. For example,
            // "remove" with section "Оплата" and note "дубль" reads "− Оплата — дубль"; with an
            // empty note the dash goes too.
            const QString sign = action == QLatin1String("add") ? QStringLiteral("+") : action == QLatin1String("remove") ? QStringLiteral("−") : QStringLiteral("~");
            const QString note = changeField(edit, "note");
            column->addWidget(changeLine(sign + QLatin1Char(' ') + changeField(edit, "section") + (note.isEmpty() ? QString() : QStringLiteral(" — ") + note), content));
        }
    }
}

// Picks one text by audit state: running, failed, any other non-empty state (finished or decided,
// with its points), or none yet. The warning about applying is independent of that choice and can
// follow any of them.
QWidget *ChangeRequestDialog::auditBlock(QWidget *content)
{
    const QString auditState = _state->auditState();
    auto *audit = new QWidget(content);
    audit->setObjectName(QStringLiteral("audit_block"));
    auto *auditColumn = new QVBoxLayout(audit);
    auditColumn->setContentsMargins(0, 6, 0, 0);
    auditColumn->setSpacing(6);
    const Json &techAudit = _state->audit();
    if (auditState == QLatin1String("running")) {
        auditColumn->addWidget(changeLine(QStringLiteral("🧭 Идёт технический аудит: ищем пункты, которые меняют состав, стек или платформы."), audit));
    } else if (auditState == QLatin1String("failed")) {
        auditColumn->addWidget(changeInked(QStringLiteral("🧭 Технический аудит не прошёл: ") + changeField(techAudit, "error"), changeRed, audit));
    } else if (!auditState.isEmpty()) {
        // Items that are not objects were dropped by the state, so an audit holding only such
        // entries also reads as having no points.
        if (_state->items().isEmpty()) {
            auditColumn->addWidget(changeLine(QStringLiteral("🧭 Технический аудит: архитектурных пунктов нет."), audit));
        } else {
            auditColumn->addWidget(changeBold(QStringLiteral("🧭 Технический аудит"), audit));
            if (const QString summary = changeField(techAudit, "summary"); !summary.isEmpty())
                auditColumn->addWidget(changeLine(summary, audit));
            for (const Json &item : _state->items())
                addAuditItem(auditColumn, audit, item);
            // Only the number of questions is shown here; their texts are not part of this dialog.
            const qsizetype questions = json::array(techAudit, "question_ids").size();
            if (questions > 0)
                auditColumn->addWidget(changeSecondary(QStringLiteral("Вопросы заказчику о цели: %1 — в вопросах проекта, у каждого умолчание.").arg(questions), audit));
        }
    } else {
        auditColumn->addWidget(changeLine(QStringLiteral("🧭 Правка ещё не прошла технический аудит."), audit));
    }
    // Shown just to someone who can decide, and it explains why the apply button made in
    // primaryButton is disabled. The closing full stop is added here.
    if (!_state->auditBlock().isEmpty() && _state->canDecide())
        auditColumn->addWidget(changeInked(QStringLiteral("Применить правку нельзя: ") + _state->auditBlock() + QLatin1Char('.'), changeAmber, audit));
    return audit;
}

// Shows one audit point: radio buttons while the choice is open, otherwise a single line with the
// chosen option's title. The choice comes from the state in both cases, so a recommended default
// appears the same way as a recorded decision.
void ChangeRequestDialog::addAuditItem(QVBoxLayout *auditColumn, QWidget *audit, const Json &item)
{
    const bool editable = _state->editable();
    const QString point = changeField(item, "id");
    const QString risk = changeField(item, "risk");
    auto *head = changeBold(changeField(item, "change") + QStringLiteral(" · ") + ChangeRequestDialogState::riskLabel(risk), audit);
    head->setObjectName(QStringLiteral("_auditItem"));
    // Setting the ink after the label is made is enough, since colours are applied only at the end
    // of build().
    if (risk == QLatin1String("high"))
        head->setProperty("changeInk", changeRed);
    auditColumn->addWidget(head);
    if (const QString impact = changeField(item, "impact"); !impact.isEmpty())
        auditColumn->addWidget(changeSecondary(impact, audit));
    QList<Json> options;
    for (const Json &option : json::array(item, "options"))
        if (option.is_object())
            options << option;
    if (editable) {
        // Each point needs a group of its own. All radio buttons share the parent widget audit,
        // and Qt makes ungrouped siblings exclusive, so without groups picking an option for one
        // point would clear the choice of another.
        auto *group = new QButtonGroup(audit);
        for (const Json &option : options)
            addAuditOption(auditColumn, audit, group, item, option);
    } else {
        // The dash stays when the recorded choice matches no option of this point.
        QString chosen = QStringLiteral("—");
        for (const Json &option : options)
            if (changeField(option, "id") == _state->choice().value(point))
                chosen = changeField(option, "title");
        auditColumn->addWidget(changeLine(QStringLiteral("Решение: ") + chosen, audit));
    }
    // The reason for the recommendation matters only while the user can still choose, so it is
    // left out of the read-only view.
    if (editable && !changeField(item, "why").isEmpty())
        auditColumn->addWidget(changeSecondary(QStringLiteral("Почему рекомендуем: ") + changeField(item, "why"), audit));
}

// Adds one option as a radio button with its explanation below. The button's group belongs to the
// point, while the point's id and the option's id together make the entry written into the state.
void ChangeRequestDialog::addAuditOption(QVBoxLayout *auditColumn, QWidget *audit, QButtonGroup *group, const Json &item, const Json &option)
{
    const QString point = changeField(item, "id");
    const QString id = changeField(option, "id");
    const QString effort = ChangeRequestDialogState::effortLabel(changeField(option, "effort"));
    // The effort and the recommendation are optional parts. Title "Кэш" with effort "M", when
    // recommended, reads "Кэш · день-два · рекомендуем"; an unknown effort has an empty label and
    // drops out together with its separator.
    auto *radio = new QRadioButton(wizard::shown(changeField(option, "title") + (effort.isEmpty() ? QString() : QStringLiteral(" · ") + effort)
                                                 + (id == changeField(item, "recommended") ? QStringLiteral(" · рекомендуем") : QString())),
                                   audit);
    radio->setObjectName(QStringLiteral("change.choice"));
    radio->setProperty("option", id);
    // Checked before the signal is connected, so showing the initial choice neither reports a tap
    // nor calls choose().
    radio->setChecked(_state->choice().value(point) == id);
    group->addButton(radio);
    ChangeRequestDialogState *dialogState = _state;
    // Moving from one option to another toggles both buttons. The one switching off is ignored,
    // which leaves one tap and one choose() per change.
    connect(radio, &QRadioButton::toggled, this, [dialogState, point, id](bool on) {
        if (!on)
            return;
        Telemetry::tap(QStringLiteral("change.choice"));
        dialogState->choose(point, id);
    });
    auditColumn->addWidget(radio);
    QStringList details;
    if (const QString what = changeField(option, "what"); !what.isEmpty())
        details << what;
    if (const QString pros = changeField(option, "pros"); !pros.isEmpty())
        details << QStringLiteral("Плюсы: ") + pros;
    if (const QString cons = changeField(option, "cons"); !cons.isEmpty())
        details << QStringLiteral("Минусы: ") + cons;
    if (!details.isEmpty()) {
        auto *detail = changeSecondary(details.join(QLatin1Char('\n')), audit);
        // The left margin sets the explanation in from the edge of the radio button it belongs to.
        detail->setContentsMargins(26, 0, 0, 0);
        auditColumn->addWidget(detail);
    }
}

// Reads two separate parts of the change: the documents touched come from "applied", the ids of
// the new work from "outcome". Either may be empty, and its lines are then left out.
void ChangeRequestDialog::addApplied(QVBoxLayout *column, QWidget *content)
{
    const Json &change = _state->change();
    for (const Json &document : json::array(json::object(change, "applied"), "documents"))
        if (document.is_object())
            column->addWidget(changeLine(QStringLiteral("📄 ") + changeField(document, "title")
                                       + (json::boolean(document, "new_document") ? QStringLiteral(" — новая редакция") : QStringLiteral(" — новая версия")),
                                   content));
    QStringList ids;
    for (const Json &id : json::array(json::object(change, "outcome"), "new_ids"))
        ids << json::textForm(id);
    if (!ids.isEmpty())
        column->addWidget(changeInked(QStringLiteral("✨ В работу добавлено: ") + ids.join(QStringLiteral(", ")), changeGreen, content));
}

// Close is always present and goes through reject(), so it leaves the result null. The answering
// buttons go through finish() and exist only for someone who can decide.
QHBoxLayout *ChangeRequestDialog::buttonRow()
{
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("change.close"));
    setStyleRole(close, "variant", QStringLiteral("text"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    buttons->addStretch(1);
    if (!_state->canDecide())
        return buttons;
    auto *reject = new QPushButton(QStringLiteral("Отклонить"), this);
    reject->setObjectName(QStringLiteral("change.reject"));
    connect(reject, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("change.reject"), [this] { finish(Json("reject")); }));
    buttons->addWidget(reject);
    // A running audit cannot be started again from here. The label depends on whether the audit
    // has any state yet, so a failed one also offers a repeat.
    if (_state->mayAudit()) {
        auto *audit = new QPushButton(_state->auditState().isEmpty() ? QStringLiteral("Провести аудит") : QStringLiteral("Аудит заново"), this);
        audit->setObjectName(QStringLiteral("change.audit"));
        connect(audit, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("change.audit"), [this] { finish(Json("audit")); }));
        buttons->addWidget(audit);
    }
    QPushButton *primary = primaryButton();
    setStyleRole(primary, "variant", QStringLiteral("filled"));
    buttons->addWidget(primary);
    return buttons;
}

// Makes exactly one button, chosen by the state's mainAction(): "decide" and "retry" are matched
// by name and anything else becomes the apply button. The text, the object name and the answer
// must stay in step with the action.
QPushButton *ChangeRequestDialog::primaryButton()
{
    const QString main = _state->mainAction();
    QPushButton *primary = nullptr;
    if (main == QLatin1String("decide")) {
        primary = new QPushButton(QStringLiteral("Принять решения"), this);
        primary->setObjectName(QStringLiteral("change.decide"));
        // The answer is assembled on the press, so it contains the choices made since the dialog
        // was built.
        connect(primary, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("change.decide"), [this] { finish(_state->decideResult()); }));
    } else if (main == QLatin1String("retry")) {
        primary = new QPushButton(QStringLiteral("Разобрать ещё раз"), this);
        primary->setObjectName(QStringLiteral("change.retry"));
        primary->setIcon(trelkIcon(TrelkIcon::Renew, TrelkTokens::current().onAccent(), 16));
        connect(primary, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("change.retry"), [this] { finish(Json("retry")); }));
    } else {
        primary = new QPushButton(QStringLiteral("Принять"), this);
        primary->setObjectName(QStringLiteral("change.apply"));
        // Evaluated once, while building; a non-empty audit block keeps the button disabled for
        // the life of the dialog.
        primary->setEnabled(_state->auditBlock().isEmpty());
        connect(primary, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("change.apply"), [this] { finish(Json("apply")); }));
    }
    return primary;
}

// The base class handles the event first. Recolouring is queued so that the label style sheets are
// not replaced while the palette change is still being delivered; with the dialog as context, the
// call is dropped if the dialog is destroyed before it runs.
void ChangeRequestDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(this, [this] { changeRecolour(this); }, Qt::QueuedConnection);
}

// Completes with a null Json when there is no navigator or the dialog is closed without an answer,
// so a caller cannot tell these two apart. Otherwise it gives what finish() received, for example
// "reject" or an object with "decide".
QCoro::Task<Json> showChangeRequestDialog(Navigator *navigator, Json change, bool canDecide)
{
    if (!navigator)
        co_return Json();
    auto *dialog = new ChangeRequestDialog(new ChangeRequestDialogState(std::move(change), canDecide));
    // Kept apart from the dialog, which goes once it closes.
    auto result = std::make_shared<Json>();
    // The copy is made while accepted is being emitted, when the dialog certainly still exists.
    // The shared pointer keeps the answer alive for the coroutine, which must not touch dialog
    // after the wait.
    QObject::connect(dialog, &QDialog::accepted, dialog, [result, dialog] { *result = dialog->result(); });
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("change")));
    const int closed = co_await std::move(showing);
    co_return closed == QDialog::Accepted ? *result : Json();
}
