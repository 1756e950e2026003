#pragma once

#include "ui/agent_setup/agent_setup_overlay.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/agent_setup_screen.h"
#include "ui/common/navigator.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

// The click events of telemetry, in order.
inline QStringList clicks()
{
    QStringList names;
    for (const Json &event : Telemetry::queued())
        if (event.value("type", "") == "click")
            names << QString::fromStdString(event.value("name", ""));
    return names;
}

// The application in a shown window of `size`: a page with a text field (and what a test adds) under
// the wizard's host, when there is one, and the application navigator over the page.
struct SetupHostApp {
    QWidget window;
    QStackedWidget *pages = new QStackedWidget;
    Navigator navigator{pages};
    QVBoxLayout *column = nullptr;
    QLineEdit *field = new QLineEdit;
    AgentSetupHost *host = nullptr;

    SetupHostApp(QSize size, bool withHost, bool stretch)
    {
        auto *page = new QWidget;
        column = new QVBoxLayout(page);
        column->addWidget(field);
        if (stretch)
            column->addStretch(1);
        pages->addWidget(page);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        if (withHost) {
            host = new AgentSetupHost(pages);
            layout->addWidget(host);
        } else {
            layout->addWidget(pages);
        }
        setAppNavigator(&navigator);
        window.resize(size);
        window.show();
    }
    ~SetupHostApp()
    {
        AgentSetupOverlay::instance().close();
        setAppNavigator(nullptr);
    }
    SetupHostApp(const SetupHostApp &) = delete;
    SetupHostApp &operator=(const SetupHostApp &) = delete;

    AgentSetupScreen *screen() const { return host ? host->screen() : nullptr; }
};
