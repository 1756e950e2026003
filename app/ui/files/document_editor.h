#pragma once

#include "services/files/editor_text.h"
#include "core/json.h"

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class DocumentEditorState;
class Navigator;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QWidget;

// The editor's dialog: the text and its rendering side by side on a wide window, one of them by a
// toggle on a narrow one.
class DocumentEditorDialog : public QDialog {
    Q_OBJECT
public:
    DocumentEditorDialog(QString projectId, Json document, Navigator *navigator, QWidget *host);

    DocumentEditorState *state() const { return _state; }
    std::optional<Json> result() const { return _saved; }
    bool wide() const;

    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _paint();
    void _refresh();
    void _render();
    QHBoxLayout *_buildHeader();
    QHBoxLayout *_buildBody();
    QHBoxLayout *_buildButtons();

    DocumentEditorState *_state;
    QPointer<QWidget> _host;
    std::optional<Json> _saved;
    QWidget *_toggle = nullptr;
    QPushButton *_textSegment = nullptr;
    QPushButton *_previewSegment = nullptr;
    QPushButton *_closeButton = nullptr;
    QPlainTextEdit *_editor = nullptr;
    QScrollArea *_rendered = nullptr;
    QLabel *_error = nullptr;
    QPushButton *_cancel = nullptr;
    QPushButton *_save = nullptr;
    QTimer *_renderSoon = nullptr;
    QString _renderedText;
    EditorText _kept;
};

// Opens the editor over the navigator; gives the platform's reply to the save, or nothing when the
// user closed it without saving.
QCoro::Task<std::optional<Json>> showDocumentEditor(Navigator *navigator, QString projectId, Json document);
