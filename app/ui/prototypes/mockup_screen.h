#pragma once

#include "ui/prototypes/mockup_screen_state.h"
#include "models.h"
#include "ui/common/keyed_rows.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class FirstScreenPreview;
class MockupEditor;
class MockupView;
class ScreensMap;
class QEvent;
class QHBoxLayout;
class Navigator;
class QLabel;
class QToolButton;
class QPushButton;
class QVBoxLayout;
class UiCatalog;

// The document's screen record shares the name `MockupScreen`; the tab's view lives here.
namespace prototypes {

class MockupNextStepBanner;
class MockupPaneBar;
class MockupReviewActions;
class MockupVersionsPanel;

// The prototypes tab of a project: the component chips, the versions of the chosen one, the selected
// version with its actions, its first screen and its notes. Built once, updated in place.
class MockupScreen : public QWidget {
    Q_OBJECT
public:
    MockupScreen(Project project, QString userId, Navigator *navigator, QWidget *parent = nullptr);
    ~MockupScreen() override;

    MockupScreenState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void makeState(Project project, QString userId, Navigator *navigator);
    void buildVersionsColumn(QHBoxLayout *row, Navigator *navigator);
    void buildSelectedColumn(QHBoxLayout *row);
    void buildPins(QWidget *right, QVBoxLayout *column);
    void bindControls();
    void refresh();
    void refreshChips();
    void refreshDetail();
    void refreshPins();
    QWidget *pinTile(const Mockup &mockup, const Pin &pin);

    Navigator *_navigator;
    MockupScreenState *_state = nullptr;
    QWidget *_left = nullptr;
    MockupVersionsPanel *_panel = nullptr;
    QToolButton *_showPanel = nullptr;
    MockupPaneBar *_bar = nullptr;
    MockupReviewActions *_review = nullptr;
    QWidget *_reviewBox = nullptr;
    QWidget *_bannerBox = nullptr;
    MockupNextStepBanner *_banner = nullptr;
    QLabel *_chipsCaption = nullptr;
    QWidget *_chips = nullptr;
    QString _chipsShown;
    QLabel *_title = nullptr;
    QLabel *_subtitle = nullptr;
    QLabel *_nothing = nullptr;
    QWidget *_scroll = nullptr;
    QVBoxLayout *_column = nullptr;
    QPointer<MockupEditor> _editor;
    QLabel *_caption = nullptr;
    FirstScreenPreview *_preview = nullptr;
    MockupView *_view = nullptr;
    QString _viewShown;
    ScreensMap *_map = nullptr;
    QString _mapShown;
    QWidget *_pinsTitle = nullptr;
    QLabel *_pinsBadge = nullptr;
    QLabel *_noPins = nullptr;
    QVBoxLayout *_pins = nullptr;
    KeyedRows _pinRows;
};

// The dialogs of the tab; each gives nothing when dismissed.
QCoro::Task<std::optional<QString>> askNote(Navigator *navigator, MockupScreenPins::NoteAsk ask);
// -1 for the blank screen, else the template's index in the catalogue.
QCoro::Task<std::optional<int>> askStart(Navigator *navigator, UiCatalog *catalog);
QCoro::Task<std::optional<MockupScreenComponents::RefDraft>> askReference(Navigator *navigator, QString path);
QCoro::Task<void> showLinks(Navigator *navigator, Project project, Mockup mockup);
QCoro::Task<void> showHistory(Navigator *navigator, Project project, Mockup mockup);

} // namespace prototypes
