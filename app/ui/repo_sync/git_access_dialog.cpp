/*
 * Holds two modal questions about a project's outside git repository, both built on the scrollable
 * frame made by frame() and shown through Navigator::showDialog. The access dialog prefills what
 * AppSettings has saved for the host, and its buttons start detached coroutines that write the
 * settings first and close the dialog afterwards, so the dialog's result tells whether access was
 * saved. The switch dialog only collects consent; the folder is attached after it has closed, and
 * a failure there is reported in a snack bar. Whatever may vanish during an await is held by
 * QPointer.
 */
#include "ui/repo_sync/git_access_dialog.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/detached.h"
#include "services/platform_client/telemetry.h"
#include "services/repo_sync/git_sync.h"
#include "services/repo_sync/git_urls.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_text.h"
#include "ui/common/snack_bar.h"

#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Plain text format keeps markup in a repository address or an error message from being
// interpreted. An empty role leaves the label's default style.
QLabel *paragraph(const QString &text, QWidget *parent, const QString &role = {})
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (!role.isEmpty())
        setStyleRole(label, "role", role);
    return label;
}

QPushButton *button(const QString &text, const QString &variant, QWidget *parent)
{
    auto *made = new QPushButton(text, parent);
    if (!variant.isEmpty())
        setStyleRole(made, "variant", variant);
    return made;
}

// The dialog's frame: a scrollable column above a row of buttons.
struct Frame {
    QDialog *dialog;
    QVBoxLayout *column;
    QHBoxLayout *buttons;
};

// The dialog is created without a parent; the callers pass it to Navigator::showDialog. The button
// row sits outside the scroll area, so it stays in view however long the text grows, and it opens
// with a stretch that pushes added buttons to the right. Callers reach the scrolled widget through
// column->parentWidget() and use it as the parent of what they add.
Frame frame(const QString &name, const QString &title, int width)
{
    auto *dialog = new QDialog;
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    dialog->setFixedWidth(width);
    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 18);
    auto *scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 22, 24, 8);
    column->setSpacing(10);
    auto *heading = paragraph(title, content, QStringLiteral("title"));
    heading->setObjectName(name + QStringLiteral(".title"));
    column->addWidget(heading);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 0, 24, 0);
    buttons->addStretch(1);
    outer->addLayout(buttons);
    return {dialog, column, buttons};
}

// Parameters are taken by value because the coroutine runs detached and outlives the click handler
// that started it.
QCoro::Task<void> saveAccess(QPointer<QDialog> dialog, QString host, QString user, QString token)
{
    auto saving = AppSettings::instance()->setGitAccess(host, user, token);
    co_await std::move(saving);
    // The user may have cancelled while the settings were being written; a dialog that is gone or
    // already hidden must not be accepted after that. If the write throws, this point isn't
    // reached and the dialog stays open.
    if (dialog && dialog->isVisible())
        dialog->accept();
}

// Forgetting is the same write with an empty user and token. It ends in reject, so the waiting
// showGitAccessDialog returns false: nothing was saved for a caller to go on with.
QCoro::Task<void> forgetAccess(QPointer<QDialog> dialog, QString host)
{
    auto forgetting = AppSettings::instance()->setGitAccess(host, QString(), QString());
    co_await std::move(forgetting);
    if (dialog)
        dialog->reject();
}

} // namespace

QCoro::Task<bool> showGitAccessDialog(Navigator *navigator, QString url, QString problem)
{
    AppSettings *settings = AppSettings::instance();
    if (!navigator || !settings)
        co_return false;
    // Access is looked up and stored by host, not by full address, so two repositories on one host
    // share a login and token.
    const QString host = gitUrlHost(url);
    const std::optional<GitAccess> saved = settings->gitAccessFor(host);
    const QString tokenPage = tokenPageFor(url);

    auto [dialog, column, buttons] = frame(QStringLiteral("git-access"), QStringLiteral("Доступ к ") + host, 560);
    QWidget *content = column->parentWidget();
    if (!problem.isEmpty())
        column->addWidget(paragraph(problem, content, QStringLiteral("danger")));
    column->addWidget(paragraph(QStringLiteral("Код проекта живёт во внешнем репозитории\n") + url + QStringLiteral("\nПускает туда сам ") + host
                                    + QStringLiteral(" — по вашей учётной записи на нём; токен Trelk там не действует."),
                                content));
    column->addWidget(paragraph(QStringLiteral("1. Создайте на сервере токен доступа с правами repository: Read and Write (в Gitea: аватар → "
                                               "Настройки → Приложения → «Создать токен»)."),
                                content));
    auto *link = button(tokenPage, QStringLiteral("text"), content);
    link->setObjectName(QStringLiteral("git-access.token-page"));
    link->setIcon(trelkIcon(TrelkIcon::OpenLink, link->palette().color(QPalette::Link), 16));
    setPlainToolTip(link, tokenPage);
    column->addWidget(link, 0, Qt::AlignLeft);
    QObject::connect(link, &QPushButton::clicked, link,
                     Telemetry::on(QStringLiteral("git-access.token-page"), [tokenPage] { QDesktopServices::openUrl(QUrl(tokenPage)); }));
    column->addWidget(paragraph(QStringLiteral("2. Укажите свой логин на сервере и этот токен. Токен хранится только на этом компьютере."), content));
    column->addWidget(paragraph(QStringLiteral("Логин на ") + host, content, QStringLiteral("muted")));
    // The saved login is shown again, the saved token is not: its field starts empty, and the save
    // handler reads an empty field as "keep the old one".
    auto *login = new QLineEdit(saved ? saved->user : QString(), content);
    login->setObjectName(QStringLiteral("git-access.login"));
    column->addWidget(login);
    column->addWidget(paragraph(QStringLiteral("Токен доступа"), content, QStringLiteral("muted")));
    auto *token = new QLineEdit(content);
    token->setObjectName(QStringLiteral("git-access.token"));
    token->setEchoMode(QLineEdit::Password);
    token->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    column->addWidget(token);
    if (saved)
        column->addWidget(paragraph(QStringLiteral("пусто — оставить сохранённый"), content, QStringLiteral("muted")));
    column->addWidget(paragraph(QStringLiteral("Не пускает и с токеном — попросите владельца репозитория добавить вас в него с правом записи."),
                                content, QStringLiteral("muted")));
    column->addStretch(1);

    // The detached save and forget tasks may finish after the dialog has been destroyed, so they
    // get this guard and not the raw pointer.
    const QPointer<QDialog> guard(dialog);
    if (saved) {
        auto *forget = button(QStringLiteral("Забыть доступ"), QStringLiteral("danger"), dialog);
        forget->setObjectName(QStringLiteral("git-access.forget"));
        // The row already begins with a stretch. Inserting at 0 puts this button in front of it,
        // at the far left, away from the cancel and save buttons that are appended at the right
        // end.
        buttons->insertWidget(0, forget);
        buttons->insertStretch(1, 1);
        QObject::connect(forget, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("git-access.forget"), [guard, host] {
                             runDetached(forgetAccess(guard, host), "git access forget");
                         }));
    }
    auto *cancel = button(QStringLiteral("Отмена"), QStringLiteral("text"), dialog);
    auto *save = button(QStringLiteral("Сохранить"), QStringLiteral("filled"), dialog);
    save->setObjectName(QStringLiteral("git-access.save"));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    const QString savedToken = saved ? saved->token : QString();
    QObject::connect(save, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("git-access.save"), [guard, host, login, token, savedToken] {
                         // A field holding only spaces counts as empty. With a saved token "abc"
                         // and "  " typed, chosen is "abc", so a new login can be saved without
                         // entering the token again; with nothing saved, chosen is empty and the
                         // click does nothing.
                         const QString chosen = token->text().trimmed().isEmpty() ? savedToken : token->text();
                         // Nothing to save: the dialog stays open rather than store an empty token.
                         if (chosen.trimmed().isEmpty())
                             return;
                         runDetached(saveAccess(guard, host, login->text(), chosen), "git access save");
                     }));
    login->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("git-access")));
    // Suspends until the dialog closes. No widget is touched after this, just the result: accept
    // comes from saveAccess alone, while cancelling and forgetting both reject.
    const int result = co_await std::move(showing);
    co_return result == QDialog::Accepted;
}

QCoro::Task<bool> confirmSwitchOrigin(Navigator *navigator, GitForeignOrigin foreign, QString folder)
{
    if (!navigator)
        co_return false;
    auto [dialog, column, buttons] = frame(QStringLiteral("switch-origin"), QStringLiteral("Сделать рабочим репозиторий Trelk?"), 540);
    QWidget *content = column->parentWidget();
    // An empty current address means the folder has its own git without a remote; this flag
    // selects both the description and the promise below.
    const bool hadOrigin = !foreign.currentUrl.isEmpty();
    column->addWidget(paragraph(hadOrigin ? QStringLiteral("Папка сейчас подключена к другому репозиторию:\n") + foreign.currentUrl
                                          : QStringLiteral("В папке свой git, но без удалённого репозитория."),
                                content));
    column->addWidget(paragraph(QStringLiteral("Репозиторий проекта в Trelk: ") + foreign.projectUrl
                                    + QStringLiteral(". Если переключить, работа пойдёт в него: ваши коммиты и файлы уедут туда, а свежее из него "
                                                     "приедет в папку."),
                                content));
    // The text names the remote kept for the old address and the suffix of files set aside,
    // neither of which is produced here, so it has to stay in step with what GitSync::switchOrigin
    // does.
    auto *promise = paragraph(hadOrigin ? QStringLiteral("Прежний адрес не пропадёт: он останется в git под именем «before-trelk» — с его ветками. "
                                                         "В папке ничего не удаляется.")
                                        : QStringLiteral("В папке ничего не удаляется: файлы, совпавшие с файлами репозитория, отложим рядом (.local)."),
                              content, QStringLiteral("title"));
    column->addWidget(promise);
    column->addStretch(1);
    auto *later = button(QStringLiteral("Не сейчас"), QStringLiteral("text"), dialog);
    auto *confirm = button(QStringLiteral("Переключить на Trelk"), QStringLiteral("filled"), dialog);
    confirm->setObjectName(QStringLiteral("switch-origin.confirm"));
    buttons->addWidget(later);
    buttons->addWidget(confirm);
    QObject::connect(later, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("switch-origin.confirm"), [dialog] { dialog->accept(); }));
    // Focus starts on the declining button, so a stray Enter does not switch the folder.
    later->setFocus();
    // The dialog can stay open for a long time and the switch adds another wait; the navigator may
    // be destroyed in either, so it is checked again before the snack bar is shown.
    const QPointer<Navigator> guard(navigator);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("switch-origin")));
    const int result = co_await std::move(showing);
    if (result != QDialog::Accepted)
        co_return false;
    // Reached only after consent. True is returned once the switch has completed without throwing;
    // an exception leads to the message and then to the final false, which a caller sees just as
    // it sees a refusal.
    try {
        auto switching = GitSync::switchOrigin(folder, foreign.projectUrl);
        co_await std::move(switching);
        co_return true;
    } catch (const std::exception &) {
        if (guard && guard->stack())
            showSnackBar(guard->stack(), failureText());
    }
    co_return false;
}
