// The files screen's input: presses and long presses on the document rows, a row's status menu and
// files dropped on the screen.
#include "ui/files/files_screen.h"

#include "core/detached.h"
#include "services/files/doc_vocabulary.h"
#include "services/platform_client/telemetry.h"
#include "ui/files/document_list.h"
#include "ui/files/files_screen_state.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

// Starts the chosen action as a detached task and returns at once, so the caller can't rely on its
// result.
void FilesScreen::activateRow(int row, RowControl control)
{
    const QList<Json> &rows = _model->documents();
    if (row < 0 || row >= rows.size())
        return;
    // A copy, because `rows` refers to the model's own list and the work started below can outlast
    // its present contents.
    const Json document = rows[row];
    switch (control) {
    case RowControl::restore:
        Telemetry::tap(QStringLiteral("files.doc.restore"));
        runDetached(_state->actions().restore(document), "material restore");
        return;
    case RowControl::cache:
        // Among these controls the cache one alone gives way to other running work, and it does so
        // before the tap is counted.
        if (_state->busy())
            return;
        Telemetry::tap(QStringLiteral("files.doc.cache"));
        runDetached(_state->actions().cacheFile(document), "document cache");
        return;
    case RowControl::menu: {
        const QModelIndex index = _model->index(row);
        // The control's box is in viewport coordinates, so the viewport must map it to the screen.
        // The menu opens at the box's lower left corner; a row that has no menu box opens nothing.
        for (const auto &[kind, box] : DocumentRowDelegate::controlRects(_list->visualRect(index), index, _list->font()))
            if (kind == RowControl::menu)
                _statusMenu(document, _list->viewport()->mapToGlobal(box.bottomLeft()));
        return;
    }
    case RowControl::visibility:
        Telemetry::tap(QStringLiteral("files.doc.visibility"));
        runDetached(_state->actions().toggleVisibility(document), "document visibility");
        return;
    case RowControl::none:
        Telemetry::tap(QStringLiteral("files.doc.open"));
        runDetached(_state->actions().open(document), "document preview");
        return;
    }
}

// The bounds test comes first, so a row number left over from a longer list is neither counted nor
// downloaded.
void FilesScreen::longPressRow(int row)
{
    const QList<Json> &rows = _model->documents();
    if (row < 0 || row >= rows.size())
        return;
    Telemetry::tap(QStringLiteral("files.doc.download"));
    runDetached(_state->actions().download(rows[row]), "document download");
}

void FilesScreen::_statusMenu(const Json &document, const QPoint &at)
{
    // `popup` returns while the menu is still open, so the menu lives on the heap and deletes
    // itself when closed.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("files.doc.menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<FilesScreenState> guard = _state;
    for (const DocMenuEntry &entry : docMenuEntries(json::string(document, "status"))) {
        QAction *action = menu->addAction(entry.text);
        const QString key = entry.key;
        // The handler runs after this method has returned, so it holds its own copies of the
        // document and key; the reference parameter would be gone by then. The guard covers a
        // state destroyed while the menu is open.
        connect(action, &QAction::triggered, menu, Telemetry::on(QStringLiteral("files.doc.action.") + key, [guard, document, key] {
                    if (guard)
                        runDetached(guard->actions().applyDocAction(document, key), "document status");
                }));
    }
    menu->popup(at);
}

// A press records the row and may start the long press timer, and the release decides whether it
// was a tap. List events still go on to the base class, while drag events that are taken stop
// here.
bool FilesScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (_list && watched == _list->viewport()) {
        // A quick second press arrives as a double click; it is a press all the same.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            auto *press = static_cast<QMouseEvent *>(event);
            const QModelIndex index = _list->indexAt(press->position().toPoint());
            // Another button or empty space gives -1, which no valid row equals, so the release
            // that follows does nothing.
            _pressedRow = index.isValid() && press->button() == Qt::LeftButton ? index.row() : -1;
            _longPressed = false;
            // Controls such as the menu or cache don't start the timer, so holding one down still
            // ends as a tap on it.
            const bool onControl = index.isValid() && DocumentRowDelegate::controlAt(_list->visualRect(index), index, _list->font(),
                                                                                      press->position().toPoint()) != RowControl::none;
            if (_pressedRow >= 0 && !onControl)
                _pressTimer->start();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto *release = static_cast<QMouseEvent *>(event);
            const bool handled = _longPressed;
            _pressTimer->stop();
            const QModelIndex index = _list->indexAt(release->position().toPoint());
            // Press and release must meet on one row: pressing row 3 and letting go on row 4 opens
            // neither. The control is looked up at the release point, not at the press.
            if (!handled && index.isValid() && index.row() == _pressedRow && release->button() == Qt::LeftButton)
                activateRow(index.row(), DocumentRowDelegate::controlAt(_list->visualRect(index), index, _list->font(), release->position().toPoint()));
            _pressedRow = -1;
            _longPressed = false;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched != _body)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *entering = static_cast<QDragEnterEvent *>(event);
        // Refusing the drag here also keeps its drop from arriving, as Qt sends drops to widgets
        // that accepted the drag.
        if (!entering->mimeData()->hasUrls() || _state->offers().importing() || _state->client())
            return false;
        entering->acceptProposedAction();
        _state->marks().setDragging(true);
        return true;
    }
    case QEvent::DragLeave:
        _state->marks().setDragging(false);
        return true;
    case QEvent::Drop: {
        auto *dropped = static_cast<QDropEvent *>(event);
        // A drop is not followed by a leave event, so the dragging mark has to be cleared here
        // too.
        _state->marks().setDragging(false);
        QStringList paths;
        // Links that aren't local files are left out. With one web link and two files, two paths
        // are imported; with the link alone, no import starts.
        for (const QUrl &url : dropped->mimeData()->urls())
            if (url.isLocalFile())
                paths << QDir::toNativeSeparators(url.toLocalFile());
        dropped->acceptProposedAction();
        if (!paths.isEmpty())
            runDetached(_state->offers().importPaths(paths), "import of dropped files");
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}
