/*
 * Builds the dialog page for one component's run plan and lets the user edit, check and save it.
 * The state object holds the data: editors write their text into it, and its changed signal makes
 * the dialog throw away the scrolled page and build it again from the state. Actions run as
 * detached coroutines on the state and report back through changed; a successful save emits
 * finished, which accepts the dialog. The coroutine at the end creates state and dialog, waits for
 * the dialog to close and hands out the stored result.
 */
#include "ui/local_run_wizard/local_run_wizard.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/local_run/run_panel_parts.h"

#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using runparts::busyBar;
using runparts::green;
using runparts::grey;
using runparts::red;

// A status colour as text is made readable on the theme's surface; the grey is the theme's muted text.
QLabel *text(const QString &value, QWidget *parent, const QColor *colour = nullptr, int pixels = 13)
{
    QLabel *label = plainLabel(value, pixels, parent);
    // Without a colour the label gets no style sheet and keeps the default text colour.
    if (colour) {
        const TrelkTokens tokens = TrelkTokens::of(parent->window()->palette());
        label->setStyleSheet(QStringLiteral("color: %1;").arg((*colour == grey ? tokens.muted() : tokens.legible(*colour)).name()));
    }
    return label;
}

// Picks the line at the top of the page by the plan's source. A source other than saved, ai or
// unknown falls through to the last text, which names the component's folder, so a new source
// value needs a branch of its own here.
QString sourceLine(const RunPlan &plan, const QString &path)
{
    if (plan.source == QStringLiteral("saved"))
        return QStringLiteral("Сохранено командой — проверьте и запускайте.");
    if (plan.source == QStringLiteral("ai"))
        return QStringLiteral("Предложила модель по файлам репозитория — проверьте команды.");
    if (plan.source == QStringLiteral("unknown"))
        return QStringLiteral("Стек не узнан по файлам. «Спросить ИИ» — модель прочтёт репозиторий.");
    return QStringLiteral("Helper определил по файлам папки «") + path
           + QStringLiteral("». Проверьте и сохраните — остальным в команде мастер этого больше не спросит.");
}

} // namespace

// The column and the action buttons must exist before the first _rebuild() at the end, which fills
// the one and enables or disables the others.
LocalRunWizard::LocalRunWizard(LocalRunWizardState *state, QWidget *parent) : QDialog(parent), _state(state)
{
    // The dialog takes ownership, so the state dies with it. The handlers below therefore reach
    // the state through a QPointer.
    _state->setParent(this);
    setWindowTitle(QStringLiteral("Запуск локально · ") + _state->entry().name);
    setModal(true);
    setFixedWidth(width);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 16);
    auto *title = text(QStringLiteral("Запуск локально · ") + _state->entry().name, this, nullptr, 18);
    outer->addWidget(title);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(420);
    outer->addWidget(scroll, 1);
    _content = new QWidget(scroll);
    _column = new QVBoxLayout(_content);
    _column->setContentsMargins(0, 0, 8, 0);
    _column->setSpacing(10);
    scroll->setWidget(_content);

    // These buttons are children of the dialog, not of the page, so a rebuild caused by a click on
    // one of them does not delete it.
    auto *buttons = new FlowLayout(nullptr, 8);
    outer->addLayout(buttons);
    const auto add = [&](const QString &title, const QString &action, std::function<void()> onClick, const char *variant,
                         const char *name) {
        auto *button = new QPushButton(title, this);
        button->setObjectName(QString::fromLatin1(name));
        setStyleRole(button, "variant", QString::fromLatin1(variant));
        // An empty action name connects the click straight to the handler, without telemetry, as
        // for cancel.
        connect(button, &QPushButton::clicked, button, action.isEmpty() ? onClick : Telemetry::on(action, onClick));
        buttons->addWidget(button);
        return button;
    };
    QPointer<LocalRunWizardState> guard = _state;
    add(QStringLiteral("Определить заново"), QStringLiteral("local-run-wizard.redetect"), [guard] { if (guard) runDetached(guard->redetect(), "local run detection"); }, "text", "redetect");
    add(QStringLiteral("Спросить ИИ"), QStringLiteral("local-run-wizard.ask-ai"), [guard] { if (guard) runDetached(guard->askAi(), "local run suggestion"); }, "text", "askAi");
    add(QStringLiteral("Проверить"), QStringLiteral("local-run-wizard.check"), [guard] { if (guard) runDetached(guard->refresh(), "local run check"); }, "text", "check");
    add(QStringLiteral("Отмена"), {}, [this] { reject(); }, "text", "cancel");
    // Both save buttons make the same call. The flag just travels into the result, where the
    // caller reads whether to start.
    add(QStringLiteral("Сохранить"), QStringLiteral("local-run-wizard.save"), [guard] { if (guard) runDetached(guard->save(false), "local run save"); }, "tonal", "save");
    add(QStringLiteral("Сохранить и запустить"), QStringLiteral("local-run-wizard.save-start"), [guard] { if (guard) runDetached(guard->save(true), "local run save"); }, "filled", "saveStart");

    // Typing does not come through here, because setText() emits no change; otherwise each
    // keystroke would replace the editor under the cursor.
    connect(_state, &Notifier::changed, this, &LocalRunWizard::_rebuild);
    // save() stores its result before it emits finished, so an accepted dialog has a result to
    // give.
    connect(_state, &LocalRunWizardState::finished, this, &QDialog::accept);
    _rebuild();
}

// Makes a labelled editor filled from the state, with an optional hint below; the caller puts the
// returned box into the column. Edits are written back at once, so a rebuild at any time keeps
// what was typed.
QWidget *LocalRunWizard::_field(LocalRunWizardState::Field field, const QString &label, const QString &hint, int lines)
{
    auto *box = new QWidget(_content);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(text(label, box, &grey, 12));
    auto *edit = new QPlainTextEdit(_state->text(field), box);
    // The name carries the enum's number: cwd is field0, port is field7. Inserting or reordering
    // Field values changes these names.
    edit->setObjectName(QStringLiteral("field%1").arg(int(field)));
    edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QFont font = edit->font();
    font.setPixelSize(13);
    edit->setFont(font);
    edit->setLineWrapMode(lines > 1 ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (lines == 1)
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Heights follow from the line spacing of the font set above, plus 14 pixels. With a spacing
    // of 16, a one-line field is fixed at 30, while a two-line field may range from 46 to 110 (six
    // lines plus 14).
    const int line = QFontMetrics(font).lineSpacing();
    edit->setMinimumHeight(line * lines + 14);
    edit->setMaximumHeight(line * (lines > 1 ? lines + 4 : 1) + 14);
    QPointer<LocalRunWizardState> guard = _state;
    // Connected after the editor got its initial text, so building the page writes nothing to the
    // state.
    connect(edit, &QPlainTextEdit::textChanged, edit, [guard, edit, field, lines] {
        if (!guard)
            return;
        QString value = edit->toPlainText();
        if (lines == 1 && value.contains(QLatin1Char('\n'))) {
            // A one-line field drops line breaks: pasting 80, a break and 80 leaves 8080.
            // setPlainText emits textChanged again, and that nested call stores the cleaned text,
            // so this one returns without storing.
            value.remove(QLatin1Char('\n'));
            edit->setPlainText(value);
            return;
        }
        guard->setText(field, value);
    });
    layout->addWidget(edit);
    if (!hint.isEmpty()) {
        QLabel *help = text(hint, box, &grey, 11);
        layout->addWidget(help);
    }
    return box;
}

// _column is null until the constructor has made it, and a palette event before that must not
// reach _rebuild(). Comparing with _builtDark skips palette changes that stay within the same
// light or dark mode.
void LocalRunWizard::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The texts' colours are the theme's: another theme builds the page anew.
    if (event->type() == QEvent::PaletteChange && _column && TrelkTokens::of(palette()).isDark != _builtDark)
        _rebuild();
}

// Empties the column and fills it again from the state, choosing the fields by the plan's kind. It
// answers the changed signal, so nothing in it may make the state emit changed, or it would call
// itself.
void LocalRunWizard::_rebuild()
{
    _builtDark = TrelkTokens::of(palette()).isDark;
    using Field = LocalRunWizardState::Field;
    // takeAt() gives null once the column is empty, which ends the loop. Items taken out belong to
    // the caller, hence the delete; the closing stretch is such an item without a widget.
    while (QLayoutItem *item = _column->takeAt(0)) {
        // Out of the tree at once, deleted later: the widget may be the button whose click got here.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // A detached widget no longer turns up in a search by object name, so only the new
            // page's widgets are found.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    const RunPlan &plan = _state->plan();
    const QString kind = plan.kind;
    _column->addWidget(text(sourceLine(plan, _state->entry().path), _content));
    if (!plan.runnableHere())
        _column->addWidget(text(QStringLiteral("На этой машине не запустить: только ") + plan.hostOnly.join(QStringLiteral(", "))
                                    + QStringLiteral(". Соберите приложение в CI или запустите на подходящей машине."),
                                _content, &red));

    _column->addWidget(text(QStringLiteral("Что это"), _content, &grey, 12));
    _addKindChoice(kind);

    // A library gets no run fields, and its save-and-start button is hidden below. The field texts
    // stay in the state, so choosing another kind brings them back.
    const bool library = kind == QStringLiteral("library");
    if (!library) {
        _column->addWidget(_field(Field::cwd, QStringLiteral("Папка компонента (от корня репозитория)")));
        if (kind == QStringLiteral("compose"))
            _column->addWidget(_field(Field::composeFile, QStringLiteral("compose-файл"), QStringLiteral("поднимается как есть; переменные ниже — поверх него")));
        if (kind == QStringLiteral("dockerfile")) {
            _column->addWidget(_field(Field::dockerfile, QStringLiteral("Dockerfile")));
            _column->addWidget(_field(Field::context, QStringLiteral("Папка сборки (context)"),
                                      QStringLiteral("«.» — корень репозитория: если Dockerfile копирует файлы из соседних папок")));
        }
        // Each line is a command of its own; collect() splits the text at line breaks and drops
        // blank lines.
        _column->addWidget(_field(Field::prepare, QStringLiteral("Подготовка — по команде в строке"),
                                  QStringLiteral("выполняется перед запуском, от корня репозитория: cd web && npm install, cd rust && cargo build…"), 2));
        if (!plan.isService())
            _column->addWidget(_field(Field::run, QStringLiteral("Команда запуска"),
                                      QStringLiteral("{device} — выбранное устройство, {backend} — адрес локального бэкенда")));
        // The typed id and the chips are two ways to fill the same field.
        if (plan.needsDevice()) {
            _column->addWidget(_field(Field::device, QStringLiteral("Устройство"), QStringLiteral("id из списка ниже: окно этой машины, эмулятор, телефон")));
            _addDevices();
        }
        // A node plan gets port and address even when it does not count as a service, so it can
        // show them together with a run command.
        if (plan.isService() || kind == QStringLiteral("node")) {
            _column->addWidget(_field(Field::port, QStringLiteral("Порт")));
            _column->addWidget(_field(Field::url, QStringLiteral("Где открыть"), QStringLiteral("адрес откроется в браузере после старта")));
        }
        _column->addWidget(_field(Field::env, QStringLiteral("Переменные окружения — KEY=значение в строке"), {}, 2));
        // An app that is itself a service, or that has no other service beside it, is not asked
        // for a backend.
        if (plan.isApp() && !plan.isService() && !_state->otherServices().isEmpty())
            _addBackendChoice();
        _column->addWidget(_field(Field::required, QStringLiteral("Нужные программы — через запятую")));
        _addMissing();
    }
    if (!plan.note.isEmpty())
        _column->addWidget(text(plan.note, _content, &grey));
    // The message stays through rebuilds until the next save or suggestion clears it.
    if (!_state->error().isEmpty()) {
        QLabel *error = text(_state->error(), _content, &red);
        error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        _column->addWidget(error);
    }
    // Takes up the spare height, so the fields stay together at the top.
    _column->addStretch(1);

    // The search stops at direct children: it reaches the action buttons, cancel among them, and
    // leaves the chips and copy buttons inside the page alone.
    const bool busy = _state->busy();
    for (QPushButton *button : findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly))
        button->setEnabled(!busy);
    // Must follow the loop, which has just set this button like the others. A plan that cannot run
    // on this machine may still be saved, but not started.
    if (auto *saveStart = findChild<QPushButton *>(QStringLiteral("saveStart"), Qt::FindDirectChildrenOnly)) {
        saveStart->setVisible(!library);
        saveStart->setEnabled(!busy && plan.runnableHere());
    }
}

void LocalRunWizard::_addKindChoice(const QString &kind)
{
    QPointer<LocalRunWizardState> guard = _state;
    auto *kinds = new QComboBox(_content);
    kinds->setObjectName(QStringLiteral("kind"));
    for (const QString &name : LocalRunCardState::kinds())
        kinds->addItem(LocalRunCardState::kindLabel(name), name);
    const int index = LocalRunCardState::kinds().indexOf(kind);
    // A kind that is not in the list is shown as command. The plan itself keeps its kind until the
    // user picks one.
    kinds->setCurrentIndex(index >= 0 ? index : LocalRunCardState::kinds().indexOf(QStringLiteral("command")));
    // activated fires on the user's choice and not on setCurrentIndex, so filling the box does not
    // set off another rebuild. The choice itself does, and removes this box while its handler is
    // still running, which holds because the old widgets are deleted later.
    connect(kinds, &QComboBox::activated, kinds, [guard, kinds](int chosen) {
        const QString value = kinds->itemData(chosen).toString();
        // The wrapped handler is made and called in one go, since the value to report is known
        // only after the pick.
        Telemetry::on(QStringLiteral("local-run-wizard.kind"), [guard, value] {
            if (guard)
                guard->chooseKind(value);
        }, value)();
    });
    _column->addWidget(kinds);
}

// The devices to run on, as chips that fill the device field.
void LocalRunWizard::_addDevices()
{
    using Field = LocalRunWizardState::Field;
    QPointer<LocalRunWizardState> guard = _state;
    const auto devices = _state->devices();
    // No value means the check has not come back yet, while an empty list means it found no
    // device.
    if (!devices) {
        _column->addWidget(busyBar(_content));
    } else if (devices->isEmpty()) {
        _column->addWidget(text(QStringLiteral("Устройств не видно: запустите эмулятор или подключите телефон и нажмите «Проверить»."), _content, &grey));
    } else {
        auto *chips = new QWidget(_content);
        auto *flow = new FlowLayout(chips, 6);
        for (const RunDevice &device : *devices) {
            auto *chip = new QPushButton(device.label, chips);
            chip->setCheckable(true);
            // The mark is derived from the field's text, so an id typed by hand also marks its
            // chip at the next rebuild.
            chip->setChecked(_state->text(Field::device).trimmed() == device.id);
            const QString id = device.id;
            connect(chip, &QPushButton::clicked, chip, Telemetry::on(QStringLiteral("local-run-wizard.device"), [guard, id] {
                if (guard) {
                    guard->setText(Field::device, id);
                    // Setting the same backend again is what makes the page rebuild, as setText()
                    // emits nothing. Without it the device field and the chips would still show
                    // the former choice.
                    guard->setBackend(guard->backend());
                }
            }));
            flow->addWidget(chip);
        }
        _column->addWidget(chips);
    }
}

// The backend service an app talks to, and the variable that gives it the address.
void LocalRunWizard::_addBackendChoice()
{
    using Field = LocalRunWizardState::Field;
    QPointer<LocalRunWizardState> guard = _state;
    _column->addWidget(text(QStringLiteral("Бэкенд для приложения ({backend})"), _content, &grey, 12));
    auto *backends = new QComboBox(_content);
    backends->setObjectName(QStringLiteral("backend"));
    for (const QString &name : _state->otherServices())
        backends->addItem(name, name);
    // A backend that is not in the list gives index -1, and the box then shows no selection.
    backends->setCurrentIndex(_state->otherServices().indexOf(_state->backend()));
    connect(backends, &QComboBox::activated, backends, [guard, backends](int chosen) {
        const QString value = backends->itemData(chosen).toString();
        // Unlike the kind, the chosen service's name is not passed to telemetry.
        Telemetry::on(QStringLiteral("local-run-wizard.backend"), [guard, value] {
            if (guard)
                guard->setBackend(value);
        })();
    });
    _column->addWidget(backends);
    _column->addWidget(_field(Field::backendVar, QStringLiteral("Как приложение узнаёт адрес сервера"),
                              QStringLiteral("например BACKEND в --dart-define=BACKEND=… (найдено в коде)")));
}

// The programs the run needs and this machine lacks, each with how to install it.
void LocalRunWizard::_addMissing()
{
    // As with the devices, no value means the check is still out, and an empty list means nothing
    // is missing.
    const auto missing = _state->missing();
    if (!missing) {
        _column->addWidget(busyBar(_content));
    } else if (missing->isEmpty()) {
        _column->addWidget(text(QStringLiteral("✓ Всё нужное на этой машине есть"), _content, &green));
    } else {
        for (const QString &program : *missing) {
            auto *row = new QWidget(_content);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto *mark = new QLabel(row);
            mark->setTextFormat(Qt::PlainText);
            mark->setPixmap(trelkPixmap(TrelkIcon::Error, 16, red, devicePixelRatioF()));
            mark->setFixedSize(16, 16);
            line->addWidget(mark, 0, Qt::AlignTop);
            const QString hint = LocalRunWizardState::installHint(program);
            QLabel *label = text(QStringLiteral("нет ") + program + QStringLiteral(" — ")
                                     + (hint.isEmpty() ? QStringLiteral("установите и нажмите «Проверить»") : hint), row);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(label, 1);
            // A spaced dash in the hint is taken as the mark that a command follows; other hints
            // get no copy button.
            if (hint.contains(QStringLiteral(" — "))) {
                auto *copy = new QPushButton(row);
                copy->setObjectName(QStringLiteral("copyInstall"));
                copy->setIcon(trelkIcon(TrelkIcon::Copy, grey, 16));
                setPlainToolTip(copy, QStringLiteral("Скопировать команду"));
                setStyleRole(copy, "variant", QStringLiteral("text"));
                // Takes what follows the last separator, whose length is 3: space, dash, space.
                // From "a — b — c" it copies "c".
                const QString command = hint.mid(hint.lastIndexOf(QStringLiteral(" — ")) + 3);
                connect(copy, &QPushButton::clicked, copy, Telemetry::on(QStringLiteral("local-run-wizard.copy-install"), [command] {
                    QGuiApplication::clipboard()->setText(command);
                }));
                line->addWidget(copy, 0, Qt::AlignTop);
            }
            _column->addWidget(row);
        }
    }
}

// The parameters are taken by value because the coroutine goes on after its caller's arguments may
// be gone.
QCoro::Task<std::optional<LocalRunWizardResult>> showLocalRunWizard(Navigator *navigator, QString name, RunPlan plan,
                                                                    QString path, QString kind, Project project,
                                                                    QString dir, QStringList otherServices)
{
    // The caller sees the same as for a cancelled dialog.
    if (!navigator)
        co_return std::nullopt;
    // Made without a parent; the dialog's constructor adopts it in the next statement.
    auto *state = new LocalRunWizardState(std::move(project), std::move(dir), LocalRunEntry{name, path, kind}, std::move(plan),
                                          std::move(otherServices));
    auto *dialog = new LocalRunWizard(state);
    QPointer<LocalRunWizardState> guard = state;
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("local-run-wizard")));
    const int result = co_await std::move(showing);
    // The guard is null when the dialog, and the state with it, was destroyed before this
    // coroutine resumed. The result is then lost and counts as cancelled.
    if (result != QDialog::Accepted || !guard)
        co_return std::nullopt;
    co_return guard->result();
}
