#pragma once

#include "ui/agent_setup/ai_settings_window.h"
#include "core/notifier.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The AI settings window drawn over the application by its host: which section it opens at, whether it
// is open (and who waits for it to close), how many hosts are mounted, and a generation that every
// opening raises so that each opening builds a fresh window.
class AiSettingsOverlay : public Notifier {
    Q_OBJECT
public:
    static AiSettingsOverlay &instance();

    const std::optional<QString> &section() const { return _section; }
    bool isOpen() const { return bool(_pending); }
    int hosts() const { return _hosts; }
    int generation() const { return _generation; }

    // Opens the window at the section; completes when it closes or another opening replaces it.
    QCoro::Task<void> open(std::optional<QString> section);
    // Closes the window; nothing when none is open.
    void close();

    // The section of an engine's connection card; "roles" for an engine without one.
    static QString sectionFor(const QString &engine);

    void hostMounted();
    void hostUnmounted();

private:
    using Notifier::Notifier;
    struct Pending;

    std::optional<QString> _section;
    std::shared_ptr<Pending> _pending;
    int _hosts = 0;
    int _generation = 0;
};

// Opens the AI settings window at the section: through the overlay when a host is mounted, else as a
// dialog on the application's navigator; completes when it closes (at once when there is neither).
QCoro::Task<void> showAiSettings(std::optional<QString> section = std::nullopt);

// Wraps the application: while the overlay is open, a fresh window stands above the child, which keeps
// no keyboard focus meanwhile.
class AiSettingsHost : public QWidget {
    Q_OBJECT
public:
    explicit AiSettingsHost(QWidget *child, QWidget *parent = nullptr);
    ~AiSettingsHost() override;

    AiSettingsWindow *window() const { return _window; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();

    QWidget *_child;
    QPointer<AiSettingsWindow> _window;
    int _shownGeneration = -1;
};
