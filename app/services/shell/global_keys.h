#pragma once

#include <QObject>

#include <functional>
#include <vector>

class QKeyEvent;

// Keyboard handlers that see every key press of the program before the focused control. A handler
// returns true when it acted on the key; the key then goes no further. Every other key passes on.
class GlobalKeys : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool(const QKeyEvent &)>;

    static GlobalKeys &instance();
    // Installs the filter on the application (once, when the first handler comes).
    void add(Handler handler);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    GlobalKeys() = default;

    std::vector<Handler> _handlers;
    bool _installed = false;
};
