// The batches of the designs tab and the actions on a variant.
#include "ui/designs/design_screen_state_variants.h"

#include "core/app_error.h"
#include "core/file_name.h"
#include "services/designs/design_service.h"
#include "services/platform_client/trelk_api.h"
#include "ui/designs/design_screen_state.h"

#include <QPointer>

#include <algorithm>

namespace {

// Turns the flat list of design records into batches for display, and runs the actions a user
// starts on one variant. For display, records are grouped by batch, reduced to the highest version
// of each letter, and joined with the builds still running in the build card. The actions are
// coroutines over the shared screen state: they ask the user where needed, call the server or the
// design service, then report in a snack or through the state's _act. The screen can be destroyed
// while any of them is suspended, so each takes a QPointer to the state first and tests it after
// resuming, before touching _state again.
QString rowLetter(const Json &design) { return json::asText(json::field(design, "variant")); }
QString rowBatch(const Json &design) { return json::asText(json::field(design, "batch")); }
QString rowId(const Json &design) { return json::scalarText(design, "id"); }
qint64 rowVersion(const Json &design) { return json::integer(design, "version"); }
QString mockupVersionOf(const Json &design) { return json::asText(json::field(design, "mockup_version")); }
bool isChosen(const Json &design) { return json::asText(json::field(design, "status")) == QLatin1String("chosen"); }

// The comparison ignores case, so "a.ZIP" stays as typed for ".zip", while "a" becomes "a.zip" and
// "a.txt" becomes "a.txt.zip".
QString withExtension(const QString &path, const QString &extension)
{
    return path.endsWith(extension, Qt::CaseInsensitive) ? path : path + extension;
}

} // namespace

// Expects every revision in records, not just the newest ones: the revision number, the round
// count and the earlier acceptance are all worked out from the siblings that share the design's
// letter and batch.
DesignScreenVariants::Row DesignScreenVariants::_variantRow(const QList<Json> &records, const Json &design) const
{
    Row row;
    row.design = design;
    row.id = rowId(design);
    row.letter = rowLetter(design);
    row.chosen = isChosen(design);
    row.problems = json::stringList(json::object(design, "summary"), "problems");
    QList<Json> revisions;
    for (const Json &record : records)
        if (rowLetter(record) == row.letter && rowBatch(record) == rowBatch(design))
            revisions << record;
    std::stable_sort(revisions.begin(), revisions.end(), [](const Json &a, const Json &b) { return rowVersion(a) < rowVersion(b); });
    row.rounds = int(revisions.size());
    // Gives the 1-based place in the sorted list, not the stored version: with versions 1, 3 and 4
    // left, version 3 is shown as revision 2. An id that isn't in the list gives 0.
    const auto revisionOf = [&revisions](const Json &x) {
        for (int i = 0; i < revisions.size(); ++i)
            if (rowId(revisions[i]) == rowId(x))
                return i + 1;
        return 0;
    };
    row.revision = revisionOf(design);
    row.headline = QStringLiteral("  правка ") + QString::number(row.revision) + QStringLiteral(" · по прототипу v") + mockupVersionOf(design);
    row.note = json::asText(json::field(design, "note"));
    // A chosen design leaves both earlier and chooseText empty. Otherwise the search runs from the
    // lowest version up, so the oldest accepted revision is the one named. With revisions 1 to 3,
    // where 2 is chosen and 3 is shown, the line names revision 2 and the button offers to accept
    // this revision instead of a first choice.
    if (!row.chosen) {
        const auto earlier = std::find_if(revisions.begin(), revisions.end(), isChosen);
        if (earlier != revisions.end())
            row.earlier = QStringLiteral("принята раньше: правка ") + QString::number(revisionOf(*earlier)) + QStringLiteral(" · по прототипу v") +
                          mockupVersionOf(*earlier) + QStringLiteral(" — эта правка ещё не принята");
        row.chooseText = row.earlier.isEmpty() ? QStringLiteral("Выбрать") : QStringLiteral("Принять эту правку");
    }
    // The first running build of this letter supplies the stage text. A build that has no stage
    // yet still sets the building flag but adds nothing to the status line.
    const DesignBuild *running = nullptr;
    for (const DesignBuild *build : _state._buildCard.builds())
        if (build->variant == row.letter && build->running()) {
            running = build;
            break;
        }
    row.building = running != nullptr;
    QStringList status;
    if (row.chosen)
        status << QStringLiteral("выбран для разработки");
    if (const qint64 notes = json::integer(design, "open_pins"); notes > 0)
        status << QStringLiteral("новых заметок: ") + QString::number(notes);
    if (row.rounds > 1)
        status << QStringLiteral("кругов: ") + QString::number(row.rounds);
    if (running && !running->stage.isEmpty())
        status << running->stage;
    row.status = status.join(QStringLiteral(" · "));
    return row;
}

// Batches come only from saved designs, so a running build whose batch has no record yet gets no
// entry here.
QList<DesignScreenVariants::Batch> DesignScreenVariants::_batches() const
{
    // QHash has no stable order, so the keys are also listed as they first appear; batches then
    // come out in the order of _designs.
    QStringList order;
    QHash<QString, QList<Json>> groups;
    for (const Json &design : _designs) {
        const QString batch = rowBatch(design);
        if (!groups.contains(batch))
            order << batch;
        groups[batch] << design;
    }
    QList<Batch> out;
    for (const QString &key : order) {
        const QList<Json> &records = groups[key];
        // Keeps one record per letter, the one with the highest version. The comparison is strict,
        // so of two equal versions the earlier in the list stays.
        QList<Json> newest;
        for (const Json &record : records) {
            const auto kept = std::find_if(newest.begin(), newest.end(), [&record](const Json &r) { return rowLetter(r) == rowLetter(record); });
            if (kept == newest.end())
                newest << record;
            else if (rowVersion(record) > rowVersion(*kept))
                *kept = record;
        }
        std::stable_sort(newest.begin(), newest.end(), [](const Json &a, const Json &b) { return rowLetter(a) < rowLetter(b); });
        Batch batch;
        // A group is created together with its first record, so newest has at least one element
        // here. After the sort the head is the record with the lowest letter, and it supplies the
        // batch's id, date and reference prototype version.
        batch.head = newest.first();
        batch.id = rowBatch(batch.head);
        for (const Json &row : newest) {
            // Passes all records of the batch rather than newest, since the row has to count the
            // revisions that were just filtered out.
            batch.rows << _variantRow(records, row);
            batch.taken << batch.rows.last().letter;
        }
        // Adds a line for each letter being built that has no saved design yet; a letter with a
        // row shows its build through that row instead. Because taken grows inside the loop, a
        // second running build of the same letter adds no second line.
        for (const DesignBuild *build : _state._buildCard.builds()) {
            if (!build->running() || build->batch != batch.id || batch.taken.contains(build->variant))
                continue;
            batch.pending << Pending{build->variant,
                                     QStringLiteral("Вариант ") + build->variant + QStringLiteral(" — ") +
                                         (build->stage.isEmpty() ? QStringLiteral("работаю…") : build->stage),
                                     build->note};
            batch.taken << build->variant;
        }
        // The title names a prototype version only when the newest records of all letters agree on
        // it. If A and B are both on v3 it says v3; once B is rebuilt on v4 it falls back to the
        // date alone. Older revisions don't count.
        const QString version = mockupVersionOf(batch.head);
        const bool oneVersion = std::all_of(newest.begin(), newest.end(), [&version](const Json &r) { return mockupVersionOf(r) == version; });
        const QString created = DesignScreenState::_date(json::asText(json::field(batch.head, "created_at")));
        batch.title = oneVersion ? QString(QStringLiteral("Сборка по прототипу v") + version + QStringLiteral(" · ") + created)
                                 : QString(QStringLiteral("Сборка от ") + created);
        out << batch;
    }
    return out;
}

QCoro::Task<void> DesignScreenVariants::_open(QList<Json> rows, Json design)
{
    const QPointer<DesignScreenState> self(&_state);
    const QString name = json::asText(json::field(_state._componentInfo(), "name"));
    QString title = _state._project.name;
    if (!name.isEmpty())
        title += QStringLiteral(" · ") + name;
    try {
        auto opening = _state._services.openViewer(_state._project.id, rowId(design), title, rows);
        const QString url = co_await std::move(opening);
        // Reached after a suspension: if the screen is gone, _state is a dangling reference, and
        // even reading _services would be invalid.
        if (!self)
            co_return;
        // The opener is an optional hook; when it is not set the address is dropped without a
        // message.
        if (_state._services.openUrl)
            _state._services.openUrl(QUrl(url));
    } catch (...) {
        if (self)
            _state._snack(QStringLiteral("Не открылось: ") + failureText());
    }
}

// In the express flow the choice is tied to a version of the brief, so the current version is read
// before the question is put, and any mismatch becomes part of both the question and the request.
QCoro::Task<void> DesignScreenVariants::_choose(Json design)
{
    const QPointer<DesignScreenState> self(&_state);
    const QString projectId = _state._project.id;
    const QString id = rowId(design);
    const QString letter = rowLetter(design);
    // Stays empty when the design matches the brief or no check applies. A value is the brief
    // version that the user is asked to confirm.
    std::optional<int> reviewed;
    if (_state._project.flow == QLatin1String("express") && json::field(design, "based_on_brief_version")) {
        try {
            auto reading = TrelkApi::express(projectId);
            const Json express = co_await std::move(reading);
            if (!self || !_state._mounted())
                co_return;
            const Json brief = json::object(express, "brief");
            const Json *version = json::field(brief, "version");
            const std::optional<qint64> current =
                version && version->is_number() ? std::optional<qint64>(version->get<qint64>()) : std::nullopt;
            // The key is known to be present from the check above, so operator[] finds it and
            // doesn't insert a null.
            const Json &based = design["based_on_brief_version"];
            const std::optional<qint64> basedOn = based.is_number() ? std::optional<qint64>(based.get<qint64>()) : std::nullopt;
            // A design based on v3 with the brief now at v5 gives reviewed = 5. A based-on value
            // that isn't a number compares as different too, so it also needs confirming. Without
            // a current version there is nothing to compare and reviewed stays empty.
            if (current && basedOn != current)
                reviewed = int(*current);
        } catch (...) {
            if (self)
                _state._snack(failureText());
            // A failed read ends the action, so the design is not chosen with the brief comparison
            // left undone.
            co_return;
        }
    }
    QString text;
    if (reviewed)
        text = QStringLiteral("Макет подготовлен для другой редакции. Подтвердите соответствие брифу v") + QString::number(*reviewed) +
               QStringLiteral(".\n\n");
    text += QStringLiteral("Макет уйдёт в docs/design/ компонента: агент разработки повторит его в коде — расположение, размеры, цвета, "
                           "шрифты и поведение форм. Выбранный у компонента один; прежний выбор снимется.");
    auto asking = _state._ui.confirm(DesignScreenState::Confirm{QStringLiteral("design-choose"),
                                                                QStringLiteral("Выбрать вариант ") + letter + QStringLiteral(" для разработки?"),
                                                                text, QStringLiteral("Выбрать")});
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    ChooseDesignOptions options;
    options.reviewedBriefVersion = reviewed;
    // The request captures copies of its values instead of this, so running it doesn't depend on
    // the variants object.
    auto acting = _state._act([projectId, id, options] { return TrelkApi::chooseDesign(projectId, id, options); },
                       QStringLiteral("Вариант ") + letter + QStringLiteral(" выбран — агент разработки возьмёт его из docs/design/"));
    co_await std::move(acting);
}

// Order matters here: read the notes, ask, accept the new notes, optionally update the prototype,
// and only then rebuild the design, so that the rebuild can be given the id of the updated
// prototype.
QCoro::Task<void> DesignScreenVariants::_revise(Json design)
{
    const QPointer<DesignScreenState> self(&_state);
    const QString projectId = _state._project.id;
    const QString letter = rowLetter(design);
    Json detail;
    try {
        auto reading = TrelkApi::design(projectId, rowId(design));
        detail = co_await std::move(reading);
    } catch (...) {
        if (self)
            _state._snack(failureText());
        co_return;
    }
    if (!self || !_state._mounted())
        co_return;
    QList<Json> notes;
    for (const Json &pin : json::array(detail, "pins"))
        if (pin.is_object())
            notes << pin;
    QList<Json> fresh;
    int inWork = 0;
    QStringList listed;
    for (const Json &pin : notes) {
        const QString status = json::asText(json::field(pin, "status"));
        if (status == QLatin1String("new"))
            fresh << pin;
        if (status == QLatin1String("accepted"))
            ++inWork;
        // The list shown is cut at 8 lines, but the counters cover all notes: 6 new and 5 accepted
        // give 8 lines and the text "6" and "5". Notes with any other status are neither listed
        // nor counted.
        if ((status == QLatin1String("new") || status == QLatin1String("accepted")) && listed.size() < 8)
            listed << QStringLiteral("• ") + json::asText(json::field(pin, "text"));
    }
    DesignScreenState::ReviseAsk ask;
    ask.title = QStringLiteral("Пересобрать вариант ") + letter + QStringLiteral(" по заметкам");
    ask.text = QStringLiteral("Заметок к варианту: новых ") + QString::number(fresh.size()) + QStringLiteral(", в работе ") +
               QString::number(inWork) + QStringLiteral(". Новые возьмутся в работу. Получится новая версия варианта ") + letter +
               QStringLiteral("; нынешняя останется.");
    ask.notes = listed;
    ask.canRebuild = !fresh.isEmpty() || inWork > 0;
    auto asking = _state._ui.revise(ask);
    // No value means the user backed out. Otherwise the rebuild goes ahead, and true additionally
    // asks for the prototype to be updated first.
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || !answer || !_state._mounted())
        co_return;
    const QString mockup = json::scalarText(design, "mockup_id");
    // Without its prototype the notes can't be moderated there, and no prototype is updated.
    if (!mockup.isEmpty()) {
        // Notes are accepted one at a time, and a failure stops the whole action before any
        // rebuild. If the third call fails, the first two stay accepted; nothing here reverts
        // them.
        for (const Json &pin : fresh) {
            try {
                auto moderating = TrelkApi::moderatePin(projectId, mockup, json::scalarText(pin, "id"), QStringLiteral("accepted"));
                co_await std::move(moderating);
            } catch (...) {
                if (self)
                    _state._snack(QStringLiteral("Заметки не взялись в работу: ") + failureText());
                co_return;
            }
            if (!self)
                co_return;
        }
    }
    // Filled only when the update returns an id that differs from the old one; an empty value goes
    // to the rebuild and also leaves the prototype remark out of the final message.
    QString newMockup;
    if (*answer && !mockup.isEmpty() && _state._services.updatePrototype) {
        _state._snack(QStringLiteral("Обновляю прототип по заметкам…"));
        auto updating = _state._services.updatePrototype(_state._project, _state._componentId, mockup);
        const auto [built, problem] = co_await std::move(updating);
        if (!self)
            co_return;
        // A failed prototype update is not fatal: the reason is shown and the design is still
        // rebuilt, with newMockup left empty.
        if (built.isEmpty() && !problem.isEmpty())
            _state._snack(QStringLiteral("Прототип не обновился: ") + problem + QStringLiteral(" — пересобираю макет по прежнему прототипу"));
        if (!built.isEmpty() && built != mockup)
            newMockup = built;
    }
    auto revising = _state._service().revise(_state._project, design, newMockup);
    const QString id = co_await std::move(revising);
    if (!self)
        co_return;
    // The component is reloaded whether or not the rebuild gave an id, so the tab's records are
    // refreshed before the outcome is reported. An empty id means failure, and the reason is then
    // looked up in the build card by letter.
    auto loading = _state._loadComponent();
    co_await std::move(loading);
    if (!self)
        co_return;
    if (!id.isEmpty())
        _state._snack(QStringLiteral("Вариант ") + letter + QStringLiteral(" пересобран по заметкам") +
               (newMockup.isEmpty() ? QString() : QStringLiteral(" — мокап тоже обновлён")));
    else
        _state._snack(QStringLiteral("Не пересобрался: ") + _state._buildCard._buildError(letter));
}

QCoro::Task<void> DesignScreenVariants::_custom(QString mockupId, QString batch, QStringList taken)
{
    const QPointer<DesignScreenState> self(&_state);
    // The letter is settled before the dialog opens, so the one shown to the user is also the one
    // built and named in the messages.
    const QString letter = DesignService::nextVariant(taken);
    const QString mockup = mockupId.isEmpty() ? _state._buildCard._mockupId : mockupId;
    const QString batchId = batch;
    auto asking = _state._ui.custom(letter);
    const std::optional<QString> answer = co_await std::move(asking);
    // A cancelled dialog and a description made only of spaces both end here without a message.
    if (!self || !answer || answer->trimmed().isEmpty() || !_state._mounted())
        co_return;
    auto building = _state._service().buildCustom(_state._project, batchId, _state._componentId, answer->trimmed(), mockup, letter);
    const QString id = co_await std::move(building);
    if (!self)
        co_return;
    auto loading = _state._loadComponent();
    co_await std::move(loading);
    if (!self)
        co_return;
    if (!id.isEmpty())
        _state._snack(QStringLiteral("Вариант ") + letter + QStringLiteral(" собран по описанию"));
    else
        _state._snack(QStringLiteral("Вариант ") + letter + QStringLiteral(" не собрался: ") + _state._buildCard._buildError(letter));
}

// Removes a single revision: only this record's id is sent, which is why the question names the
// version as well as the letter.
QCoro::Task<void> DesignScreenVariants::_delete(Json design)
{
    const QPointer<DesignScreenState> self(&_state);
    const QString projectId = _state._project.id;
    const QString id = rowId(design);
    auto asking = _state._ui.confirm(DesignScreenState::Confirm{QStringLiteral("design-delete"),
                                                                QStringLiteral("Удалить вариант ") + rowLetter(design) + QStringLiteral(" v") +
                                                                    QString::number(rowVersion(design)) + QStringLiteral("?"),
                                                                QStringLiteral("Вместе с ним пропадут его файлы. Отменить будет нельзя."),
                                                                QStringLiteral("Удалить")});
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    auto acting = _state._act([projectId, id] { return TrelkApi::deleteDesign(projectId, id); }, QStringLiteral("Удалено"));
    co_await std::move(acting);
}

QCoro::Task<void> DesignScreenVariants::_download(Json design)
{
    auto saving = _save(std::move(design), false);
    co_await std::move(saving);
}

QCoro::Task<void> DesignScreenVariants::_downloadHtml(Json design)
{
    auto saving = _save(std::move(design), true);
    co_await std::move(saving);
}

// Shared by both downloads; html picks the extension, the dialog title, the request and the final
// message together. The path is asked for first, so a cancelled dialog costs no download.
QCoro::Task<void> DesignScreenVariants::_save(Json design, bool html)
{
    const QPointer<DesignScreenState> self(&_state);
    const QString projectId = _state._project.id;
    const QString id = rowId(design);
    const QString extension = html ? QStringLiteral("html") : QStringLiteral("zip");
    const QString name = json::asText(json::field(_state._componentInfo(), "name"));
    // The component's name from outside is cut first; the variant, version and extension stay.
    const QString suggested = safeFileName(QStringLiteral("Макет ") + name, QStringLiteral(" ") + rowLetter(design) + QStringLiteral(" v")
                                                                            + QString::number(rowVersion(design)) + QStringLiteral(".") + extension,
                                           {});
    std::optional<QString> chosen;
    try {
        auto asking = _state._services.saveFile(suggested, html ? QStringLiteral("Сохранить макет одним HTML") : QStringLiteral("Сохранить макет архивом"),
                                         {extension});
        chosen = co_await std::move(asking);
    } catch (...) {
        if (self)
            _state._snack(failureText());
        co_return;
    }
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    const QString path = withExtension(*chosen, QStringLiteral(".") + extension);
    // Copied out of the services so that the lambda below can write the file without reaching
    // through _state.
    const auto write = _state._services.write;
    // The lambda is itself a coroutine, and its captures live in the closure object, not in the
    // coroutine frame, so the closure has to outlive the task it returns. The bytes are fetched in
    // full before write is called; if the fetch throws, the chosen path is not touched.
    auto acting = _state._act(
        [projectId, id, html, path, write]() -> QCoro::Task<void> {
            auto fetching = html ? TrelkApi::designOffline(projectId, id) : TrelkApi::designBundle(projectId, id);
            const QByteArray bytes = co_await std::move(fetching);
            auto writing = write(path, bytes);
            co_await std::move(writing);
        },
        (html ? QStringLiteral("Макет сохранён одним файлом: ") : QStringLiteral("Макет сохранён: ")) + path);
    co_await std::move(acting);
}
