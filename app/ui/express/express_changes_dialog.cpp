/*
 * Asks the user two questions around an iteration, what to change in the next one and whether to
 * move to the main process, and hands both to the express tab as callbacks. Each dialog is shown
 * by a coroutine that waits on the navigator and reads the answer from the dialog once it is
 * accepted. Cancelling gives nullopt, which callers must keep apart from an empty text or a false:
 * those are real answers.
 */
#include "ui/express/express_changes_dialog.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/critic/critic_card.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/local_run/run_panel_parts.h"
#include "ui/meetings/dictation_button.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int changesDialogWidth = 560;

QLabel *changesText(const QString &text, QWidget *parent, int pixels) { return plainLabel(text, pixels, parent); }

} // namespace

// Puts dictated text on a new line below what is there: " 1. Export " and "2. Tablet" give "1.
// Export", a line break, "2. Tablet". Blank input gives the dictated text alone, which is not
// trimmed itself.
QString ExpressChangesDialog::withDictated(const QString &input, const QString &dictated)
{
    const QString kept = input.trimmed();
    return kept.isEmpty() ? dictated : kept + QLatin1Char('\n') + dictated;
}

// With required set there is no way on without a list: the skip button is not made, and the main
// button adds to the list instead of starting the iteration.
ExpressChangesDialog::ExpressChangesDialog(int number, bool required, QWidget *parent) : QDialog(parent), _required(required)
{
    QVBoxLayout *column = dialogColumn(this, QStringLiteral("express-changes"),
                                       QStringLiteral("Что меняем в версии ") + QString::number(number) + QLatin1Char('?'), 12);
    setFixedWidth(changesDialogWidth);
    QLabel *intro = changesText(
        QStringLiteral("Опишите или надиктуйте всё, что заказчик хочет поменять после показа: что исправить, что добавить, что убрать, "
                       "нужны ли новые устройства (планшет, ТВ…). Списком, как есть — можно вставить из письма или заметок. Агент разнесёт "
                       "это по брифу и спросит только о том, что непонятно."),
        this, 13);
    intro->setObjectName(QStringLiteral("express-changes.intro"));
    column->addWidget(intro);

    _input = new QPlainTextEdit(this);
    _input->setObjectName(QStringLiteral("express-changes.input"));
    _input->setPlaceholderText(QStringLiteral("1. Добавить экспорт задач в Excel\n2. Версия для планшета\n3. …"));
    const int line = QFontMetrics(_input->font()).lineSpacing();
    // The height beyond the text lines: border and document margin on both sides plus 8. With a
    // border of 1, a margin of 4 and a line of 16 this is 18, so the field may be 178 to 306 high.
    // The font is measured once, here.
    const int frame = 2 * (_input->frameWidth() + int(_input->document()->documentMargin())) + 8;
    _input->setMinimumHeight(10 * line + frame);
    _input->setMaximumHeight(18 * line + frame);
    column->addWidget(_input);

    // Dictated text may arrive after the dialog has been destroyed; the guarded pointer then drops
    // it.
    const QPointer<ExpressChangesDialog> self(this);
    auto onText = [self](QString text) {
        if (self)
            self->addDictated(text);
    };
    auto *dictation = new DictationButton(onText, QStringLiteral("Надиктовать"), {}, {}, this);
    dictation->setObjectName(QStringLiteral("express-changes.dictate"));
    column->addWidget(dictation, 0, Qt::AlignLeft);
    // The way without a list gets its own line: beside the other two it would not fit the dialog.
    if (!required) {
        auto *skip = new QPushButton(QStringLiteral("Без списка — пусть спросит агент"), this);
        skip->setObjectName(QStringLiteral("express-changes.skip"));
        setStyleRole(skip, "variant", QStringLiteral("text"));
        column->addWidget(skip, 0, Qt::AlignLeft);
        connect(skip, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("express-changes.skip"), [this] {
                    // Accepting with an empty result means "go on without a list", unlike Cancel,
                    // which rejects the dialog.
                    _result.clear();
                    accept();
                }));
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("express-changes.cancel"));
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    buttons->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    _send = new QPushButton(required ? QStringLiteral("Добавить") : QStringLiteral("Начать итерацию"), this);
    _send->setObjectName(QStringLiteral("express-changes.send"));
    setStyleRole(_send, "variant", QStringLiteral("filled"));
    buttons->addWidget(_send);
    connect(_send, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("express-changes.send"), [this] {
                // Blank input does not close the dialog, so within this class an accepted empty
                // result comes from the skip button alone.
                _result = _input->toPlainText().trimmed();
                if (!_result.isEmpty())
                    accept();
            }));
    column->addLayout(buttons);
    connect(_input, &QPlainTextEdit::textChanged, this, &ExpressChangesDialog::_follow);
    // The field starts empty and no textChanged has fired yet, so the send button gets its first,
    // disabled state here. _send must exist by now.
    _follow();
    // Waits for the event loop, because the dialog is not yet on screen while its constructor
    // runs. The field may be gone by then, hence the guard.
    QTimer::singleShot(0, _input, [input = QPointer<QPlainTextEdit>(_input)] {
        if (input)
            input->setFocus();
    });
}

// Replaces the whole text, which resets the field's undo history and puts the cursor at the start;
// hence the move to the end. The change also fires textChanged, so _follow enables the send
// button.
void ExpressChangesDialog::addDictated(const QString &dictated)
{
    _input->setPlainText(withDictated(_input->toPlainText(), dictated));
    _input->moveCursor(QTextCursor::End);
}

// Uses the same trimming as the send handler, so the button is enabled just when a click would be
// accepted.
void ExpressChangesDialog::_follow() { _send->setEnabled(!_input->toPlainText().trimmed().isEmpty()); }

// Gives nullopt without a navigator, on cancel, or if the dialog is gone by the time the wait
// ends.
QCoro::Task<std::optional<QString>> showChangesDialog(Navigator *navigator, int number, bool required)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new ExpressChangesDialog(number, required);
    const QPointer<ExpressChangesDialog> alive(dialog);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("express-changes")));
    const int result = co_await std::move(showing);
    // The close code does not prove that the dialog still exists, so the pointer is checked as
    // well before its text is read.
    if (result != QDialog::Accepted || !alive)
        co_return std::nullopt;
    co_return alive->result();
}

ExpressClassicDialog::ExpressClassicDialog(QWidget *parent) : QDialog(parent)
{
    QVBoxLayout *column = dialogColumn(this, QStringLiteral("to-classic"), QStringLiteral("Перевести в основной процесс?"), 12);
    setFixedWidth(changesDialogWidth);
    column->addWidget(changesText(
        QStringLiteral("Дальше проект ведётся как обычный: черновики BRD, FRS и SRS становятся документами (их можно пересобрать «своим "
                       "агентом» по коду и отдать на утверждение), вернётся «ИИ-мастер» с воротами этапов; полная сверка кода с "
                       "требованиями предложит эпики на пробелы. Вкладка «Экспресс» останется в «Управлении» — переключиться обратно "
                       "можно в любой момент."),
        this, 13));
    _audit = new QCheckBox(QStringLiteral("Сначала аудит безопасности агентом"), this);
    _audit->setObjectName(QStringLiteral("to-classic.audit"));
    // The audit is on unless the user clears the box.
    _audit->setChecked(true);
    // The handler is empty because the box itself holds the state; the connection is there for the
    // telemetry wrapper.
    connect(_audit, &QCheckBox::toggled, this, Telemetry::onValue<bool>(QStringLiteral("to-classic.audit"), [](bool) {}));
    column->addWidget(_audit);
    QLabel *where = changesText(QStringLiteral("Отчёт — в .trelk/express/AUDIT.md, критичное — в BACKLOG.md"), this, 12);
    setStyleRole(where, "role", QStringLiteral("muted"));
    where->setContentsMargins(26, 0, 0, 0);
    column->addWidget(where);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    auto *confirm = new QPushButton(QStringLiteral("Перевести"), this);
    confirm->setObjectName(QStringLiteral("to-classic.confirm"));
    setStyleRole(confirm, "variant", QStringLiteral("filled"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("to-classic.confirm"), [this] { accept(); }));
}

// Reads the live check box, so it has to be called while the dialog still exists.
bool ExpressClassicDialog::audit() const { return _audit->isChecked(); }

// Has three outcomes: nullopt leaves the project as it is, true confirms with the audit first,
// false confirms without it.
QCoro::Task<std::optional<bool>> showClassicDialog(Navigator *navigator)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new ExpressClassicDialog;
    const QPointer<ExpressClassicDialog> alive(dialog);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("to-classic")));
    const int result = co_await std::move(showing);
    if (result != QDialog::Accepted || !alive)
        co_return std::nullopt;
    co_return alive->audit();
}

// Packs the dialogs as callbacks that can be kept longer than the navigator. Each captures a
// guarded pointer and reads it at the moment of the call; once the navigator is gone, the two
// dialogs of this file answer nullopt.
ExpressTabLinks::StepDialogs expressStepDialogs(Navigator *navigator)
{
    const QPointer<Navigator> at(navigator);
    ExpressTabLinks::StepDialogs dialogs;
    dialogs.confirm = [at](QString name, QString title, QString text, QString yes) {
        return showConfirmDialog(at.data(), std::move(name), std::move(title), std::move(text), std::move(yes));
    };
    dialogs.toClassic = [at] { return showClassicDialog(at.data()); };
    dialogs.changes = [at](int number, bool required) { return showChangesDialog(at.data(), number, required); };
    dialogs.criticFullReview = [at](QString name) { return confirmCriticFullReview(at.data(), std::move(name)); };
    return dialogs;
}
