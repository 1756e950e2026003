// The prototypes tab's export of a version as an HTML or PDF file.
#include "ui/prototypes/mockup_screen_state_export.h"

#include "core/app_error.h"
#include "core/app_settings.h"
#include "core/files.h"
#include "core/worker.h"
#include "services/platform_client/mockups_api.h"
#include "ui/common/native_picker.h"
#include "ui/files/system_opener.h"
#include "ui/prototypes/mockup_export.h"
#include "ui/prototypes/mockup_screen_state.h"
#include "ui_kit/document.h"

#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

// Picks the start folder, shows the save dialog and returns the full file path, or nullopt when
// the dialog fails, is cancelled or the state is gone. Both exports call it first, so nothing is
// fetched or painted before a path is known.
QCoro::Task<std::optional<QString>> MockupScreenExport::askExportPath(Mockup mockup, QString extension)
{
    const QPointer<MockupScreenState> self(&_state);
    AppSettings *settings = AppSettings::instance();
    const QString remembered = settings ? settings->exportDir() : QString();
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString temporary = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    // Built apart from the await: g++ 12 frees the captures twice otherwise.
    auto looking = onWorker([remembered, downloads, temporary] {
        // The first existing folder wins: remembered, then downloads, then temporary. If the
        // remembered folder was deleted since the last export, the dialog starts in downloads.
        if (!remembered.isEmpty() && files::kindOf(remembered) == files::Kind::Dir)
            return remembered;
        return !downloads.isEmpty() && files::kindOf(downloads) == files::Kind::Dir ? downloads : temporary;
    });
    const QString start = co_await std::move(looking);
    // The state can be destroyed during any await, and `_state` is a plain reference, so `self`
    // has to be tested before `_state` is touched again.
    if (!self)
        co_return std::nullopt;
    const QString suggested = mockupexport::suggestedName(mockup.title, _state._project.name, mockup.version, extension, start);
    const QString title = QStringLiteral("Сохранить прототип в ") + extension.toUpper();
    std::optional<QString> path;
    const QStringList extensions{extension};
    try {
        path = co_await NativePicker::saveFile(suggested, title, start, extensions);
    } catch (const std::exception &error) {
        if (self && _state._mounted())
            _state._snack(QStringLiteral("Диалог сохранения не открылся: ") + failureText(error));
        co_return std::nullopt;
    }
    if (!self || !path || path->isEmpty())
        co_return std::nullopt;
    // The extension is settled before the folder is taken, so the folder stored for next time is
    // that of the file really written.
    const QString file = mockupexport::withExtension(*path, extension);
    const QString folder = QFileInfo(file).absolutePath();
    // The instance is asked for again because the dialog may have stayed open for long since
    // `settings` was read.
    if (AppSettings *now = AppSettings::instance()) {
        auto storing = now->setExportDir(folder);
        co_await std::move(storing);
    }
    if (!self)
        co_return std::nullopt;
    co_return file;
}

QCoro::Task<void> MockupScreenExport::exportHtml(Mockup mockup)
{
    const QPointer<MockupScreenState> self(&_state);
    const std::optional<QString> file = co_await askExportPath(mockup, QStringLiteral("html"));
    if (!self || !file)
        co_return;
    try {
        const QString html = co_await MockupsApi::exportMockupHtml(_state._project.id, mockup.id);
        if (!self)
            co_return;
        const QString path = *file;
        const QByteArray bytes = html.toUtf8();
        // The job takes its own copies of the path and bytes, and a failed write throws, which
        // leads to the message in the catch below.
        auto writing = onWorker([path, bytes] { files::replaceOrThrow(path, bytes); });
        co_await std::move(writing);
        // The file is already written here; a closed tab only skips the message and the opening.
        if (!self || !_state._mounted())
            co_return;
        _state._snack(QStringLiteral("HTML сохранён: ") + path);
        SystemOpener::open(path);
    } catch (const std::exception &error) {
        if (self && _state._mounted())
            _state._snack(QStringLiteral("Экспорт не получился: ") + failureText(error));
    }
}

QCoro::Task<void> MockupScreenExport::exportPdf(Mockup mockup)
{
    // This shared pointer keeps the document alive for the whole run, so the references to its
    // screens in the loop stay valid across the awaits.
    const std::shared_ptr<const MockupDoc> document = _state._document();
    if (!document || document->screens.empty() || _exporting)
        co_return;
    const QPointer<MockupScreenState> self(&_state);
    const std::optional<QString> file = co_await askExportPath(mockup, QStringLiteral("pdf"));
    // `_exporting` is tested again because it is still false while the dialog is open: two calls
    // could both get this far, and only the first may walk the pane.
    if (!self || !file || !_state._mounted() || _exporting)
        co_return;
    _exporting = true;
    _held = document;
    // The pane and screen on show are saved before the walk, which overwrites both, and are put
    // back at the end.
    const QString pane = _state._pane.pane();
    const QString screen = _state._pane.screenId();
    _state.notifyChanged();
    try {
        const QStringList fonts = pdfFontFiles.isEmpty() ? MockupPdf::fontFiles() : pdfFontFiles;
        auto looking = onWorker([fonts] { return MockupPdf::_pdfFont(fonts); });
        std::optional<QByteArray> font = co_await std::move(looking);
        if (!self)
            co_return;
        MockupPdf pdf(_state._project.name + QStringLiteral(" — версия ") + QString::number(mockup.version), std::move(font));
        // A snapshot is taken of what the view paints, so the map must become the current pane
        // before `snap` is asked for it.
        _state._pane.setPane(QStringLiteral("map"));
        if (_state._ui.snap) {
            std::optional<QByteArray> map = co_await _state._ui.snap(_mapKey);
            if (!self)
                co_return;
            // A part that gives no image is left out, and the export goes on with the remaining
            // pages.
            if (map)
                pdf.addPage(std::move(*map), QStringLiteral("карта экранов"));
        }
        for (const MockupScreen &each : document->screens) {
            _state._pane.show(QStringLiteral("view"), each.id);
            if (!_state._ui.snap)
                break;
            std::optional<QByteArray> shot = co_await _state._ui.snap(_viewKey);
            if (!self)
                co_return;
            if (shot)
                pdf.addPage(std::move(*shot), each.title);
        }
        const QString path = *file;
        // The document moves into the job, so rendering happens there together with the write, and
        // an exception from either ends in the catch.
        auto writing = onWorker([pdf = std::move(pdf), path] { files::replaceOrThrow(path, pdf.render()); });
        co_await std::move(writing);
        if (!self)
            co_return;
        if (_state._mounted()) {
            _state._snack(QStringLiteral("PDF сохранён: ") + path);
            SystemOpener::open(path);
        }
    } catch (const std::exception &error) {
        if (self && _state._mounted())
            _state._snack(QStringLiteral("Экспорт не получился: ") + failureText(error));
    }
    // Success and failure both come through here, so a failed export also frees the flag and the
    // document. The early returns above need no cleanup, since they happen only once the state is
    // gone.
    if (!self)
        co_return;
    _exporting = false;
    _held.reset();
    // Comes last because `show` notifies: listeners then already see the export as finished.
    _state._pane.show(pane, screen);
}
