/*
 * Draws formulae on a thread of its own and keeps the results by key. request() queues a formula
 * to the worker, whose converted signal brings the result back to done(), which stores it and
 * emits ready(); find() only looks into the cache. The cache and the pending set are used on the
 * renderer's side alone, so they have no lock, and the thread and the library wait for the first
 * request.
 */
#include "services/shell/formula_renderer.h"

#include "platform/lazy_library.h"
#include "services/shell/formula_engine.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>

#include <atomic>

namespace {

QLoggingCategory::CategoryFilter previousFilter = nullptr;

// The bundle trips the script compiler's hoisting warnings; they say nothing about our formulae.
void quietScriptCompiler(QLoggingCategory *category)
{
    // The 15 characters compared are the whole prefix, so subcategories match too. Critical
    // messages stay on.
    if (qstrncmp(category->categoryName(), "qt.qml.compiler", 15) == 0) {
        category->setEnabled(QtWarningMsg, false);
        category->setEnabled(QtInfoMsg, false);
        category->setEnabled(QtDebugMsg, false);
        return;
    }
    // Installing a filter replaces the one before it, so other categories are passed on to keep
    // their usual rules.
    if (previousFilter)
        previousFilter(category);
}

LazyLibrary &formulaLibrary()
{
    static LazyLibrary library(QStringLiteral("app_formulae"), QStringLiteral("библиотеку формул"));
    return library;
}

} // namespace

// Lives on the renderer's thread and owns the engine there, which it loads with the first formula.
class FormulaWorker : public QObject {
    Q_OBJECT
public:
    // Called directly from the renderer's thread; a queued call would wait behind the very
    // conversion it has to end.
    void interrupt()
    {
        _stopping = true;
        if (FormulaEngine *engine = _engine.load())
            engine->interrupt();
    }

    ~FormulaWorker() override { delete _engine.load(); }

public Q_SLOTS:
    void convert(const QString &key, const QString &tex, bool display)
    {
        FormulaSvg result;
        if (FormulaEngine *engine = load())
            result = engine->convert(tex, display);
        else
            result.error = _loadError;
        Q_EMIT converted(key, result);
    }

Q_SIGNALS:
    void converted(const QString &key, const FormulaSvg &result);

private:
    FormulaEngine *load()
    {
        if (FormulaEngine *engine = _engine.load())
            return engine;
        // One failed load answers every later formula with the same error.
        if (!_loadError.isEmpty())
            return nullptr;
        const LazyLibrary::Entry entry = formulaLibrary().resolve(formulaEngineEntryName);
        if (!entry.function) {
            _loadError = entry.failure;
            return nullptr;
        }
        auto *engine = reinterpret_cast<FormulaEngineEntry>(entry.function)();
        // Stored before the flag is read, so an interrupt() arriving meanwhile either finds the
        // engine or is noticed here.
        _engine = engine;
        if (_stopping)
            engine->interrupt();
        return engine;
    }

    std::atomic<FormulaEngine *> _engine = nullptr;
    QString _loadError;
    std::atomic_bool _stopping = false;
};

FormulaRenderer &FormulaRenderer::instance()
{
    // Owned by the application, so the thread stops before the application goes.
    static FormulaRenderer *renderer = new FormulaRenderer(QCoreApplication::instance());
    return *renderer;
}

FormulaRenderer::FormulaRenderer(QObject *parent) : QObject(parent)
{
    // The result crosses threads in a queued signal, which needs the type registered.
    qRegisterMetaType<FormulaSvg>();
}

FormulaRenderer::~FormulaRenderer()
{
    if (!_thread)
        return;
    // The order matters: the interrupt cuts the running conversion short, quit() ends the event
    // loop, and wait() would otherwise last as long as the formula does.
    _worker->interrupt();
    _thread->quit();
    _thread->wait();
}

QString FormulaRenderer::key(const QString &tex, bool display)
{
    // The same TeX is drawn differently in a block and in a line, so "x^2" has two entries,
    // "D:x^2" and "I:x^2".
    return (display ? u"D:" : u"I:") + tex;
}

const FormulaSvg *FormulaRenderer::find(const QString &key) const
{
    // The pointer leads into the cache, so it should not be kept past a later done().
    const auto it = _cache.constFind(key);
    return it == _cache.constEnd() ? nullptr : &*it;
}

void FormulaRenderer::request(const QString &tex, bool display)
{
    const QString id = key(tex, display);
    // Failed results are cached as well, so a broken formula is not drawn again at each request.
    if (_cache.contains(id) || _pending.contains(id))
        return;
    start();
    _pending.insert(id);
    QMetaObject::invokeMethod(_worker, "convert", Qt::QueuedConnection, Q_ARG(QString, id), Q_ARG(QString, tex),
                              Q_ARG(bool, display));
}

void FormulaRenderer::start()
{
    if (_thread)
        return;
    previousFilter = QLoggingCategory::installFilter(quietScriptCompiler);
    _thread = new QThread(this);
    _thread->setObjectName(QStringLiteral("formulae"));
    // MathJax recurses deeply on nested formulae; Windows threads get 1 MB by default.
    _thread->setStackSize(16 * 1024 * 1024);
    // Made without a parent, since an object with one cannot be moved to another thread.
    _worker = new FormulaWorker;
    _worker->moveToThread(_thread);
    // Deletes the worker, and with it the engine, on the thread that used them.
    connect(_thread, &QThread::finished, _worker, &QObject::deleteLater);
    connect(_worker, &FormulaWorker::converted, this, &FormulaRenderer::done);
    _thread->start();
}

void FormulaRenderer::done(const QString &key, const FormulaSvg &result)
{
    _pending.remove(key);
    _cache.insert(key, result);
    Q_EMIT ready(key);
}

#include "formula_renderer.moc"
