#include "ui/intake/new_project_dialog_state.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/files.h"
#include "core/poller.h"
#include "core/worker.h"
#include "services/agents/shell_env.h"
#include "services/intake/project_slug.h"
#include "services/meetings/audio_recorder.h"
#include "services/meetings/interview_recorder.h"
#include "services/meetings/speech_transcription.h"
#include "services/platform_client/account.h"
#include "services/platform_client/trelk_api.h"
#include "ui/meetings/dictation_state.h"

#include <QDir>
#include <QPointer>

namespace {

constexpr double ideaSilentLevel = 0.004;

QString ideaFieldText(const Json &record, const char *key)
{
    return json::scalarText(record, key);
}

// The size of a regular file at `path`; -1 when there is none (a link or a pipe counts as none).
qint64 ideaFileSize(const QString &path)
{
    return files::kindOf(path) == files::Kind::File ? files::stampOf(path).size : qint64(-1);
}

} // namespace

NewProjectDialogState::Services NewProjectDialogState::Services::global()
{
    return {&Account::instance(), {}};
}

NewProjectDialogState::NewProjectDialogState(Services services, QObject *parent)
    : Notifier(parent), _services(std::move(services))
{
    _flow = expressAccount() ? QStringLiteral("express") : QStringLiteral("classic");
}

NewProjectDialogState::~NewProjectDialogState()
{
    // Releasing the recorder ends a running recording; its file stays where it was written.
    _endWatch();
}

QDateTime NewProjectDialogState::now() const
{
    return _services.now ? _services.now() : QDateTime::currentDateTime();
}

bool NewProjectDialogState::expressAccount() const
{
    return _services.account && _services.account->express();
}

void NewProjectDialogState::begin()
{
    runDetached(_loadGroups(), "new project workgroups");
    runDetached(_refreshAccount(), "new project account");
}

QCoro::Task<void> NewProjectDialogState::_refreshAccount()
{
    if (!_services.account)
        co_return;
    const QPointer<NewProjectDialogState> self(this);
    auto refreshing = _services.account->refresh();
    co_await std::move(refreshing);
    if (!self)
        co_return;
    if (expressAccount() && _flow != QLatin1String("express")) {
        _flow = QStringLiteral("express");
        notifyChanged();
    } else
        notifyChanged();
}

QCoro::Task<void> NewProjectDialogState::_loadGroups()
{
    const QPointer<NewProjectDialogState> self(this);
    try {
        auto loading = TrelkApi::workgroups();
        const QList<Json> groups = co_await std::move(loading);
        if (!self)
            co_return;
        _groups = groups;
        _groupId = groups.isEmpty() ? QString() : ideaFieldText(groups.first(), "id");
        notifyChanged();
        if (!_groupId.isEmpty()) {
            auto teams = _loadTeams();
            co_await std::move(teams);
        }
    } catch (...) {
        if (!self)
            co_return;
        _error = failureText();
        notifyChanged();
    }
}

QCoro::Task<void> NewProjectDialogState::_loadTeams()
{
    const QPointer<NewProjectDialogState> self(this);
    const quint64 load = ++_groupLoad;
    const QString groupId = _groupId;
    const auto current = [&self, load] { return self && self->_groupLoad == load; };
    auto fetching = TrelkApi::teams(groupId);
    const QList<Json> teams = co_await std::move(fetching);
    if (!current())
        co_return;
    _teams = teams;
    notifyChanged();
    QList<Json> sources;
    if (canClone()) {
        try {
            auto listing = TrelkApi::workgroupProjects(groupId);
            sources = co_await std::move(listing);
        } catch (...) {
            logSwallowed("workgroup projects to copy");
        }
        if (!current())
            co_return;
    }
    _sources = sources;
    notifyChanged();
}

bool NewProjectDialogState::canClone() const
{
    for (const Json &group : _groups)
        if (ideaFieldText(group, "id") == _groupId)
            return ideaFieldText(group, "role") != QLatin1String("guest");
    return false;
}

QString NewProjectDialogState::sourceName() const
{
    for (const Json &source : _sources)
        if (!_sourceId.isEmpty() && ideaFieldText(source, "id") == _sourceId)
            return ideaFieldText(source, "name");
    return {};
}

void NewProjectDialogState::setName(const QString &name)
{
    if (name == _name)
        return;
    _name = name;
    if (!_slugTouched)
        _slug = slugFromName(name);
    notifyChanged();
}

void NewProjectDialogState::editSlug(const QString &slug)
{
    _slugTouched = true;
    if (slug == _slug)
        return;
    _slug = slug;
    notifyChanged();
}

void NewProjectDialogState::setIdea(const QString &idea)
{
    if (idea == _idea)
        return;
    _idea = idea;
    notifyChanged();
}

void NewProjectDialogState::chooseGroup(const QString &groupId)
{
    if (groupId == _groupId)
        return;
    _groupId = groupId;
    _teamId.clear();
    _sourceId.clear();
    notifyChanged();
    if (_groupId.isEmpty()) {
        ++_groupLoad;
        return;
    }
    runDetached(_loadTeams(), "new project teams");
}

void NewProjectDialogState::chooseTeam(const QString &teamId)
{
    if (teamId == _teamId)
        return;
    _teamId = teamId;
    notifyChanged();
}

void NewProjectDialogState::chooseSource(const QString &sourceId)
{
    if (sourceId == _sourceId)
        return;
    _sourceId = sourceId;
    notifyChanged();
}

void NewProjectDialogState::chooseFlow(const QString &flow)
{
    if (_creating || flow == _flow)
        return;
    _flow = flow;
    notifyChanged();
}

void NewProjectDialogState::create()
{
    if (!canCreate())
        return;
    runDetached(_create(), "new project");
}

QCoro::Task<void> NewProjectDialogState::_create()
{
    const QPointer<NewProjectDialogState> self(this);
    const QString name = _name.trimmed();
    if (_groupId.isEmpty()) {
        _error = QStringLiteral("Нет команды, в которой можно создать проект");
        notifyChanged();
        co_return;
    }
    if (name.isEmpty()) {
        _error = QStringLiteral("Заполните название проекта");
        notifyChanged();
        co_return;
    }
    _creating = true;
    _error.clear();
    notifyChanged();
    QString slug = _slug.trimmed();
    while (slug.endsWith(u'-'))
        slug.chop(1);
    const QString groupId = _groupId;
    const NewProject values{_sourceId, _flow, _idea.trimmed(), name, slug, _teamId};
    const QString audio = _audioPath;
    Account *account = _services.account;
    try {
        auto creating = TrelkApi::createProject(groupId, values);
        const Json reply = co_await std::move(creating);
        if (!self)
            co_return;
        const QString id = json::scalarText(reply, "id");
        if (account)
            runDetached(account->refresh(), "account after a new project");
        if (id.isEmpty()) {
            // Made, but nowhere to go: the caller reloads the list; a second press would make another.
            _creating = false;
            _createdWithoutId = true;
            _error = QStringLiteral("Проект создан, но сервер не вернул его номер — обновите список");
            notifyChanged();
            co_return;
        }
        if (!audio.isEmpty()) {
            auto measuring = onWorker([audio] { return ideaFileSize(audio); });
            const qint64 size = co_await std::move(measuring);
            if (size >= leastRecordingBytes) {
                try {
                    DocumentUploadOptions options;
                    options.folder = QStringLiteral("Интервью");
                    auto uploading = TrelkApi::uploadDocument(id, audio, QStringLiteral("Идея проекта — запись разговора"), options);
                    co_await std::move(uploading);
                } catch (...) {
                    logSwallowed("idea recording upload");
                }
            }
            if (!self)
                co_return;
        }
        Q_EMIT finished(id);
    } catch (...) {
        if (!self)
            co_return;
        _error = failureText();
        _creating = false;
        notifyChanged();
    }
}

// The spoken idea.

QString NewProjectDialogState::recordFolder()
{
    return QDir::tempPath() + QStringLiteral("/trelk-helper-idea");
}

double NewProjectDialogState::meterFill() const
{
    return std::clamp(_level * 6, 0.0, 1.0);
}

std::chrono::milliseconds NewProjectDialogState::elapsed() const
{
    return _recordStarted ? std::chrono::milliseconds(std::max<qint64>(0, _recordStarted->msecsTo(now()))) : std::chrono::milliseconds(0);
}

bool NewProjectDialogState::micSilent() const
{
    return _recording && _silentSince && _silentSince->secsTo(now()) >= silenceLimit.count();
}

QString NewProjectDialogState::transcribeLabel() const
{
    const qint64 since = _transcribeStarted ? std::max<qint64>(0, _transcribeStarted->msecsTo(now())) : 0;
    return DictationState::transcribeLabel(_progress, std::chrono::milliseconds(since));
}

void NewProjectDialogState::startRecord()
{
    if (_recording || _starting || _transcribing || _creating)
        return;
    runDetached(_startRecord(), "idea recording start");
}

void NewProjectDialogState::stopRecord()
{
    if (_recording)
        runDetached(_stopRecord(), "idea recording stop");
}

void NewProjectDialogState::retryTranscribe()
{
    if (_creating)
        return;
    runDetached(_transcribe(), "idea transcription");
}

QCoro::Task<void> NewProjectDialogState::_startRecord()
{
    const QPointer<NewProjectDialogState> self(this);
    _starting = true;
    _ideaError.clear();
    notifyChanged();
    try {
        auto starting = startVoiceNote(this, _recorder, recordFolder(), QStringLiteral("idea"), now());
        const VoiceNoteStart started = co_await std::move(starting);
        if (!self || started.outcome == VoiceNoteStart::Outcome::ownerGone)
            co_return;
        if (started.outcome == VoiceNoteStart::Outcome::refused) {
            _starting = false;
            _ideaError = QStringLiteral("Нет доступа к микрофону");
            notifyChanged();
            co_return;
        }
        _recordPath = started.path;
        _watchLevel();
        _recordStarted = now();
        delete _ticker;
        _ticker = new Poller(tickEvery, [this] { notifyChanged(); }, this);
        _ticker->start();
        _starting = false;
        _recording = true;
        _transcribeFailed = false;
        notifyChanged();
    } catch (...) {
        if (!self)
            co_return;
        _starting = false;
        _recording = false;
        _ideaError = QStringLiteral("Запись не началась: ") + failureText();
        notifyChanged();
    }
}

void NewProjectDialogState::_watchLevel()
{
    _recorder->cancelAmplitude();
    _level = 0;
    _silentSince = now();
    const quint64 watch = ++_watch;
    const QPointer<NewProjectDialogState> self(this);
    try {
        _recorder->onAmplitude(
            levelEvery,
            [self, watch](double dbfs) {
                if (!self || self->_watch != watch)
                    return;
                self->_level = levelFromDbfs(dbfs);
                if (self->_level >= ideaSilentLevel)
                    self->_silentSince.reset();
                else if (!self->_silentSince)
                    self->_silentSince = self->now();
                self->notifyChanged();
            },
            [self, watch](const QString &) {
                // The meter and the silence stay where they were.
                if (self && self->_watch == watch) {
                    ++self->_watch;
                    if (self->_recorder)
                        self->_recorder->cancelAmplitude();
                }
            });
    } catch (...) {
        logSwallowed("idea recording level");
    }
}

void NewProjectDialogState::_endWatch()
{
    ++_watch;
    delete _ticker;
    _ticker = nullptr;
    if (_recorder)
        _recorder->cancelAmplitude();
}

QCoro::Task<void> NewProjectDialogState::_stopRecord()
{
    const QPointer<NewProjectDialogState> self(this);
    _endWatch();
    _level = 0;
    _silentSince.reset();
    std::optional<QString> written;
    try {
        auto stopping = _recorder->stop();
        written = co_await std::move(stopping);
    } catch (...) {
        if (self)
            _ideaError = failureText();
    }
    if (!self)
        co_return;
    _recordStarted.reset();
    _recording = false;
    _audioPath = written.value_or(_recordPath);
    notifyChanged();
    auto transcribing = _transcribe();
    co_await std::move(transcribing);
}

QCoro::Task<void> NewProjectDialogState::_transcribe()
{
    if (_transcribing || _audioPath.isEmpty())
        co_return;
    const QPointer<NewProjectDialogState> self(this);
    const QString file = _audioPath;
    _transcribing = true;
    auto measuring = onWorker([file] { return ideaFileSize(file); });
    const qint64 size = co_await std::move(measuring);
    if (!self)
        co_return;
    if (size < leastRecordingBytes) {
        _transcribing = false;
        _ideaError = QStringLiteral("Запись пустая — повторите");
        notifyChanged();
        co_return;
    }
    _transcribeFailed = false;
    _ideaError.clear();
    _progress = -1;
    _transcribeStarted = now();
    notifyChanged();
    try {
        auto choosing = SpeechTranscription::select();
        const SpeechTranscription route = co_await std::move(choosing);
        auto transcribing = route.transcribe(file, [self](double fraction) {
            if (self) {
                self->_progress = fraction;
                self->notifyChanged();
            }
        });
        const QString heard = co_await std::move(transcribing);
        if (self) {
            const QString kept = _idea.trimmed();
            _idea = kept.isEmpty() ? heard : kept + QStringLiteral("\n\n") + heard;
        }
    } catch (...) {
        if (self) {
            _transcribeFailed = true;
            _ideaError = QStringLiteral("Расшифровка не вышла: ") + failureText();
        }
    }
    if (!self)
        co_return;
    _transcribing = false;
    _progress = -1;
    _transcribeStarted.reset();
    notifyChanged();
}
