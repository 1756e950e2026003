/*
 * Shows the AI settings window over the application and lets a caller wait until it closes. The
 * overlay singleton holds only state: open() and close() change it and notify, and a mounted host
 * answers in rebuild() by creating or dropping its own window. Each opening has its own Pending,
 * shared by the overlay and the waiting coroutine, so a later opening can release the earlier
 * waiter. Without a host, showAiSettings() puts the same window into a dialog.
 */
#include "ui/agent_setup/ai_settings_overlay.h"

#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/ai_settings_window.h"
#include "ui/common/fade_in.h"
#include "ui/common/navigator.h"
#include "ui/shell/trelk_helper_app.h"

#include <QDialog>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace {

// Around the settings host, inside the agent setup's.
[[maybe_unused]] const bool wrapped = (TrelkHelperApp::addWrapper(20, [](QWidget *child) { return new AiSettingsHost(child); }), true);

} // namespace

struct AiSettingsOverlay::Pending {
    bool done = false;
    Notifier finished;

    void complete()
    {
        if (done)
            return;
        // Set before the signal, so that open() can tell a completion that came before it began to
        // wait.
        done = true;
        Q_EMIT finished.changed();
    }
};

AiSettingsOverlay &AiSettingsOverlay::instance()
{
    static AiSettingsOverlay overlay;
    return overlay;
}

QCoro::Task<void> AiSettingsOverlay::open(std::optional<QString> section)
{
    // The earlier waiter is released only after the new section, generation and Pending are in
    // place, so code that resumes from it already sees the new opening.
    const std::shared_ptr<Pending> previous = _pending;
    _section = std::move(section);
    ++_generation;
    _pending = std::make_shared<Pending>();
    const std::shared_ptr<Pending> mine = _pending;
    if (previous)
        previous->complete();
    notifyChanged();
    // A listener may close or replace this opening during notifyChanged(). Its signal has then
    // already gone, and waiting for it would never end.
    if (!mine->done) {
        auto finished = qCoro(&mine->finished, &Notifier::changed);
        co_await std::move(finished);
    }
}

void AiSettingsOverlay::close()
{
    if (!_pending)
        return;
    // Cleared first, so that isOpen() is false when the hosts rebuild; the waiter resumes last,
    // once they have been told.
    const std::shared_ptr<Pending> old = std::exchange(_pending, nullptr);
    notifyChanged();
    old->complete();
}

QString AiSettingsOverlay::sectionFor(const QString &engine)
{
    if (engine == QLatin1String("claude-server"))
        return QStringLiteral("server");
    for (const char *same : {"claude", "codex", "kimi", "remote", "trelk"})
        if (engine == QLatin1String(same))
            return engine;
    return QStringLiteral("roles");
}

void AiSettingsOverlay::hostMounted() { ++_hosts; }

void AiSettingsOverlay::hostUnmounted() { --_hosts; }

QCoro::Task<void> showAiSettings(std::optional<QString> section)
{
    AiSettingsOverlay &overlay = AiSettingsOverlay::instance();
    if (overlay.hosts() > 0) {
        auto opening = overlay.open(std::move(section));
        co_await std::move(opening);
        co_return;
    }
    Navigator *navigator = appNavigator();
    if (!navigator)
        co_return;
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("ai-settings"));
    dialog->setWindowTitle(QStringLiteral("Работа с ИИ"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // The close callback may be called after the dialog is deleted; the guarded pointer is null by
    // then.
    const QPointer<QDialog> guard(dialog);
    auto *window = new AiSettingsWindow(std::move(section), {}, false, dialog);
    window->setOnClose([guard] {
        if (guard)
            guard->reject();
    });
    layout->addWidget(window);
    if (QWidget *frame = navigator->stack() ? navigator->stack()->window() : nullptr)
        dialog->resize(AiSettingsWindow::panelSize(frame->size()));
    auto showing = navigator->showDialog(dialog, QStringLiteral("-"));
    co_await std::move(showing);
}

AiSettingsHost::AiSettingsHost(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , _child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    child->setParent(this);
    layout->addWidget(child);
    AiSettingsOverlay &overlay = AiSettingsOverlay::instance();
    overlay.hostMounted();
    connect(&overlay, &Notifier::changed, this, &AiSettingsHost::rebuild);
    rebuild();
}

AiSettingsHost::~AiSettingsHost() { AiSettingsOverlay::instance().hostUnmounted(); }

void AiSettingsHost::rebuild()
{
    const AiSettingsOverlay &overlay = AiSettingsOverlay::instance();
    if (!overlay.isOpen()) {
        // Deleted later, not at once: this can run inside the window's own close callback, which
        // calls close() and so notifies the host.
        if (_window)
            _window->deleteLater();
        _window = nullptr;
        // Matches no generation, as they count up from 0.
        _shownGeneration = -1;
        return;
    }
    if (_window && _shownGeneration == overlay.generation())
        return;
    if (_window)
        _window->deleteLater();
    _shownGeneration = overlay.generation();
    _window = new AiSettingsWindow(overlay.section(), [] { AiSettingsOverlay::instance().close(); }, true, this);
    // The window is outside the layout, so it gets its size by hand here and in resizeEvent().
    _window->setGeometry(rect());
    fadeIn(_window, overlayRouteFade);
    _window->show();
    _window->raise();
    _window->takeFocus();
}

void AiSettingsHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_window)
        _window->setGeometry(rect());
}
