/*
 * Keeps the list of finished recordings and the logic of the record button, apart from any widget.
 * Both states follow one ConfVideo through its changed signal and report their own changes through
 * Notifier. In the list, start() and every signal that arrives while nothing is being recorded
 * lead to load(), and deleting ends in load() too, so the rows come from a fresh listing. The
 * coroutines hold a QPointer to their state and check it after a wait before touching members.
 */
#include "ui/meetings/local_recordings_state.h"

#include "core/dates.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/worker.h"

#include <QPointer>

// One set shared by all instances, made on the first call: an opener installed here serves every
// state.
ConfRecordingsState::Hooks &ConfRecordingsState::hooks()
{
    static Hooks hooks;
    return hooks;
}

ConfRecordingsState::ConfRecordingsState(QString projectId, Ui ui, ConfVideo *video, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _ui(std::move(ui)), _video(video)
{
}

void ConfRecordingsState::start()
{
    connect(_video, &Notifier::changed, this, &ConfRecordingsState::_onRecorder);
    runDetached(load(), "local recordings load");
}

void ConfRecordingsState::_onRecorder()
{
    // A finished recording shows at once; the ticks of a running one change nothing here.
    if (!_video->recording())
        runDetached(load(), "local recordings reload");
}

// Loads may overlap, so each takes a number. If loads 1 and 2 are under way and 2 answers first,
// _shown becomes 2 and the late answer 1 is dropped; if 1 answers first, it is shown until 2
// replaces it.
QCoro::Task<void> ConfRecordingsState::load()
{
    const QPointer<ConfRecordingsState> self(this);
    const int number = ++_loads;
    auto listing = ConfVideo::list(_projectId);
    QList<ConfRecording> found = co_await std::move(listing);
    // A reply older than the one shown is dropped.
    if (!self || number < _shown)
        co_return;
    _shown = number;
    _recordings = std::move(found);
    _loaded = true;
    notifyChanged();
}

// Groups by heading in order of first appearance and keeps the order of _recordings within a day:
// days A, B, A give A with two recordings, then B with one.
QList<ConfRecordingsState::Day> ConfRecordingsState::days() const
{
    QList<Day> out;
    for (const ConfRecording &recording : _recordings) {
        const QString heading = dayHeading(recording.startedAt);
        auto it = std::find_if(out.begin(), out.end(), [&](const Day &day) { return day.heading == heading; });
        if (it == out.end())
            out << Day{heading, {recording}};
        else
            it->recordings << recording;
    }
    return out;
}

QString ConfRecordingsState::dayHeading(const QDateTime &time)
{
    const QDate day = time.date();
    return QString::number(day.day()) + QLatin1Char(' ') + dates::genitiveMonth(day.month()) + QLatin1Char(' ') + QString::number(day.year());
}

// Empty duration and part labels are left out, so no separator stands beside a gap.
QString ConfRecordingsState::detailLine(const ConfRecording &recording)
{
    QStringList parts{recording.whenLabel()};
    if (!recording.durationLabel().isEmpty())
        parts << recording.durationLabel();
    parts << recording.sizeLabel() << (recording.wholeScreen ? QStringLiteral("экран") : QStringLiteral("окно встречи"));
    if (!recording.partLabel().isEmpty())
        parts << recording.partLabel();
    return parts.join(QStringLiteral(" · "));
}

// Takes the recording by value: the card it came from may be replaced while the question is open.
QCoro::Task<void> ConfRecordingsState::_remove(ConfRecording recording)
{
    const QPointer<ConfRecordingsState> self(this);
    bool yes = false;
    // Without a confirmDelete callback the answer stays false and nothing is deleted.
    if (_ui.confirmDelete) {
        auto asking = _ui.confirmDelete(recording);
        yes = co_await std::move(asking);
    }
    if (!yes || !self)
        co_return;
    auto removing = ConfVideo::remove(recording);
    co_await std::move(removing);
    if (!self)
        co_return;
    auto loading = load();
    co_await std::move(loading);
}

QCoro::Task<void> ConfRecordingsState::play(ConfRecording recording)
{
    const QPointer<ConfRecordingsState> self(this);
    const QString file = recording.file;
    // The disk is asked on a worker, so a slow drive does not hold up the interface. The lambda
    // takes a copy of the path, not `this`.
    auto looking = onWorker([file] { return files::kindOf(file) == files::Kind::File; });
    const bool there = co_await std::move(looking);
    if (!self)
        co_return;
    if (!there) {
        if (_ui.snack)
            _ui.snack(QStringLiteral("Файла записи больше нет"), 4000);
        co_return;
    }
    // The hook stays on the left of &&: with the sides swapped, a state without a snack callback
    // would not try to open the file at all.
    if (!hooks().open(file) && _ui.snack)
        _ui.snack(QStringLiteral("Не открылось: системе нечем открыть видео"), 4000);
}

ConfRecordButtonState::ConfRecordButtonState(QString projectId, QString conferenceId, QString title, bool wholeScreen,
                                             std::function<void(QString)> snack, ConfVideo *video, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _conferenceId(std::move(conferenceId)), _title(std::move(title)),
      _wholeScreen(wholeScreen), _snack(std::move(snack)), _video(video)
{
    connect(_video, &Notifier::changed, this, &ConfRecordButtonState::changed);
}

void ConfRecordButtonState::update(QString title, bool wholeScreen)
{
    // A new title alone gives no signal; it is used by the next start. A changed flag is stored
    // before the signal, because listeners read wholeScreen() in answer to it.
    _title = std::move(title);
    if (wholeScreen == _wholeScreen)
        return;
    _wholeScreen = wholeScreen;
    runDetached(_video->switchSource(wholeScreen), "recording source switch");
    notifyChanged();
}

QCoro::Task<void> ConfRecordButtonState::_toggle()
{
    const QPointer<ConfRecordButtonState> self(this);
    // A local copy of the pointer, so the code after the wait does not read it through a state
    // that may be gone.
    ConfVideo *video = _video;
    if (!video->recording()) {
        auto starting = video->start(_conferenceId, _projectId, _title, _wholeScreen);
        const bool started = co_await std::move(starting);
        if (!started && self && _snack)
            _snack(video->error());
        co_return;
    }
    auto stopping = video->stop();
    const std::optional<QString> file = co_await std::move(stopping);
    if (file && self && _snack)
        _snack(QStringLiteral("Запись сохранена: ") + *file);
}

QString ConfRecordButtonState::sourceText(bool wholeScreen)
{
    return wholeScreen ? QStringLiteral("весь экран — идёт ваш показ")
                       : QStringLiteral("окно встречи: лица и чужой показ, остальное с экрана не пишется");
}

// Whole seconds, rounded down, with no hours: 125900 ms gives 125 s and "2:05", 3725 s gives
// "62:05". A negative time shows as "0:00".
QString ConfRecordButtonState::elapsedText(std::chrono::milliseconds elapsed)
{
    const qint64 seconds = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
