#pragma once

#include "badge_channel.h"

class QWidget;

// The badge channel's results on the main window's taskbar button, through the native shell.
class NativeTaskbar final : public Taskbar {
public:
    explicit NativeTaskbar(QWidget *window) : window_(window) {}

    void setOverlay(const BadgeIcon &icon, const QString &description) override;
    void clearOverlay() override;
    void flash() override;

private:
    QWidget *window_;
};
