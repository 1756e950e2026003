/*
 * Builds the group dialog, gives it to the navigator and suspends until it closes, then returns
 * the user's choice or nothing. While the dialog is open its widgets write into two shared values,
 * the typed name and the ticked ids, and the code after the await reads those alone. Judging the
 * choice is left to TeamChatState::createGroup.
 */
#include "ui/coding_chats/team_chat_group_dialog.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

QCoro::Task<std::optional<ChatGroupChoice>> showChatGroupDialog(Navigator *navigator, QList<ChatMember> members)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("chat-group"));
    dialog->setWindowTitle(QStringLiteral("Новая группа"));
    dialog->setFixedWidth(420);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(10);
    auto *heading = new QLabel(QStringLiteral("Новая группа"), dialog);
    heading->setTextFormat(Qt::PlainText);
    setStyleRole(heading, "role", QStringLiteral("title"));
    layout->addWidget(heading);
    auto *label = new QLabel(QStringLiteral("Название"), dialog);
    label->setTextFormat(Qt::PlainText);
    setStyleRole(label, "role", QStringLiteral("muted"));
    layout->addWidget(label);
    auto *name = new QLineEdit(dialog);
    name->setObjectName(QStringLiteral("chat-group.name"));
    label->setBuddy(name);
    layout->addWidget(name);
    // Kept outside the dialog, which may be gone when the result comes back.
    auto typed = std::make_shared<QString>();
    // The handler holds its own share of the string, and the connection ends with the field. A
    // name never typed stays empty.
    QObject::connect(name, &QLineEdit::textChanged, name, [typed](const QString &text) { *typed = text; });

    // Ticking order is the order of the ids sent.
    auto ticked = std::make_shared<QStringList>();
    auto *scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget(scroll);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    for (const ChatMember &member : members) {
        auto *box = new QCheckBox(member.name(), list);
        box->setObjectName(QStringLiteral("chat-group.member"));
        const QString id = member.id;
        // Removing the id before adding it keeps it in the list at most once and moves a member
        // ticked again to the end: A, B, then A off and on gives B, A.
        QObject::connect(box, &QCheckBox::toggled, box, [ticked, id](bool on) {
            ticked->removeAll(id);
            if (on)
                ticked->append(id);
        });
        column->addWidget(box);
    }
    // The stretch takes up spare height, so a few boxes stay together at the top.
    column->addStretch(1);
    scroll->setWidget(list);
    scroll->setMaximumHeight(260);
    layout->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    auto *create = new QPushButton(QStringLiteral("Создать"), dialog);
    create->setObjectName(QStringLiteral("chat-group.create"));
    setStyleRole(create, "variant", QStringLiteral("filled"));
    buttons->addWidget(cancel);
    buttons->addWidget(create);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(create, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("chat-group.create"), [dialog] { dialog->accept(); }));
    name->setFocus();

    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("chat-group")));
    const int result = co_await std::move(showing);
    // Closing with Escape ends in a reject just as the cancel button does, so both give nothing.
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    // The name is still untrimmed, and either part may be empty; createGroup() trims the name and
    // ignores a choice that lacks a name or members.
    co_return ChatGroupChoice{*typed, *ticked};
}
