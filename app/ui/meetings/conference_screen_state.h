#pragma once

#include "core/hook.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ConferenceService;
class QWidget;
class SfuConference;

// The meetings tab of a project: its conferences, starting, joining, leaving and ending one, and a
// participant's frame saved as a prototype reference. The room itself lives in the two services.
class ConferenceScreenState : public Notifier {
    Q_OBJECT
public:
    // The standups' dialog of a conference's video recordings.
    struct Hooks {
        Hook<void(QWidget *over, const QString &title, const Json &videos)> showVideoRecordings;
    };
    static Hooks &hooks();

    // What the reference dialog gives back.
    struct RefInput {
        QString title;
        QString note;
    };
    using AskRef = std::function<QCoro::Task<std::optional<RefInput>>(QByteArray picture)>;

    ConferenceScreenState(Project project, ConferenceService &mesh, SfuConference &sfu, QObject *parent = nullptr);

    const Project &project() const { return _project; }
    ConferenceService &mesh() const { return _mesh; }
    SfuConference &sfu() const { return _sfu; }
    const QList<Json> &conferences() const { return _conferences; }
    QString loadError() const { return _loadError; }
    bool busy() const { return _busy; }

    // The room the services hold: the SFU room while it is active, else the mesh's.
    QString currentId() const;
    QString liveTitle() const;

    QCoro::Task<void> load();
    // `title` as the dialog gave it; nothing for none or blank.
    QCoro::Task<void> create(std::optional<QString> title);
    QCoro::Task<void> join(QString conferenceId);
    QCoro::Task<void> leave();
    // `confirm` asks the user; only its yes ends the conference.
    QCoro::Task<void> end(std::function<QCoro::Task<bool>()> confirm);

    // A frame of a participant, then the reference dialog and the upload.
    QCoro::Task<void> captureSfu(QString identity, AskRef ask);
    QCoro::Task<void> captureMesh(QString peerId, AskRef ask);
    QCoro::Task<void> saveRef(std::optional<QByteArray> bytes, QString failureText, AskRef ask);

    static QString statusLabel(const Json &conference);
    static QString subtitleOf(const Json &conference);
    // The card offers "Видео" for these statuses and "Войти" for the rest.
    static bool isFinished(const Json &conference);

Q_SIGNALS:
    void snack(const QString &text, int ms);

private:
    void _setBusy(bool busy);
    QCoro::Task<void> _join(QString conferenceId);
    QCoro::Task<void> _leaveRooms();

    Project _project;
    ConferenceService &_mesh;
    SfuConference &_sfu;
    QList<Json> _conferences;
    QString _loadError;
    bool _busy = false;
    quint64 _loads = 0;
    quint64 _shownLoad = 0;
};
