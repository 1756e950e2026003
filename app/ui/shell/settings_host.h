#pragma once

#include "core/hook.h"
#include "ui/common/navigator.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class QStackedWidget;
class QVariantAnimation;

// Lays the window's content and the sliding side panel at its right edge side by side. The panel
// shows one of three screens, each on a navigator of its own: settings, notices, AI log.
class SettingsHost : public QWidget {
    Q_OBJECT
public:
    explicit SettingsHost(QWidget *child, QWidget *parent = nullptr);
    ~SettingsHost() override;

    struct Hooks {
        // The AI log screen of its subsystem, made afresh at each opening.
        Hook<QWidget *()> aiLogScreen;
    };
    static Hooks &hooks();

    // Their screens are built on first use at the latest.
    Navigator &settingsNavigator();
    Navigator &noticesNavigator();
    Navigator *aiLogNavigator() const { return _aiLogNav; }
    // The panel slot (its width slides between 0 and the panel width).
    QWidget *panelSlot() const { return _slot; }
    int panelIndex() const;
    int targetWidth() const { return _targetWidth; }
    QString trackedPanel() const { return _tracked; }

    static constexpr int slideMs = 220;
    static constexpr int panelWidth = 420;
    static constexpr int aiLogWidth = 600;
    // How long after the host is shown the panels' screens are built, when no one asked before.
    static constexpr std::chrono::milliseconds afterFirstFrame{300};

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void buildScreens();
    void onAccessChanged();
    void trackPanel(const QString &name);
    void setSlotWidth(int width);
    Navigator *makeNavigator(QStackedWidget *&stack, QWidget *page);

    QWidget *_slot;
    QStackedWidget *_panels;
    Navigator *_settingsNav = nullptr;
    Navigator *_noticesNav = nullptr;
    QPointer<Navigator> _aiLogNav;
    QStackedWidget *_aiLogStack = nullptr;
    QWidget *_aiLogPlaceholder;
    QVariantAnimation *_slide;
    QString _tracked;
    bool _aiLogSeen = false;
    bool _built = false;
    int _targetWidth = 0;
};
