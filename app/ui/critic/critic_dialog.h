#pragma once

#include "ui/common/keyed_rows.h"

#include <QColor>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class CriticDialogState;
struct CriticDetail;
struct CriticFinding;
struct CriticKeepReason;
struct CriticKeepChoice;
class QCheckBox;
class QPushButton;
class ErrorNotice;
class Navigator;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

// Opens the critic dialog of one document over the navigator ("dialog/critic"). True when an action
// succeeded, however the dialog was closed: the caller then reloads its own critic state. `canEdit`
// is the caller's idea of the right until the server's flag arrives; `focus` "proposal" or
// "findings" scrolls there after the first load.
QCoro::Task<bool> showCritic(Navigator *context, QString projectId, QString documentId, bool canEdit, QString focus = {});
// The question for the customer ("critic-ask"): the trimmed text, or none when cancelled.
QCoro::Task<std::optional<QString>> showCriticAsk(Navigator *context, CriticFinding finding);
// The reason to keep the document as it is ("critic-keep"), or none when cancelled.
QCoro::Task<std::optional<CriticKeepChoice>> showCriticKeep(Navigator *context, CriticFinding finding, QList<CriticKeepReason> reasons);

// The dialog's view over its state. A new detail updates only the blocks and findings that changed:
// the rest, with what the user opened and where the list was scrolled to, stays as it was.
class CriticDialog : public QDialog {
    Q_OBJECT
public:
    explicit CriticDialog(CriticDialogState *state, QWidget *parent = nullptr);

    CriticDialogState *state() const { return _state; }
    QScrollArea *scroll() const { return _scroll; }
    // The proposal block and the head of the findings, while they are shown.
    QWidget *proposalAnchor() const { return _proposalKey; }
    QWidget *findingsAnchor() const { return _findingsKey; }

    static QString _stateText(const CriticDetail &detail, const CriticFinding &finding);
    static QColor _stateColor(const QWidget *context, const CriticFinding &finding);
    static QString _decisionsText(const CriticDetail &detail);

protected:
    void done(int result) override;

private:
    void _refresh();
    void _showDetail();
    void _showFindings(const CriticDetail &detail);
    // The decision buttons follow whether an action runs, in place.
    void _updateIdle();
    // A collapsed part that stays open across the block's rebuilds once the user opened it.
    QWidget *_expandable(const QString &title, const QString &action, std::function<QWidget *(QWidget *)> make, QWidget *parent, bool bold = false);
    void _scrollTo(const QString &anchor, bool animated);
    QWidget *_head(const CriticDetail &detail, QWidget *parent);
    QWidget *_nextBlock(const CriticDetail &detail, QWidget *parent);
    QWidget *_findingsHead(const CriticDetail &detail, QWidget *parent);
    QWidget *_finding(const CriticDetail &detail, const CriticFinding &finding, QWidget *parent);
    QWidget *_proposal(const CriticDetail &detail, QWidget *parent);
    QWidget *_checkBlock(const CriticDetail &detail, QWidget *parent);
    QWidget *_history(const CriticDetail &detail, QWidget *parent);
    // Ticks change in place: the boxes, "Выбрать все" and the two bulk buttons.
    void _updateTicks();

    CriticDialogState *_state;
    QLabel *_title;
    QVBoxLayout *_nextHolder;
    KeyedRows _nextRow;
    ErrorNotice *_actionError;
    QLabel *_notice;
    QStackedWidget *_content;
    QWidget *_waiting;
    ErrorNotice *_loadError;
    QScrollArea *_scroll;
    QVBoxLayout *_actionsHolder;
    KeyedRows _actionRow;
    // The blocks of the scrolled content, and the rows of the findings' block.
    KeyedRows _blocks;
    KeyedRows _findingRows;
    QSet<QString> _opened;
    QPointer<QWidget> _proposalKey;
    QPointer<QWidget> _findingsKey;
    QHash<QString, QPointer<QCheckBox>> _ticks;
    QPointer<QPushButton> _selectAll;
    QPointer<QPushButton> _fixButton;
    QPointer<QPushButton> _checkButton;
    // What the content was last shown for: a new detail, action or right shows it again.
    struct Shown {
        int generation = -1;
        QString busy;
        bool failed = false;
        bool canEdit = false;
        bool operator==(const Shown &) const = default;
    };
    Shown _shown;
    std::optional<QString> _pendingScroll;
};
