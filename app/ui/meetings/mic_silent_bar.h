#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The warning strip of a recording that has been silent; its host decides when to show it.
class MicSilentBar : public QWidget {
    Q_OBJECT
public:
    explicit MicSilentBar(QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void _paint();

    QLabel *_icon;
    QLabel *_text;
    QPushButton *_open;
};
