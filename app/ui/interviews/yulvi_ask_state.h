#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "services/platform_client/tracked_screen.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class SfuConference;

// A chat with Yulvi about one team task ("task") or one meeting (any other kind), and a voice talk in
// an audio room. Nothing is kept: the chat goes with the screen.
class YulviAskState : public Notifier, public TrackedScreen {
    Q_OBJECT
public:
    struct Message {
        QString role;    // "user" or "assistant"
        QString content; // markdown for the assistant
        QList<Json> actions;
    };

    YulviAskState(QString kind, QString id, QString title, SfuConference &room, QObject *parent = nullptr);
    ~YulviAskState() override;

    QString kind() const { return _kind; }
    QString title() const { return _title; }
    const QList<Message> &messages() const { return _messages; }
    bool busy() const { return _busy; }
    bool inRoom() const { return _inRoom; }
    QString subjectLine() const;
    QString roomTitle() const { return QStringLiteral("Разбор с Юльви: ") + _title; }
    SfuConference &room() const { return _room; }

    // Sends the trimmed question with the earlier turns; false when nothing was sent.
    bool send(const QString &question);
    QCoro::Task<void> talk();
    QCoro::Task<void> hangUp();

Q_SIGNALS:
    // A failure for the snack bar.
    void failed(const QString &text);
    // A message was added: the list goes to its end.
    void appended();

private:
    QCoro::Task<void> _ask(QString question, Json history);

    QString _kind;
    QString _id;
    QString _title;
    SfuConference &_room;
    QList<Message> _messages;
    bool _busy = false;
    bool _inRoom = false;
    // The conference this screen joined; closing leaves only that one.
    QString _joined;
};
