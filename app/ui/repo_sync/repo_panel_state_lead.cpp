// The repository panel's flow to dev and prod: promoting to dev, shipping a release, the move to Gitea
// and the folder's sync after it.
#include "ui/repo_sync/repo_panel_state_lead.h"

#include "ui/repo_sync/repo_panel_state.h"

#include "services/platform_client/trelk_api.h"
#include "ui/repo_sync/repo_failure_text.h"

#include <QPointer>

// Reads the reply kept in _flow, so the count is 0 both when no reply is held and when its list is
// empty.
int RepoLeadFlow::toDevCount() const { return _flow ? int(json::array(*_flow, "to_dev").size()) : 0; }

int RepoLeadFlow::toProdCount() const { return _flow ? int(json::array(*_flow, "to_prod").size()) : 0; }

// Confirms, runs the promotion, reports it and reloads the panel. The panel state may be destroyed
// during a wait, and this object only holds a reference to it, so self is tested after a wait
// before a member is touched again.
QCoro::Task<void> RepoLeadFlow::promote()
{
    const QPointer<RepoPanelState> self(&_state);
    // Taken once before the question, so the question and the fallback in the closing message name
    // the same number even if _flow is replaced meanwhile.
    const int count = toDevCount();
    auto asking = _state.confirm(QStringLiteral("Выложить в dev?"),
                          QStringLiteral("Новые коммиты local (") + QString::number(count) + QStringLiteral(") уйдут в dev, и сборка выложит окружение dev."));
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    const QString id = _state._project.id;
    auto running = _state.run(QStringLiteral("выкладываю в dev"), [id] { return TrelkApi::promoteToDev(id); });
    const std::optional<Json> promoted = co_await std::move(running);
    if (!self)
        co_return;
    // A run without a result gives no message here, but the reload below still follows. The
    // reply's own commit count is preferred; with 3 counted earlier and no "commits" text in the
    // reply, the message says 3.
    if (promoted) {
        const QString commits = json::asText(json::field(*promoted, "commits"));
        Q_EMIT _state.message(QStringLiteral("Выложено в dev: коммитов ") + (commits.isEmpty() ? QString::number(count) : commits));
    }
    auto loading = _state.load();
    co_await std::move(loading);
}

// Lists the releases, lets the user pick a ready one, confirms it, ships it and reloads. Leaving
// before the shipping request ends the flow without the reload, as nothing has been changed by
// then.
QCoro::Task<void> RepoLeadFlow::ship()
{
    const QPointer<RepoPanelState> self(&_state);
    const QString id = _state._project.id;
    auto reading = _state.run(QStringLiteral("читаю версии"), [id] { return TrelkApi::releases(id); });
    const std::optional<Json> listed = co_await std::move(reading);
    if (!self || !listed)
        co_return;
    // The picker answers with an index into this list, so the options below must be built from it
    // in the same order and without gaps.
    QList<Json> ready;
    for (const Json &item : json::array(*listed, "items")) {
        // A missing shipped_at and a null one both mean not shipped yet; a release with another
        // value there is left out even if its state is still "ready".
        const Json *shipped = json::field(item, "shipped_at");
        if (item.is_object() && json::string(item, "state") == QStringLiteral("ready") && (!shipped || shipped->is_null()))
            ready << item;
    }
    if (ready.isEmpty()) {
        Q_EMIT _state.message(QStringLiteral("Готовой невыпущенной версии нет — соберите её в разделе версий из закрытых эпиков"));
        co_return;
    }
    // The picker is set from outside; calling an empty std::function would throw, so the flow ends
    // here without it.
    if (!_pick)
        co_return;
    RepoPickQuestion question;
    question.name = QStringLiteral("release-pick");
    question.title = QStringLiteral("Выпустить релиз в prod");
    question.action = QStringLiteral("release-pick.pick");
    for (const Json &release : ready) {
        const QString title = json::asText(json::field(release, "title"));
        // Version 1.4 with the title "Поиск" and two epics gives "Версия 1.4 — Поиск" over
        // "эпиков: 2"; without a title the dash is dropped too.
        question.options << RepoPickOption{QStringLiteral("Версия ") + json::asText(json::field(release, "version"))
                                               + (title.isEmpty() ? QString() : QStringLiteral(" — ") + title),
                                           QStringLiteral("эпиков: ") + QString::number(json::array(release, "epics").size())};
    }
    auto picking = _pick(std::move(question));
    const std::optional<int> picked = co_await std::move(picking);
    // No index means nothing was picked. The index comes from a callback, so its range is checked
    // before at(): with two ready releases only 0 and 1 pass.
    if (!self || !picked || *picked < 0 || *picked >= ready.size())
        co_return;
    const Json release = ready.at(*picked);
    const QString version = json::asText(json::field(release, "version"));
    auto asking = _state.confirm(QStringLiteral("Выпустить версию ") + version + QLatin1Char('?'),
                          QStringLiteral("dev сольётся в prod, на коммит встанет метка v") + version
                              + QStringLiteral(", появится выпуск с заметками, и запустится сборка prod."));
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    const QString releaseId = json::asText(json::field(release, "id"));
    auto running = _state.run(QStringLiteral("выпускаю ") + version, [id, releaseId] { return TrelkApi::shipRelease(id, releaseId); });
    const std::optional<Json> shipped = co_await std::move(running);
    if (!self)
        co_return;
    // The started build is mentioned only when the reply's "build" is "queued"; otherwise the
    // message ends after the tag.
    if (shipped)
        Q_EMIT _state.message(QStringLiteral("Версия ") + json::asText(json::field(*shipped, "version")) + QStringLiteral(" выпущена: метка ")
                       + json::asText(json::field(*shipped, "tag"))
                       + (json::string(*shipped, "build") == QStringLiteral("queued") ? QStringLiteral(", сборка prod запущена") : QString()));
    auto loading = _state.load();
    co_await std::move(loading);
}

// Confirms with a text chosen by external(), runs the move and, after a result, lets the local
// folder follow before the panel is reloaded.
QCoro::Task<void> RepoLeadFlow::migrate()
{
    const QPointer<RepoPanelState> self(&_state);
    const QString text = _state.external()
        ? QStringLiteral("Сначала платформа заберёт свежий код из внешнего репозитория, потом история уедет в Gitea: рабочая ветка проекта станет "
                         "local, рядом появятся dev и prod, остальные ветки и метки внешнего репозитория переедут как есть. Права выдадутся по "
                         "составу проекта, сборки переключатся на Gitea. Внешний репозиторий останется как был — вебхук в нём снимите сами. Адрес "
                         "клонирования станет адресом платформы: папку каждого разработчика Helper переключит только с его разрешения, прежний "
                         "адрес останется в git под именем «before-trelk». Отменить перенос нельзя.")
        : QStringLiteral("История кода уедет в Gitea: рабочая ветка main станет local, рядом появятся dev и prod. Эпики, домены и требования "
                         "переедут в репозиторий документов, права выдадутся по составу проекта, сборки переключатся на Gitea. Прежние запросы "
                         "на слияние закроются. Адрес клонирования не меняется — Helper разработчиков сам перейдёт на нужную ветку. Отменить "
                         "перенос нельзя.");
    auto asking = _state.confirm(QStringLiteral("Перенести репозиторий в Gitea?"), text);
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    const QString id = _state._project.id;
    auto running = _state.run(QStringLiteral("переношу в Gitea"), [id] { return TrelkApi::moveToGitea(id); });
    const std::optional<Json> moved = co_await std::move(running);
    if (!self)
        co_return;
    if (moved) {
        const QString docs = json::asText(json::field(*moved, "docs"));
        Q_EMIT _state.message(QStringLiteral("Перенесено в Gitea: веток ") + QString::number(json::array(*moved, "branches").size())
                       + QStringLiteral(", файлов документов ") + (docs.isEmpty() ? QStringLiteral("0") : docs));
        // Without a folder there is nothing local to sync. A failure of the first sync inside
        // syncAfterMove becomes a message there, so the reload below is still reached.
        if (!_state.dir().isEmpty()) {
            auto following = syncAfterMove();
            co_await std::move(following);
            if (!self)
                co_return;
        }
    }
    auto loading = _state.load();
    co_await std::move(loading);
}

// Tries a quiet sync first. A foreign origin leads to the offer to switch the folder and, once
// switched, to a second sync; another failure ends as a message.
QCoro::Task<void> RepoLeadFlow::syncAfterMove()
{
    const QPointer<RepoPanelState> self(&_state);
    // Project and folder are copied, so the second sync works on the same pair as the first even
    // if the panel's own values change during the waits.
    const Project project = _state._project;
    const QString folder = _state.dir();
    // A catch handler may not contain co_await, so the handlers only store what happened and the
    // waiting is done after the try block.
    std::optional<GitForeignOrigin> foreign;
    QString failed;
    try {
        SyncOptions options;
        options.quiet = true;
        auto syncing = GitSync::sync(project, folder, std::move(options));
        co_await std::move(syncing);
    } catch (const GitForeignOrigin &error) {
        foreign = error;
    } catch (const std::exception &error) {
        failed = repoFailureText(error);
    }
    if (!self)
        co_return;
    if (foreign && _switchOrigin) {
        auto offering = _switchOrigin(*foreign, folder);
        const bool switched = co_await std::move(offering);
        // A declined switch ends quietly: the user has already seen the question, so no failure
        // text is added.
        if (!self || !switched)
            co_return;
        // This lambda is a coroutine and reads project and folder through its closure, so code
        // added after its co_await may use them only while that closure is alive.
        auto running = _state.run(QStringLiteral("перевожу папку на local"), [project, folder]() -> QCoro::Task<Json> {
            SyncOptions options;
            options.quiet = true;
            auto syncing = GitSync::sync(project, folder, std::move(options));
            co_await std::move(syncing);
            // The sync gives no data, so an empty object fills the Json result that the task is
            // declared with.
            co_return Json::object();
        });
        co_await std::move(running);
        co_return;
    }
    // Reached with a foreign origin only when no switcher is set; it is then reported like an
    // ordinary failure.
    if (foreign)
        failed = repoFailureText(*foreign);
    if (!failed.isEmpty())
        Q_EMIT _state.message(failed);
}
