#include "services/shell/global_keys.h"

#include <QCoreApplication>
#include <QKeyEvent>

GlobalKeys &GlobalKeys::instance()
{
    static GlobalKeys *keys = new GlobalKeys;
    return *keys;
}

void GlobalKeys::add(Handler handler)
{
    _handlers.push_back(std::move(handler));
    if (!_installed && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        _installed = true;
    }
}

bool GlobalKeys::eventFilter(QObject *watched, QEvent *event)
{
    // The application filter runs before the window hands the key to the focused control, so an
    // acted-on key is swallowed at its first delivery.
    if (event->type() == QEvent::KeyPress) {
        const auto &key = static_cast<const QKeyEvent &>(*event);
        for (const Handler &handler : std::vector<Handler>(_handlers))
            if (handler(key))
                return true;
    }
    return QObject::eventFilter(watched, event);
}
