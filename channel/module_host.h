#pragma once

#include <functional>

class QMainWindow;
class QWidget;
class Messenger;

// What the runner gives the application module.
class ModuleHost {
public:
    virtual ~ModuleHost() = default;

    virtual QMainWindow *mainWindow() = 0;
    // The module's end of the channels to the runner.
    virtual Messenger &messenger() = 0;
    // Puts the module's root view into the main window; the window is shown after its first paint.
    virtual void setRootView(QWidget *view) = 0;
    // While a handler is set, a request to close the window is refused and handed to it; the module
    // then ends the program itself (QCoreApplication::exit) when it decides to.
    virtual void setCloseRequestHandler(std::function<void()> handler) = 0;
};

// The module's exported entry. argv holds the runner's arguments after the program name, as UTF-8.
// Returns 0 when the module has started; anything else makes the runner exit with code 1.
extern "C" {
using TrelkModuleEntry = int (*)(ModuleHost *host, int argc, const char *const *argv);
}
#define TRELK_MODULE_ENTRY_NAME "trelk_module_start"
