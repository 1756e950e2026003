#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QFrame>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ExpressScreenState;
class Navigator;
class QLabel;
class QPushButton;
class QScrollArea;

// The brief of the express version beside (or below) the steps: its title with version and time, the
// edit button and the brief as markdown. It rebuilds only when the brief changes.
class ExpressBriefPanel : public QFrame {
    Q_OBJECT
public:
    explicit ExpressBriefPanel(ExpressScreenState *state, QWidget *parent = nullptr);

    // Shows the state's current brief.
    void refresh();

    // DD.MM.YYYY HH:MM in local time.
    static QString _stamp(const QDateTime &time);
    static QString title(const Json &brief);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ExpressScreenState *_state;
    std::optional<QByteArray> _shown;
    bool _pending = false;
    QLabel *_title = nullptr;
    QPushButton *_edit = nullptr;
    QScrollArea *_scroll = nullptr;
};

// The dialog "brief-edit": the brief in a monospace editor; the edited text on "Сохранить".
QCoro::Task<std::optional<QString>> showBriefEditor(Navigator *navigator, QString content);
