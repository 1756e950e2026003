#pragma once

#include "core/json.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;

// The user's own colour of a team or project in the calendar, kept on the platform for all of
// their devices.
namespace standups {

// The palette dialog for one colour key; saves the colour picked there and gives the colour the
// platform kept. Nothing when closed, when the save failed (a snack bar says why) or the context went.
QCoro::Task<std::optional<QString>> pickMyColor(QWidget *context, QString colorKey, QString current, QList<Json> palette, QString dialogTitle);

// The palette's swatches, the current colour marked; exposed for the dialog and its tests.
class ColorSwatches : public QWidget {
    Q_OBJECT
public:
    ColorSwatches(const QStringList &palette, const QString &current, QWidget *parent = nullptr);
    // The swatch that carries the check mark; -1 when none does.
    int marked() const { return _marked; }

Q_SIGNALS:
    void picked(const QString &colour);

private:
    int _marked = -1;
};

// A list row with the key's colour and "Сменить".
class MyColorTile : public QWidget {
    Q_OBJECT
public:
    MyColorTile(QString colorKey, QString dialogTitle, QWidget *parent = nullptr);
    QString current() const { return _current; }

Q_SIGNALS:
    void loaded();

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _change();

    QString _colorKey;
    QString _dialogTitle;
    QString _current;
    QList<Json> _palette;
    QWidget *_dot = nullptr;
};

} // namespace standups
