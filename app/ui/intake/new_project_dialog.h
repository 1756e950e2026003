/*
 * Puts the new project form on screen as a QDialog over a NewProjectDialogState and reports the
 * outcome through an awaited call. The optional it yields has three readings, so a caller tests
 * has_value() first and isEmpty() second: an engaged but empty text still means that a project was
 * made.
 */
#pragma once

#include <QDialog>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class AudioPlayerBar;
class MicSilentBar;
class Navigator;
class NewProjectDialogState;
class QButtonGroup;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Opens the new project dialog over the navigator's window ("new-project"); the created project's
// id, an empty text when it was made but its id did not come back, or nothing when cancelled.
QCoro::Task<std::optional<QString>> showNewProjectDialog(Navigator *navigator);

// The dialog over its state: built once, every part updated in place.
class NewProjectDialog : public QDialog {
    Q_OBJECT
public:
    // Explicit because the parent has a default: without it a bare state pointer would convert to
    // a dialog implicitly.
    explicit NewProjectDialog(NewProjectDialogState *state, QWidget *parent = nullptr);

    // Const for the dialog only: the pointer handed out still lets the caller change the state.
    NewProjectDialogState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _build();
    QWidget *_buildSlug(QWidget *content);
    QWidget *_buildExpressLine(QWidget *content);
    QWidget *_buildFlowChoice(QWidget *content);
    QWidget *_buildSource(QWidget *content);
    QWidget *_buildIdea(QWidget *content);
    QHBoxLayout *_buildActions();
    void _refresh();
    void _fillGroups();
    void _fillTeams();
    void _fillSources();
    void _paint();

    // The one pointer here without a null default, so a constructor has to set it.
    NewProjectDialogState *_state;
    // The widgets start out null, so an event handler reached before they are made would meet null
    // pointers.
    QWidget *_groupRow = nullptr;
    QComboBox *_group = nullptr;
    QLineEdit *_name = nullptr;
    QLineEdit *_slug = nullptr;
    QWidget *_expressLine = nullptr;
    QLabel *_expressIcon = nullptr;
    QWidget *_flowChoice = nullptr;
    QButtonGroup *_flowButtons = nullptr;
    QLabel *_flowText = nullptr;
    QWidget *_sourceRow = nullptr;
    QComboBox *_source = nullptr;
    QFrame *_sourceNote = nullptr;
    QFrame *_ideaBox = nullptr;
    QLabel *_ideaTitle = nullptr;
    QLabel *_ideaExplain = nullptr;
    QPushButton *_record = nullptr;
    QPushButton *_stop = nullptr;
    QProgressBar *_meter = nullptr;
    QWidget *_spinner = nullptr;
    QLabel *_transcribeLabel = nullptr;
    MicSilentBar *_silent = nullptr;
    QPushButton *_retry = nullptr;
    QVBoxLayout *_playerSlot = nullptr;
    // A raw pointer does not clear itself when its widget is deleted; whoever deletes the player
    // has to reset this as well.
    AudioPlayerBar *_player = nullptr;
    QString _playerPath;
    QLabel *_ideaError = nullptr;
    QPlainTextEdit *_idea = nullptr;
    QWidget *_teamRow = nullptr;
    QComboBox *_team = nullptr;
    QLabel *_error = nullptr;
    QPushButton *_cancel = nullptr;
    QPushButton *_create = nullptr;
    QString _shownGroups;
    QString _shownTeams;
    QString _shownSources;
};
