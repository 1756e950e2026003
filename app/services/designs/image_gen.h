#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class AgentRunner;

// What one pass over a layout's image order gave: the pictures made and a line per problem.
struct ImageResult {
    int made = 0;
    QStringList problems;
};

// Draws the pictures that a design's page orders in "layout/images.json": through the user's
// OpenAI-compatible image endpoint (the engine "remote"), or by a second pass of the agent in the
// variant folder, which may draw SVG illustrations in their place.
class ImageGen {
public:
    // Only this many items of an order are looked at.
    static constexpr int maxItems = 12;
    static constexpr std::chrono::seconds generationLimit{180};
    // A picture, fetched from the reply's "url" or inline in it, is never read past this.
    static qint64 maxImageBytes();

    // "trelk" when the platform's model lays out the design (and the setting is not "remote"); else the
    // stored "image_engine" unless it is "same"; for "same" the prototype engine when it is "codex",
    // "kimi" or "remote", else "" (the design agent draws the images itself).
    static QString engine();
    // The settings are loaded and an image endpoint is set.
    static bool ready();
    // "1024x1024", "1536x1024" or "1024x1536" for a wanted "<w>x<h>".
    static QString size(const QString &text);
    // The generations endpoint under a base address.
    static QString _uri(const QString &base);
    // One picture from the user's endpoint; fails with a Russian text.
    static QCoro::Task<QByteArray> generate(QString prompt, QString size);

    // Makes what "images.json" of the layout folder orders; `progress` gets each stage line.
    static QCoro::Task<ImageResult> fulfil(QString layoutFolder, std::function<void(QString)> progress, AgentRunner *runner);
    static QCoro::Task<ImageResult> _byAgent(QString layoutFolder, QList<Json> items, std::function<void(QString)> progress,
                                             AgentRunner *runner);
    static QString agentTask(const QList<Json> &items);
    // The ordered items of an order file's JSON: the first 12, those with a usable "file".
    static QList<Json> orderOf(const Json &list);
    // The picture is there, as ordered or as its SVG twin. Reads the disk: off the UI thread.
    static bool _made(const QString &layoutFolder, const QString &file);
    static QString _file(const QString &layoutFolder, const QString &file);

    // Its waits; tests shorten them and put them back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds generation = generationLimit;
    };
    static Limits &limits();
};
