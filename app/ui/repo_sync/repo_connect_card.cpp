/*
 * Builds the card for git access in one pass of the constructor, from what the state holds at that
 * moment. The head is drawn first and is all a folded card has; an open one adds the address,
 * login and key lines, the buttons and a note. The card does not listen to the state, so a shown
 * key, a new key or a change of idle() appears only in a card built anew. Clicks go back to the
 * state through guarded handlers, or to onToggle for the head.
 */
#include "ui/repo_sync/repo_connect_card.h"

#include "core/json.h"
#include "core/trelk_tokens.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/plain_text.h"
#include "ui/common/status_colours.h"
#include "ui/repo_sync/repo_card.h"
#include "ui/repo_sync/repo_panel_state.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

RepoConnectCard::RepoConnectCard(RepoPanelState *state, bool open, std::function<void()> onToggle, const QWidget *panel, QWidget *parent)
    : QFrame(parent)
{
    // The connection data is dereferenced unchecked, so the state must hold it before a card is
    // built. The local name also hides QObject::connect, which is why the calls below are written
    // with the class name.
    const Json &connect = *state->connect();
    const TrelkTokens tokens = TrelkTokens::of(panel->palette());
    QFrame *frame = this;
    repocard::styleCard(frame, QStringLiteral("repoConnectCard"));
    auto *column = repocard::cardLayout<QVBoxLayout>(frame, 8);

    auto *head = new repocard::TileButton(frame);
    head->setObjectName(QStringLiteral("repo-connect"));
    head->setFlat(true);
    head->setStyleSheet(QStringLiteral("QPushButton#repo-connect { border: none; padding: 0; text-align: left; background: transparent; }"));
    auto *headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(12);
    QLabel *icon = repocard::mark(TrelkIcon::Key, 22, tokens.accent(), head, panel);
    headRow->addWidget(icon, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = repocard::text(QStringLiteral("Подключиться через git"), head, 14);
    setStyleRole(title, "role", QStringLiteral("title"));
    titles->addWidget(title);
    titles->addWidget(repocard::muted(QStringLiteral("Склонировать проект на другой компьютер или работать в своём редакторе"), head, 12));
    headRow->addLayout(titles, 1);
    QLabel *chevron = repocard::mark(open ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, 20, tokens.muted(), head, panel);
    headRow->addWidget(chevron, 0, Qt::AlignVCenter);
    // Mouse events pass through the labels to the button, so the icon, the titles and the chevron
    // act as one surface. The loop has to come after the last label of the head is made.
    for (QLabel *label : head->findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    head->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    column->addWidget(head);
    // The card does not fold itself; it only reports the click, and the owner decides what `open`
    // is for the next card.
    QObject::connect(head, &QPushButton::clicked, head, std::move(onToggle));
    // A folded card stops here, so the key and the clone command are not put into any widget.
    if (!open)
        return;

    // An empty key is a valid case: the key line then shows a dash without the eye button, and
    // both copy buttons are disabled.
    const QString key = json::string(connect, "key");
    const QFont mono = [&] {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(13);
        return font;
    }();
    // Adds one row of caption, value and optional trailing widget. The caption's fixed 64 pixels
    // make the values start at the same place in each row. The caption also ends the value's
    // object name, as in "repo-connect.Логин", so changing a caption changes that name.
    auto line = [&](const QString &caption, const QString &value, QWidget *trailing) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *name = repocard::muted(caption, frame, 13);
        name->setWordWrap(false);
        name->setFixedWidth(64);
        row->addWidget(name);
        auto *shown = new QLabel(value, frame);
        shown->setTextFormat(Qt::PlainText);
        shown->setFont(mono);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown->setObjectName(QStringLiteral("repo-connect.") + caption);
        shown->setMinimumWidth(40);
        // The tip repeats the value as passed in, so for a hidden key it shows the bullets and not
        // the key.
        setPlainToolTip(shown, value);
        shown->setText(value);
        row->addWidget(shown, 1);
        if (trailing)
            row->addWidget(trailing);
        column->addLayout(row);
        return shown;
    };
    line(QStringLiteral("Адрес"), json::string(connect, "clone_url"), nullptr);
    line(QStringLiteral("Логин"), json::string(connect, "login"), nullptr);
    QToolButton *eye = nullptr;
    if (!key.isEmpty()) {
        // The button may still be clicked after the state is gone; the guarded pointer is then
        // null and the click does nothing.
        QPointer<RepoPanelState> guard = state;
        eye = repocard::iconButton(state->showKey() ? TrelkIcon::KeyOff : TrelkIcon::Key,
                         state->showKey() ? QStringLiteral("Скрыть ключ") : QStringLiteral("Показать ключ"), QStringLiteral("repo.key.show"),
                         [guard] {
                             if (guard)
                                 guard->toggleShowKey();
                         },
                         true, frame);
        eye->setObjectName(QStringLiteral("repo.key.show"));
    }
    // Three cases: no key gives a dash, a key with showKey() on gives the key, otherwise 16
    // bullets. The number of bullets is fixed, so the mask does not give away the key's length.
    line(QStringLiteral("Ключ"), key.isEmpty() ? QStringLiteral("—") : state->showKey() ? key : QString(16, QChar(0x2022)), eye);
    if (json::boolean(connect, "legacy")) {
        auto *note = repocard::text(QStringLiteral("Ключ выпускали раньше, и платформа его не сохранила — показать его нельзя. Выпустите новый: прежний "
                                         "перестанет работать."),
                          frame, 13);
        note->setObjectName(QStringLiteral("repo-connect.legacy"));
        note->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.legible(statuscolour::amber).name()));
        column->addWidget(note);
    }
    const QString command = json::string(connect, "clone_command");
    // onState stores the command and the message by value when the card is built. Copying
    // therefore works on the real text even while the key line shows bullets.
    auto *copyCommand = repocard::actionButton(QStringLiteral("Скопировать команду клонирования"), QStringLiteral("repo.clone.copy"),
                                     repocard::onState(state, &RepoPanelState::copy, "repo copy", command,
                                             QStringLiteral("Команда скопирована — выполните её в терминале, в папке для проектов")),
                                     !key.isEmpty(), frame, QStringLiteral("filled"), TrelkIcon::Copy);
    copyCommand->setObjectName(QStringLiteral("repo.clone.copy"));
    auto *copyKey = repocard::actionButton(QStringLiteral("Скопировать ключ"), QStringLiteral("repo.key.copy"),
                                 repocard::onState(state, &RepoPanelState::copy, "repo copy", key, QStringLiteral("Ключ скопирован")), !key.isEmpty(),
                                 frame, QString(), TrelkIcon::Key);
    copyKey->setObjectName(QStringLiteral("repo.key.copy"));
    // Unlike the copy buttons this one does not need a key, so it stays available when there is
    // none yet. It depends on the state being idle when the card was built.
    auto *rotate = repocard::actionButton(QStringLiteral("Выпустить новый ключ"), QStringLiteral("repo.key.rotate"),
                                repocard::onState(state, &RepoPanelState::rotateKey, "repo key rotate"), state->idle(), frame, QStringLiteral("text"),
                                TrelkIcon::Renew);
    rotate->setObjectName(QStringLiteral("repo.key.rotate"));
    column->addWidget(flowRow({copyCommand, copyKey, rotate}, frame, 4));
    // The note names the branch to push to; when the data gives none, it says "local".
    QString branch = json::string(connect, "branch");
    if (branch.isEmpty())
        branch = QStringLiteral("local");
    auto *note = repocard::muted(QStringLiteral("Ключ один на все ваши компьютеры: откройте проект на другом — здесь будет тот же ключ. Логин и ключ уже в "
                                      "команде; git спросит их, только если клонировать по голому адресу. Свою работу отправляйте в ветку ")
                           + branch + QStringLiteral("."),
                       frame, 12);
    note->setObjectName(QStringLiteral("repo-connect.note"));
    column->addWidget(note);
}
