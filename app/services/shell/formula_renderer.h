#pragma once

#include "services/shell/formula_engine.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

class QThread;
class FormulaWorker;

// TeX to SVG by MathJax on a thread of its own, started on the first request, which loads the
// formula library there (formula_engine.h). Results are cached by source and mode for the life of
// the program.
class FormulaRenderer : public QObject {
    Q_OBJECT
public:
    static FormulaRenderer &instance();
    ~FormulaRenderer() override;

    static QString key(const QString &tex, bool display);
    // The cached result, or nullptr while it is pending or was never requested.
    const FormulaSvg *find(const QString &key) const;
    // Queues the conversion unless it is cached or already queued; ready(key) follows.
    void request(const QString &tex, bool display);

Q_SIGNALS:
    void ready(const QString &key);

private:
    explicit FormulaRenderer(QObject *parent);
    void start();
    void done(const QString &key, const FormulaSvg &result);

    QThread *_thread = nullptr;
    FormulaWorker *_worker = nullptr;
    QHash<QString, FormulaSvg> _cache;
    QSet<QString> _pending;
};
