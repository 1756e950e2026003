#pragma once

#include <QObject>
#include <QString>

class CodingScreenState;

// Following the end of the message list: whether the list sits at its end and how many messages came
// while it did not.
class CodingScreenFollow : public QObject {
    Q_OBJECT
public:
    static constexpr double followSlack = 80; // pixels from the end that still count as the end

    explicit CodingScreenFollow(CodingScreenState &state) : _state(state) {}

    bool atBottom() const { return _atBottom; }
    int unseen() const { return _unseen; }
    void setAtBottom(bool atBottom);
    // The list scrolled: stores the offset on the service and tells whether it is near the end.
    void scrolled(double offset, double largest);
    void toBottom();
    // The count of the shown chat's messages at the last change; set by the view's restore.
    void setSeenCount(int count) { _seenCount = count; }

Q_SIGNALS:
    // The view should jump to the end of the list after the frame.
    void followEnd();
    // The view should animate to the end.
    void scrollToEnd();

private:
    friend class CodingScreenState;

    // The shown chat changed: follows its end, or counts what came while the list was up.
    void _onChange();

    CodingScreenState &_state;
    bool _atBottom = true;
    int _unseen = 0;
    int _seenCount = 0;
    QString _seenChat;
};
