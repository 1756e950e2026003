#pragma once

#include <QByteArray>
#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>

class QThread;
class FormulaWorker;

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

// TeX to SVG by MathJax in a QJSEngine on a thread of its own, started on the first request.
// Results are cached by source and mode for the life of the program.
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
