#pragma once

#include <QString>

#include <utility>

class CodingService;

// What the coding screen left on one coding service and what it has not seen yet: whether the screen
// is open, the lane whose chat it shows, where its message list was scrolled, and the entries that
// arrived while it was closed. Part of `CodingService`, which notifies when the count is read.
class CodingChatMarks {
public:
    explicit CodingChatMarks(CodingService &service) : _service(service) {}

    int unread() const { return _unread; }
    // Counts an entry that needs the user, unless the screen shows it now.
    void noteArrival()
    {
        if (!_screenOpen)
            ++_unread;
    }
    void markRead();

    bool screenOpen() const { return _screenOpen; }
    void setScreenOpen(bool open) { _screenOpen = open; }
    // "" for the main service's own chats.
    const QString &viewLane() const { return _viewLane; }
    void setViewLane(QString lane) { _viewLane = std::move(lane); }
    double scrollOffset() const { return _scrollOffset; }
    void setScrollOffset(double offset) { _scrollOffset = offset; }

private:
    CodingService &_service;
    int _unread = 0;
    bool _screenOpen = false;
    QString _viewLane;
    double _scrollOffset = 0;
};
