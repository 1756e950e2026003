#pragma once

#include "models.h"
#include "ui/common/keyed_rows.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class ElidedLabel;
class LocalRuntimePanelState;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The card "Где это работает на этом компьютере" of the prototypes-and-designs section: the project's
// folders and everything the program runs for the project now, collapsed at first.
class LocalRuntimePanel : public QWidget {
    Q_OBJECT
public:
    explicit LocalRuntimePanel(Project project, QWidget *parent = nullptr);
    ~LocalRuntimePanel() override;

    LocalRuntimePanelState *state() const { return _state; }
    void setExpanded(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _repaint();
    // Brings the open card's parts up to date; false when they were already.
    bool _rebuildBody();
    void _fitBody();
    struct Part;
    QWidget *_folder(const QString &label, const QString &path, const QString &note, bool dir);
    QWidget *_service(const struct RuntimeService &service);

    LocalRuntimePanelState *_state;
    QWidget *_header = nullptr;
    ElidedLabel *_summary = nullptr;
    QPushButton *_toggle = nullptr;
    QScrollArea *_scroll = nullptr;
    QVBoxLayout *_column = nullptr;
    KeyedRows _rows;
    QString _shownParts;
    QString _shownLook;
    bool _rebuilding = false;
};
