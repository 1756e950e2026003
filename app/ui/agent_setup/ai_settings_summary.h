#pragma once

#include <QWidget>

class AiToneLabel;
class QLabel;
class QPushButton;

// The AI part of the settings page: the routing in one line, what the window holds, the button that
// opens it (with "!" while an agent waits for the user, opening at that agent's card) and who waits.
class AiSettingsSummary : public QWidget {
    Q_OBJECT
public:
    explicit AiSettingsSummary(QWidget *parent = nullptr);

    QString summaryText() const;
    QPushButton *openButton() const { return _open; }
    QLabel *badge() const { return _badge; }
    QString waitingText() const;

private:
    void refresh();

    QLabel *_summary;
    QPushButton *_open;
    QLabel *_badge;
    AiToneLabel *_waiting;
};
