#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

// One saved estimate as a PDF: A4, the title block, the table of work items, the platform's totals,
// the assumptions and "стр. N из M" on every page. Built in memory on a worker, written in one piece.
class EstimatePdf {
public:
    // Writes the PDF into the downloads folder (the temporary folder when there is none) under a name
    // no file holds yet, " (2)", " (3)" ... before ".pdf" when taken; gives the path written.
    static QCoro::Task<QString> save(Json doc, QString projectName, QString statusLabel);
    static QCoro::Task<QByteArray> build(Json doc, QDateTime moment, QString projectName, QString statusLabel);
    // "<title> — <project> — <date>.pdf" as one local name (the file layer's rule); a title too long for
    // the folder is cut, never the project or the date.
    static QString fileName(const QString &title, const QString &projectName, const QDateTime &moment, const QString &folder = {});
    // " (n)" before the extension; n = 1 gives the name itself.
    static QString numbered(const QString &name, int n);
    // The bytes of the first of `paths` that is a readable font file; a worker's call.
    static std::optional<QByteArray> _font(const QStringList &paths);
    // 1 234,50: a space between groups of three, a comma and two digits only for a fraction.
    static QString _money(double amount);
    // Every "₽" with one blank before it becomes " руб.".
    static QString roubles(const QString &text);

    static QStringList regularFonts();
    static QStringList boldFonts();
    // Where the PDF goes: the downloads folder, else the temporary folder.
    static QString folder();
};
