// A stand-in application module for the runner tests: it records what the runner gives it as JSON
// lines in $TRELK_TEST_MODULE_LOG, then drives the badge channel and a refused close request (or, with
// $TRELK_TEST_MODULE_STAY set, stays open).
#include "method_channel.h"
#include "module_host.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

// The log is opened for appending and closed again on each call, so an entry can be read while the
// module still runs and survives a kill. Compact JSON holds no line breaks, which keeps one entry
// on one line. If the file cannot be opened, the entry is dropped.
void record(const QJsonObject &entry)
{
    QFile log(qEnvironmentVariable("TRELK_TEST_MODULE_LOG"));
    if (log.open(QIODevice::Append))
        log.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}

class RootView final : public QWidget {
public:
    bool painted = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Only the first paint is recorded. Whether the window was visible at that moment shows if
        // the view was painted off screen beforehand.
        if (!painted)
            record({{"event", "painted"}, {"windowVisible", window()->isVisible()}});
        painted = true;
        QPainter(this).fillRect(rect(), Qt::darkCyan);
    }
};

QString replyKind(const ChannelReply &reply)
{
    switch (reply.kind) {
    case ChannelReply::Kind::Success: return QStringLiteral("success");
    case ChannelReply::Kind::Error: return QStringLiteral("error");
    case ChannelReply::Kind::NotImplemented: return QStringLiteral("not implemented");
    }
    // Reached only by a value outside the enumeration; it would appear in the log as an empty
    // reply.
    return {};
}

// Makes the calls one after another and records each reply as it returns, so the log keeps the
// order of the list. The process test compares against exactly this order.
void driveBadge(ModuleHost *host)
{
    const MethodChannel badge(QStringLiteral("trelk/badge"), host->messenger());
    const QVariantMap notice{{"title", "t"}, {"body", "b"}, {"project", "p"}, {"kind", "coding"}};
    // The 64-bit entry is 2^32 + 3, whose low 32 bits are 3; the process test expects a badge of 3
    // for it.
    const QList<std::tuple<QString, QString, QVariant>> calls{
        {"set 0", "set", 0},
        {"set -1", "set", -1},
        {"set text", "set", QStringLiteral("5")},
        {"set 7", "set", 7},
        {"set 42", "set", 42},
        {"set 100", "set", 100},
        {"set 64-bit", "set", QVariant::fromValue(qlonglong((1LL << 32) + 3))},
        {"notify map", "notify", notice},
        {"notify none", "notify", QVariant()},
        {"open", "open", QStringLiteral("coding-chat:p")},
    };
    for (const auto &[label, method, argument] : calls)
        record({{"event", "badge"}, {"call", label}, {"reply", replyKind(badge.invokeMethod(method, argument))}});
}

// Waits for the main window's first Show event and starts the badge and close scenario from there.
// It is a child of that window and is destroyed with it.
class WindowWatch final : public QObject {
public:
    explicit WindowWatch(ModuleHost *host, RootView *view) : QObject(host->mainWindow()), host_(host), view_(view) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A window can be shown more than once; seen_ keeps the scenario from starting again.
        if (event->type() == QEvent::Show && !seen_) {
            seen_ = true;
            QMainWindow *window = host_->mainWindow();
            const QRect geometry = window->geometry();
            record({{"event", "shown"},
                    {"title", window->windowTitle()},
                    {"x", geometry.x()},
                    {"y", geometry.y()},
                    {"width", geometry.width()},
                    {"height", geometry.height()},
                    {"viewPaintedBefore", view_->painted}});
            // Asked to stay, it runs until it is ended from outside.
            if (!qEnvironmentVariableIsSet("TRELK_TEST_MODULE_STAY"))
                QTimer::singleShot(0, this, [this] { afterShown(); });
        }
        // The base class returns false, so the event still reaches the window.
        return QObject::eventFilter(watched, event);
    }

private:
    void afterShown()
    {
        driveBadge(host_);
        // Set before the close below, so that this request lands here. The handler only records it
        // and leaves the window open, which is the refusal.
        host_->setCloseRequestHandler([this] {
            record({{"event", "close requested"}});
            // Look once the close request has been answered: the window must still be there.
            QTimer::singleShot(0, this, [this] {
                // Runs from the event loop, after the first close() has returned.
                record({{"event", "after refusal"}, {"windowVisible", host_->mainWindow()->isVisible()}});
                // Without the handler the next close goes through. Left in place, it would refuse
                // again and the program would not end.
                host_->setCloseRequestHandler({});
                host_->mainWindow()->close();
            });
        });
        host_->mainWindow()->close();
    }

    ModuleHost *host_;
    RootView *view_;
    bool seen_ = false;
};

} // namespace

// The entry point has C linkage, so its exported name is plain and can be looked up in the loaded
// library. It returns 0 when the module has started and 1 when it refuses.
extern "C" Q_DECL_EXPORT int trelk_module_start(ModuleHost *host, int argc, const char *const *argv)
{
    QJsonArray arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));
    // Recorded before the refusal is decided, so a refused start still leaves a start entry.
    record({{"event", "start"}, {"arguments", arguments}, {"windowVisible", host->mainWindow()->isVisible()}});
    if (qEnvironmentVariableIsSet("TRELK_TEST_MODULE_REFUSE"))
        return 1;
    auto *view = new RootView;
    // The filter is installed before the view is handed over, so that the first Show cannot be
    // missed from then on.
    host->mainWindow()->installEventFilter(new WindowWatch(host, view));
    host->setRootView(view);
    return 0;
}
