#pragma once

#include "core/hook.h"
#include "core/notifier.h"

// The open flags of the three side panels at the right edge of the window. At most one is open:
// opening one closes the other two. Each notifies only when its own flag changes.
class SettingsPanel : public Notifier {
    Q_OBJECT
public:
    static SettingsPanel &instance();
    bool isOpen() const { return _open; }
    void open();
    void close();
    void toggle();

private:
    using Notifier::Notifier;
    bool _open = false;
};

class NoticesPanel : public Notifier {
    Q_OBJECT
public:
    static NoticesPanel &instance();
    bool isOpen() const { return _open; }
    void open();
    void close();
    void toggle();

    struct Hooks {
        // Called each time the panel goes from closed to open (the project tabs refresh the server notices).
        Hook<void()> onOpen;
    };
    static Hooks &hooks();

private:
    using Notifier::Notifier;
    bool _open = false;
};

class AiLogPanel : public Notifier {
    Q_OBJECT
public:
    // What the panel needs of the AI log; its subsystem installs them and calls accessChanged() when
    // the log's access changes. Without them the AI log is never accessible.
    struct Hooks {
        Hook<bool()> isOn;          // the AI log's access is on
        Hook<bool()> refreshAccess; // on when a platform token is stored, else the log is reset
        Hook<void()> startPlatform; // the platform polling of the log
        Hook<void()> stopPlatform;
        Hook<void()> accountOpened; // a new account signed in: the log starts empty and records at once
        Hook<void()> accountLeft;   // the account was left: its log goes
    };
    static Hooks &hooks();

    static AiLogPanel &instance();
    // The flag is set and the AI log is accessible.
    bool isOpen() const;
    bool flag() const { return _open; }
    bool accessOn() const;
    void open();
    void close();
    void toggle();
    void accessChanged();

Q_SIGNALS:
    void accessUpdated();

private:
    using Notifier::Notifier;
    bool _open = false;
};
