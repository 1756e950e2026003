/*
 * Asks the user to confirm a final test, and separately to pick a device for a component. The
 * confirmation dialog turns an offer into explanatory lines, lets the user change the environment
 * mode and shows the scenario with its commands. Two coroutines show the dialogs through the
 * navigator and turn the outcome into an optional, where an empty value means that the user didn't
 * go ahead. After waiting they reach the dialog only through a QPointer.
 */
#include "ui/express/express_fix_dialog.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int fixDialogWidth = 540;

QString shortSha(const QString &sha) { return sha.left(12); }

QLabel *fixText(const QString &text, QWidget *parent, int pixels, bool selectable = false)
{
    QLabel *label = plainLabel(text, pixels, parent);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Shared by lines() and the checkbox handler, so the first line reads the same when the dialog
// opens and after the mode is switched.
QString whereText(bool isolated)
{
    return isolated ? QStringLiteral("Команды сценария запустятся в отдельной копии коммита сборки.")
                    : QStringLiteral("Helper подготовит сервисы, проверит их адреса и выполнит сценарий. Если рабочая папка изменилась, "
                                     "проверка пройдёт в отдельной копии коммита сборки.");
}

} // namespace

// The mode text is always the first entry, and the constructor relies on that when it keeps the
// first label for later updates. The remaining lines depend on the offer alone, not on `isolated`.
QStringList ExpressFixDialog::lines(const ExpressFixOffer &offer, bool isolated)
{
    QStringList out{whereText(isolated)};
    if (!offer.confirmed.isEmpty())
        out << QStringLiteral("Коммит сборки: ") + shortSha(offer.confirmed);
    // Shown when the recorded build commit differs from the one to be confirmed. With 1111
    // recorded and 2222 confirmed, the user reads that the commit will move from 1111 to 2222
    // after a successful test.
    if (offer.recorded != offer.confirmed)
        out << QStringLiteral("Итоговый отчёт попал в Git после отправки статуса. После успешного теста Helper обновит коммит сборки с ")
                   + shortSha(offer.recorded) + QStringLiteral(" на ") + shortSha(offer.confirmed) + QLatin1Char('.');
    // An unknown workspace commit is skipped, since an empty value would otherwise count as
    // different and produce a line without a commit.
    if (!offer.workspace.isEmpty() && offer.workspace != offer.confirmed)
        out << QStringLiteral("Рабочая папка сейчас на ") + shortSha(offer.workspace) + QStringLiteral(". Для v") + QString::number(offer.version)
                   + QStringLiteral(" будет проверен и помечен коммит сборки.");
    out << QStringLiteral("Для проверки в отдельной копии Helper освободит порты работающего предпросмотра.");
    return out;
}

// `_isolated` is read from the member `_offer`, because the parameter has already been moved from.
// This depends on `_offer` being declared before `_isolated` in the class.
ExpressFixDialog::ExpressFixDialog(ExpressFixOffer offer, QWidget *parent) : QDialog(parent), _offer(std::move(offer)), _isolated(_offer.isolated)
{
    setFixedWidth(fixDialogWidth);
    QVBoxLayout *outer = dialogColumn(this, QStringLiteral("final-test"), QStringLiteral("Проверить сценарий и зафиксировать выпуск?"), 12);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("final-test.content"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only the content scrolls. The buttons are added to the outer column, so a long scenario
    // can't push them out of reach.
    scroll->setMaximumHeight(460);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(10);

    const QStringList shown = lines(_offer, _isolated);
    _where = fixText(shown.first(), content, 13);
    _where->setObjectName(QStringLiteral("final-test.where"));
    column->addWidget(_where);
    // Starts at 1 because the first line already has its own label. Selectability is decided by
    // matching the wording from lines(), so a change of text there has to be carried over here.
    for (qsizetype i = 1; i < shown.size(); ++i) {
        // The commit lines are selectable, so a commit can be copied.
        QLabel *line = fixText(shown.at(i), content, 13, shown.at(i).contains(QLatin1String("оммит сборки: ")) || shown.at(i).startsWith(QLatin1String("Рабочая папка")));
        line->setObjectName(QStringLiteral("final-test.line"));
        column->addWidget(line);
    }

    auto *toggle = new QToolButton(content);
    toggle->setObjectName(QStringLiteral("final-test.mode"));
    toggle->setText(QStringLiteral("Режим запуска окружения"));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    column->addWidget(toggle);
    auto *section = new QWidget(content);
    auto *sectionColumn = new QVBoxLayout(section);
    sectionColumn->setContentsMargins(20, 0, 0, 0);
    sectionColumn->setSpacing(4);
    auto *box = new QCheckBox(QStringLiteral("Сценарий сам поднимает тестовое окружение"), section);
    box->setObjectName(QStringLiteral("final-test.isolated"));
    // Set before the toggled signal is connected, so the initial value neither runs the handler
    // nor is reported to telemetry as a user's choice.
    box->setChecked(_isolated);
    sectionColumn->addWidget(box);
    QLabel *hint = fixText(QStringLiteral("Включайте только для команд, которые сами запускают все нужные сервисы."), section, 12);
    setStyleRole(hint, "role", QStringLiteral("muted"));
    sectionColumn->addWidget(hint);
    // Hidden explicitly to match the unchecked toggle. The section starts closed even when the
    // offer is already isolated; the first line still tells which mode applies.
    section->hide();
    column->addWidget(section);
    connect(toggle, &QToolButton::toggled, this, [toggle, section](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        section->setVisible(open);
    });
    // Only the first line depends on the mode, so it is the only text replaced. The new value is
    // what isolated() returns after the dialog is accepted.
    connect(box, &QCheckBox::toggled, this, Telemetry::onValue<bool>(QStringLiteral("final-test.isolated"), [this](bool on) {
                _isolated = on;
                _where->setText(whereText(on));
            }));

    QLabel *recipe = fixText(_offer.scenario + QStringLiteral("\n\nКоманды:\n") + _offer.commands, content, 12, true);
    recipe->setObjectName(QStringLiteral("final-test.recipe"));
    column->addWidget(recipe);
    column->addStretch(1);
    // The scroll area takes ownership of the content here, after its layout is in place; a layout
    // added after this call could leave the content invisible.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("final-test.cancel"));
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    auto *confirm = new QPushButton(QStringLiteral("Запустить финальный тест"), this);
    confirm->setObjectName(QStringLiteral("final-test.confirm"));
    setStyleRole(confirm, "variant", QStringLiteral("filled"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    outer->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("final-test.confirm"), [this] { accept(); }));
}

// Takes the offer by value because a coroutine outlives the call expression. The result has three
// outcomes: true or false for a confirmed mode, and empty for no confirmation, so callers mustn't
// treat false as a cancel.
QCoro::Task<std::optional<bool>> showExpressFixDialog(Navigator *navigator, ExpressFixOffer offer)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new ExpressFixDialog(std::move(offer));
    const QPointer<ExpressFixDialog> alive(dialog);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("final-test")));
    const int result = co_await std::move(showing);
    // The dialog may be destroyed while this coroutine waits. Even an accepted result is then
    // dropped, since the chosen mode can no longer be read.
    if (result != QDialog::Accepted || !alive)
        co_return std::nullopt;
    co_return alive->isolated();
}

// There is one button per device and no default choice, so an empty device list leaves the user
// nothing to do but dismiss the dialog.
QCoro::Task<std::optional<QString>> showExpressDeviceChoice(Navigator *navigator, QString component, QList<RunDevice> devices)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    const QPointer<QDialog> alive(dialog);
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("final-test-device"), QStringLiteral("Устройство для «") + component + QStringLiteral("»"), 6);
    // The choice is shared between the click handlers and this coroutine, so it doesn't depend on
    // the dialog's lifetime. A handler stores the id before it accepts, which means the value is
    // set by the time the result is read.
    auto chosen = std::make_shared<QString>();
    for (const RunDevice &device : devices) {
        auto *option = new QPushButton(device.label.isEmpty() ? device.id : device.label, dialog);
        option->setObjectName(QStringLiteral("final-test-device.option"));
        setStyleRole(option, "variant", QStringLiteral("text"));
        const QString id = device.id;
        QObject::connect(option, &QPushButton::clicked, dialog, [dialog, chosen, id] {
            *chosen = id;
            dialog->accept();
        });
        column->addWidget(option);
    }
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("final-test-device")));
    const int result = co_await std::move(showing);
    // An accepted dialog with an empty id also counts as no choice, so a caller that gets a value
    // can rely on it being non-empty.
    if (result != QDialog::Accepted || !alive || chosen->isEmpty())
        co_return std::nullopt;
    co_return *chosen;
}
