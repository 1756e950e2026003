#pragma once

#include "ui/wizard/contradictions_dialog_state.h"
#include "core/json.h"

#include <QDialog>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ErrorNotice;
class Navigator;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

// Opens the contradictions of one document ("contradictions"): `document` names it by its `id` and
// shows its `label` (or `title`). True when a decision, a fix or an edit succeeded, however the dialog
// was closed, so the caller reloads what it shows.
QCoro::Task<bool> showContradictions(Navigator *navigator, QString projectId, Json document);
// The short text question of the dialog: the trimmed text, or none when cancelled.
QCoro::Task<std::optional<QString>> showContradictionPrompt(Navigator *navigator, ContradictionPrompt prompt);

// The dialog's view over its state; the cards are laid out again only when the list or the work on it changed.
class ContradictionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ContradictionsDialog(ContradictionsDialogState *state, QWidget *parent = nullptr);

    ContradictionsDialogState *state() const { return _state; }
    QScrollArea *scroll() const { return _scroll; }

protected:
    void done(int result) override;
    void changeEvent(QEvent *event) override;

private:
    void _refresh();
    void _rebuild();
    QWidget *_item(const Json &item, QWidget *parent);

    ContradictionsDialogState *_state;
    QVBoxLayout *_fixHolder;
    ErrorNotice *_error;
    QStackedWidget *_content;
    QWidget *_waiting;
    QLabel *_empty;
    QScrollArea *_scroll;
    QLabel *_allResolved;
    QString _shown;
};
