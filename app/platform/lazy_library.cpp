/*
 * Loads a library from the module's folder at the first request for a symbol and looks up symbols
 * in it. The QLibrary object is kept between calls, so later requests skip the load once it has
 * succeeded.
 */
#include "platform/lazy_library.h"

#include "platform/module_folder.h"

#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>
#include <QMutexLocker>

Q_LOGGING_CATEGORY(lcLazyLibrary, "trelk.libraries")

LazyLibrary::LazyLibrary(QString name, QString title) : _name(std::move(name)), _title(std::move(title)) {}

// The library stays loaded until the program ends: objects it made may still be about.
LazyLibrary::~LazyLibrary() = default;

QString LazyLibrary::path() const
{
#ifdef Q_OS_WIN
    const QString file = _name + QStringLiteral(".dll");
#else
    const QString file = QStringLiteral("lib") + _name + QStringLiteral(".so");
#endif
    return QDir(moduleFolder()).filePath(file);
}

LazyLibrary::Entry LazyLibrary::resolve(const char *symbol)
{
    // Held through the load as well, so threads that ask at once wait for one load instead of
    // racing to create the QLibrary.
    const QMutexLocker locked(&_lock);
    if (!_library)
        _library = std::make_unique<QLibrary>(path());
    // A failed load is tried again next time.
    if (!_library->isLoaded() && !_library->load())
        qCWarning(lcLazyLibrary, "%s", qPrintable(_library->errorString()));
    // A library that loads but lacks the symbol falls through to the same failure text, without a
    // log line.
    if (_library->isLoaded())
        if (const QFunctionPointer function = _library->resolve(symbol))
            return {function, {}};
    return {nullptr, QStringLiteral("Не удалось загрузить ") + _title + QStringLiteral(" (")
                         + QDir::toNativeSeparators(path()) + QStringLiteral(")")};
}
