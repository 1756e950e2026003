#pragma once

#include "core/json.h"
#include "core/notifier.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// The editing of one platform document's markdown: the text against the text at opening, and the
// save, which reads the document again first, refuses a closed status and asks before saving over
// a version that changed meanwhile.
class DocumentEditorState : public Notifier {
    Q_OBJECT
public:
    // A yes/no question (title, text, confirming label); true only for yes.
    using Ask = std::function<QCoro::Task<bool>(QString title, QString text, QString confirm)>;

    DocumentEditorState(QString projectId, Json document, Ask ask, QObject *parent = nullptr);

    const Json &document() const { return _document; }
    const QString &text() const { return _text; }
    bool dirty() const { return _dirty; }
    bool preview() const { return _preview; }
    bool saving() const { return _saving; }
    const QString &error() const { return _error; }

    void setText(const QString &text);
    void setPreview(bool on);
    QCoro::Task<void> save();
    // Asks first when the text changed; emits closeRequested when the dialog may close.
    QCoro::Task<void> close();

    static constexpr int wideFrom = 1101;

Q_SIGNALS:
    void saved(const Json &document);
    void closeRequested();

private:
    QString _projectId;
    Json _document;
    Ask _ask;
    QString _text;
    QString _original;
    bool _dirty = false;
    bool _preview = false;
    bool _saving = false;
    QString _error;
};
