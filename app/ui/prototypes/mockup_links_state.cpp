/*
 * Holds the state behind two dialogs, one for a prototype version's links and one for its history,
 * and turns the server's JSON entries into lines of text. Creating and revoking a link both go
 * through _run, which marks the state busy, performs the request, reads the list again and clears
 * the mark. Every coroutine takes a QPointer to its object before the first wait and checks it
 * before touching a member, since a dialog may close while a request is under way. Failures end up
 * as text in the error field, not as exceptions for the caller.
 */
#include "ui/prototypes/mockup_links_state.h"

#include "core/app_error.h"
#include "core/dates.h"
#include "services/platform_client/trelk_api.h"

#include <QPointer>

namespace prototypes {

namespace {

// An absent field reads as empty text, and a value goes through its text form, so callers need not
// know how the server typed it.
QString fieldText(const Json &object, const char *key)
{
    const Json *value = json::field(object, key);
    return value ? json::textForm(*value) : QString();
}

bool isActive(const Json &link) { return json::boolean(link, "active"); }

} // namespace

LinksDialogState::LinksDialogState(Project project, Mockup mockup, std::function<void(QString)> toClipboard, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _mockup(std::move(mockup)), _toClipboard(std::move(toClipboard))
{
}

// Handles its own failures, so _run sees it finish normally either way. After a failed reading the
// earlier list stays. The loading mark is never raised again, so a reload keeps the list and shows
// only as busy.
QCoro::Task<void> LinksDialogState::_load()
{
    const QPointer<LinksDialogState> self(this);
    try {
        auto reading = TrelkApi::mockupLinks(_project.id, _mockup.id);
        QList<Json> links = co_await std::move(reading);
        if (!self)
            co_return;
        _links = std::move(links);
        _loading = false;
        _error.clear();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        _loading = false;
        _error = failureText(error);
    }
    notifyChanged();
}

// The operation is a by-value parameter, so it and its captures live in this coroutine's frame
// until the request is over.
QCoro::Task<void> LinksDialogState::_run(std::function<QCoro::Task<void>()> operation)
{
    const QPointer<LinksDialogState> self(this);
    _busy = true;
    notifyChanged();
    try {
        auto running = operation();
        co_await std::move(running);
        if (!self)
            co_return;
        // Reached only when the operation succeeded; if it threw, the list is left as it was and
        // the error is shown.
        auto loading = _load();
        co_await std::move(loading);
    } catch (const std::exception &error) {
        if (self) {
            _error = failureText(error);
            notifyChanged();
        }
    }
    if (!self)
        co_return;
    _busy = false;
    notifyChanged();
}

void LinksDialogState::_copy(const QString &url)
{
    _toClipboard(url);
    Q_EMIT snackShown(QStringLiteral("Ссылка скопирована"));
}

QCoro::Task<void> LinksDialogState::create()
{
    const QPointer<LinksDialogState> self(this);
    const QString projectId = _project.id;
    const QString mockupId = _mockup.id;
    // Read before the request, so a later change of the switch does not alter it. An approved
    // version sends false even though the switch itself starts as on.
    const bool allowNotes = offersNotes() && _allowNotes;
    auto running = _run([self, projectId, mockupId, allowNotes]() -> QCoro::Task<void> {
        // The inner lambda captures nothing and takes all as parameters, which are copied into its
        // coroutine frame; captures would stay in the closure instead.
        return [](QPointer<LinksDialogState> state, QString project, QString mockup, bool notes) -> QCoro::Task<void> {
            auto creating = TrelkApi::createMockupLink(project, mockup, notes);
            const Json reply = co_await std::move(creating);
            const QString url = fieldText(reply, "url");
            // If the dialog has closed meanwhile, the link exists on the server but nothing is
            // copied. Copying comes before the reload, so a failed reload does not lose the
            // address.
            if (state && !url.isEmpty())
                state->_copy(url);
        }(self, projectId, mockupId, allowNotes);
    });
    co_await std::move(running);
}

QCoro::Task<void> LinksDialogState::revoke(QString linkId)
{
    const QString projectId = _project.id;
    const QString mockupId = _mockup.id;
    const QString link = linkId;
    auto running = _run([projectId, mockupId, link] { return TrelkApi::revokeMockupLink(projectId, mockupId, link); });
    co_await std::move(running);
}

void LinksDialogState::setAllowNotes(bool on)
{
    _allowNotes = on;
    notifyChanged();
}

QList<Json> LinksDialogState::activeLinks() const
{
    QList<Json> active;
    for (const Json &link : _links)
        if (isActive(link))
            active << link;
    return active;
}

// With five links of which two are active, this gives 3.
int LinksDialogState::revokedCount() const { return int(_links.size() - activeLinks().size()); }

// A zero count and an empty author are left out: a view-only link by "Ира" without notes reads
// "только просмотр · Ира".
QString LinksDialogState::lineOf(const Json &link)
{
    QStringList parts{json::boolean(link, "allow_notes") ? QStringLiteral("с заметками") : QStringLiteral("только просмотр")};
    if (const qint64 notes = json::integer(link, "notes"); notes > 0)
        parts << QStringLiteral("заметок: ") + QString::number(notes);
    if (const QString author = fieldText(link, "author"); !author.isEmpty())
        parts << author;
    return parts.join(QStringLiteral(" · "));
}

QString LinksDialogState::title() const { return QStringLiteral("Ссылка на прототип — версия ") + QString::number(_mockup.version); }

QString LinksDialogState::createLabel() const
{
    // Counts active links only, so revoking the last one brings the first wording back.
    return activeLinks().isEmpty() ? QStringLiteral("Открыть ссылку") : QStringLiteral("Ещё одна ссылка");
}

HistoryDialogState::HistoryDialogState(Project project, Mockup mockup, QObject *parent)
    : Notifier(parent), _project(std::move(project)), _mockup(std::move(mockup))
{
}

QCoro::Task<void> HistoryDialogState::load()
{
    const QPointer<HistoryDialogState> self(this);
    try {
        auto reading = TrelkApi::mockupHistory(_project.id, _mockup.id);
        QList<Json> items = co_await std::move(reading);
        if (!self)
            co_return;
        // The items stay unset until a reading succeeds, which keeps "not read" apart from an
        // empty history.
        _items = std::move(items);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        _error = failureText(error);
    }
    notifyChanged();
}

QString HistoryDialogState::_when(const QString &text)
{
    const QDateTime moment = dates::parseIso(text);
    return moment.isValid() ? moment.toLocalTime().toString(dates::dayMonthYearClock) : text;
}

QString HistoryDialogState::titleOf(const Json &entry)
{
    const QString kind = fieldText(entry, "kind");
    const QString summary = fieldText(entry, "summary");
    if (kind.startsWith(QLatin1String("note_")))
        return fieldText(entry, "label") + QStringLiteral(": «") + summary + QStringLiteral("»");
    const Json data = json::object(entry, "data");
    // A missing count is taken as 1 and adds nothing; an "edited" entry with count 3 gets " ×3"
    // after its summary.
    const double count = json::number(data, "count", 1);
    if (kind == QLatin1String("edited") && count > 1)
        return summary + QStringLiteral(" ×") + QString::number(count);
    return summary;
}

QString HistoryDialogState::lineOf(const Json &entry)
{
    QStringList parts{_when(fieldText(entry, "created_at")), QStringLiteral("версия ") + fieldText(entry, "version")};
    if (const QString actor = fieldText(entry, "actor"); !actor.isEmpty())
        parts << actor;
    return parts.join(QStringLiteral(" · "));
}

} // namespace prototypes
