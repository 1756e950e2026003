/*
 * Draws the current brief as a rounded card and opens a dialog to edit its text. The panel pulls
 * the brief from the shared screen state in refresh(), which serialises it and rebuilds the
 * scrolled body only when that serialised form differs from the one last drawn. A palette change
 * clears the remembered form and schedules another refresh, so the same brief is laid out again.
 * Editing goes the other way: the button starts the state's editBrief() and the panel itself
 * changes nothing. showBriefEditor() is a separate coroutine that returns the edited text or
 * nothing.
 */
#include "ui/express/express_brief_panel.h"

#include "core/dates.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/markdown_view.h"
#include "ui/common/navigator.h"
#include "ui/express/express_screen_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A missing, empty or unparsable "updated_at" gives nullopt, and title() then leaves the time out
// instead of failing.
std::optional<QDateTime> briefTime(const Json &brief)
{
    const QString text = json::string(brief, "updated_at");
    if (text.isEmpty())
        return std::nullopt;
    QDateTime time = dates::parseIso(text);
    if (!time.isValid())
        return std::nullopt;
    return time.toLocalTime();
}

} // namespace

QString ExpressBriefPanel::_stamp(const QDateTime &time) { return time.toString(dates::dayMonthYearClock); }

// Anything but a JSON object, null included, gives the bare heading. An object at version 3
// without a readable time gives "Бриф · версия 3"; with one, the local time follows after another
// dot.
QString ExpressBriefPanel::title(const Json &brief)
{
    if (!brief.is_object())
        return QStringLiteral("Бриф");
    QString text = QStringLiteral("Бриф · версия ") + json::asText(json::field(brief, "version"));
    if (const std::optional<QDateTime> time = briefTime(brief))
        text += QStringLiteral(" · ") + _stamp(*time);
    return text;
}

// refresh() reads through the raw state pointer and the constructor calls it, so state must not be
// null.
ExpressBriefPanel::ExpressBriefPanel(ExpressScreenState *state, QWidget *parent) : QFrame(parent), _state(state)
{
    setObjectName(QStringLiteral("express.brief"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("express.brief.title"));
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    QFont font = _title->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    _title->setFont(font);
    head->addWidget(_title, 1);
    // The click handler can run long after construction, so it holds a weak pointer and does
    // nothing once the state is gone. The edit is a coroutine that the click starts without
    // waiting for it.
    const QPointer<ExpressScreenState> guard(state);
    _edit = runparts::iconButton(TrelkIcon::Document, QStringLiteral("Править руками"), QStringLiteral("express.brief.edit"), [guard] {
        if (guard)
            runDetached(guard->editBrief(), "express brief edit");
    }, this);
    _edit->setObjectName(QStringLiteral("express.brief.edit"));
    head->addWidget(_edit, 0, Qt::AlignTop);
    column->addLayout(head);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("express.brief.scroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(_scroll, 1);
    // Must stay last: refresh() writes to the title, the edit button and the scroll area created
    // above.
    refresh();
}

// The whole brief is the key, not only its text, so a new version number or time also triggers a
// rebuild. Without a brief the key is an empty byte array, while an unset _shown means nothing has
// been drawn yet; that is why the first call without a brief still builds the placeholder, and a
// second one returns early.
void ExpressBriefPanel::refresh()
{
    const std::optional<Json> &state = _state->state();
    const Json *brief = state ? json::field(*state, "brief") : nullptr;
    const bool has = brief && brief->is_object();
    const QByteArray key = has ? json::dump(*brief) : QByteArray();
    if (_shown && *_shown == key)
        return;
    _shown = key;
    _title->setText(title(has ? *brief : Json()));
    _edit->setVisible(has);
    _edit->setEnabled(has);
    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 4, 0);
    if (has) {
        auto *view = new MarkdownView(json::string(*brief, "content_md"), body);
        view->setObjectName(QStringLiteral("express.brief.markdown"));
        column->addWidget(view);
    } else {
        QLabel *empty = runparts::note(
            QStringLiteral("Бриф появится после первого шага интервью и будет переписываться после каждого: что получаем, роли, "
                           "сценарии, экраны, компоненты, решения по умолчанию. По нему собираются прототип, макет и продукт."),
            body);
        empty->setObjectName(QStringLiteral("express.brief.empty"));
        QFont small = empty->font();
        small.setPixelSize(13);
        empty->setFont(small);
        column->addWidget(empty);
    }
    column->addStretch(1);
    // takeWidget() passes ownership back to the caller, so the old body is deleted here along with
    // its children. On the first call it returns null, and deleting null does nothing.
    delete _scroll->takeWidget();
    _scroll->setWidget(body);
}

void ExpressBriefPanel::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // The markdown takes the theme's colours when it is laid out again; not at once, since the theme
    // is still being applied to every widget.
    if (event->type() == QEvent::PaletteChange && _shown) {
        // With the key kept, refresh() would find the brief unchanged and return before
        // rebuilding. An unset key means the first draw has not happened yet, so there is nothing
        // to redo.
        _shown.reset();
        runparts::callSoon(this, _pending, [this] { refresh(); });
    }
}

void ExpressBriefPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(tokens.border(), 1));
    painter.setBrush(tokens.surface());
    // The half-pixel inset puts the centre of the 1 px pen in the middle of the edge pixels, so
    // the border stays sharp and inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// Returns nullopt without a navigator, on cancel, or when the editor no longer exists. Saving an
// emptied editor returns an empty string instead, so callers must keep the two apart. The content
// is taken by value because the coroutine outlives the call that started it.
QCoro::Task<std::optional<QString>> showBriefEditor(Navigator *navigator, QString content)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("brief-edit"));
    dialog->setWindowTitle(QStringLiteral("Бриф"));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    auto *heading = new QLabel(QStringLiteral("Бриф"), dialog);
    setStyleRole(heading, "role", QStringLiteral("title"));
    column->addWidget(heading);
    auto *editor = new QPlainTextEdit(dialog);
    editor->setObjectName(QStringLiteral("brief-edit.text"));
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(13);
    editor->setFont(mono);
    editor->setPlainText(content);
    editor->setFixedSize(720, 520);
    column->addWidget(editor);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    cancel->setObjectName(QStringLiteral("brief-edit.cancel"));
    setStyleRole(cancel, "variant", QStringLiteral("text"));
    auto *save = new QPushButton(QStringLiteral("Сохранить"), dialog);
    save->setObjectName(QStringLiteral("brief-edit.save"));
    setStyleRole(save, "variant", QStringLiteral("filled"));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("brief-edit.save"), [dialog] { dialog->accept(); }));
    // The dialog may be destroyed while the coroutine waits, taking the editor with it; the weak
    // pointer then reads null and the result counts as a cancel.
    const QPointer<QPlainTextEdit> text(editor);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("brief-edit")));
    const int result = co_await std::move(showing);
    if (result != QDialog::Accepted || !text)
        co_return std::nullopt;
    const QString edited = text->toPlainText();
    co_return edited;
}
