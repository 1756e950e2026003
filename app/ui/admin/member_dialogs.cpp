/*
 * Builds the dialogs for a project's members: changing a role, inviting somebody and handing over
 * an invitation link. Each is a coroutine that fills a QDialog, gives it to the Navigator and
 * waits for it to close; the two that ask return the choice, or std::nullopt when the dialog was
 * not accepted. They only collect answers, and acting on a choice is left to the caller.
 * projectAdminDialogs wraps them as callbacks, so ProjectAdminScreenState can ask its questions
 * without building widgets itself.
 */
#include "ui/admin/member_dialogs.h"

#include "services/platform_client/telemetry.h"
#include "ui/admin/admin_roles.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/wrap_combo_box.h"
#include "ui/local_run/run_panel_parts.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The raw hue. askMemberRole passes it through legible with the dialog's palette before painting,
// so change the colour here and leave the fitting to the background there.
const QColor roleWarningAmber{0xD7, 0x96, 0x28};

QLabel *memberFieldLabel(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, 12, parent);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

// "Отмена" and the filled yes button at the right; the yes button is returned.
QPushButton *memberDialogButtons(QDialog *dialog, QVBoxLayout *column, const QString &yes, const QString &action)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    // Built from the dialog's object name, so the dialog must have its name before this call:
    // "member-role" gives "member-role.cancel".
    cancel->setObjectName(dialog->objectName() + QStringLiteral(".cancel"));
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    auto *confirm = new QPushButton(yes, dialog);
    confirm->setObjectName(action);
    setStyleRole(confirm, "variant", QStringLiteral("filled"));
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter typed in a
    // text field would then press one of them. Both are switched off, since with only one off the
    // other would still be picked.
    cancel->setAutoDefault(false);
    confirm->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Only the cancel button is wired here. The caller must connect the returned one, because it
    // may have values to store before it accepts the dialog.
    return confirm;
}

void paintText(QLabel *label, const QColor &colour)
{
    // The palette is copied, changed in one role and set back, so the label's other colours stay
    // as they were.
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
}

} // namespace

// Asks for a member's role and right, starting from the present ones. The member is taken by value
// because the coroutine goes on after the caller's argument may be gone. The result holds both
// values, also when only one of them was changed.
QCoro::Task<std::optional<ProjectAdminScreenState::MemberChoice>> askMemberRole(Navigator *navigator, Json member)
{
    if (!navigator)
        co_return std::nullopt;
    using Choice = ProjectAdminScreenState::MemberChoice;
    const QStringList funcs = adminroles::funcs();
    const QStringList rights = adminroles::permissions();
    // The handlers below capture by value, so the state they change sits behind a shared pointer:
    // they all work on the same object. It also outlives the widgets, which lets the result be
    // read once the dialog has closed.
    auto working = std::make_shared<Choice>(Choice{json::string(member, "func"), json::string(member, "permission")});
    // A missing or non-text field gets a default: a member with neither field starts as developer
    // with edit. This has to come before wasClient is taken and before the lists are set, as both
    // read the working values.
    if (!json::field(member, "func") || !json::field(member, "func")->is_string())
        working->func = QStringLiteral("developer");
    if (!json::field(member, "permission") || !json::field(member, "permission")->is_string())
        working->permission = QStringLiteral("edit");
    // Fixed when the dialog opens, so the warning compares with the starting role and not with the
    // last pick. Developer to client warns, client to developer warns with the other text,
    // developer to admin does not, and going back to the starting role hides the warning again.
    const bool wasClient = working->func == QLatin1String("client");

    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("member-role"), QStringLiteral("Роль: ") + adminroles::nameOf(member), 8);
    auto *content = new QWidget(dialog);
    content->setFixedWidth(380);
    auto *fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(6);
    fields->addWidget(memberFieldLabel(QStringLiteral("Роль в проекте"), content));
    auto *role = new WrapComboBox(content);
    role->setObjectName(QStringLiteral("member-role.func"));
    for (const QString &func : funcs)
        role->addItem(adminroles::capitalized(adminroles::funcLabel(func)), func);
    // indexOf gives -1 for a role not in the list; the developer's row is shown then. If that is
    // not listed either, the outer max turns -1 into 0, the first row.
    role->setCurrentIndex(std::max<qsizetype>(0, funcs.indexOf(working->func) < 0 ? funcs.indexOf(QStringLiteral("developer")) : funcs.indexOf(working->func)));
    fields->addWidget(role);
    fields->addWidget(memberFieldLabel(QStringLiteral("Право"), content));
    auto *right = new WrapComboBox(content);
    right->setObjectName(QStringLiteral("member-role.permission"));
    for (const QString &permission : rights)
        right->addItem(adminroles::capitalized(adminroles::permissionLabel(permission)), permission);
    fields->addWidget(right);
    QLabel *help = plainLabel(QStringLiteral("Администратор проекта всегда с правом администратора: выкладка в prod, участники и настройки проекта"),
                              12, content);
    help->setObjectName(QStringLiteral("member-role.help"));
    setStyleRole(help, "role", QStringLiteral("muted"));
    fields->addWidget(help);
    QLabel *warning = plainLabel(QString(), 12, content);
    warning->setObjectName(QStringLiteral("member-role.warning"));
    paintText(warning, TrelkTokens::of(dialog->palette()).legible(roleWarningAmber));
    fields->addWidget(warning);
    column->addWidget(content);
    QPushButton *save = memberDialogButtons(dialog, column, QStringLiteral("Сохранить"), QStringLiteral("member-role.save"));

    // The right's choice and the notes follow the working values.
    const auto follow = [=] {
        // A right not in the list is shown as edit. Only the shown row is chosen here; the working
        // value is not written.
        const qsizetype shownRight = rights.indexOf(working->permission);
        right->setCurrentIndex(int(shownRight < 0 ? rights.indexOf(QStringLiteral("edit")) : shownRight));
        const bool admin = working->func == QLatin1String("admin");
        // The right's list is locked while the role is admin, and the help text appears with it to
        // say why.
        right->setEnabled(!admin);
        help->setVisible(admin);
        const bool client = working->func == QLatin1String("client");
        warning->setVisible(client != wasClient);
        warning->setText(client ? QStringLiteral("Заказчик видит только то, что открыто заказчику: внутренняя кухня команды для него закроется.")
                                : QStringLiteral("Человек перестанет быть заказчиком и увидит внутреннюю кухню команды."));
    };
    // Run once by hand, because the signals below come only after a pick and the notes would
    // otherwise start out in the wrong state.
    follow();
    QObject::connect(role, &QComboBox::activated, dialog, Telemetry::onArg<int>(QStringLiteral("member-role.func"), [=](int index) {
                         working->func = role->itemData(index).toString();
                         // With its list locked the user cannot set the right for an admin, so it
                         // is set here, before follow shows it.
                         if (working->func == QLatin1String("admin"))
                             working->permission = QStringLiteral("admin");
                         follow();
                     }));
    // QComboBox::activated is sent for a user's pick, not for setCurrentIndex. That is why follow
    // may move this list without running the handler again; with currentIndexChanged it would.
    QObject::connect(right, &QComboBox::activated, dialog, Telemetry::onArg<int>(QStringLiteral("member-role.permission"), [=](int index) {
                         working->permission = right->itemData(index).toString();
                         follow();
                     }));
    QObject::connect(save, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("member-role.save"), [dialog] { dialog->accept(); }));
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("member-role")));
    // From here on only the answer and the working values are used, never the widgets, so nothing
    // depends on the dialog still existing.
    const int answer = co_await std::move(showing);
    if (answer != QDialog::Accepted)
        co_return std::nullopt;
    co_return *working;
}

// Asks whom to invite and in which role. The roles offered are just those in funcs, so the caller
// decides what may be chosen; admin only selects the wording of the note. Without candidates the
// list of people is left out and the address has to be typed.
QCoro::Task<std::optional<ProjectAdminScreenState::InviteChoice>> askInvite(Navigator *navigator, QList<Json> candidates,
                                                                            QStringList funcs, bool admin)
{
    if (!navigator)
        co_return std::nullopt;
    using Choice = ProjectAdminScreenState::InviteChoice;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("member-invite"), QStringLiteral("Позвать в проект"), 8);
    auto *content = new QWidget(dialog);
    content->setFixedWidth(440);
    auto *fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(6);
    // Created before the list of people because that list's handler writes into it, though it is
    // placed below the list in the layout.
    auto *email = new QLineEdit(content);
    email->setObjectName(QStringLiteral("member-invite.email"));
    email->setPlaceholderText(QStringLiteral("name@example.com"));
    if (!candidates.isEmpty()) {
        fields->addWidget(memberFieldLabel(QStringLiteral("Из рабочей группы"), content));
        auto *pick = new QComboBox(content);
        pick->setObjectName(QStringLiteral("member-invite.pick"));
        // The first row carries an empty address, so picking it clears the field.
        pick->addItem(QStringLiteral("—"), QString());
        for (const Json &person : candidates) {
            const QString mail = json::string(person, "email");
            const QString name = json::string(person, "full_name").trimmed();
            const QString label = name.isEmpty() ? mail : name + QStringLiteral(" · ") + mail;
            // Only the visible label is shortened to 380 pixels, to fit the content's 440. The
            // tooltip is made from the whole label and the item's data keeps the whole address, so
            // the cut never reaches the invitation.
            pick->addItem(content->fontMetrics().elidedText(label, Qt::ElideRight, 380), mail);
            pick->setItemData(pick->count() - 1, plainToolTip(label), Qt::ToolTipRole);
        }
        fields->addWidget(pick);
        // A pick merely copies the address into the field, where it can still be edited. The field
        // is the one source read when sending.
        QObject::connect(pick, &QComboBox::activated, dialog, Telemetry::onArg<int>(QStringLiteral("member-invite.pick"), [pick, email](int index) {
                             email->setText(pick->itemData(index).toString());
                         }));
    }
    fields->addWidget(memberFieldLabel(QStringLiteral("Почта"), content));
    fields->addWidget(email);
    fields->addWidget(memberFieldLabel(QStringLiteral("Роль в проекте"), content));
    auto *role = new WrapComboBox(content);
    role->setObjectName(QStringLiteral("member-invite.role"));
    for (const QString &func : funcs)
        role->addItem(adminroles::capitalized(adminroles::funcLabel(func)), func);
    // The developer is preselected when offered; otherwise indexOf gives -1 and max makes it the
    // first row.
    role->setCurrentIndex(std::max<qsizetype>(0, funcs.indexOf(QStringLiteral("developer"))));
    // Nothing has to follow a pick, as the role is read when the invitation is sent; the
    // connection is there for the Telemetry wrapper alone.
    QObject::connect(role, &QComboBox::activated, dialog, Telemetry::onArg<int>(QStringLiteral("member-invite.role"), [](int) {}));
    fields->addWidget(role);
    QLabel *noteText = plainLabel(admin ? QStringLiteral("Кто уже в рабочей группе — войдёт в проект сразу. Остальным уйдёт ссылка: по ней человек "
                                                         "заведёт аккаунт или войдёт в свой.")
                                        : QStringLiteral("Аналитик зовёт разработчика или заказчика. Кто уже в рабочей группе — войдёт в проект "
                                                         "сразу, остальным уйдёт ссылка."),
                                  12, content);
    noteText->setObjectName(QStringLiteral("member-invite.note"));
    setStyleRole(noteText, "role", QStringLiteral("muted"));
    fields->addWidget(noteText);
    column->addWidget(content);
    QPushButton *send = memberDialogButtons(dialog, column, QStringLiteral("Позвать"), QStringLiteral("member-invite.send"));
    auto chosen = std::make_shared<Choice>();
    // The choice is stored before accept, since the waiting coroutine reads it once the dialog has
    // closed. Spaces around a pasted address are dropped.
    QObject::connect(send, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("member-invite.send"), [=] {
                         *chosen = Choice{email->text().trimmed(), role->currentData().toString()};
                         dialog->accept();
                     }));
    // With no list to pick from, typing the address is the first step, so the cursor starts there.
    if (candidates.isEmpty())
        email->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("member-invite")));
    const int answer = co_await std::move(showing);
    if (answer != QDialog::Accepted)
        co_return std::nullopt;
    co_return *chosen;
}

// Shows the link until the dialog is closed. However it closes, the result is the same, so the
// dialog's answer is not looked at.
QCoro::Task<void> showInviteLink(Navigator *navigator, QString email, QString url)
{
    if (!navigator)
        co_return;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("invite-link"), QStringLiteral("Ссылка-приглашение"), 10);
    auto *content = new QWidget(dialog);
    // The text's height below is computed for this same 460, so the two numbers must change
    // together or the text gets the wrong height.
    content->setFixedWidth(460);
    auto *texts = new QVBoxLayout(content);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(10);
    QLabel *about = plainLabel(email + QStringLiteral(" ещё не в рабочей группе. Ссылка живёт две недели — отправьте её человеку: по "
                                                      "ней он войдёт сразу в этот проект."),
                               13, content);
    about->setObjectName(QStringLiteral("invite-link.text"));
    // Beside the link's own wrapping the column would not ask the text's height for its width.
    about->setMinimumHeight(about->heightForWidth(460));
    texts->addWidget(about);
    QWidget *shownLink = runparts::mono(url, content, 13);
    shownLink->setObjectName(QStringLiteral("invite-link.url"));
    texts->addWidget(shownLink);
    column->addWidget(content);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *copy = new QPushButton(QStringLiteral("Скопировать"), dialog);
    copy->setObjectName(QStringLiteral("invite-link.copy"));
    setStyleRole(copy, "variant", QStringLiteral("text"));
    auto *done = new QPushButton(QStringLiteral("Готово"), dialog);
    done->setObjectName(QStringLiteral("invite-link.done"));
    setStyleRole(done, "variant", QStringLiteral("filled"));
    copy->setAutoDefault(false);
    done->setAutoDefault(false);
    buttons->addWidget(copy);
    buttons->addWidget(done);
    column->addLayout(buttons);
    const QString link = url;
    // Copying leaves the dialog open, so it can be repeated. The handler holds its own copy of the
    // link and does not lean on the coroutine's frame.
    QObject::connect(copy, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("invite-link.copy"), [link] {
                         if (QClipboard *clipboard = QGuiApplication::clipboard())
                             clipboard->setText(link);
                     }));
    QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("invite-link")));
    co_await std::move(showing);
}

ProjectAdminScreenState::Dialogs projectAdminDialogs(Navigator *navigator)
{
    // The callbacks may be kept longer than the navigator lives. The QPointer turns null when it
    // is destroyed, and askMemberRole, askInvite and showInviteLink then end at once instead of
    // using a dangling pointer. It is read at each call, not when the callbacks are made.
    const QPointer<Navigator> over = navigator;
    ProjectAdminScreenState::Dialogs dialogs;
    dialogs.memberRole = [over](Json member) { return askMemberRole(over, std::move(member)); };
    // The name is put into the question before the dialog is requested, so the member itself is
    // not needed while the answer is awaited.
    dialogs.memberRemove = [over](Json member) {
        return showConfirmDialog(over, QStringLiteral("member-remove"),
                                 QStringLiteral("Убрать ") + adminroles::nameOf(member) + QStringLiteral(" из проекта?"),
                                 QStringLiteral("Человек потеряет доступ к файлам, чату и конференциям проекта. В рабочей группе он остаётся."),
                                 QStringLiteral("Убрать"));
    };
    dialogs.invite = [over](QList<Json> candidates, QStringList funcs, bool admin) {
        return askInvite(over, std::move(candidates), std::move(funcs), admin);
    };
    dialogs.showLink = [over](QString email, QString url) { return showInviteLink(over, std::move(email), std::move(url)); };
    // Needs no navigator, so it goes on working after that is gone.
    dialogs.copy = [](QString text) {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    };
    return dialogs;
}
