#pragma once

#include "core/notifier.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The user's own colour of one calendar key ("p:" and a project id), kept on the platform so every
// device of the user shows the same.
class MyColorState : public Notifier {
    Q_OBJECT
public:
    // The picker: the palette, the current colour and its title in, the chosen colour out.
    using Picker = std::function<QCoro::Task<std::optional<QString>>(QStringList palette, QString current, QString title)>;
    // A failed save is told here with its text.
    using Failure = std::function<void(QString text)>;

    MyColorState(QString colorKey, QString dialogTitle, QObject *parent = nullptr);

    void setPicker(Picker picker, Failure failure)
    {
        _picker = std::move(picker);
        _failure = std::move(failure);
    }

    const QString &current() const { return _current; }
    const QStringList &palette() const { return _palette; }

    // The key's colour and the palette; a failed read keeps the default colour.
    QCoro::Task<void> load();
    // Picks and saves; the saved colour becomes the current one.
    QCoro::Task<void> change();

private:
    QString _key;
    QString _title;
    QString _current;
    QStringList _palette;
    Picker _picker;
    Failure _failure;
};

// Six hexadecimal digits after an optional "#"; the slate grey default for anything else.
QColor colorFromHex(const QString &value);
