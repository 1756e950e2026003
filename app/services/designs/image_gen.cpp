/*
 * Turns the picture order of a layout folder into files on disk, either by posting prompts to an
 * OpenAI-compatible endpoint or by handing the list to an agent run. The entry is fulfil: it reads
 * and filters the order on a worker, returns early when there is nothing to draw, and picks the
 * branch by engine(). The endpoint branch goes item by item through generate, whose reply holds
 * base64 bytes or an address to stream from. The agent branch compares the disk before and after
 * the run, so its count comes from files, not from the agent's words. A picture that fails becomes
 * a line in the result's problems and the pass goes on.
 */
#include "services/designs/image_gen.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/net_caps.h"
#include "core/files.h"
#include "core/url_encoding.h"
#include "core/worker.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/agents/agent_tune.h"
#include "services/agents/ai_routing.h"
#include "services/agents/remote_conn.h"
#include "services/platform_client/http_client.h"
#include "services/platform_client/time_limit.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>


namespace {

// The tuning counts the image engine among the agents in use.
[[maybe_unused]] const bool installed = (AgentTune::hooks().imageEngine.install([] { return ImageGen::engine(); }), true);

// Thrown for a bad reply, a bad address, an oversized picture or a path out of the folder; inside
// fulfil's loop it costs one picture, not the pass.
class ImageError : public AppError {
public:
    using AppError::AppError;
};

const QString orderName = QStringLiteral("images.json");

// One separator lets the leading slash and ".." checks of orderOf and the split in _file work on
// either spelling: "img\a.png" becomes "img/a.png".
QString orderedPath(const Json &item) { return json::asText(json::field(item, "file")).replace(QLatin1Char('\\'), QLatin1Char('/')); }

// What the reading of the order file gave.
struct Order {
    // False means that there is no order file, which fulfil treats as nothing to do; a file that
    // failed to read counts as present.
    bool present = false;
    QString failure;
    // Counted before filtering, so it can exceed the items: a list of 15 gives 15 here and at most
    // 12 items.
    int listed = 0; // every item of the file's list
    QList<Json> items;
};

Order readOrder(const QString &layoutFolder)
{
    Order order;
    try {
        const std::optional<QByteArray> bytes = files::readIfAny(QDir(layoutFolder).filePath(orderName), files::Cap::manifest);
        if (!bytes)
            return order;
        order.present = true;
        const Json value = json::decode(*bytes);
        // Both a bare array and an object with "images" are accepted. An object whose "images" is
        // absent or null orders nothing and is no failure.
        Json list = Json::array();
        if (value.is_array()) {
            list = value;
        } else if (value.is_object()) {
            const Json *images = json::field(value, "images");
            if (images && !images->is_null()) {
                if (!images->is_array())
                    throw AppError(QStringLiteral("«images» — не список"));
                list = *images;
            }
        }
        order.listed = int(list.size());
        order.items = ImageGen::orderOf(list);
    } catch (const std::exception &error) {
        // The read itself may throw before the flag is set above; without this, fulfil would take
        // the failure for a missing order and report nothing.
        order.present = true;
        order.failure = failureText(error);
    }
    return order;
}

// The picture's place in the layout folder; none when it would leave it (a link on the way).
QString targetOf(const QString &layoutFolder, const QString &file)
{
    // orderOf has judged the path only as text; this check is made right before writing.
    const std::optional<QString> inside = files::inside(layoutFolder, file);
    if (!inside)
        throw ImageError(QStringLiteral("путь ведёт из папки макета"));
    return *inside;
}

// An empty file does not count as a picture, so the endpoint branch draws it again.
bool hasBytes(const QString &path) { return files::kindOf(path) == files::Kind::File && files::stampOf(path).size > 0; }

// The picture of a generations reply: its base64 bytes, or the address to fetch it from.
struct Picture {
    QByteArray bytes;
    QString url;
};

Picture readGeneration(const HttpResponse &response)
{
    if (response.status > 299) {
        // Only the first line of the trimmed body goes into the message, so a long error page
        // stays one problem line.
        const QString text = QString::fromUtf8(response.body).trimmed();
        throw ImageError(QStringLiteral("генерация картинок ответила %1: %2").arg(response.status).arg(text.section(QLatin1Char('\n'), 0, 0)));
    }
    // A body that is not JSON becomes an empty array and ends in the same error as an empty
    // "data".
    const std::optional<Json> decoded = json::parse(response.body);
    const Json data = decoded ? json::array(*decoded, "data") : Json::array();
    if (data.empty() || !data.front().is_object())
        throw ImageError(QStringLiteral("генерация вернула пустой ответ"));
    // The request asks for one picture (n is 1), so the first entry is enough.
    const Json &first = data.front();
    if (const Json *b64 = json::field(first, "b64_json"); b64 && b64->is_string()) {
        // Measured before it is decoded, so a picture past the cap is never held twice.
        const Json::string_t &text = *b64->get_ptr<const Json::string_t *>();
        // Four base64 characters carry three bytes, and padding takes off at most two. Eight
        // characters give 8 / 4 * 3 - 2 = 4, the least they can hold when padded, so a picture
        // that fits is not refused here; the exact size is checked after decoding.
        if (qint64(text.size()) / 4 * 3 - 2 > ImageGen::maxImageBytes())
            throw ImageError(QStringLiteral("картинка больше 50 МБ"));
        // The raw view copies nothing; it stays valid because the decoded JSON lives until the
        // function returns.
        QByteArray bytes = QByteArray::fromBase64(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
        if (bytes.size() > ImageGen::maxImageBytes())
            throw ImageError(QStringLiteral("картинка больше 50 МБ"));
        return Picture{std::move(bytes), {}};
    }
    // Inline bytes win when both are given; a null "b64_json" falls through to the address.
    if (const Json *url = json::field(first, "url"); url && url->is_string())
        return Picture{{}, json::toQString(*url)};
    throw ImageError(QStringLiteral("генерация не вернула картинку"));
}

// The reply's body, read piece by piece and never past the bound.
QCoro::Task<QByteArray> streamPicture(QUrl url)
{
    HttpStream stream(QByteArrayLiteral("GET"), url, HttpHeaders{}, nullptr, Silence::None);
    auto heading = stream.head();
    const int status = co_await std::move(heading);
    if (status > 299)
        throw ImageError(QStringLiteral("картинка не скачалась: HTTP %1").arg(status));
    // Refuses an oversized picture by its announced length before the body is read. The loop below
    // still counts, because a server may announce no length or a wrong one.
    if (stream.contentLength() > ImageGen::maxImageBytes())
        throw ImageError(QStringLiteral("картинка больше 50 МБ"));
    QByteArray bytes;
    for (;;) {
        auto reading = stream.next();
        const QByteArray piece = co_await std::move(reading);
        // An empty piece marks the end of the body.
        if (piece.isEmpty())
            break;
        // Tested before appending, so the buffer itself never outgrows the cap; a picture of
        // exactly the cap passes.
        if (bytes.size() + piece.size() > ImageGen::maxImageBytes())
            throw ImageError(QStringLiteral("картинка больше 50 МБ"));
        bytes += piece;
    }
    co_return bytes;
}

// The picture behind a reply's address: http and https only, within the generation's limit.
QCoro::Task<QByteArray> fetchPicture(QUrl address)
{
    const QUrl url = address;
    // The address comes from the reply, so its scheme is judged before any request is made; a
    // relative address has an empty scheme and is refused too.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw ImageError(QStringLiteral("генерация вернула адрес картинки не по http: ") + url.scheme());
    // The limit spans the head and the whole body. It is separate from the one on the generation
    // request, so with 180 seconds each a picture delivered by address may take about 360.
    auto fetching = withinLimit(ImageGen::limits().generation, url, [url] { return streamPicture(url); });
    QByteArray bytes = co_await std::move(fetching);
    co_return bytes;
}

// Names the engine for the progress line; the empty engine and unknown names get the general word
// for an agent.
QString engineLabel(const QString &engine)
{
    if (engine == QLatin1String("claude"))
        return QStringLiteral("Claude");
    if (engine == QLatin1String("codex"))
        return QStringLiteral("Codex");
    if (engine == QLatin1String("kimi"))
        return QStringLiteral("Kimi");
    if (engine == QLatin1String("trelk"))
        return QStringLiteral("модель Trelk");
    return QStringLiteral("агент");
}

} // namespace

// The messages in this file spell the bound out as 50 МБ, so they must be changed together with
// the cap.
qint64 ImageGen::maxImageBytes() { return netcaps::capOf(netcaps::Cap::picture); }

ImageGen::Limits &ImageGen::limits()
{
    // One object for the whole process, handed out by reference: a change applies to the requests
    // started after it.
    static Limits values;
    return values;
}

QString ImageGen::engine()
{
    const AppSettings *settings = AppSettings::instance();
    const QString stored = settings ? settings->imageEngine() : QStringLiteral("same");
    // Tested before the stored choice is returned: with the platform's model laying out designs, a
    // stored "codex" still gives "trelk", and only "remote" holds against it.
    if (stored != QLatin1String("remote") && AiRouting::trelk(QStringLiteral("design")))
        return QStringLiteral("trelk");
    if (stored != QLatin1String("same"))
        return stored;
    const QString mockup = settings ? settings->mockupEngine() : QStringLiteral("agent");
    // The default "agent" is not among these, so it ends in the empty name below, which fulfil
    // sends down the agent branch.
    if (mockup == QLatin1String("codex") || mockup == QLatin1String("kimi") || mockup == QLatin1String("remote"))
        return mockup;
    return {};
}

bool ImageGen::ready()
{
    const AppSettings *settings = AppSettings::instance();
    // Only the address is required: without a key generate sends no Authorization header, and a
    // blank model gets a default.
    return settings && !settings->imageApiBase().trimmed().isEmpty();
}

QString ImageGen::size(const QString &text)
{
    // Not anchored, so the first pair inside a longer text counts, as in "hero 1920 x 1080". Text
    // without such a pair gives the square.
    static const QRegularExpression pattern(QStringLiteral("(\\d+)\\s*x\\s*(\\d+)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return QStringLiteral("1024x1024");
    // Doubles take digit runs that would overflow an int.
    const double width = match.captured(1).toDouble();
    const double height = match.captured(2).toDouble();
    // A side must be more than 1.2 times the other to leave the square: 1920x1080 is wide because
    // 1920 > 1296, while 1100x1000 stays square because 1100 < 1200.
    if (width > 1.2 * height)
        return QStringLiteral("1536x1024");
    if (height > 1.2 * width)
        return QStringLiteral("1024x1536");
    return QStringLiteral("1024x1024");
}

QString ImageGen::_uri(const QString &base)
{
    // Slashes go first, otherwise a base ending in "/v1/" would miss the test below and get "/v1"
    // twice.
    const QString trimmed = url::withoutTrailingSlashes(base.trimmed());
    return trimmed + (trimmed.endsWith(QLatin1String("/v1")) ? QStringLiteral("/images/generations") : QStringLiteral("/v1/images/generations"));
}

QCoro::Task<QByteArray> ImageGen::generate(QString prompt, QString size)
{
    const AppSettings *settings = AppSettings::instance();
    const QString base = settings ? settings->imageApiBase() : QString();
    const QString key = settings ? settings->imageApiKey() : QString();
    QString model = settings ? settings->imageApiModel().trimmed() : QString();
    if (model.isEmpty())
        model = QStringLiteral("gpt-image-1");

    HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    if (!key.isEmpty())
        headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + key});
    Json body{{"model", model.toStdString()}, {"prompt", prompt.toStdString()}, {"size", size.toStdString()}, {"n", 1}};
    // The dall-e models answer with an address unless asked for base64, while the gpt-image models
    // return base64 anyway and do not take this field.
    if (model.startsWith(QLatin1String("dall-e")))
        body["response_format"] = "b64_json";
    const QUrl url(_uri(base));
    const QByteArray payload = json::dump(body);
    auto sending = withinLimit(limits().generation, url, [url, headers, payload] {
        return HttpClient::send(QByteArrayLiteral("POST"), url, headers, payload, Silence::None, netcaps::Cap::image);
    });
    HttpResponse response = co_await std::move(sending);
    // The reply is moved to the worker and dropped there, so only the picture stays.
    auto reading = onWorker([response = std::move(response)]() mutable {
        const HttpResponse held = std::move(response);
        return readGeneration(held);
    });
    Picture picture = co_await std::move(reading);
    // An address means that the reply held no bytes, so a second request brings them.
    if (!picture.url.isEmpty()) {
        auto fetching = fetchPicture(QUrl(picture.url));
        picture.bytes = co_await std::move(fetching);
    }
    co_return picture.bytes;
}

QList<Json> ImageGen::orderOf(const Json &list)
{
    QList<Json> items;
    if (!list.is_array())
        return items;
    int looked = 0;
    for (const Json &item : list) {
        // Counts the entries looked at, not those kept: if 2 of the first 12 are unusable, 10 come
        // back and the thirteenth is not tried.
        if (looked++ >= maxItems)
            break;
        if (!item.is_object())
            continue;
        const QString file = orderedPath(item);
        // Whole segments are compared, so "a..b.png" passes while "img/../a.png" is dropped.
        // Dropped entries leave no problem line.
        if (file.isEmpty() || file.startsWith(QLatin1Char('/')) || file.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            continue;
        // The item is kept as written, with its own separators, so users of the path call
        // orderedPath again.
        items << item;
    }
    return items;
}

QString ImageGen::_file(const QString &layoutFolder, const QString &file)
{
    // Joins text only and drops empty segments, "img//a.png" giving "img/a.png" under the folder.
    // It does not look at links; writing goes through targetOf instead.
    return layoutFolder + QLatin1Char('/') + file.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

bool ImageGen::_made(const QString &layoutFolder, const QString &file)
{
    if (files::kindOf(_file(layoutFolder, file)) == files::Kind::File)
        return true;
    // "img/hero.png" is also satisfied by "img/hero.svg", the substitute that agentTask allows. A
    // name with no dot, or with only a leading one, has no twin to look for.
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot < 1)
        return false;
    return files::kindOf(_file(layoutFolder, file.left(dot) + QStringLiteral(".svg"))) == files::Kind::File;
}

QString ImageGen::agentTask(const QList<Json> &items)
{
    QStringList lines{QStringLiteral("Ты рисуешь картинки для макета сайта или приложения. Вёрстка уже готова и лежит в `layout/`; в ней есть "
                                     "ссылки на файлы, которых пока нет. Нарисуй их."),
                      QString(), QStringLiteral("## Заказ"), QString()};
    for (const Json &item : items) {
        // Paths start at "layout/" because _byAgent runs the agent in the parent of the layout
        // folder.
        QString line = QStringLiteral("- `layout/") + json::text(item, "file") + QStringLiteral("` — ") + json::text(item, "prompt");
        // The size goes in as ordered; only the endpoint branch rounds it to one of three.
        if (const QString size = json::text(item, "size"); !size.isEmpty())
            line += QStringLiteral(" (размер ") + size + QLatin1Char(')');
        lines << line;
    }
    // _made depends on these rules: a picture saved under another name, or an SVG with another
    // base name, would be reported as not done.
    lines << QString() << QStringLiteral("## Как рисовать") << QString()
          << QStringLiteral("- Палитра и характер — из `design/tokens.json` и `design/brief.md`; примеры заказчика — в `design/refs/`.")
          << QStringLiteral("- Если у тебя есть инструмент генерации изображений — сгенерируй картинку и сохрани её ровно по пути из заказа.")
          << QStringLiteral("- Если нет — нарисуй качественную векторную иллюстрацию в SVG (не попытку фотографии, а стильную иллюстрацию в "
                            "палитре макета) и сохрани рядом с тем же именем и расширением `.svg`; затем замени ссылку на этот файл в "
                            "`layout/index.html`, `layout/styles.css` и `layout/app.js`.")
          << QStringLiteral("- Размер — как в заказе (у SVG — `viewBox` с теми же пропорциями).")
          << QStringLiteral("- Больше ничего в вёрстке не меняй. Никаких ссылок на внешние адреса.") << QString()
          << QStringLiteral("В конце перечисли, какие файлы сделал.");
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<ImageResult> ImageGen::fulfil(QString layoutFolder, std::function<void(QString)> progress, AgentRunner *runner)
{
    // Later steps cut paths at "/", so native separators are converted once, here.
    const QString folder = QDir::fromNativeSeparators(layoutFolder);
    auto reading = onWorker([folder] { return readOrder(folder); });
    const Order order = co_await std::move(reading);
    ImageResult result;
    if (!order.present)
        co_return result;
    if (!order.failure.isEmpty()) {
        result.problems << QStringLiteral("images.json не разобрался: ") + order.failure;
        co_return result;
    }
    if (order.items.isEmpty())
        co_return result;
    // Any engine but "remote" goes to the agent, the empty name included.
    if (engine() != QLatin1String("remote")) {
        auto drawing = _byAgent(folder, order.items, progress, runner);
        result = co_await std::move(drawing);
        co_return result;
    }
    // One line speaks for the whole order, with the count taken before filtering.
    if (!ready()) {
        result.problems << QStringLiteral("внешняя модель картинок не настроена — заказано ") + QString::number(order.listed)
                + QStringLiteral(", остались заглушки");
        co_return result;
    }
    int failed = 0;
    for (const Json &item : order.items) {
        const QString file = orderedPath(item);
        // A failure of the disk itself ends the variant's run.
        auto looking = onWorker([folder, file] { return hasBytes(_file(folder, file)); });
        const bool present = co_await std::move(looking);
        // Counted neither as made nor as failed, so a repeated pass draws just what is still
        // lacking.
        if (present)
            continue;
        try {
            // The number counts attempts, the total counts ordered items: with 2 of 5 already on
            // disk, the first attempt reads 1 of 5.
            if (progress)
                progress(QStringLiteral("рисую картинку %1 из %2").arg(result.made + failed + 1).arg(order.items.size()));
            auto generating = generate(json::text(item, "prompt"), size(json::text(item, "size")));
            const QByteArray bytes = co_await std::move(generating);
            auto writing = onWorker([folder, file, bytes] {
                // Resolved after the generation, just before the write, and inside the try, so a
                // path leading out is this picture's problem alone.
                const QString target = targetOf(folder, file);
                const qsizetype cut = target.lastIndexOf(QLatin1Char('/'));
                // The order may name subfolders that the layout does not have yet.
                if (!files::makeFolder(target.left(cut)))
                    throw FileError::notWritten(QDir::toNativeSeparators(target.left(cut)));
                files::replaceOrThrow(target, bytes);
            });
            co_await std::move(writing);
            ++result.made;
        } catch (const std::exception &error) {
            // Also moves the progress number on, since the attempt is over.
            ++failed;
            result.problems << file + QStringLiteral(": ") + failureText(error);
        }
    }
    co_return result;
}

QCoro::Task<ImageResult> ImageGen::_byAgent(QString layoutFolder, QList<Json> items, std::function<void(QString)> progress,
                                            AgentRunner *runner)
{
    ImageResult result;
    const QString folder = layoutFolder;
    const QList<Json> ordered = items;
    // Pictures already there, SVG twins included, stay out of both the task and the count.
    auto looking = onWorker([folder, ordered] {
        QList<Json> missing;
        for (const Json &item : ordered)
            if (!_made(folder, orderedPath(item)))
                missing << item;
        return missing;
    });
    const QList<Json> missing = co_await std::move(looking);
    // Without a runner the result is empty, with no problem line.
    if (missing.isEmpty() || !runner)
        co_return result;
    // The runner may be destroyed while this coroutine is suspended; the guard turns null then,
    // and it is tested after the waits.
    const QPointer<AgentRunner> guard(runner);
    const QString chosen = engine();
    if (progress)
        progress(engineLabel(chosen) + QStringLiteral(" рисует картинки: ") + QString::number(missing.size()));
    AgentRunOptions options;
    // "trelk" is not passed on as an engine: the run goes as "remote" with the platform's
    // connection. Here "remote" names the agent's model, not the image endpoint.
    if (chosen == QLatin1String("trelk")) {
        options.engine = QStringLiteral("remote");
        options.conn = RemoteConn::platformModel();
    } else {
        options.engine = chosen;
    }
    // The parent of the layout folder: "/p/v1/layout" gives "/p/v1". With a trailing slash left
    // on, the last section would be empty and the layout folder itself would come out.
    const QString variantFolder = url::withoutTrailingSlashes(folder).section(QLatin1Char('/'), 0, -2);
    auto running = runner->run(agentTask(missing), variantFolder, QStringLiteral("Картинки макета · ") + QString::number(missing.size()),
                               QStringLiteral("design"), options);
    const bool done = co_await std::move(running);
    if (!guard)
        co_return result;
    // Done even when the run failed, so pictures drawn before the failure still count: 5 missing
    // before and 2 after make 3.
    auto checking = onWorker([folder, missing] {
        QStringList left;
        for (const Json &item : missing)
            if (!_made(folder, orderedPath(item)))
                left << json::text(item, "file");
        return left;
    });
    const QStringList left = co_await std::move(checking);
    result.made = int(missing.size() - left.size());
    if (!done) {
        // A failed run gives one line with the runner's error instead of one for each file. The
        // guard is tested again because the check above was another wait.
        result.problems << QStringLiteral("картинки не нарисованы: ") + (guard ? guard->error() : QString());
        co_return result;
    }
    // The run reported success, so files still absent are named one by one.
    for (const QString &file : left)
        result.problems << file + QStringLiteral(": агент не сделал");
    co_return result;
}
