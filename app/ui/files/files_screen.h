/*
 * Binds the documents' page to one `FilesScreenState`: row taps, menu choices and drops become
 * calls on that state, and the builders of the header area and chips read it back when they make
 * their widgets. Mouse events on the list's viewport end in `activateRow`, which is public, so a
 * row can also be driven without them. Widget pointers start null, which lets the event filter
 * tell whether the list exists yet.
 */
#pragma once

#include "ui/files/document_list.h"
#include "core/json.h"
#include "models.h"
#include "services/files/doc_vocabulary.h"
#include "ui/common/keyed_rows.h"
#include "ui/common/navigator.h"
#include "ui/files/files_screen_state.h"
#include "ui/files/folder_tree.h"

#include <QPointer>
#include <QWidget>

class CodeDocsBanner;
class ErrorNotice;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class RepoPanel;

// The project's section "Файлы": the platform's documents (three fifths) beside the project's
// folder (two fifths); the documents pane can show the repository panel instead.
class FilesScreen : public QWidget {
    Q_OBJECT
public:
    // Dialogs open over `navigator`; a test hands in its own services.
    FilesScreen(Project project, Navigator *navigator, QWidget *parent = nullptr,
                FilesScreenState::Services services = FilesScreenState::Services::global());

    FilesScreenState *state() const { return _state; }
    QListView *list() const { return _list; }
    QWidget *documentsBody() const { return _body; }
    QWidget *treePane() const { return _treePane; }
    // Acts on a row's control, or opens (tap) or downloads (long press) its document.
    void activateRow(int row, RowControl control);
    // Downloads the row's document whatever control lies under the pointer; a row out of range is
    // ignored.
    void longPressRow(int row);
    static constexpr int longPressMs = 600;
    FolderTree *folderTree() const { return _tree; }

protected:
    void changeEvent(QEvent *event) override;
    // Serves two watched objects: the list's viewport for presses and `_body` for dropped files.
    // Anything else goes to the base class.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_buildDocuments();
    QStackedWidget *_buildBodyPages();
    QWidget *_buildBody();
    QListView *_buildList();
    void _schedule();
    void _refresh();
    void _fillTop();
    void _fillChips(const DocListing &listing);
    void _fillUpdated();
    void _fillOffer();
    // Carries a factory instead of a finished widget, so describing a part creates nothing until
    // `make` is called.
    struct Part {
        QString key;
        QString digest;
        std::function<QWidget *()> make;
    };
    static void _showParts(KeyedRows &rows, const QList<Part> &parts);
    static QWidget *_holder(QWidget *parent, QWidget *content);
    QWidget *_topHeader();
    QWidget *_topButtons();
    QWidget *_topFolder();
    QWidget *_chipsRow(const DocListing &listing, bool hasMaterials);
    void _statusMenu(const Json &document, const QPoint &at);
    QWidget *_viewSwitch();
    void _placeTree();

    FilesScreenState *_state;
    // A QPointer turns null by itself when its object is destroyed, so test it before each use.
    QPointer<Navigator> _navigator;
    bool _pending = false;
    QPushButton *_docsSegment = nullptr;
    QPushButton *_repoSegment = nullptr;
    QStackedWidget *_pane = nullptr;
    QPointer<RepoPanel> _repoPanel;
    QStackedWidget *_bodyPages = nullptr;
    ErrorNotice *_errorNotice = nullptr;
    QProgressBar *_loading = nullptr;
    QWidget *_body = nullptr;
    QVBoxLayout *_top = nullptr;
    QVBoxLayout *_chips = nullptr;
    QVBoxLayout *_updated = nullptr;
    QVBoxLayout *_offer = nullptr;
    KeyedRows _topRows;
    KeyedRows _chipRows;
    KeyedRows _updatedRows;
    KeyedRows _offerRows;
    CodeDocsBanner *_codeDocsBanner = nullptr;
    QTimer *_pressTimer = nullptr;
    // The row taken by the left button's last press, or -1 when there is none. A release counts as
    // a tap when it lands on this same row.
    int _pressedRow = -1;
    // Read at release: when set, the press has been dealt with and no tap follows.
    bool _longPressed = false;
    QListView *_list = nullptr;
    DocumentListModel *_model = nullptr;
    QLabel *_empty = nullptr;
    QWidget *_treePane = nullptr;
    QPointer<FolderTree> _tree;
    QString _treeKey;
};
