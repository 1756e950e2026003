// The repository card's side of the infrastructure state: the repository as the platform reports it,
// creating it, publishing the documents, the move into the built-in git and a personal git token.
#include "ui/infra/infra_screen_state_repo.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/url_encoding.h"
#include "services/platform_client/trelk_api.h"
#include "ui/infra/infra_screen_state.h"

#include <QUrl>

namespace {

// Answers questions about the repository from the JSON record held here, computing them on each
// call, and runs the actions that change that record. Creating, publishing and moving go through
// the shared state's `_run` under the keys "repo", "docs" and "migrate", and leave their result in
// the record or in the note. The token flow works outside `_run`, so it catches and reports its
// own failures. The shared state can be destroyed while a request or dialog is pending, so a
// QPointer taken before the wait is tested before that state is touched again.
constexpr int shownCommits = 5;

} // namespace

QString InfraRepo::builtInGitHost() { return QStringLiteral("git.trelk.app"); }

bool InfraRepo::repoExists() const { return json::boolean(record(), "exists"); }

// Only the exact word "external" counts; another provider value makes the repository not external,
// and with it closes the move in mayMoveToGitea.
bool InfraRepo::repoExternal() const { return json::string(record(), "provider") == QLatin1String("external"); }

QString InfraRepo::cloneUrl() const { return json::scalarText(record(), "clone_url"); }

QString InfraRepo::defaultBranch() const
{
    const QString branch = json::scalarText(record(), "default_branch");
    // An empty branch, as in the empty record held before the first reply, reads as "main".
    return branch.isEmpty() ? QStringLiteral("main") : branch;
}

int InfraRepo::commitCount() const
{
    // Entries that are not objects are left out, as in commitLines, but there is no limit here:
    // seven commits and a null give 7, while commitLines returns five lines.
    int count = 0;
    for (const Json &commit : json::array(record(), "commits"))
        count += commit.is_object() ? 1 : 0;
    return count;
}

QString InfraRepo::commitLine(const Json &commit)
{
    // The `true` makes leftJustified cut as well as pad: "3f2a91c0d4" becomes "3f2a91c0", and
    // "3f2a" gets four blanks, so the messages start in the same column.
    const QString hash = json::scalarText(commit, "hash").leftJustified(8, QLatin1Char(' '), true);
    return hash + QStringLiteral("  ") + json::scalarText(commit, "message");
}

QStringList InfraRepo::commitLines() const
{
    QStringList out;
    for (const Json &commit : json::array(record(), "commits")) {
        // The limit counts lines written, not entries visited, so a skipped entry does not use up
        // one of the five.
        if (out.size() == shownCommits)
            break;
        if (commit.is_object())
            out << commitLine(commit);
    }
    return out;
}

bool InfraRepo::hasOwnGitAccess() const
{
    // Access is looked up by host alone, without scheme or path. An empty clone address gives an
    // empty host and the answer false.
    const QString host = QUrl(cloneUrl()).host();
    // The settings pointer is tested first because the last operand dereferences it.
    return _state._services.settings && !host.isEmpty() && _state._services.settings->gitAccessFor(host).has_value();
}

bool InfraRepo::mayMoveToGitea() const
{
    // Three things must hold together: the repository is external, the platform offers Gitea, and
    // the user is either an admin or has "lead" as the membership's "func".
    return repoExternal() && json::boolean(record(), "gitea_available") && (_state.isAdmin() || json::string(_state._membership, "func") == QLatin1String("lead"));
}

QString InfraRepo::cloneCommand(const QString &cloneUrl, const QString &email)
{
    QString address = cloneUrl;
    const qsizetype scheme = address.indexOf(QStringLiteral("://"));
    // The e-mail goes right behind the three characters of "://": with an https address the marker
    // is at index 5, so the text is inserted at 8. Encoding turns the e-mail's own "@" into "%40",
    // which leaves the added "@" as the separator before the host. Without a scheme or an e-mail
    // the address stays as it is.
    if (scheme >= 0 && !email.isEmpty())
        address.insert(scheme + 3, url::encodeUriComponent(email) + QLatin1Char('@'));
    return QStringLiteral("git clone ") + address;
}

QCoro::Task<void> InfraRepo::createRepo()
{
    const QString project = _state.project().id;
    auto running = _state._run(QStringLiteral("repo"),
                               [this, project]() -> QCoro::Task<void> {
                                   const QPointer<InfraScreenState> self(&_state);
                                   auto creating = TrelkApi::createRepo(project);
                                   co_await std::move(creating);
                                   // The reply to the creation is not used; the record comes from
                                   // this second request, which must follow the first. If either
                                   // throws, nothing is stored.
                                   auto reading = TrelkApi::repo(project);
                                   Json repo = co_await std::move(reading);
                                   if (self)
                                       _state._storeNewest(InfraScreenState::Field::repo, std::move(repo));
                               },
                               QStringLiteral("Репозиторий создан"));
    co_await std::move(running);
}

QCoro::Task<void> InfraRepo::publishDocs()
{
    const QString project = _state.project().id;
    auto running = _state._run(QStringLiteral("docs"), [this, project]() -> QCoro::Task<void> {
        const QPointer<InfraScreenState> self(&_state);
        auto publishing = TrelkApi::publishDocs(project);
        const qint64 written = co_await std::move(publishing);
        // The QPointer tells whether the state still exists, `_disposed` whether it has been shut
        // down while still existing; the note needs both checks. It is set inside the action
        // because the number of files is known only here.
        if (self && !_state._disposed)
            _state._note = QStringLiteral("Выложено файлов: ") + QString::number(written);
    });
    // `_run` clears the note when it starts and keeps what the action set once it succeeds.
    co_await std::move(running);
}

QCoro::Task<void> InfraRepo::moveToGitea()
{
    const QPointer<InfraScreenState> self(&_state);
    const QString host = builtInGitHost();
    auto asking = _state._confirm(
        QStringLiteral("Перенести репозиторий в ") + host + QStringLiteral("?"),
        QStringLiteral("Сначала платформа заберёт свежий код из внешнего репозитория, потом вся история уедет в Gitea: рабочая ветка проекта "
                       "станет local, рядом появятся dev и prod, остальные ветки и метки внешнего репозитория переедут как есть (спорящие "
                       "с local, dev и prod — под legacy/). Документы переедут в репозиторий документов, права выдадутся по составу "
                       "проекта, сборки переключатся на Gitea. Внешний репозиторий останется как был — вебхук в нём, если настраивали, "
                       "снимите сами. Адрес клонирования станет адресом платформы; Helper сам переведёт папки разработчиков на local. "
                       "Отменить перенос нельзя."));
    // The left operand is evaluated first, so `self` is tested after the dialog has closed. A
    // refusal and a destroyed state both end here, before `_state` is used below.
    if (!co_await std::move(asking) || !self)
        co_return;
    const QString project = _state.project().id;
    auto running = _state._run(QStringLiteral("migrate"), [this, project, host]() -> QCoro::Task<void> {
        const QPointer<InfraScreenState> alive(&_state);
        auto moving = TrelkApi::moveToGitea(project);
        const Json moved = co_await std::move(moving);
        // The reply to the move only feeds the note; the card's record is read anew once the move
        // has finished.
        auto reading = TrelkApi::repo(project);
        Json repo = co_await std::move(reading);
        if (!alive)
            co_return;
        _state._storeNewest(InfraScreenState::Field::repo, std::move(repo));
        const Json *docs = json::field(moved, "docs");
        // "branches" is an array and is shown by its size, while "docs" is a number and falls back
        // to "0" when absent or of another type. A reply with repo "team/app", three branches and
        // docs 12 ends the note with "team/app, веток 3, файлов документов 12".
        _state._note = QStringLiteral("Перенесено в ") + host + QStringLiteral(": ") + json::scalarText(moved, "repo") + QStringLiteral(", веток ")
            + QString::number(json::array(moved, "branches").size()) + QStringLiteral(", файлов документов ")
            + (docs && docs->is_number() ? json::textForm(*docs) : QStringLiteral("0"));
    });
    co_await std::move(running);
}

QCoro::Task<void> InfraRepo::externalAccess()
{
    // The dialog is an optional callback; without one the action does nothing.
    if (!_state._ui.gitAccess)
        co_return;
    const QPointer<InfraScreenState> self(&_state);
    auto showing = _state._ui.gitAccess(cloneUrl());
    co_await std::move(showing);
    // However it closed, the button's label follows the saved access.
    if (self && !_state._disposed)
        _state.notifyChanged();
}

QCoro::Task<void> InfraRepo::gitToken()
{
    const QPointer<InfraScreenState> self(&_state);
    auto asking = _state._confirm(QStringLiteral("Выпустить личный git-токен?"),
                                  QStringLiteral("Прежний токен перестанет работать: настроенные с ним клоны придётся перенастроить."));
    if (!co_await std::move(asking) || !self)
        co_return;
    // Read while the state is known to exist; the clone command at the end uses this copy,
    // whatever the record holds by then.
    const QString url = cloneUrl();
    QString token;
    try {
        auto issuing = TrelkApi::issueGitToken();
        // Trimmed once here, so the stored token and the shown one are the same text.
        token = (co_await std::move(issuing)).trimmed();
    } catch (...) {
        if (self) {
            _state._error = failureText();
            _state.notifyChanged();
        }
        co_return;
    }
    if (!self)
        co_return;
    // The old token no longer works once a new one is issued: a token that could not be kept is still
    // shown once, with the reason beside it, so the user can save it by hand.
    QString problem;
    // Missing settings are treated like a failed save: the reason goes into `problem` and the flow
    // carries on to the dialog.
    if (!_state._services.settings) {
        problem = QStringLiteral("Токен не сохранён в настройках");
    } else {
        try {
            auto keeping = _state._services.settings->setGitToken(token);
            co_await std::move(keeping);
        } catch (...) {
            problem = failureText();
        }
    }
    if (!self)
        co_return;
    // The error is published before the dialog opens and does not end the flow, since the token
    // must still be shown.
    if (!problem.isEmpty()) {
        _state._error = problem;
        _state.notifyChanged();
    }
    if (_state._disposed || !_state._ui.showGitToken)
        co_return;
    // Without settings the e-mail is empty, and cloneCommand then leaves the address unchanged.
    const QString email = _state._services.settings ? _state._services.settings->userEmail() : QString();
    auto showing = _state._ui.showGitToken(token, cloneCommand(url, email), problem);
    co_await std::move(showing);
}
