// The repository card: the clone address, the default branch and the latest commits, the mirror of an
// outside repository, and the dialog that shows a new personal git token once.
#include "ui/infra/infra_repo_card.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/infra/infra_glyphs.h"
#include "ui/infra/infra_screen.h"
#include "ui/infra/infra_screen_state.h"
#include "ui/local_run/run_panel_parts.h"
#include "ui/repo_sync/git_access_dialog.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using namespace runparts;

// Selectable monospace text that keeps its line breaks as sent.
QLabel *monoLine(const QString &text, QWidget *parent, int pixels)
{
    auto *shown = new QLabel(parent);
    // Plain text keeps angle brackets and ampersands in an address, token or command from being
    // taken for markup.
    shown->setTextFormat(Qt::PlainText);
    shown->setText(text);
    shown->setWordWrap(true);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    shown->setFont(infraMonoFont(shown->font(), pixels));
    return shown;
}

} // namespace

// Builds the card from the state in one pass. A project without a repository gets the head and one
// line; otherwise the address, branch, commits and actions follow, and an outside repository adds
// its mirror state at the end.
InfraRepoCard::InfraRepoCard(InfraScreenState *state, QWidget *parent)
    : InfraCardFrame(parent), _state(state)
{
    const bool exists = _state->repo().repoExists();
    const bool external = _state->repo().repoExternal();
    // Stays null when a repository exists or the user may not edit, and the head then has no
    // button.
    QPushButton *create = nullptr;
    if (!exists && _state->canEdit()) {
        // Disabled while the state reports "repo" as busy, so a card built during a running
        // creation does not offer a second one.
        create = button(QStringLiteral("Создать"), QStringLiteral("infra.repo.create"), [this] { runDetached(_state->repo().createRepo(), "repository creation"); },
                        !_state->busy(QStringLiteral("repo")), this, "filled");
        create->setObjectName(QStringLiteral("infraRepoCreate"));
        create->setIcon(infraGlyph(InfraGlyph::plus, Qt::white));
    }
    setHead(QStringLiteral("Репозиторий"),
            external ? QStringLiteral("Код живёт во внешнем репозитории — сборки идут из него.")
                     : QStringLiteral("Встроенный git платформы: в нём уже лежат AGENTS.md, docs/ и дорожная карта из плана работ."),
            create);
    // Everything below describes an existing repository, so the card ends here without one.
    if (!exists) {
        body()->addWidget(label(QStringLiteral("Репозитория ещё нет"), this));
        return;
    }
    const QString url = _state->repo().cloneUrl();
    auto *address = new QWidget(this);
    auto *addressLine = new QHBoxLayout(address);
    addressLine->setContentsMargins(0, 0, 0, 0);
    addressLine->setSpacing(6);
    QLabel *urlLabel = monoLine(url, address, 13);
    urlLabel->setObjectName(QStringLiteral("infraRepoUrl"));
    addressLine->addWidget(urlLabel, 1);
    // The handler holds its own copy of the address, so the clipboard gets exactly the text shown
    // in this card, without asking the state again.
    addressLine->addWidget(iconButton(TrelkIcon::Copy, QStringLiteral("Скопировать адрес"), QStringLiteral("infra.repo.copy-url"),
                                      [url] { QGuiApplication::clipboard()->setText(url); }, address));
    body()->addWidget(address);

    QString branch = QStringLiteral("ветка по умолчанию: ") + _state->repo().defaultBranch();
    // The count is added only when there are commits: with branch "main" and 5 commits the line
    // reads "ветка по умолчанию: main · коммитов показано: 5", with none it ends after "main".
    if (const int count = _state->repo().commitCount(); count > 0)
        branch += QStringLiteral(" · коммитов показано: ") + QString::number(count);
    QLabel *branchLine = note(branch, this);
    branchLine->setObjectName(QStringLiteral("infraRepoBranch"));
    body()->addWidget(branchLine);
    // Each commit has its own eliding label, so a long message is shortened on its line and does
    // not wrap or widen the card.
    for (const QString &line : _state->repo().commitLines()) {
        auto *commit = new ElidedLabel(this);
        commit->setObjectName(QStringLiteral("infraRepoCommit"));
        commit->setFont(infraMonoFont(commit->font(), 12));
        commit->setFullText(line);
        body()->addWidget(commit);
    }

    auto *actions = new QWidget(this);
    auto *row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(8);
    // Publishing has its own busy key, "docs", so it is blocked by itself and not by an operation
    // running under "repo".
    if (_state->canEdit())
        row->addWidget(button(QStringLiteral("Выложить документы в docs/"), QStringLiteral("infra.docs.publish"),
                              [this] { runDetached(_state->repo().publishDocs(), "documents publishing"); }, !_state->busy(QStringLiteral("docs")), actions,
                              "outlined"));
    // The two kinds of repository need different credentials, so just one of these buttons
    // appears: the user's own access for an outside repository, or a personal token for the
    // built-in git. Neither asks for canEdit(), since both concern the user's own access.
    if (external) {
        // The caption itself tells whether access has been set, so the user sees it without
        // opening the dialog.
        QPushButton *access = button(_state->repo().hasOwnGitAccess() ? QStringLiteral("Мой доступ к репозиторию")
                                                                : QStringLiteral("Мой доступ к репозиторию — не задан"),
                                     QStringLiteral("infra.repo.external-access"), [this] { runDetached(_state->repo().externalAccess(), "git access"); },
                                     actions, "outlined");
        access->setObjectName(QStringLiteral("infraRepoAccess"));
        row->addWidget(access);
    } else {
        QPushButton *token = button(QStringLiteral("Личный git-токен"), QStringLiteral("infra.repo.git-token"),
                                    [this] { runDetached(_state->repo().gitToken(), "git token"); }, actions, "outlined");
        token->setObjectName(QStringLiteral("infraRepoToken"));
        row->addWidget(token);
    }
    row->addStretch(1);
    body()->addWidget(actions);
    // Comes after the action row has been added, which puts the mirror's lines at the bottom of
    // the card.
    if (external)
        _mirrorState(body(), this);
}

// Adds what matters only for an outside repository: whether the platform may write to it, the last
// mirror error and the move to the built-in git. The parameter hides the method body() here, so
// the widgets go into the layout that was passed in.
void InfraRepoCard::_mirrorState(QVBoxLayout *body, QWidget *parent)
{
    const Json &repo = _state->repo().record();
    // The right to write picks both the text and its colour: grey for plain information, amber
    // where the documents do not reach the repository and an administrator has to act.
    QLabel *push = json::boolean(repo, "can_push")
        ? label(QStringLiteral("Платформа пишет в репозиторий: документы и план уходят туда сами."), parent, 13, &grey)
        : label(QStringLiteral("Платформа только читает репозиторий: документы и план туда не уходят. Администратору проекта — в веб-кабинете "
                               "«Доставка» → «Подключить внешний репозиторий» заново, с «токеном на запись» (права repository: Read and Write)."),
                parent, 13, &amber);
    push->setObjectName(QStringLiteral("infraRepoPush"));
    body->addWidget(push);
    // An empty error adds no line. The text can be selected so that it can be copied into a
    // message.
    if (const QString error = json::scalarText(repo, "mirror_error"); !error.isEmpty()) {
        QLabel *failed = label(QStringLiteral("Последняя сверка с репозиторием: ") + error, parent, 13, &red);
        failed->setObjectName(QStringLiteral("infraRepoMirrorError"));
        failed->setTextInteractionFlags(Qt::TextSelectableByMouse);
        body->addWidget(failed);
    }
    if (_state->repo().mayMoveToGitea()) {
        // The move waits for every operation, not for one key: anyBusy() disables it, while
        // creation and publishing each look only at their own.
        QPushButton *move = button(QStringLiteral("Перенести репозиторий в ") + InfraRepo::builtInGitHost(), QStringLiteral("infra.repo.move-gitea"),
                                   [this] { runDetached(_state->repo().moveToGitea(), "move to the built-in git"); }, !_state->anyBusy(), parent, "outlined");
        move->setObjectName(QStringLiteral("infraRepoMove"));
        // The stretch after the button keeps it at its natural width; added straight to the column
        // it would be drawn across the whole card.
        auto *line = new QHBoxLayout;
        line->addWidget(move);
        line->addStretch(1);
        body->addLayout(line);
    }
}

// Opens the git access dialog and finishes when it is closed. The address is taken by value, since
// the coroutine may still run after the caller's string is gone, and is then moved on to the
// dialog.
QCoro::Task<void> InfraScreen::gitAccess(QPointer<Navigator> navigator, QString url)
{
    if (!navigator)
        co_return;
    auto showing = showGitAccessDialog(navigator, std::move(url));
    co_await std::move(showing);
}

// Shows a new token with its clone command and finishes when the dialog closes. It returns
// nothing, so the way the dialog was closed makes no difference. Without a navigator it ends at
// once and the token is not shown.
QCoro::Task<void> InfraScreen::showGitToken(QPointer<Navigator> navigator, QString token, QString command, QString problem)
{
    if (!navigator)
        co_return;
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("git-token"));
    dialog->setWindowTitle(QStringLiteral("Личный git-токен"));
    dialog->setFixedWidth(560);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(10);
    QLabel *heading = label(QStringLiteral("Личный git-токен"), dialog, 16);
    setStyleRole(heading, "role", QStringLiteral("title"));
    layout->addWidget(heading);
    layout->addWidget(label(QStringLiteral("Токен показывается один раз — сохраните его."), dialog, 14));
    // The token can be selected with the mouse; the copy button below takes the command instead.
    QLabel *shownToken = monoLine(token, dialog, 14);
    shownToken->setObjectName(QStringLiteral("gitTokenValue"));
    layout->addWidget(shownToken);
    // A non-empty problem means the token could not be stored. It is still shown above, and the
    // red line tells the user why it has to be kept by hand.
    if (!problem.isEmpty()) {
        QLabel *why = label(QStringLiteral("Токен не сохранён в Helper: ") + problem, dialog, 13, &red);
        why->setObjectName(QStringLiteral("gitTokenProblem"));
        layout->addWidget(why);
    }
    layout->addWidget(note(QStringLiteral("Клонирование:"), dialog));
    QLabel *shownCommand = monoLine(command, dialog, 12);
    shownCommand->setObjectName(QStringLiteral("gitTokenCommand"));
    layout->addWidget(shownCommand);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The command is captured by value and the handler leaves the dialog open, so the token stays
    // in view after copying.
    QPushButton *copy = button(QStringLiteral("Скопировать команду"), QStringLiteral("git-token.copy"),
                               [command] { QGuiApplication::clipboard()->setText(command); }, dialog, "text");
    copy->setObjectName(QStringLiteral("gitTokenCopy"));
    buttons->addWidget(copy);
    buttons->addWidget(button(QStringLiteral("Готово"), QStringLiteral("git-token.done"), [dialog] { dialog->accept(); }, dialog, "filled"));
    layout->addLayout(buttons);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("git-token")));
    // Nothing is read from the dialog after the wait, so no guarded pointer is needed here, unlike
    // in the editors that return a text.
    co_await std::move(showing);
}
