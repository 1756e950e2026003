#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

// One TeX formula as MathJax drew it; lengths in ex of the surrounding text.
struct FormulaSvg {
    bool ok = false;
    QByteArray svg;
    double width = 0;
    double height = 0;
    // Distance of the baseline above the bottom edge (MathJax's vertical-align, negated).
    double depth = 0;
    QString error;
};
Q_DECLARE_METATYPE(FormulaSvg)

// MathJax in a script engine. The library app_formulae holds it (formula_engine_js.cpp, with Qt Qml
// and the MathJax bundle), and the formula renderer loads it with the first formula. An engine is
// used on the thread that made it.
class FormulaEngine {
public:
    virtual ~FormulaEngine() = default;
    virtual FormulaSvg convert(const QString &tex, bool display) = 0;
    // From any thread: the conversion under way ends soon, and later ones fail.
    virtual void interrupt() = 0;
};

// The library's one entry: a new engine, owned by the caller.
using FormulaEngineEntry = FormulaEngine *(*)();
inline constexpr char formulaEngineEntryName[] = "trelk_formula_engine";
