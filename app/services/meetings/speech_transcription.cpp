/*
 * Chooses whether a recording is turned into text by the platform or by the local recogniser, and
 * runs the chosen one. select yields the route as a small value, and transcribe passes that route
 * on to a free coroutine.
 */
#include "services/meetings/speech_transcription.h"

#include "core/app_settings.h"
#include "services/meetings/whisper.h"
#include "services/platform_client/trelk_api.h"

namespace {

QCoro::Task<QString> transcribeBy(SpeechTranscription::Route route, QString file, std::function<void(double)> onProgress,
                                  std::shared_ptr<ChildStop> stop)
{
    // Without a settings object the language falls back to "ru".
    const AppSettings *settings = AppSettings::instance();
    const QString language = settings ? settings->language() : QStringLiteral("ru");
    // This route uses neither onProgress nor stop, so a caller's stop has no hold on it.
    if (route == SpeechTranscription::server) {
        auto sending = TrelkApi::transcribeDictation(file, language);
        co_return co_await std::move(sending);
    }
    auto running = Whisper::instance().transcribe(file, language, std::move(onProgress), std::move(stop));
    co_return co_await std::move(running);
}

} // namespace

QCoro::Task<SpeechTranscription> SpeechTranscription::select()
{
    const AppSettings *settings = AppSettings::instance();
    // Asked first, so the recogniser is not looked for when the setting already decides.
    if (settings && settings->serverTranscription())
        co_return SpeechTranscription(server);
    auto looking = Whisper::instance().isAvailable();
    const bool available = co_await std::move(looking);
    co_return SpeechTranscription(available ? local : server);
}

QCoro::Task<QString> SpeechTranscription::transcribe(QString file, std::function<void(double)> onProgress,
                                                     std::shared_ptr<ChildStop> stop) const
{
    // The route by value: the task may outlive the value it was asked of.
    return transcribeBy(_route, std::move(file), std::move(onProgress), std::move(stop));
}
