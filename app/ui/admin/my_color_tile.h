#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class MyColorState;
class Navigator;
class QLabel;

// The row "Мой цвет проекта в календаре": the user's colour of one key and "Сменить".
class MyColorTile : public QWidget {
    Q_OBJECT
public:
    MyColorTile(QString colorKey, QString dialogTitle, Navigator *navigator, QWidget *parent = nullptr);

    MyColorState *state() const { return _state; }

private:
    void _refresh();

    MyColorState *_state;
    QLabel *_dot;
};

// The swatches of the palette; the chosen colour's text, or nothing for "Закрыть".
QCoro::Task<std::optional<QString>> pickMyColor(Navigator *navigator, QStringList palette, QString current, QString title);
