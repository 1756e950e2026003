#include "services/shell/formula_renderer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QThread>

#include <atomic>
#include <cmath>

namespace {

QLoggingCategory::CategoryFilter previousFilter = nullptr;

// The bundle trips the script compiler's hoisting warnings; they say nothing about our formulae.
void quietScriptCompiler(QLoggingCategory *category)
{
    if (qstrncmp(category->categoryName(), "qt.qml.compiler", 15) == 0) {
        category->setEnabled(QtWarningMsg, false);
        category->setEnabled(QtInfoMsg, false);
        category->setEnabled(QtDebugMsg, false);
        return;
    }
    if (previousFilter)
        previousFilter(category);
}

} // namespace

// Lives on the renderer's thread and owns the engine there.
class FormulaWorker : public QObject {
    Q_OBJECT
public:
    void interrupt()
    {
        _stopping = true;
        if (QJSEngine *engine = _engine.load())
            engine->setInterrupted(true);
    }

public Q_SLOTS:
    void convert(const QString &key, const QString &tex, bool display)
    {
        FormulaSvg result;
        if (!_stopping && load()) {
            const QJSValue value = _convert.call({QJSValue(tex), QJSValue(display)});
            if (value.isError()) {
                result.error = value.property(QStringLiteral("message")).toString();
            } else {
                result.svg = value.property(QStringLiteral("svg")).toString().toUtf8();
                result.width = value.property(QStringLiteral("width")).toNumber();
                result.height = value.property(QStringLiteral("height")).toNumber();
                result.depth = -value.property(QStringLiteral("valign")).toNumber();
                result.ok = result.svg.startsWith("<svg") && std::isfinite(result.width) && result.width > 0 &&
                            std::isfinite(result.height) && result.height > 0 && std::isfinite(result.depth);
                if (!result.ok && result.error.isEmpty())
                    result.error = QStringLiteral("MathJax не смог нарисовать формулу");
            }
        } else {
            result.error = _loadError;
        }
        Q_EMIT converted(key, result);
    }

Q_SIGNALS:
    void converted(const QString &key, const FormulaSvg &result);

private:
    bool load()
    {
        if (_convert.isCallable())
            return true;
        if (!_loadError.isEmpty())
            return false;
        QFile file(QStringLiteral(":/mathjax/mathjax.js"));
        if (!file.open(QIODevice::ReadOnly)) {
            _loadError = QStringLiteral("Модуль формул не найден");
            return false;
        }
        auto *engine = new QJSEngine(this);
        _engine = engine;
        const QJSValue loaded = engine->evaluate(QString::fromUtf8(file.readAll()), QStringLiteral("mathjax.js"));
        _convert = engine->globalObject().property(QStringLiteral("trelkTexToSvg"));
        if (loaded.isError() || !_convert.isCallable()) {
            _loadError = u"Модуль формул не запустился: " + loaded.toString();
            return false;
        }
        return true;
    }

    std::atomic<QJSEngine *> _engine = nullptr;
    QJSValue _convert;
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
    qRegisterMetaType<FormulaSvg>();
}

FormulaRenderer::~FormulaRenderer()
{
    if (!_thread)
        return;
    _worker->interrupt();
    _thread->quit();
    _thread->wait();
}

QString FormulaRenderer::key(const QString &tex, bool display)
{
    return (display ? u"D:" : u"I:") + tex;
}

const FormulaSvg *FormulaRenderer::find(const QString &key) const
{
    const auto it = _cache.constFind(key);
    return it == _cache.constEnd() ? nullptr : &*it;
}

void FormulaRenderer::request(const QString &tex, bool display)
{
    const QString id = key(tex, display);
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
    _worker = new FormulaWorker;
    _worker->moveToThread(_thread);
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
