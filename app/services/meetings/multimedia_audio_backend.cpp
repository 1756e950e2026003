// The library app_audio: playback through Qt Multimedia, loaded with the first playback.
#include "services/meetings/multimedia_audio_backend.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace {

constexpr std::chrono::seconds probeLimit{5};

class MultimediaBackend final : public AudioPlayback::Backend {
public:
    void play(const QString &path, std::function<void()> ended) override
    {
        stop();
        _player = new QMediaPlayer;
        _output = new QAudioOutput(_player);
        _player->setAudioOutput(_output);
        QMediaPlayer *player = _player;
        auto finish = [player, ended] {
            if (player->property("trelkEnded").toBool())
                return;
            player->setProperty("trelkEnded", true);
            ended();
        };
        QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [finish](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                finish();
        });
        QObject::connect(player, &QMediaPlayer::errorOccurred, player, [finish] { finish(); });
        player->setSource(QUrl::fromLocalFile(path));
        player->play();
    }

    void stop() override
    {
        if (!_player)
            return;
        _player->setProperty("trelkEnded", true);
        _player->stop();
        _player->deleteLater();
        _player = nullptr;
    }

    QCoro::Task<qint64> durationOf(QString path) override
    {
        QPointer<QMediaPlayer> probe = new QMediaPlayer;
        probe->setSource(QUrl::fromLocalFile(path));
        while (probe && probe->mediaStatus() != QMediaPlayer::LoadedMedia && probe->mediaStatus() != QMediaPlayer::InvalidMedia
               && probe->duration() <= 0) {
            auto waiting = qCoro(probe.data(), &QMediaPlayer::mediaStatusChanged, probeLimit);
            const auto status = co_await std::move(waiting);
            if (!status)
                break;
        }
        const qint64 duration = probe ? std::max<qint64>(0, probe->duration()) : 0;
        if (probe)
            probe->deleteLater();
        co_return duration;
    }

private:
    QPointer<QMediaPlayer> _player;
    QAudioOutput *_output = nullptr;
};

} // namespace

extern "C" Q_DECL_EXPORT AudioPlayback::Backend *trelk_audio_backend()
{
    return new MultimediaBackend;
}
