#pragma once

#include "models.h"
#include "ui/designs/design_screen_state.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class ClaudeMissingBanner;
class LinesLabel;
class Navigator;
class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The entries of the designs pane: a batch's head, a variant row, a pending row, a batch's last button.
class DesignRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { head, variant, pending, more };
    struct Entry {
        Kind kind = Kind::head;
        QString key;
        int batch = 0;
        int index = 0; // the row or pending build within the batch
    };
    using QAbstractListModel::QAbstractListModel;

    // The same keys in the same order change the entries in place; anything else resets the model.
    void setBatches(QList<DesignScreenState::Batch> batches);
    const QList<DesignScreenState::Batch> &batches() const { return _batches; }
    const Entry &entry(int row) const { return _entries[row]; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<DesignScreenState::Batch> _batches;
    QList<Entry> _entries;
};

// The designs tab of a project: the component chips, the brief and build cards on the left, the
// batches of variants on the right.
class DesignScreen : public QWidget {
    Q_OBJECT
public:
    DesignScreen(Project project, Navigator *navigator, QWidget *parent = nullptr);
    // For tests: the state's dialogs and services given.
    DesignScreen(Project project, Navigator *navigator, DesignScreenState::Ui ui, DesignScreenState::Services services,
                 QWidget *parent = nullptr);
    ~DesignScreen() override;

    DesignScreenState *state() const { return _state; }
    static DesignScreenState::Ui dialogsOf(QWidget *context, Navigator *navigator);

protected:
    void changeEvent(QEvent *event) override;

private:
    void build();
    QWidget *buildLoading();
    QWidget *buildEmpty();
    QWidget *buildMain();
    QFrame *buildBriefCard(QWidget *left);
    QFrame *buildBuildCard(QWidget *left);
    QStackedWidget *buildPane(QWidget *main);
    void buildRows();
    void refresh();
    void refreshChips();
    void refreshBrief();
    void refreshBuild();
    void refreshRunning();
    void refreshRows();
    QWidget *entryWidget(const DesignRowsModel::Entry &entry);
    void updateEntry(QWidget *widget, const DesignRowsModel::Entry &entry);
    void snack(const QString &text);

    Navigator *_navigator;
    DesignScreenState *_state = nullptr;
    QStackedWidget *_pages = nullptr;
    QLabel *_emptyText = nullptr;
    QLabel *_listError = nullptr;
    QPushButton *_retry = nullptr;
    // Left panel.
    QWidget *_chips = nullptr;
    QStringList _chipKeys;
    QLabel *_briefMark = nullptr;
    QLabel *_sameAs = nullptr;
    QWidget *_swatchRow = nullptr;
    QList<QLabel *> _swatches;
    LinesLabel *_description = nullptr;
    QLabel *_briefHint = nullptr;
    QPushButton *_editBrief = nullptr;
    QPushButton *_sendBrief = nullptr;
    QPushButton *_approveBrief = nullptr;
    QLabel *_noPrototype = nullptr;
    QWidget *_buildBody = nullptr;
    QComboBox *_prototype = nullptr;
    QList<QPushButton *> _counts;
    QWidget *_running = nullptr;
    QVBoxLayout *_runningColumn = nullptr;
    QStringList _runningKeys;
    QPushButton *_stop = nullptr;
    QPushButton *_buildButton = nullptr;
    QPushButton *_customButton = nullptr;
    ClaudeMissingBanner *_banner = nullptr;
    QPushButton *_connectButton = nullptr;
    QPushButton *_settingsButton = nullptr;
    QLabel *_readyHint = nullptr;
    QLabel *_buildErrors = nullptr;
    QLabel *_error = nullptr;
    // Right pane.
    QStackedWidget *_pane = nullptr;
    DesignRowsModel *_rows = nullptr;
    QVBoxLayout *_rowsColumn = nullptr;
    QList<QPointer<QWidget>> _rowWidgets;
};
