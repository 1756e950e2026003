#pragma once

#include "core/json.h"
#include "core/notifier.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Account;
class AudioRecorder;
class Poller;

// The new project dialog's data and actions: the owning workgroup with its teams and the projects it
// can copy, name and slug, the flow, the idea typed or spoken (recorded, transcribed, and its last
// recording uploaded into the new project), and the creation. `finished` carries the new project's id.
class NewProjectDialogState : public Notifier {
    Q_OBJECT
public:
    struct Services {
        Account *account = nullptr;
        std::function<QDateTime()> now; // empty: the system's clock
        static Services global();
    };

    explicit NewProjectDialogState(Services services, QObject *parent = nullptr);
    ~NewProjectDialogState() override;

    // Loads the workgroups and refreshes the account; once, when the dialog opens.
    void begin();

    const QList<Json> &groups() const { return _groups; }
    const QList<Json> &teams() const { return _teams; }
    const QList<Json> &sources() const { return _sources; }
    QString groupId() const { return _groupId; }
    QString teamId() const { return _teamId; }
    QString sourceId() const { return _sourceId; }
    QString sourceName() const;
    QString flow() const { return _flow; }
    bool expressAccount() const;
    bool canClone() const;

    QString name() const { return _name; }
    QString slug() const { return _slug; }
    QString idea() const { return _idea; }
    bool slugTouched() const { return _slugTouched; }
    bool creating() const { return _creating; }
    QString error() const { return _error; }
    // The project was made but its id did not come back: nothing more to create here.
    bool createdWithoutId() const { return _createdWithoutId; }
    bool canCreate() const { return !_creating && !_recording && !_transcribing && !_createdWithoutId; }

    void setName(const QString &name);
    // A change the user made in the slug field: from now on the slug no longer follows the name.
    void editSlug(const QString &slug);
    void setIdea(const QString &idea);
    void chooseGroup(const QString &groupId);
    void chooseTeam(const QString &teamId);
    void chooseSource(const QString &sourceId);
    void chooseFlow(const QString &flow);
    void create();

    // The spoken idea.
    void startRecord();
    void stopRecord();
    void retryTranscribe();
    bool recording() const { return _recording; }
    bool transcribing() const { return _transcribing; }
    bool transcribeFailed() const { return _transcribeFailed; }
    double level() const { return _level; }
    // The meter's fill, 0..1: a sixth of full scale already fills it.
    double meterFill() const;
    double progress() const { return _progress; }
    QString recordPath() const { return _recordPath; }
    QString audioPath() const { return _audioPath; }
    QString ideaError() const { return _ideaError; }
    std::chrono::milliseconds elapsed() const;
    bool micSilent() const;
    QString transcribeLabel() const;

    // "trelk-helper-idea" in the system's temporary folder.
    static QString recordFolder();
    static constexpr std::chrono::seconds silenceLimit{8};
    static constexpr std::chrono::milliseconds levelEvery{500};
    static constexpr std::chrono::seconds tickEvery{1};
    static constexpr qint64 leastRecordingBytes = 1024;

Q_SIGNALS:
    // The project is made: close with its id.
    void finished(const QString &projectId);

private:
    QCoro::Task<void> _loadGroups();
    QCoro::Task<void> _loadTeams();
    QCoro::Task<void> _refreshAccount();
    QCoro::Task<void> _create();
    QCoro::Task<void> _startRecord();
    QCoro::Task<void> _stopRecord();
    QCoro::Task<void> _transcribe();
    void _watchLevel();
    void _endWatch();
    QDateTime now() const;

    Services _services;
    QList<Json> _groups;
    QList<Json> _teams;
    QList<Json> _sources;
    QString _groupId;
    QString _teamId;
    QString _sourceId;
    QString _flow;
    QString _name;
    QString _slug;
    QString _idea;
    bool _slugTouched = false;
    bool _creating = false;
    bool _createdWithoutId = false;
    QString _error;
    // Counts the workgroup choices: a teams or sources reply of an earlier one is dropped.
    quint64 _groupLoad = 0;

    std::unique_ptr<AudioRecorder> _recorder;
    bool _starting = false;
    bool _recording = false;
    double _level = 0;
    std::optional<QDateTime> _silentSince;
    std::optional<QDateTime> _recordStarted;
    Poller *_ticker = nullptr;
    QString _recordPath;
    QString _audioPath;
    bool _transcribing = false;
    bool _transcribeFailed = false;
    double _progress = -1;
    std::optional<QDateTime> _transcribeStarted;
    QString _ideaError;
    quint64 _watch = 0;
};
