#pragma once

#include <QToolButton>

#include <functional>

class Notifier;

// The toolbar button of the settings panel; "!" while an agent waits for the user.
class SettingsButton : public QToolButton {
    Q_OBJECT
public:
    explicit SettingsButton(QWidget *parent = nullptr);

    // The agent setup tells whether an agent waits, and notifies `changes` when that may change.
    static void setAttention(std::function<bool()> waiting, Notifier *changes);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    bool _waiting = false;
};

// The toolbar button of the notices panel, with the number of unread history entries.
class NoticesButton : public QToolButton {
    Q_OBJECT
public:
    explicit NoticesButton(QWidget *parent = nullptr);

    // The badge text: "" below 1, the number up to 99, "99+" from 100.
    static QString badgeLabel(int unread);
    QString badge() const { return _badge; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    QString _badge;
};
