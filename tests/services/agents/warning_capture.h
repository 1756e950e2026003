#pragma once

// Collects the warnings logged while it lives, from any thread, so a test can see that a refused read
// was reported.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class WarningCapture {
public:
    WarningCapture() { _previous = qInstallMessageHandler(&WarningCapture::handle); }
    ~WarningCapture() { qInstallMessageHandler(_previous); }
    WarningCapture(const WarningCapture &) = delete;
    WarningCapture &operator=(const WarningCapture &) = delete;

    static QStringList lines()
    {
        const QMutexLocker lock(&mutex());
        return held();
    }
    static bool saw(const QString &part)
    {
        for (const QString &line : lines())
            if (line.contains(part))
                return true;
        return false;
    }
    static void clear()
    {
        const QMutexLocker lock(&mutex());
        held().clear();
    }

private:
    static QMutex &mutex()
    {
        static QMutex lock;
        return lock;
    }
    static QStringList &held()
    {
        static QStringList all;
        return all;
    }
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type != QtWarningMsg)
            return;
        const QMutexLocker lock(&mutex());
        held() << message;
    }

    QtMessageHandler _previous = nullptr;
};
