/*
 * Builds the version-history and note dialogs of the wizard's documents and hands them, with the
 * other document dialogs, to the wizard's links. The two dialog functions are coroutines: they lay
 * out the widgets, await the navigator, and return what a button wrote into a shared value. In the
 * history a version is a tile that builds its audit details when first opened or measured, and the
 * list makes its tiles in growing batches. installWizardDocDialogs() ties all this to a screen
 * through guarded pointers, since the links may be used after the navigator or the state is gone.
 */
#include "ui/wizard/version_history.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/icons.h"
#include "ui/common/native_picker.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/scroll_content.h"
#include "ui/wizard/component_dialog.h"
#include "ui/wizard/contradictions_dialog.h"
#include "ui/wizard/doc_block_parts.h"
#include "ui/wizard/wizard_block_view.h"
#include "ui/wizard/wizard_cards.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

QStringList textsIn(const Json &object, const char *key)
{
    QStringList texts;
    for (const Json &item : json::array(object, key))
        texts << json::textForm(item);
    return texts;
}

// The tile's title and subtitle: a click or Enter opens or closes the tile.
class TileHead : public QWidget {
public:
    TileHead(std::function<void()> toggle, QWidget *parent) : QWidget(parent), _toggle(std::move(toggle))
    {
        setCursor(Qt::PointingHandCursor);
        // Reachable with Tab, while a click toggles the tile without taking the keyboard focus.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Counts when the button is released inside the head, so pressing and dragging away
        // cancels the click.
        if (rect().contains(event->position().toPoint()))
            _toggle();
        QWidget::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // These keys are not passed on; otherwise Enter would travel up to the dialog and could
        // press its default button.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
            _toggle();
        else
            QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> _toggle;
};

} // namespace

// Version 3 with source label "Загрузка" and file "plan.docx" gives "v3 · Загрузка · plan.docx";
// without a file name the last part is left out.
QString VersionTile::titleOf(const Json &version)
{
    QString title = QStringLiteral("v") + json::asText(json::field(version, "version")) + QStringLiteral(" · ") + json::asText(json::field(version, "source_label"));
    if (const QString file = json::asText(json::field(version, "file_name")); !file.isEmpty())
        title += QStringLiteral(" · ") + file;
    return title;
}

// The date is trimmed as text, not parsed: everything from the first dot is cut and "T" becomes a
// space, so a time part "T10:20:30.512" ends as " 10:20:30". No time zone is converted.
QString VersionTile::subtitleOf(const Json &version)
{
    QString date = json::asText(json::field(version, "created_at"));
    if (const qsizetype dot = date.indexOf(QLatin1Char('.')); dot >= 0)
        date = date.left(dot);
    date.replace(QLatin1Char('T'), QLatin1Char(' '));
    QString subtitle = json::asText(json::field(version, "author")) + QStringLiteral(" · ") + date;
    if (json::string(json::object(version, "audit"), "state") == QLatin1String("pending"))
        subtitle += QStringLiteral(" · идёт аудит");
    return subtitle;
}

// Creates just the head. The tile starts closed, and its body waits for setExpanded(true), which
// keeps a long history cheap.
VersionTile::VersionTile(const Json &version, std::function<void()> onResolve, QWidget *parent)
    : QWidget(parent), _version(version), _onResolve(std::move(onResolve))
{
    setObjectName(QStringLiteral("doc-history.version"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *head = new TileHead([this] { setExpanded(!expanded()); }, this);
    _head = head;
    _head->setObjectName(QStringLiteral("doc-history.head"));
    auto *headColumn = new QVBoxLayout(_head);
    headColumn->setContentsMargins(0, 6, 0, 6);
    headColumn->setSpacing(2);
    headColumn->addWidget(docparts::line(titleOf(version), _head, 14, QColor(), QFont::DemiBold));
    QLabel *subtitle = docparts::muted(subtitleOf(version), _head, 12);
    subtitle->setObjectName(QStringLiteral("doc-history.subtitle"));
    headColumn->addWidget(subtitle);
    column->addWidget(_head);
}

// Runs once per tile, from setExpanded(). Sections whose lists are empty get no heading.
void VersionTile::buildBody()
{
    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("doc-history.body"));
    auto *body = new QVBoxLayout(_body);
    body->setContentsMargins(0, 0, 0, 8);
    body->setSpacing(2);
    const Json audit = json::object(_version, "audit");
    if (const QString summary = json::asText(json::field(audit, "summary")); !summary.isEmpty())
        body->addWidget(docparts::selectable(summary, _body));
    const QStringList contradicted = textsIn(audit, "questions_contradicted");
    if (!contradicted.isEmpty()) {
        body->addSpacing(6);
        body->addWidget(docparts::line(QStringLiteral("Противоречит ответам заказчика:"), _body, 13, wizard::waiting, QFont::DemiBold));
        for (const QString &answer : contradicted)
            body->addWidget(docparts::selectable(QStringLiteral("• ") + answer, _body, 13, wizard::waiting));
        // The button appears just on a tile that was given a callback; showVersionHistory() gives
        // one to the first tile.
        if (_onResolve) {
            QPushButton *resolve = docparts::button(QStringLiteral("Разобрать: исправить, спросить заказчика или оставить"),
                                                    QStringLiteral("wizard.prep-question.resolve"), _onResolve, true, _body);
            resolve->setObjectName(QStringLiteral("doc-history.resolve"));
            resolve->setIcon(trelkIcon(TrelkIcon::Checklist, TrelkTokens::of(palette()).legible(wizard::current), 16));
            body->addWidget(resolve, 0, Qt::AlignLeft);
        }
    }
    const QStringList answered = textsIn(audit, "questions_answered");
    if (!answered.isEmpty()) {
        body->addSpacing(6);
        body->addWidget(docparts::line(QStringLiteral("Отвечает на открытые вопросы:"), _body, 13, wizard::done, QFont::DemiBold));
        for (const QString &question : answered)
            body->addWidget(docparts::selectable(QStringLiteral("• ") + question, _body));
    }
    for (const Json &change : json::array(audit, "changes")) {
        if (!change.is_object())
            continue;
        const QString kind = json::string(change, "kind");
        // A kind other than "added" and "removed", a missing one included, falls to "~". An added
        // change in section "Сроки" with text "этап 2" reads "+ Сроки: этап 2".
        const QString mark = kind == QLatin1String("added") ? QStringLiteral("+") : kind == QLatin1String("removed") ? QStringLiteral("−") : QStringLiteral("~");
        QLabel *line = docparts::selectable(mark + QLatin1Char(' ') + json::asText(json::field(change, "section")) + QStringLiteral(": ")
                                                + json::asText(json::field(change, "what")),
                                            _body);
        line->setObjectName(QStringLiteral("doc-history.change"));
        body->addWidget(line);
    }
    layout()->addWidget(_body);
}

// isHidden() tells the tile's own setting. isVisible() would be false for an open tile whose
// dialog is not on screen yet, and openHeight() measures at just that time.
bool VersionTile::expanded() const { return _body && !_body->isHidden(); }

// Builds the body on the first opening and toggles its visibility after that. Closing a tile that
// was never opened builds nothing.
void VersionTile::setExpanded(bool open)
{
    if (open && !_body)
        buildBody();
    if (_body)
        _body->setVisible(open);
}

// Measures by opening the tile for a moment and then restoring its former state. The body stays
// built afterwards, so calling this on all tiles would undo the saving of building late.
int VersionTile::openHeight(int width)
{
    const bool was = expanded();
    setExpanded(true);
    // The layout caches its sizes, and the closed tile's height must not be reused for the open
    // one.
    layout()->invalidate();
    // When no child wraps its text, the height for a width is not usable and the size hint
    // decides; otherwise the larger of the two is taken.
    const int height = std::max(layout()->totalHeightForWidth(width), layout()->totalSizeHint().height());
    setExpanded(was);
    return height;
}

// Returns true just when the resolve button closed the dialog. Any other way of closing it, and a
// null navigator, give false. The order of versions matters, as the first one is the one that can
// be resolved.
QCoro::Task<bool> showVersionHistory(Navigator *navigator, QString label, QList<Json> versions)
{
    if (!navigator)
        co_return false;
    auto *dialog = new QDialog;
    QVBoxLayout *column = docparts::dialogColumn(dialog, QStringLiteral("doc-history"), QStringLiteral("Версии: ") + label, 8);
    auto *scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("doc-history.list"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget(scroll);
    auto *tiles = new QVBoxLayout(list);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(0);
    // Shared because the button's handler lives with the dialog and the answer is read after the
    // dialog has closed, so neither side may own it alone.
    auto resolve = std::make_shared<bool>(false);
    // Tiles are made as they come near the screen, doubling what is made at each step.
    auto made = std::make_shared<qsizetype>(0);
    // A copy: a lambda of a coroutine does not capture the coroutine's parameters (g++ 12).
    const QList<Json> all = versions;
    // upTo is a total, not a number to add, and is capped at the size of the list. The count is
    // shared because this lambda is copied into makeNear, and both copies must see the same
    // progress.
    const auto makeTiles = [dialog, resolve, made, all, tiles, list](qsizetype upTo) {
        for (; *made < std::min(upTo, all.size()); ++*made) {
            std::function<void()> onResolve;
            if (*made == 0)
                onResolve = [dialog, resolve] {
                    *resolve = true;
                    dialog->accept();
                };
            // Inserted by index, so later batches land before the stretch item that is added after
            // the first batch.
            tiles->insertWidget(int(*made), new VersionTile(all[*made], std::move(onResolve), list));
        }
    };
    constexpr qsizetype tilesAtOnce = 30;
    makeTiles(tilesAtOnce);
    tiles->addStretch(1);
    scroll->setWidget(list);
    // Fixed to the width that openHeight() is given below, so the measured heights hold on screen.
    // The scroll area is 16 px wider than the list.
    list->setFixedWidth(640);
    scroll->setMinimumWidth(656);
    const auto makeNear = [scroll, tiles, made, makeTiles, total = all.size()] {
        // Besides stopping when all tiles exist, this keeps an empty list from asking the layout
        // for item -1.
        if (*made >= total || *made == 0)
            return;
        QWidget *last = tiles->itemAt(int(*made - 1))->widget();
        // Maps the last tile's bottom edge into the viewport and makes more when it lies less than
        // 600 px below the visible part. With 100 versions the total goes 30, 60, 100.
        if (last->mapTo(scroll->viewport(), QPoint(0, last->height())).y() < scroll->viewport()->height() + 600)
            makeTiles(*made * 2);
    };
    QObject::connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, dialog, makeNear);
    // The range also changes without scrolling, when a tile closes or a new batch is laid out.
    // Listening to it repeats the check until the last tile is far enough away.
    QObject::connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, dialog, makeNear);
    // As tall as the tiles need when all are open, up to 480 px: opening one never resizes the dialog.
    // Only the tiles within those 480 px are measured open; the others keep their audits unbuilt.
    constexpr int tallest = 480;
    int needed = 0;
    // Stops once the limit is reached. With open heights of 200 px the sum goes 200, 400, 600, so
    // the third tile is the last one measured and the clamp below gives 480.
    for (qsizetype i = 0; i < *made && needed < tallest; ++i)
        if (auto *tile = dynamic_cast<VersionTile *>(tiles->itemAt(int(i))->widget()))
            needed += tile->openHeight(640);
    // An empty history needs 0 and still gets 40 px.
    scroll->setMinimumHeight(std::clamp(needed, 40, tallest));
    column->addWidget(scroll, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(docparts::button(QStringLiteral("Закрыть"), QStringLiteral("doc-history.close"), [dialog] { dialog->reject(); }, true, dialog));
    column->addLayout(row);
    dialog->setFixedWidth(656 + 48);
    // Its height for that width from the start, so it never grows under the user.
    dialog->setMinimumHeight(std::max(column->totalHeightForWidth(656 + 48), column->totalMinimumSize().height()));
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("doc-history")));
    co_await std::move(showing);
    co_return *resolve;
}

// An empty optional means that the dialog was not confirmed. When the note is not required, an
// empty string is a valid answer, so callers have to tell the two apart.
QCoro::Task<std::optional<QString>> askWizardNote(Navigator *navigator, QString title, QString text, QString confirmLabel, bool required)
{
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = docparts::dialogColumn(dialog, QStringLiteral("wizard-note"), title, 8);
    QLabel *lead = docparts::line(text, dialog, 13);
    lead->setFixedWidth(480);
    column->addWidget(lead);
    column->addSpacing(8);
    auto *field = new QPlainTextEdit(dialog);
    field->setObjectName(QStringLiteral("wizard-note.field"));
    field->setFont(sizedFont(field->font(), 13));
    // Tab moves on to the buttons instead of typing a tab character.
    field->setTabChangesFocus(true);
    field->setFixedWidth(480);
    const int line = field->fontMetrics().lineSpacing();
    // A plain text edit's document gives its height in lines, not pixels. With a line spacing of
    // 18 px, one line is raised to two, 2 * 18 + 16 = 52, and nine are cut to five, 5 * 18 + 16 =
    // 106, after which the field scrolls.
    const auto fit = [field, line] { field->setFixedHeight(std::clamp(int(field->document()->size().height()), 2, 5) * line + 16); };
    fit();
    column->addWidget(field);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(docparts::button(QStringLiteral("Отмена"), QStringLiteral("wizard-note.cancel"), [dialog] { dialog->reject(); }, true, dialog));
    auto note = std::make_shared<std::optional<QString>>();
    QPushButton *ok = docparts::button(confirmLabel, QStringLiteral("wizard-note.ok"), [dialog, field, note] {
        *note = field->toPlainText().trimmed();
        dialog->accept();
    }, true, dialog, "filled");
    row->addWidget(ok);
    column->addSpacing(6);
    column->addLayout(row);
    // Spaces at the ends do not count: " ок " has two characters and keeps a required note
    // blocked, while "нет" has three and passes.
    const auto allow = [ok, field, required] { ok->setEnabled(!required || field->toPlainText().trimmed().size() >= 3); };
    allow();
    // The button is the context object, so the connection ends with it.
    QObject::connect(field, &QPlainTextEdit::textChanged, ok, [allow, fit] {
        allow();
        fit();
    });
    field->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("wizard-note")));
    const int closed = co_await std::move(showing);
    // Text that was typed and then cancelled is dropped.
    if (closed != QDialog::Accepted)
        co_return std::nullopt;
    co_return *note;
}

// Fills the set of dialogs that the wizard's links can open. The project id and the analyst flag
// are read once here and keep these values for as long as the links hold the dialogs.
void installWizardDocDialogs(WizardScreenState *state, Navigator *navigator)
{
    const QPointer<Navigator> at(navigator);
    const QString project = state->project().id;
    const bool analyst = state->documents()._analyst();
    const QPointer<WizardScreenState> guard(state);
    WizardLinks::DocDialogs dialogs;
    // Tested at installation, not on use: a hook that is installed after this call leaves the
    // viewer entry empty. The critic below follows the same rule.
    if (WizardScreenState::hooks().showDocumentViewer.installed())
        dialogs.viewer = [at, project, analyst, guard](Json document) -> QCoro::Task<void> {
            const Json *gate = json::field(document, "gate");
            // Read when the viewer opens, unlike the analyst flag, so it follows the rights of
            // that moment. If the state is gone, editing is off.
            const bool mayEdit = guard && guard->_allowed(QStringLiteral("documents"));
            // A gate that is missing or not an object is passed as null. The callback at the end
            // reloads the screen's data, and does nothing once the state has been destroyed.
            return WizardScreenState::hooks().showDocumentViewer(at.data(), project, json::asText(json::field(document, "id")),
                                                                 gate && gate->is_object() ? *gate : Json(), analyst, mayEdit, [guard] {
                                                                     if (guard)
                                                                         guard->scheduleLoad();
                                                                 });
        };
    dialogs.contradictions = [at, project](Json document) { return showContradictions(at.data(), project, std::move(document)); };
    dialogs.history = [at](Json document, QList<Json> versions) {
        return showVersionHistory(at.data(), json::asText(json::field(document, "label")), std::move(versions));
    };
    if (WizardScreenState::hooks().showCritic.installed())
        dialogs.critic = [at, project](QString documentId, bool canEdit, QString focus) {
            // The navigator is looked up at the time of the call, so the hook receives null if it
            // has been destroyed since.
            return WizardScreenState::hooks().showCritic(at.data(), project, std::move(documentId), canEdit, std::move(focus));
        };
    dialogs.pickFile = [] { return NativePicker::pickFile(); };
    dialogs.component = [at](std::optional<Json> component) {
        return showComponentDialog(at.data(), std::move(component), WizardComponents::componentKinds(), QStringLiteral("component"));
    };
    dialogs.note = [at](QString title, QString text, QString confirmLabel, bool required) {
        return askWizardNote(at.data(), std::move(title), std::move(text), std::move(confirmLabel), required);
    };
    // The set is moved away here, so entries have to be filled in before this line.
    state->links().setDocDialogs(std::move(dialogs));
}
