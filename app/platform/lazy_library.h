#pragma once

#include <QFunctionPointer>
#include <QMutex>
#include <QString>

#include <memory>

class QLibrary;

// A library of the module's own in the module's folder (data/), loaded when first needed instead of
// with the module, so that what it links (Qt Multimedia, Qt Qml, OpenSSL) costs the start-up nothing.
class LazyLibrary {
public:
    // `name` without the system's prefix and suffix ("app_audio": libapp_audio.so, app_audio.dll);
    // `title` names it for the user ("библиотеку воспроизведения звука").
    LazyLibrary(QString name, QString title);
    ~LazyLibrary();
    LazyLibrary(const LazyLibrary &) = delete;
    LazyLibrary &operator=(const LazyLibrary &) = delete;

    struct Entry {
        QFunctionPointer function = nullptr;
        // Russian, for the user, when there is no function.
        QString failure;
    };
    // The function `symbol`, loading the library the first time. Safe from any thread; the first call
    // reads the disk, so it belongs off the UI thread.
    Entry resolve(const char *symbol);

    // Where the library is looked for.
    QString path() const;

private:
    QString _name;
    QString _title;
    QMutex _lock;
    std::unique_ptr<QLibrary> _library;
};
