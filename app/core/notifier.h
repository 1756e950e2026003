#pragma once

#include <QObject>

// Base of services and screen states: one changed() signal, emitted on every change.
class Notifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();

protected:
    void notifyChanged() { Q_EMIT changed(); }
};
