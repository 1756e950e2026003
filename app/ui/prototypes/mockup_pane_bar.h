#pragma once

#include "models.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class MockupScreenState;
class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace prototypes {

// The bar over the right column of the prototypes tab: back to the description, the screens of the
// document, comments, the share menu, note placing and the pane to show. Updated in place.
class MockupPaneBar : public QWidget {
    Q_OBJECT
public:
    explicit MockupPaneBar(MockupScreenState *state, QWidget *parent = nullptr);
    // The version's PDF or HTML export ("pdf", "html"); without one the two items are not offered.
    void setExport(std::function<void(QString format)> exporter) { _export = std::move(exporter); }
    // The values the share menu offers for the selected version.
    QStringList shareValues() const;
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void openShareMenu();
    void placeTail();

    MockupScreenState *_state;
    std::function<void(QString)> _export;
    QHBoxLayout *_top = nullptr;
    QHBoxLayout *_second = nullptr;
    QWidget *_tail = nullptr;
    QToolButton *_back = nullptr;
    QScrollArea *_chipsArea = nullptr;
    QWidget *_chips = nullptr;
    QHBoxLayout *_chipsRow = nullptr;
    QString _chipsShown;
    QWidget *_space = nullptr;
    QToolButton *_comments = nullptr;
    QToolButton *_share = nullptr;
    QPushButton *_pin = nullptr;
    QPushButton *_view = nullptr;
    QPushButton *_map = nullptr;
    QPushButton *_edit = nullptr;
};

} // namespace prototypes
