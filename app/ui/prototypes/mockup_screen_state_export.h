#pragma once

#include "models.h"
#include "ui_kit/document.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class MockupScreenState;

// The export of a version as an HTML file from the platform or a PDF of the map and each screen as
// the view paints them. Part of `MockupScreenState`; a PDF's export walks the pane through the screens
// and puts it back.
class MockupScreenExport {
public:
    explicit MockupScreenExport(MockupScreenState &state) : _state(state) {}

    QCoro::Task<std::optional<QString>> askExportPath(Mockup mockup, QString extension);
    QCoro::Task<void> exportHtml(Mockup mockup);
    QCoro::Task<void> exportPdf(Mockup mockup);
    bool exporting() const { return _exporting; }
    // The document a running PDF export paints: another version chosen or read meanwhile waits for its end.
    const std::shared_ptr<const MockupDoc> &held() const { return _held; }
    // The view's parts a PDF's pages are painted from.
    const QString &viewKey() const { return _viewKey; }
    const QString &mapKey() const { return _mapKey; }
    // The font files the PDF's header is looked for in; empty: the usual ones. Tests point it elsewhere.
    QStringList pdfFontFiles;

private:
    MockupScreenState &_state;
    bool _exporting = false;
    std::shared_ptr<const MockupDoc> _held;
    QString _viewKey = QStringLiteral("mockup-frame");
    QString _mapKey = QStringLiteral("mockup-map");
};
