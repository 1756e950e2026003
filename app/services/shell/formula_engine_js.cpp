// The library app_formulae: MathJax in a QJSEngine. The module loads it with its first formula, so
// that Qt Qml and the MathJax bundle are not loaded with the module.
#include "services/shell/formula_engine.h"

#include <QJSEngine>
#include <QResource>

#include <atomic>
#include <cmath>

namespace {

// Creates the script engine with the first convert() and reuses it afterwards. _engine and
// _stopping are atomic because interrupt() may come from another thread; _convert and _loadError
// have no such protection and belong to the converting thread.
class JsFormulaEngine final : public FormulaEngine {
public:
    FormulaSvg convert(const QString &tex, bool display) override
    {
        FormulaSvg result;
        // The flag is tested first, so after an interrupt the bundle is not loaded just to fail.
        if (_stopping || !load()) {
            result.error = _loadError.isEmpty() ? QStringLiteral("Рисование формул остановлено") : _loadError;
            return result;
        }
        const QJSValue value = _convert.call({QJSValue(tex), QJSValue(display)});
        if (value.isError()) {
            result.error = value.property(QStringLiteral("message")).toString();
            return result;
        }
        result.svg = value.property(QStringLiteral("svg")).toString().toUtf8();
        result.width = value.property(QStringLiteral("width")).toNumber();
        result.height = value.property(QStringLiteral("height")).toNumber();
        // MathJax gives a negative value for a formula that reaches below the baseline: -0.5
        // becomes a depth of 0.5.
        result.depth = -value.property(QStringLiteral("valign")).toNumber();
        // A call without an error can still give an unusable object: a missing size converts to
        // NaN and a missing svg to the text "undefined", and both are refused here.
        result.ok = result.svg.startsWith("<svg") && std::isfinite(result.width) && result.width > 0 &&
                    std::isfinite(result.height) && result.height > 0 && std::isfinite(result.depth);
        if (!result.ok && result.error.isEmpty())
            result.error = QStringLiteral("MathJax не смог нарисовать формулу");
        return result;
    }

    void interrupt() override
    {
        // The flag is set before the pointer is read, while load() stores the pointer before it
        // reads the flag. Whichever thread comes second sees the other's write, so an interrupt
        // during loading is not lost.
        _stopping = true;
        if (QJSEngine *engine = _engine.load())
            engine->setInterrupted(true);
    }

    ~JsFormulaEngine() override
    {
        // The engine's values go before the engine.
        _convert = QJSValue();
        delete _engine.load();
    }

private:
    bool load()
    {
        if (_convert.isCallable())
            return true;
        // A failed load is remembered, and later formulae get the same error without another try.
        if (!_loadError.isEmpty())
            return false;
        // Built into the program, so read from memory rather than the disk.
        const QResource script(QStringLiteral(":/mathjax/mathjax.js"));
        if (!script.isValid()) {
            _loadError = QStringLiteral("Модуль формул не найден");
            return false;
        }
        auto *engine = new QJSEngine;
        _engine = engine;
        if (_stopping)
            engine->setInterrupted(true);
        const QJSValue loaded = engine->evaluate(QString::fromUtf8(script.uncompressedData()), QStringLiteral("mathjax.js"));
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

} // namespace

// C linkage keeps the name unmangled, so it can be looked up as formulaEngineEntryName; the two
// must stay equal.
extern "C" Q_DECL_EXPORT FormulaEngine *trelk_formula_engine()
{
    return new JsFormulaEngine;
}
