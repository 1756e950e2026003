#pragma once

#include <QPushButton>

class QTimer;

// A button that, while busy, is disabled and shows a small turning progress circle instead of its label.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString &text, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool busy() const { return _busy; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _label;
    bool _busy = false;
    int _angle = 0;
    QTimer *_spin;
};
