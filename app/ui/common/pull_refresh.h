#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class QAbstractScrollArea;

// Pulling a list down past its top reloads it: wheel turns upwards gathered while the list stays at
// its top; a pause between turns starts the pull afresh. The turns are reported as `action`.
class PullRefresh : public QObject {
    Q_OBJECT
public:
    PullRefresh(QAbstractScrollArea *area, QString action, std::function<void()> refresh);

    // Three notches of the wheel.
    static constexpr int threshold = 360;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractScrollArea *_area;
    QString _action;
    std::function<void()> _refresh;
    int _pulled = 0;
    QElapsedTimer _lastPull;
};
