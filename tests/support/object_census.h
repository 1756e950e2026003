#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QtGlobal>

// Qt's hooks for tools that follow objects (the table of QtCore's private qhooks_p.h: its version, its
// size, Qt's version, then the calls on each QObject made and destroyed).
extern "C++" Q_DECL_IMPORT quintptr qtHookData[];

namespace testenv {

// Counts every QObject made and destroyed while it lives, so that a test tells "nothing was built
// again" from a rebuild that puts equal widgets in place. One at a time.
class ObjectCensus {
public:
    ObjectCensus()
    {
        Q_ASSERT(!_current);
        _current = this;
        _addBefore = qtHookData[addIndex];
        _removeBefore = qtHookData[removeIndex];
        qtHookData[addIndex] = reinterpret_cast<quintptr>(&ObjectCensus::_added);
        qtHookData[removeIndex] = reinterpret_cast<quintptr>(&ObjectCensus::_removed);
    }
    ~ObjectCensus()
    {
        qtHookData[addIndex] = _addBefore;
        qtHookData[removeIndex] = _removeBefore;
        _current = nullptr;
    }
    ObjectCensus(const ObjectCensus &) = delete;
    ObjectCensus &operator=(const ObjectCensus &) = delete;

    // Runs what was queued (a refresh is often called soon) and the deletions it left, then counts anew.
    void settle() const
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void reset() { made = gone = 0; }

    int made = 0;
    int gone = 0;

private:
    static constexpr int addIndex = 3;
    static constexpr int removeIndex = 4;
    static void _added(QObject *) { ++_current->made; }
    static void _removed(QObject *) { ++_current->gone; }

    static inline ObjectCensus *_current = nullptr;
    quintptr _addBefore = 0;
    quintptr _removeBefore = 0;
};

} // namespace testenv
