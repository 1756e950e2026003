#pragma once

#include <QDialog>
#include <QFrame>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class ImportListModel;
class ImportWizardState;
class Navigator;
class QHBoxLayout;
class QLabel;
class QListView;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

// Opens the import wizard of `projectId` over the navigator's window ("import"), scanning `paths` at
// once when there are any; the ids of the uploaded documents, empty when cancelled or closed.
QCoro::Task<QStringList> showImportWizard(Navigator *navigator, QString projectId, QStringList paths);

// The zone that takes dropped files and folders; its look follows the state's drag flag.
class ImportDropZone : public QFrame {
    Q_OBJECT
public:
    explicit ImportDropZone(ImportWizardState *state, QWidget *parent = nullptr);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    ImportWizardState *_state;
};

// The wizard over its state: the choosing view until the uploads start, then their progress.
class ImportWizard : public QDialog {
    Q_OBJECT
public:
    explicit ImportWizard(ImportWizardState *state, QWidget *parent = nullptr);

    ImportWizardState *state() const { return _state; }

    // Escape, the window's close and "Закрыть" are refused while files go up: the uploads finish
    // and the caller gets what went up.
    void reject() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void _build();
    QWidget *_buildPick();
    QWidget *_buildZone(QWidget *pick);
    QListView *_buildList(QWidget *pick);
    QWidget *_buildUpload();
    QHBoxLayout *_buildActions();
    void _refresh();
    void _paint();

    ImportWizardState *_state;
    QStackedWidget *_pages = nullptr;
    ImportDropZone *_zone = nullptr;
    QLabel *_zoneIcon = nullptr;
    QPushButton *_pickFolder = nullptr;
    QPushButton *_pickFiles = nullptr;
    QLabel *_error = nullptr;
    QWidget *_spinner = nullptr;
    QListView *_list = nullptr;
    ImportListModel *_model = nullptr;
    QLabel *_progressTitle = nullptr;
    QProgressBar *_progress = nullptr;
    QLabel *_current = nullptr;
    QLabel *_done = nullptr;
    QLabel *_failedTitle = nullptr;
    QPlainTextEdit *_failed = nullptr;
    QPushButton *_cancel = nullptr;
    QPushButton *_start = nullptr;
    QPushButton *_close = nullptr;
    QPushButton *_review = nullptr;
};
