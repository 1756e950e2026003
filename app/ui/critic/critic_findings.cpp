/*
 * Turns a loaded critic detail into keyed rows, each with a digest of what it displays and a
 * function that builds its widget, and hands them to the row holder in display order. Buttons and
 * ticks call the dialog state, which runs the action; nothing here changes a finding. Two passes
 * then adjust widgets in place: one enables the decision buttons, the other matches ticks, counts
 * and bulk buttons to the state. So whatever a row displays must be part of its digest or be set
 * by one of those passes. The ask and keep coroutines at the end only collect the user's answer
 * and return it, or nullopt if there is none.
 */
#include "ui/critic/critic_dialog.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/critic/critic_card.h"
#include "ui/critic/critic_dialog_parts.h"
#include "ui/critic/critic_dialog_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// The findings of the critic dialog and the two small dialogs of a decision.

using namespace criticparts;

namespace {

// Gives null for an empty value, so the caller must test the result before adding it; a finding
// without a place then has no "Место" line at all.
QLabel *fieldLine(const QString &label, const QString &value, QWidget *parent)
{
    if (value.isEmpty())
        return nullptr;
    QLabel *line = plainLabel(label + QStringLiteral(": ") + value, 13, parent);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return line;
}

// A text field whose height may vary between `fewest` and `most` lines. The bounds come from the
// font's line spacing plus 12 pixels: with a spacing of 16, 3 and 8 lines give 60 and 140. They
// are computed once, so a later font change does not move them.
QPlainTextEdit *linesField(const QString &text, int fewest, int most, QWidget *parent)
{
    auto *field = new QPlainTextEdit(text, parent);
    const int line = field->fontMetrics().lineSpacing();
    field->setMinimumHeight(line * fewest + 12);
    field->setMaximumHeight(line * most + 12);
    return field;
}

// The bottom row of a decision dialog, pushed to the right by the stretch. Only the cancel button
// is connected here; the caller connects `yes` itself. `yes` may come without a parent, since the
// row takes it over.
QWidget *dialogButtons(QDialog *dialog, QPushButton *yes)
{
    auto *row = new QWidget(dialog);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), row);
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addWidget(cancel);
    setStyleRole(yes, "variant", QStringLiteral("filled"));
    yes->setParent(row);
    layout->addWidget(yes);
    return row;
}

} // namespace

// The "fixing" state covers two phases the finding alone cannot tell apart, so the detail decides:
// a running check of fixes comes first, then a proposal ready for a decision, and otherwise the
// finding's own title. The text is also part of the row's digest, so a change of phase alters the
// row even when the finding's own digest stays the same.
QString CriticDialog::_stateText(const CriticDetail &detail, const CriticFinding &finding)
{
    if (finding.state == QLatin1String("fixing")) {
        if (detail.running && detail.running->fixes())
            return QStringLiteral("правка проверяется");
        if (detail.proposal && detail.proposal->ready())
            return QStringLiteral("правка ждёт решения");
    }
    return finding.stateTitle();
}

// `context` is the widget being coloured; grey and blue are looked up for it, while red, amber and
// green are fixed. A state not named here, "kept" among them, ends up grey, as does an open
// finding that is only advice.
QColor CriticDialog::_stateColor(const QWidget *context, const CriticFinding &finding)
{
    const QString &state = finding.state;
    if (state == QLatin1String("open"))
        return finding.advice() ? criticcolour::grey(context) : criticcolour::red();
    if (state == QLatin1String("not_fixed"))
        return criticcolour::red();
    if (state == QLatin1String("unverified") || state == QLatin1String("asked"))
        return criticcolour::amber();
    if (state == QLatin1String("fixing") || state == QLatin1String("answered"))
        return criticcolour::blue(context);
    if (state == QLatin1String("fixed"))
        return criticcolour::green();
    return criticcolour::grey(context);
}

// Depends on nothing but the document type, which is why that type alone serves as the digest of
// the "decisions" row. If the text comes to depend on more, the digest must grow with it.
QString CriticDialog::_decisionsText(const CriticDetail &detail)
{
    if (detail.document.type == QLatin1String("brief"))
        return QStringLiteral("Что будет с брифом. «Исправить с ИИ» — принятая правка войдёт в бриф новой редакцией и сохранится, когда бриф снова "
                              "перепишется по интервью. «Спросить заказчика» — вопрос уйдёт в интервью, ответ перепишет бриф сам. «Оставить как есть» — "
                              "бриф не меняется, замечание закрыто. Сборку замечания не держат.");
    return QStringLiteral("Что будет с документом. «Исправить с ИИ» — принятая правка войдёт в документ новой редакцией. «Спросить заказчика» — вопрос "
                          "уйдёт в интервью, ответ появится у замечания. «Оставить как есть» — документ не меняется, замечание закрыто. Переход этапа "
                          "замечания не держат.");
}

// Builds the count and, for an editor with something selectable, the three bulk buttons, which it
// keeps in members for `_updateTicks`. Their enabled state, tooltips and the number of ticks are
// not set here, so that pass must follow.
QWidget *CriticDialog::_findingsHead(const CriticDetail &detail, QWidget *parent)
{
    const bool mayEdit = _state->canEdit();
    const bool selectable = !detail.selectable().isEmpty();
    // The click handlers hold a guarded pointer: a button may outlive the state, and a click then
    // does nothing.
    const QPointer<CriticDialogState> state(_state);
    auto *headHolder = new QWidget(parent);
    auto *head = new FlowLayout(headHolder, 8);
    head->setCentred(true);
    head->setContentsMargins(0, 0, 0, 0);
    head->addWidget(boldText(QStringLiteral("Замечания: ") + QString::number(detail.findings.size()), headHolder, 15));
    if (mayEdit && selectable) {
        _selectAll = runparts::button(QStringLiteral("Выбрать все"), QStringLiteral("critic.select-all"), [state] {
            if (state)
                state->toggleAll();
        }, headHolder, "text");
        _selectAll->setObjectName(QStringLiteral("critic.select-all"));
        _fixButton = runparts::button(QStringLiteral("Исправить с ИИ"), QStringLiteral("critic.fix"), [state] {
            if (state)
                runDetached(state->_fix(), "critic fix");
        }, headHolder, "filled");
        _fixButton->setObjectName(QStringLiteral("critic.fix"));
        // The spinner is put on while the button is being built, so the head row's digest carries
        // the "fix" and "check" flags; without them an unchanged head would never start or stop
        // spinning.
        if (_state->busy() == QLatin1String("fix"))
            runparts::spinIcon(_fixButton, TrelkTokens::of(palette()).onAccent());
        _checkButton = runparts::button(QStringLiteral("Проверить правки"), QStringLiteral("critic.check"), [state] {
            if (state)
                runDetached(state->_checkFixes(), "critic check");
        }, headHolder, "outlined");
        _checkButton->setObjectName(QStringLiteral("critic.check"));
        if (_state->busy() == QLatin1String("check"))
            runparts::spinIcon(_checkButton, TrelkTokens::of(palette()).accent());
        head->addWidget(_selectAll);
        head->addWidget(_fixButton);
        head->addWidget(_checkButton);
    } else {
        // Without the buttons the members must be null, because `_updateTicks` takes a non-null
        // member as a button it may write to.
        _selectAll = nullptr;
        _fixButton = nullptr;
        _checkButton = nullptr;
    }
    return headHolder;
}

// Describes every row first, then shows them, then runs the two in-place passes. Nothing happens
// while the "findings" block does not exist.
void CriticDialog::_showFindings(const CriticDetail &detail)
{
    QWidget *section = _blocks.row(QStringLiteral("findings"));
    if (!section)
        return;
    const bool mayEdit = _state->canEdit();
    const bool selectable = !detail.selectable().isEmpty();
    const QString busy = _state->busy();
    const QByteArray edit = mayEdit ? "1" : "0";
    // `key` names the row from one call to the next, `digest` sums up what its widget is built
    // from, and `make` builds the widget on demand. The `make` functions refer to `detail` and its
    // findings by reference, so they must not be kept beyond this call.
    struct Row {
        QString key;
        QByteArray digest;
        std::function<QWidget *()> make;
    };
    QList<Row> rows;
    // An editor with 5 findings, some selectable, while a fix is being sent gets the digest fields
    // 1, 1, 1, 0, 5. The separator keeps neighbouring fields apart: without it, 1 and 12 would
    // join into the same bytes as 11 and 2.
    rows.append({QStringLiteral("head"),
                 QByteArrayList{edit, selectable ? "1" : "0", busy == QLatin1String("fix") ? "1" : "0", busy == QLatin1String("check") ? "1" : "0",
                                QByteArray::number(detail.findings.size())}
                     .join('\x1f'),
                 [this, &detail, section] { return _findingsHead(detail, section); }});
    // The same condition as for the bulk buttons in the head, since the hint explains them.
    if (mayEdit && selectable)
        rows.append({QStringLiteral("hint"),
                     QByteArrayList{_state->subjectWord().toUtf8(), QByteArray::number(detail.roundsUsed), QByteArray::number(detail.roundsMax)}.join('\x1f'),
                     [this, &detail, section] {
                         QString hint = QStringLiteral("Отметьте замечания галочками. «Исправить с ИИ» готовит предлагаемую редакцию — ") + _state->subjectWord()
                                        + QStringLiteral(" не меняется, пока её не приняли");
                         // A maximum below 1 leaves the rounds out of the hint; 2 used of 3 adds
                         // "; раундов правок с ИИ — 2 из 3".
                         if (detail.roundsMax >= 1)
                             hint += QStringLiteral("; раундов правок с ИИ — ") + QString::number(detail.roundsUsed) + QStringLiteral(" из ")
                                     + QString::number(detail.roundsMax);
                         hint += QStringLiteral(". «Проверить правки» — для отмеченных, если правили руками.");
                         QLabel *shown = mutedText(hint, section, 13);
                         shown->setObjectName(QStringLiteral("critic.findings-hint"));
                         return shown;
                     }});
    if (mayEdit && !detail.findings.isEmpty())
        rows.append({QStringLiteral("decisions"), detail.document.type.toUtf8(), [&detail, section] {
                         QLabel *decisions = plainLabel(_decisionsText(detail), 12, section);
                         decisions->setObjectName(QStringLiteral("critic.decisions"));
                         return decisions;
                     }});
    // The text is constant, so the digest can stay empty: being able to edit or not decides
    // whether the row is in the list, not what it says.
    if (!mayEdit)
        rows.append({QStringLiteral("read-only"), {}, [section] {
                         return mutedText(QStringLiteral("Запускать проверку, решать по замечаниям и принимать правки может тот, у кого есть право правки в проекте."),
                                          section, 13);
                     }});
    if (detail.findings.isEmpty())
        rows.append({QStringLiteral("none"), {}, [section] { return plainLabel(QStringLiteral("Замечаний нет."), 14, section); }});
    // Part of each finding's digest because it decides whether the card has decision buttons at
    // all.
    const bool working = detail.working();
    QSet<QString> ids;
    for (const CriticFinding &finding : detail.findings) {
        ids.insert(finding.id);
        // The same string that `busy()` holds while a decision on this finding runs; the digest
        // and `_finding` both compare against it. The prefix keeps finding rows from clashing with
        // fixed keys such as "head" or "hint".
        const QString key = QStringLiteral("f:") + finding.id;
        // Whether another action runs is not in it: the buttons follow that in place.
        rows.append({key,
                     QByteArrayList{finding.digest, _stateText(detail, finding).toUtf8(), edit, working ? "1" : "0", busy == key ? "1" : "0"}.join('\x1f'),
                     [this, &detail, &finding, section] { return _finding(detail, finding, section); }});
    }
    // Drops ticks whose finding has left the detail or whose checkbox no longer exists. `erase`
    // already returns the next entry, so the iterator is advanced in just one of the two branches.
    // This runs before the rows are shown, as building a card adds its new checkbox to the map.
    for (auto it = _ticks.begin(); it != _ticks.end();)
        it = ids.contains(it.key()) && it.value() ? std::next(it) : _ticks.erase(it);
    QList<KeyedRows::Item> items;
    // `items` follows the order of `rows`, so the index passed back to the builder finds the
    // matching entry.
    for (const Row &row : rows)
        items.append({row.key, row.digest});
    _findingRows.show(items, [&rows](int index) { return rows[index].make(); });
    // Both passes are needed even if no card was rebuilt: a card that stays keeps the button and
    // tick state it had before, while the running action or the picked set may have changed.
    _updateIdle();
    _updateTicks();
}

// Finds the decision buttons by object name, so a new kind of decision button must be added to
// this list, or it keeps the enabled state it was built with. The bulk buttons are left out
// because they depend on more than idleness; `_updateTicks` handles them.
void CriticDialog::_updateIdle()
{
    QWidget *section = _blocks.row(QStringLiteral("findings"));
    if (!section)
        return;
    const bool idle = _state->busy().isEmpty();
    for (QPushButton *button : section->findChildren<QPushButton *>())
        if (const QString name = button->objectName();
            name == QLatin1String("critic.ask") || name == QLatin1String("critic.keep") || name == QLatin1String("critic.reopen"))
            button->setEnabled(idle);
}

// Builds one card and registers its checkbox in `_ticks`. The checkbox starts unticked whatever
// the state has picked; `_updateTicks` sets it afterwards.
QWidget *CriticDialog::_finding(const CriticDetail &detail, const CriticFinding &finding, QWidget *parent)
{
    // Settled findings stay in the list but step back: a grey panel in place of the severity
    // colour, and the whole card at 0.7 opacity.
    const bool muted = finding.state == QLatin1String("fixed") || finding.state == QLatin1String("kept");
    const QString severity = finding.severity;
    auto *card = new TintedPanel(
        [muted, severity](const QWidget *at) { return muted ? criticcolour::grey(at) : criticSeverityColor(at, severity); }, 0.0, parent, muted ? 0.5 : 0.4);
    card->setObjectName(QStringLiteral("critic.finding.") + finding.id);
    if (muted) {
        auto *faded = new QGraphicsOpacityEffect(card);
        faded->setOpacity(0.7);
        card->setGraphicsEffect(faded);
    }
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(8, 10, 12, 10);
    row->setSpacing(6);
    const bool mayEdit = _state->canEdit();
    const QPointer<CriticDialogState> state(_state);
    auto *tickColumn = new QVBoxLayout;
    tickColumn->setContentsMargins(0, 0, 0, 0);
    if (mayEdit && finding.selectable()) {
        auto *tick = new QCheckBox(card);
        tick->setObjectName(QStringLiteral("critic.select.") + finding.id);
        const QString id = finding.id;
        // `toggled` fires for changes made by code as well as by the user, which is why
        // `_updateTicks` blocks signals when it sets the box. `Telemetry::on` returns a callable,
        // and the trailing call runs it at once.
        connect(tick, &QCheckBox::toggled, this, [state, id](bool on) {
            if (state)
                Telemetry::on(QStringLiteral("critic.select"), [state, id, on] { state->pick(id, on); })();
        });
        _ticks.insert(finding.id, tick);
        tickColumn->addWidget(tick);
    } else {
        tickColumn->addSpacing(20);
    }
    // Keeps the checkbox at the top of a tall card instead of centring it.
    tickColumn->addStretch(1);
    row->addLayout(tickColumn);

    auto *body = new QVBoxLayout;
    body->setSpacing(5);
    auto *lineHolder = new QWidget(card);
    auto *line = new FlowLayout(lineHolder, 8);
    line->setCentred(true);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(boldText(QStringLiteral("№") + QString::number(finding.number), lineHolder, 14));
    if (finding.isNew)
        line->addWidget(new CriticPill(QStringLiteral("новое"), [](const QWidget *at) { return criticcolour::blue(at); }, true, 12, lineHolder));
    if (!finding.severityTitle.isEmpty())
        line->addWidget(new CriticPill(finding.severityTitle, [severity](const QWidget *at) { return criticSeverityColor(at, severity); }, false, 12, lineHolder));
    if (!finding.categoryTitle.isEmpty())
        line->addWidget(mutedText(finding.categoryTitle, lineHolder, 13, false));
    // The colour functions and click handlers below live as long as the card, while `finding` is a
    // reference into a detail that a later load may replace; they therefore hold a copy.
    const CriticFinding copy = finding;
    auto *stateLabel = new CriticText(_stateText(detail, finding), [copy](const QWidget *at) { return _stateColor(at, copy); }, 12, false, lineHolder);
    stateLabel->setWordWrap(false);
    stateLabel->setObjectName(QStringLiteral("critic.finding-state"));
    line->addWidget(stateLabel);
    body->addWidget(lineHolder);
    if (!finding.title.isEmpty()) {
        QLabel *title = boldText(finding.title, card, 14);
        title->setTextInteractionFlags(Qt::TextSelectableByMouse);
        body->addWidget(title);
    }
    for (const auto &[label, value] : {std::pair{QStringLiteral("Место"), finding.place}, std::pair{QStringLiteral("Что не так"), finding.detail},
                                       std::pair{QStringLiteral("Основание"), finding.evidence}, std::pair{QStringLiteral("Последствие"), finding.consequence},
                                       std::pair{QStringLiteral("Признак исправления"), finding.fixSign}})
        if (QLabel *shown = fieldLine(label, value, card))
            body->addWidget(shown);
    // The note takes the colour of the finding's state, so it is red on a "not_fixed" finding and
    // green on a "fixed" one.
    if (!finding.checkNote.isEmpty())
        body->addWidget(new CriticText(QStringLiteral("Проверка правок: ") + finding.checkNote, [copy](const QWidget *at) { return _stateColor(at, copy); }, 13,
                                       false, card));
    if (finding.state == QLatin1String("asked"))
        body->addWidget(mutedText(QStringLiteral("Вопрос задан заказчику — он в интервью проекта, ждём ответа."), card, 13));
    if (finding.state == QLatin1String("answered"))
        body->addWidget(boldText(QStringLiteral("Заказчик ответил: ") + finding.answer, card, 13));
    if (finding.state == QLatin1String("kept")) {
        // Falls back to the stored reason when it has no title. Each dash is added together with
        // its part, so an empty note leaves "причина — кто решил" and no doubled dash.
        QString kept = QStringLiteral("Оставлено как есть: ") + (finding.reasonTitle.isEmpty() ? finding.reason : finding.reasonTitle);
        if (!finding.note.isEmpty())
            kept += QStringLiteral(" — ") + finding.note;
        if (!finding.decidedBy.isEmpty())
            kept += QStringLiteral(" — ") + finding.decidedBy;
        QLabel *shown = plainLabel(kept, 13, card);
        shown->setObjectName(QStringLiteral("critic.kept"));
        body->addWidget(shown);
    }
    const QString key = QStringLiteral("f:") + finding.id;
    // Three cases: a decision on this very finding shows a busy bar in place of the buttons;
    // another action running leaves the buttons visible but disabled; a detail that is
    // `working()`, or a user without the right to edit, gets no buttons.
    if (_state->busy() == key) {
        QWidget *bar = runparts::busyBar(card);
        bar->setObjectName(QStringLiteral("critic.deciding"));
        body->addWidget(bar);
    } else if (mayEdit && !detail.working() && (finding.waits() || finding.canKeep() || finding.canReopen())) {
        // Only the starting value: the digest leaves out other running actions, so from here on
        // `_updateIdle` keeps these buttons up to date.
        const bool idle = _state->busy().isEmpty();
        QList<QPushButton *> buttons;
        if (finding.waits()) {
            QPushButton *ask = runparts::button(QStringLiteral("Спросить заказчика"), QStringLiteral("critic.ask"), [state, copy] {
                if (state)
                    runDetached(state->_ask(copy), "critic ask");
            }, idle, card, "outlined");
            ask->setIcon(trelkIcon(TrelkIcon::PersonVoice, TrelkTokens::of(palette()).accent(), 18));
            ask->setObjectName(QStringLiteral("critic.ask"));
            buttons << ask;
        }
        if (finding.canKeep()) {
            QPushButton *keep = runparts::button(QStringLiteral("Оставить как есть"), QStringLiteral("critic.keep"), [state, copy] {
                if (state)
                    runDetached(state->_keep(copy), "critic keep");
            }, idle, card, "text");
            keep->setObjectName(QStringLiteral("critic.keep"));
            buttons << keep;
        }
        if (finding.canReopen()) {
            QPushButton *reopen = runparts::button(QStringLiteral("Вернуть"), QStringLiteral("critic.reopen"), [state, copy] {
                if (state)
                    runDetached(state->_reopen(copy), "critic reopen");
            }, idle, card, "text");
            reopen->setObjectName(QStringLiteral("critic.reopen"));
            buttons << reopen;
        }
        body->addWidget(flowRow(buttons, card));
    }
    row->addLayout(body, 1);
    return card;
}

// Brings checkboxes and bulk buttons in line with the state, which owns the picked set; the
// widgets are never read as its source. Does nothing before the first detail has arrived.
void CriticDialog::_updateTicks()
{
    const std::optional<CriticDetail> &detail = _state->detail();
    if (!detail)
        return;
    for (auto it = _ticks.cbegin(); it != _ticks.cend(); ++it)
        if (QCheckBox *tick = it.value(); tick && tick->isChecked() != _state->picked().contains(it.key())) {
            // Without the blocker, `setChecked` would emit `toggled`, which would call `pick`
            // again and report a selection the user did not make.
            const QSignalBlocker quiet(tick);
            tick->setChecked(_state->picked().contains(it.key()));
        }
    // Counts what a bulk action would send, not the raw picked set. Three chosen findings give
    // "Исправить с ИИ (3)"; none gives the plain label.
    const int count = int(_state->chosen().size());
    const QString counted = count > 0 ? QStringLiteral(" (") + QString::number(count) + QLatin1Char(')') : QString();
    const bool idle = _state->busy().isEmpty();
    const bool runs = bool(detail->running);
    const QString pending = QStringLiteral("Есть предложенная редакция — примите её или отклоните");
    if (_selectAll)
        _selectAll->setText(_state->allPicked() ? QStringLiteral("Снять выбор") : QStringLiteral("Выбрать все"));
    if (_fixButton) {
        _fixButton->setText(QStringLiteral("Исправить с ИИ") + counted);
        _fixButton->setEnabled(idle && detail->canFix() && count > 0);
        // The first reason that applies wins: a running check, then a pending proposal, then
        // nothing ticked. The empty string clears an earlier tooltip. An action that merely keeps
        // `busy()` set disables the button without a reason of its own here.
        setPlainToolTip(_fixButton.data(), runs                    ? QStringLiteral("Идёт проверка — дождитесь её итога")
                               : detail->proposalBusy() ? pending
                               : count == 0             ? QStringLiteral("Отметьте замечания галочками")
                                                        : QString());
    }
    if (_checkButton) {
        _checkButton->setText(QStringLiteral("Проверить правки") + counted);
        _checkButton->setEnabled(idle && detail->canCheck() && count > 0);
        // A review of version 4 with the document still at 4 means there are no manual edits to
        // check; at version 5 there are. Without a review this is false. It is the first reason
        // tested for this tooltip, ahead of a running check.
        const bool unchanged = detail->review && detail->document.version <= detail->review->subjectVersion;
        setPlainToolTip(_checkButton.data(), unchanged ? QStringLiteral("После правки руками: ") + _state->subjectWord()
                                                 + QStringLiteral(" не менялся с полной проверки — проверять нечего")
                                 : runs                    ? QStringLiteral("Идёт проверка — дождитесь её итога")
                                 : detail->proposalBusy() ? pending
                                 : count == 0             ? QStringLiteral("Отметьте замечания, правки по которым нужно проверить")
                                                          : QString());
    }
}

// Returns the trimmed question, or nullopt without a navigator, on cancel or for blank text.
// Passing the question on is up to the caller.
QCoro::Task<std::optional<QString>> showCriticAsk(Navigator *context, CriticFinding finding)
{
    if (!context)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("critic-ask"), QStringLiteral("Спросить заказчика · №") + QString::number(finding.number), 8);
    column->addWidget(mutedText(finding.title, dialog, 13));
    column->addWidget(plainLabel(QStringLiteral("Вопрос — уйдёт в интервью проекта"), 13, dialog));
    // Starts with the question suggested by the finding, so the user can send it as it stands.
    QPlainTextEdit *field = linesField(finding.question, 3, 8, dialog);
    field->setObjectName(QStringLiteral("critic-ask.text"));
    column->addWidget(field);
    auto *send = new QPushButton(QStringLiteral("В интервью"));
    send->setObjectName(QStringLiteral("critic-ask.send"));
    column->addWidget(dialogButtons(dialog, send));
    const auto update = [send, field] { send->setEnabled(!field->toPlainText().trimmed().isEmpty()); };
    QObject::connect(field, &QPlainTextEdit::textChanged, send, update);
    // `textChanged` reports later edits only; this first call disables the send button when the
    // suggested question is blank.
    update();
    QObject::connect(send, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("critic-ask.send"), [dialog] { dialog->accept(); }));
    dialog->setFixedWidth(460);
    field->setFocus();
    // The field belongs to the dialog, which may be gone by the time the coroutine resumes; the
    // guarded pointer turns that into "no answer" instead of a read from a deleted widget.
    const QPointer<QPlainTextEdit> typed(field);
    auto showing = context->showDialog(dialog, Telemetry::dialog(QStringLiteral("critic-ask")));
    const int result = co_await std::move(showing);
    if (result != QDialog::Accepted || !typed)
        co_return std::nullopt;
    // The result is trimmed again because the button's check looked at a trimmed copy: "  Когда?
    // " is returned as "Когда?".
    const QString text = typed->toPlainText().trimmed();
    if (text.isEmpty())
        co_return std::nullopt;
    co_return text;
}

// Returns the key of the chosen reason with an optional note, or nullopt without a navigator, on
// cancel or with no reason chosen.
QCoro::Task<std::optional<CriticKeepChoice>> showCriticKeep(Navigator *context, CriticFinding finding, QList<CriticKeepReason> reasons)
{
    if (!context)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("critic-keep"), QStringLiteral("Оставить как есть · №") + QString::number(finding.number), 8);
    column->addWidget(mutedText(finding.title, dialog, 13));
    column->addWidget(plainLabel(QStringLiteral("Причина — её увидит команда:"), 13, dialog));
    auto *group = new QButtonGroup(dialog);
    // Shared between the radio handlers and this coroutine, so the chosen key can still be read
    // after the dialog and its handlers are destroyed.
    auto chosen = std::make_shared<QString>();
    auto *ok = new QPushButton(QStringLiteral("Оставить как есть"));
    ok->setObjectName(QStringLiteral("critic-keep.ok"));
    // Stays disabled until a reason is picked. With an empty `reasons` list it never becomes
    // enabled, and the dialog can only be cancelled.
    ok->setEnabled(false);
    for (const CriticKeepReason &reason : reasons) {
        auto *choice = new QRadioButton(CriticDialogState::_capital(reason.title), dialog);
        choice->setObjectName(QStringLiteral("critic-keep.reason.") + reason.key);
        group->addButton(choice);
        const QString key = reason.key;
        // Moving from one reason to another toggles two buttons, one off and one on. Only the one
        // switched on writes its key, so the order of the two signals does not matter.
        QObject::connect(choice, &QRadioButton::toggled, dialog, [chosen, key, ok](bool on) {
            if (!on)
                return;
            Telemetry::on(QStringLiteral("critic-keep.reason"), [chosen, key, ok] {
                *chosen = key;
                ok->setEnabled(true);
            }, key)();
        });
        column->addWidget(choice);
    }
    column->addWidget(plainLabel(QStringLiteral("Заметка (необязательно)"), 13, dialog));
    QPlainTextEdit *note = linesField({}, 2, 6, dialog);
    note->setObjectName(QStringLiteral("critic-keep.note"));
    column->addWidget(note);
    column->addWidget(dialogButtons(dialog, ok));
    QObject::connect(ok, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("critic-keep.ok"), [dialog] { dialog->accept(); }));
    dialog->setFixedWidth(460);
    const QPointer<QPlainTextEdit> typed(note);
    auto showing = context->showDialog(dialog, Telemetry::dialog(QStringLiteral("critic-keep")));
    const int result = co_await std::move(showing);
    // An empty key counts as no choice, so a reason must have a non-empty key to be accepted.
    if (result != QDialog::Accepted || chosen->isEmpty())
        co_return std::nullopt;
    // The values follow the order of the struct's fields, note first and reason second; both are
    // strings, so swapping them would still compile. If the note field is already gone, the
    // decision stands with an empty note, since only the reason is required.
    co_return CriticKeepChoice{typed ? typed->toPlainText().trimmed() : QString(), *chosen};
}
