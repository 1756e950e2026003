/*
 * Shows a document's markdown in a modal editor with a live rendering, side by side when the host
 * window is wide and one at a time behind a switch when it is narrow. Typing goes from the text
 * field through `_kept` into the editor state, and the rendering follows after a pause. The state
 * owns the text, the flags and the saving; its change signal drives _refresh, which brings the
 * widgets in line. Closing also passes through the state, which alone decides when the dialog
 * really ends. showDocumentEditor opens the dialog and waits for its outcome.
 */
#include "ui/files/document_editor.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/files/doc_rules.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/elided_label.h"
#include "ui/common/icons.h"
#include "ui/common/markdown_view.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/files/document_editor_state.h"
#include "ui/files/large_dialog.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A typing pause before the rendered view follows, so that a long text is not laid out per key.
constexpr int editorRenderPause = 150;

// Two of these stand side by side as one control: outer corners are rounded, and the last one
// drops its left border so that the seam is a single line.
QPushButton *editorSegment(const QString &title, bool last, QWidget *parent)
{
    auto *segment = new QPushButton(title, parent);
    segment->setCheckable(true);
    segment->setProperty("segment", QStringLiteral("true"));
    segment->setStyleSheet(last ? QStringLiteral("border-top-right-radius: 16px; border-bottom-right-radius: 16px; border-left: none;")
                                : QStringLiteral("border-top-left-radius: 16px; border-bottom-left-radius: 16px;"));
    return segment;
}

} // namespace

// The order matters: the state comes first because the three builders read it, and the signals are
// connected once the widgets that _refresh touches exist.
DocumentEditorDialog::DocumentEditorDialog(QString projectId, Json document, Navigator *navigator, QWidget *host)
    : _host(host)
{
    setObjectName(QStringLiteral("document-editor"));
    // The confirmation may be asked long after construction, so the lambda holds the navigator
    // through a guarded pointer.
    QPointer<Navigator> nav = navigator;
    _state = new DocumentEditorState(std::move(projectId), std::move(document),
                                     [nav](QString title, QString text, QString confirm) {
                                         return showConfirmDialog(nav, QStringLiteral("document-confirm"), std::move(title), std::move(text),
                                                                  std::move(confirm));
                                     },
                                     this);
    // `document` was moved into the state above, so the title has to be read from there.
    setWindowTitle(QStringLiteral("Правка: ") + json::string(_state->document(), "title"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 18);
    column->setSpacing(12);
    QHBoxLayout *header = _buildHeader();
    column->addLayout(header);

    QHBoxLayout *body = _buildBody();
    column->addLayout(body, 1);
    // Each start() restarts the single-shot timer, so rendering waits for a real pause: keys at 0,
    // 100 and 200 ms give one rendering at about 350 ms. The textChanged handler in _buildBody
    // uses this timer, which works because no edit can happen before the constructor gets here.
    _renderSoon = new QTimer(this);
    _renderSoon->setSingleShot(true);
    _renderSoon->setInterval(editorRenderPause);
    connect(_renderSoon, &QTimer::timeout, this, &DocumentEditorDialog::_render);

    _error = plainLabel(QString(), 13, this);
    _error->setObjectName(QStringLiteral("editorError"));
    _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_error);
    QHBoxLayout *buttons = _buildButtons();
    column->addLayout(buttons);

    connect(_state, &Notifier::changed, this, &DocumentEditorDialog::_refresh);
    connect(_state, &DocumentEditorState::saved, this, [this](const Json &saved) {
        // The reply is stored before accept() ends the dialog, so it is already in place when the
        // waiting caller goes on.
        _saved = saved;
        accept();
    });
    // Calls the base class directly. The dialog's own reject() asks the state to close, so using
    // it here would start the round again instead of closing.
    connect(_state, &DocumentEditorState::closeRequested, this, [this] { QDialog::reject(); });
    // Wide or narrow depends on the host's width, so its resizes have to be watched.
    if (_host)
        _host->installEventFilter(this);
    fitLargeDialog(this, _host);
    // Rendered explicitly, because _refresh skips the rendering while the dialog is not visible
    // yet.
    _render();
    _paint();
    _refresh();
    _editor->setFocus();
}

// The title, the version, the text and preview switch and the close button.
QHBoxLayout *DocumentEditorDialog::_buildHeader()
{
    const Json &doc = _state->document();
    QPointer<DocumentEditorState> guard = _state;
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *title = new ElidedLabel(this);
    title->setObjectName(QStringLiteral("editorTitle"));
    title->setFont(sizedFont(title->font(), 20, QFont::Bold));
    title->setFullText(QStringLiteral("Правка: ") + json::string(doc, "title"));
    header->addWidget(title, 3);
    auto *version = new ElidedLabel(this);
    version->setObjectName(QStringLiteral("editorVersion"));
    version->setFont(sizedFont(version->font(), 13));
    version->setFullText(QStringLiteral("v") + docVersionText(doc) + QStringLiteral(" · сохранение — новая версия, прежние видны в истории"));
    header->addWidget(version, 2);
    _toggle = new QWidget(this);
    _toggle->setObjectName(QStringLiteral("editorToggle"));
    auto *toggleRow = new QHBoxLayout(_toggle);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    toggleRow->setSpacing(0);
    _textSegment = editorSegment(QStringLiteral("Текст"), false, _toggle);
    _previewSegment = editorSegment(QStringLiteral("Просмотр"), true, _toggle);
    _textSegment->setObjectName(QStringLiteral("document-editor.text"));
    _previewSegment->setObjectName(QStringLiteral("document-editor.rendered"));
    toggleRow->addWidget(_textSegment);
    toggleRow->addWidget(_previewSegment);
    // The segments just report the choice to the state. Which one looks checked and which pane is
    // shown is then set by _refresh, so the switch cannot be the only place that knows the mode.
    const auto choose = Telemetry::onValue<bool>(QStringLiteral("document-editor.preview"), [guard](bool on) {
        if (guard)
            guard->setPreview(on);
    });
    connect(_textSegment, &QPushButton::clicked, this, [choose] { choose(false); });
    connect(_previewSegment, &QPushButton::clicked, this, [choose] { choose(true); });
    header->addWidget(_toggle);
    _closeButton = new QPushButton(this);
    _closeButton->setObjectName(QStringLiteral("document-editor.close"));
    setStyleRole(_closeButton, "variant", QStringLiteral("text"));
    setPlainToolTip(_closeButton, QStringLiteral("Закрыть"));
    _closeButton->setAccessibleName(QStringLiteral("Закрыть"));
    connect(_closeButton, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("document-editor.close"), [guard] {
                if (guard)
                    runDetached(guard->close(), "document editor close");
            }));
    header->addWidget(_closeButton);
    return header;
}

// The markdown text beside its rendering, which follows the typing after a pause.
QHBoxLayout *DocumentEditorDialog::_buildBody()
{
    auto *body = new QHBoxLayout;
    body->setSpacing(16);
    _editor = new QPlainTextEdit(this);
    _editor->setObjectName(QStringLiteral("editorText"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    _editor->setFont(mono);
    _editor->setPlaceholderText(QStringLiteral("Текст документа в markdown: # заголовок, - список, **жирный**"));
    // Filled and formatted before textChanged is connected below, so loading does not count as
    // typing.
    _editor->setPlainText(_state->text());
    {
        // Line height 1.4 for the whole text, kept for what is typed later.
        QTextCursor all(_editor->document());
        all.select(QTextCursor::Document);
        QTextBlockFormat spaced;
        spaced.setLineHeight(140, QTextBlockFormat::ProportionalHeight);
        all.mergeBlockFormat(spaced);
        // Merging the block format marks the document as modified although no character changed,
        // so the flag is put back.
        _editor->document()->setModified(false);
    }
    // The text goes back as loaded except where the user typed; an editor that took it in some other
    // way starts from what it holds.
    _kept = EditorText(_state->text());
    // Raw text separates paragraphs with U+2029 rather than a newline. When the field holds
    // something other than expected, its content is taken as the new baseline with newlines
    // restored: "a", U+2029, "b" becomes "a\nb".
    if (const QString raw = _editor->document()->toRawText(); raw != _kept.raw())
        _kept = EditorText(QString(raw).replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
    // The raw text is used because toPlainText() would turn non-breaking spaces into ordinary
    // ones. The state gets the new text at once, so saving never waits for the rendering; just the
    // view is delayed.
    connect(_editor, &QPlainTextEdit::textChanged, this, [this] {
        _state->setText(_kept.apply(_editor->document()->toRawText()));
        _renderSoon->start();
    });
    body->addWidget(_editor, 1);
    _rendered = new QScrollArea(this);
    _rendered->setObjectName(QStringLiteral("editorRendered"));
    _rendered->setWidgetResizable(true);
    _rendered->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body->addWidget(_rendered, 1);
    return body;
}

// Cancel takes the same way as the close button in the header, through the state's close(), so
// both end the dialog under the same conditions.
QHBoxLayout *DocumentEditorDialog::_buildButtons()
{
    QPointer<DocumentEditorState> guard = _state;
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("Отмена"), this);
    _cancel->setObjectName(QStringLiteral("editorCancel"));
    setStyleRole(_cancel, "variant", QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [guard] {
        if (guard)
            runDetached(guard->close(), "document editor close");
    });
    _save = new QPushButton(QStringLiteral("Сохранить"), this);
    _save->setObjectName(QStringLiteral("document-editor.save"));
    setStyleRole(_save, "variant", QStringLiteral("filled"));
    connect(_save, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("document-editor.save"), [guard] {
                if (guard)
                    runDetached(guard->save(), "document save");
            }));
    // Push buttons in a QDialog are auto-default, which lets Enter press them; these two opt out,
    // so a stray Enter neither saves nor cancels.
    _cancel->setAutoDefault(false);
    _save->setAutoDefault(false);
    buttons->addWidget(_cancel);
    buttons->addWidget(_save);
    return buttons;
}

// The zero timer runs _paint from the event loop, after this event has been handled. Passing
// `this` as context drops the call if the dialog is destroyed first.
void DocumentEditorDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Not at once: the rendered view is replaced, which the palette's round through the children
    // must not see.
    if (event->type() == QEvent::PaletteChange)
        QTimer::singleShot(0, this, &DocumentEditorDialog::_paint);
}

// Applies the colours that were set by hand and therefore do not follow the palette by themselves.
void DocumentEditorDialog::_paint()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    _closeButton->setIcon(trelkIcon(TrelkIcon::Close, tokens.mainText(), 18));
    _error->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.dangerText().name()));
    // The version label has no field, so it is found by its object name, which must match the one
    // given in _buildHeader.
    if (auto *version = findChild<QLabel *>(QStringLiteral("editorVersion")))
        version->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.muted().name()));
    // _render skips a text it has already shown; forgetting it makes a non-empty document be laid
    // out again in the new colours.
    _renderedText.clear();
    _render();
}

// The host's width counts when there is one, since the dialog is fitted to it; otherwise the
// dialog's own width decides. A width equal to `wideFrom` is already wide.
bool DocumentEditorDialog::wide() const
{
    return (_host ? _host->width() : width()) >= DocumentEditorState::wideFrom;
}

// QDialog calls this for Escape and for the window's close button. It does not close anything
// itself: the state's close() runs first, and its closeRequested signal leads to the real
// QDialog::reject().
void DocumentEditorDialog::reject()
{
    runDetached(_state->close(), "document editor close");
}

// The resize is just observed; the event still goes on to the host as usual.
bool DocumentEditorDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _host && event->type() == QEvent::Resize)
        _refresh();
    return QDialog::eventFilter(watched, event);
}

// Rebuilds the whole view, since the scroll area deletes its previous widget when a new one is
// set. New widgets are made without a parent because setWidget takes ownership of them.
void DocumentEditorDialog::_render()
{
    // The widget check is needed for an empty document: its text equals the initial empty
    // `_renderedText`, and without the check the "Пусто" label would not be created on the first
    // call.
    if (_renderedText == _state->text() && _rendered->widget())
        return;
    _renderedText = _state->text();
    if (_renderedText.trimmed().isEmpty()) {
        QLabel *blank = plainLabel(QStringLiteral("Пусто"), 14, nullptr);
        blank->setObjectName(QStringLiteral("editorBlank"));
        blank->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        blank->setContentsMargins(12, 12, 12, 12);
        blank->setStyleSheet(QStringLiteral("color: %1;").arg(TrelkTokens::of(palette()).muted().name()));
        _rendered->setWidget(blank);
    } else {
        auto *box = new QWidget;
        auto *inner = new QVBoxLayout(box);
        inner->setContentsMargins(12, 12, 12, 12);
        inner->addWidget(new MarkdownView(_renderedText, box));
        // The stretch keeps a short document at the top instead of spreading it over the height of
        // the area.
        inner->addStretch(1);
        _rendered->setWidget(box);
    }
}

// Sets each widget from the state anew instead of tracking what changed, so it can be called at
// any time and any number of times after construction.
void DocumentEditorDialog::_refresh()
{
    const bool isWide = wide();
    const bool preview = _state->preview();
    _toggle->setVisible(!isWide);
    _textSegment->setChecked(!preview);
    _previewSegment->setChecked(preview);
    // A wide window shows both panes and hides the switch. In a narrow one exactly one pane is
    // visible: with `preview` set, the rendering; otherwise, the text.
    _editor->setVisible(isWide || !preview);
    _rendered->setVisible(isWide || preview);
    // Switching to the preview within the typing pause would show an outdated text, so it is
    // rendered right away; with an unchanged text the call returns early.
    if (_rendered->isVisible())
        _render();
    const bool saving = _state->saving();
    _closeButton->setEnabled(!saving);
    _cancel->setEnabled(!saving);
    // What is typed while the text is on its way would be lost when the dialog closes on the reply.
    _editor->setReadOnly(saving);
    _save->setText(saving ? QStringLiteral("Сохраняю…") : QStringLiteral("Сохранить"));
    // Saving needs an actual change and no save in progress, so an untouched document cannot
    // produce a new version from here.
    _save->setEnabled(!saving && _state->dirty());
    _error->setText(_state->error());
    _error->setVisible(!_state->error().isEmpty());
}

// The parameters taken by value live in the coroutine's frame while it waits; `navigator` is a
// plain pointer and is not used after the wait.
QCoro::Task<std::optional<Json>> showDocumentEditor(Navigator *navigator, QString projectId, Json document)
{
    if (!navigator)
        co_return std::nullopt;
    QPointer<DocumentEditorDialog> dialog = new DocumentEditorDialog(std::move(projectId), std::move(document), navigator, hostWindow(navigator));
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("document-editor")));
    co_await std::move(showing);
    // The dialog can be destroyed while it is being shown, for example together with its host
    // window. The guarded pointer is then null, and the caller gets the same empty answer as
    // without a navigator.
    if (!dialog)
        co_return std::nullopt;
    co_return dialog->result();
}
