#pragma once

#include "ui/common/keyed_rows.h"
#include "ui/critic/independent_review_state.h"

#include <QDialog>
#include <QFrame>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class Navigator;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class WrapComboBox;

// The question of an epic's acceptance or of a decision against the critic: one text field (3 to 6
// lines, at most 3000 characters, focused at once) and a confirm button that needs a text.
class ReviewReasonDialog : public QDialog {
    Q_OBJECT
public:
    ReviewReasonDialog(const QString &title, const QString &label, const QString &help, const QString &confirm, QWidget *parent = nullptr);
    QPlainTextEdit *field() const { return _field; }
    QPushButton *confirmButton() const { return _confirm; }
    // The trimmed text.
    QString reason() const;

private:
    QPlainTextEdit *_field;
    QPushButton *_confirm;
};

// "Принять проверенный эпик?": the manual-check text, or none when cancelled.
QCoro::Task<std::optional<QString>> requestEpicAcceptance(Navigator *navigator);
// "Принять вопреки результату критика?": the reason, or none when cancelled or dismissed.
QCoro::Task<std::optional<QString>> requestCodeReviewOverride(Navigator *navigator);

// The latest independent review of an epic or a release, expandable: its state and commit in the
// header; the summary, findings, executable checks and unchecked points; its refresh and, for an epic
// under the "required" policy, its acceptance by hand.
class IndependentReviewPanel : public QFrame {
    Q_OBJECT
public:
    // The dialogs open over the window's navigator.
    explicit IndependentReviewPanel(IndependentReviewPanelState::Inputs inputs, QWidget *parent = nullptr);
    // Over a state of the caller's (tests pass their own dialogs).
    explicit IndependentReviewPanel(IndependentReviewPanelState *state, QWidget *parent = nullptr);

    IndependentReviewPanelState *state() const { return _state; }
    void setExpanded(bool expanded);
    bool expanded() const { return _expanded; }
    QPushButton *refreshButton() const { return _refresh; }
    QPushButton *acceptButton() const { return _manual; }
    QPushButton *overrideButton() const { return _override; }
    QLabel *subtitleLabel() const { return _subtitle; }

private:
    void build();
    void refresh();
    void fillDetails();

    IndependentReviewPanelState *_state;
    bool _expanded = false;
    QToolButton *_toggle = nullptr;
    QLabel *_title = nullptr;
    QLabel *_subtitle = nullptr;
    QWidget *_body = nullptr;
    QProgressBar *_progress = nullptr;
    QLabel *_error = nullptr;
    QLabel *_summary = nullptr;
    QWidget *_details = nullptr;
    QVBoxLayout *_detailLines = nullptr;
    KeyedRows _detailRows;
    QPushButton *_refresh = nullptr;
    QPushButton *_manual = nullptr;
    QPushButton *_override = nullptr;
    std::optional<Json> _detailsOf;
};

// The project's code-review mode: a drop-down of the three modes with the description of the chosen one.
class CodeReviewPolicyControl : public QWidget {
    Q_OBJECT
public:
    CodeReviewPolicyControl(QString projectId, bool canChange, QWidget *parent = nullptr);
    explicit CodeReviewPolicyControl(CodeReviewPolicyState *state, QWidget *parent = nullptr);

    CodeReviewPolicyState *state() const { return _state; }
    WrapComboBox *modeBox() const { return _modes; }
    QPushButton *retryButton() const { return _retry; }

private:
    void build();
    void refresh();

    CodeReviewPolicyState *_state;
    QProgressBar *_progress = nullptr;
    WrapComboBox *_modes = nullptr;
    QLabel *_legacy = nullptr;
    QLabel *_error = nullptr;
    QPushButton *_retry = nullptr;
    QLabel *_description = nullptr;
};
