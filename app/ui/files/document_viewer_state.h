#pragma once

#include "services/files/doc_sections.h"
#include "core/json.h"
#include "core/notifier.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// What the viewer is opened with.
struct DocumentViewerOptions {
    QString section;          // heading path of the section to show; empty for none
    std::optional<Json> gate; // the stage gate that needs the document: "stage_name", "status"
    bool canApprove = false;
    bool canEdit = false;     // editing, sending for signature and the contradictions count
    std::function<void()> onChanged;
};

// One platform document as the viewer shows it: the record, its open contradictions, its critic, and
// the approval, signature request and signature with their confirmations.
class DocumentViewerState : public Notifier {
    Q_OBJECT
public:
    enum class Act { approve, toSign, sign };
    using Ask = std::function<QCoro::Task<bool>(QString title, QString text, QString confirm)>;

    DocumentViewerState(QString projectId, QString documentId, DocumentViewerOptions options, Ask ask, QObject *parent = nullptr);

    const QString &projectId() const { return _projectId; }
    const QString &documentId() const { return _documentId; }
    const DocumentViewerOptions &options() const { return _options; }
    const std::optional<Json> &document() const { return _document; }
    int contradictions() const { return _contradictions; }
    const std::optional<Json> &critic() const { return _critic; }
    bool criticShown() const { return _criticShown; }
    // Whether the user may act on the critic: the overview's own flag, else the right to edit.
    bool criticMayEdit() const { return _criticMayEdit.value_or(_options.canEdit); }
    const QString &error() const { return _error; }
    bool busy() const { return _busy; }
    bool highlight() const { return _highlight; }
    // The sections of the loaded text and the one the section path names (-1 for none).
    const QList<DocSection> &sections() const { return _sections; }
    int target() const { return _target; }

    QString gateStatus() const;
    // The actions the document offers now, in order.
    bool offersEdit() const;
    bool offersApprove() const;
    bool offersToSign() const;
    bool offersSigning() const;
    // Signing is offered, but the platform says this user cannot sign: the hint instead of the button.
    bool signBlocked() const;
    QString signLabel() const;
    QString signHint() const;

    QCoro::Task<void> load();
    QCoro::Task<void> act(Act kind);
    // After a dialog that reported a change: the caller's refresh, then a reload.
    QCoro::Task<void> changed();
    void endHighlight();

    static constexpr std::chrono::milliseconds highlightFor{3500};

Q_SIGNALS:
    void message(const QString &text);
    // The target section is lit again: the view scrolls to it after the next frame.
    void highlightStarted();

private:
    QString _projectId;
    QString _documentId;
    DocumentViewerOptions _options;
    Ask _ask;
    std::optional<Json> _document;
    int _contradictions = 0;
    std::optional<Json> _critic;
    bool _criticShown = false;
    std::optional<bool> _criticMayEdit;
    QString _error;
    bool _busy = false;
    bool _highlight = false;
    QList<DocSection> _sections;
    int _target = -1;
};
