#pragma once

#include "ui/files/document_viewer_state.h"
#include "core/hook.h"
#include "core/json.h"
#include "ui/common/navigator.h"

#include <QDialog>
#include <QPointer>
#include <QScrollArea>

#include <qcoro/qcorotask.h>

#include <functional>

class QTimer;
class QVariantAnimation;
class QVBoxLayout;
class QWidget;
class TrelkTokens;

// The large dialog of one platform document: header, actions, contradictions, and the text section
// by section with the asked-for section scrolled to and lit.
class DocumentViewerDialog : public QDialog {
    Q_OBJECT
public:
    // The critic's views and dialog, which the critic installs.
    struct Hooks {
        // The critic's chip for the document's summary; the tap opens the critic.
        Hook<QWidget *(const Json &summary, std::function<void()> tap, QWidget *parent)> criticChip;
        // The critic dialog; true when something changed (project, document, may edit).
        Hook<QCoro::Task<bool>(Navigator *navigator, QString projectId, QString documentId, bool mayEdit)> showCritic;
    };
    static Hooks &hooks();

    DocumentViewerDialog(QString projectId, QString documentId, DocumentViewerOptions options, Navigator *navigator, QWidget *host);

    DocumentViewerState *state() const { return _state; }
    QScrollArea *body() const { return _scroll; }
    // The box around the target section, when there is one.
    QWidget *targetBox() const { return _targetBox; }
    bool highlightTimerRunning() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void _schedule();
    void _rebuild();
    QVBoxLayout *_titles(const TrelkTokens &tokens);
    void _addActions(const TrelkTokens &tokens);
    QWidget *_contradictionsBanner(const TrelkTokens &tokens);
    QWidget *_bodyMessage(const TrelkTokens &tokens, const QString &text);
    void _buildBody(const QString &text);
    QCoro::Task<void> _edit();
    QCoro::Task<void> _contradictions();
    QCoro::Task<void> _critic();
    void _scrollToTarget();
    void _lightTarget(bool on);

    DocumentViewerState *_state;
    QPointer<Navigator> _navigator;
    QWidget *_head = nullptr;
    QVBoxLayout *_headColumn = nullptr;
    QWidget *_bodyHost = nullptr;
    QVBoxLayout *_bodyColumn = nullptr;
    QPointer<QScrollArea> _scroll;
    QPointer<QWidget> _targetBox;
    QTimer *_highlightTimer = nullptr;
    QVariantAnimation *_fade = nullptr;
    bool _pending = false;
    // The text the body was built from; a reload of the same text keeps the body.
    QString _shownText;
    int _shownTarget = -2;
};

// Opens the viewer over the navigator; completes when it closes.
QCoro::Task<void> showDocumentViewer(Navigator *navigator, QString projectId, QString documentId, DocumentViewerOptions options = {});
