/*
 * Shows the customer's change requests: a form to type or dictate one, and below it a row for each
 * request already filed. Text flows both ways between the field and WizardChangesState, while the
 * list, the permission and the busy state come from WizardScreenState. A change in either object
 * leads to refresh, which updates the form and then rebuilds only the rows whose content differs.
 * Clicks start detached tasks on WizardChangesState, and their outcome reaches the view through
 * the same notifications.
 */
#include "ui/wizard/wizard_changes_block.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/common/icons.h"
#include "ui/common/keyed_rows.h"
#include "ui/common/plain_label.h"
#include "ui/meetings/dictation_button.h"
#include "ui/wizard/wizard_cards.h"
#include "ui/wizard/wizard_changes_state.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Base colours for the two themes alike; row texts and the check and remove icons pass them
// through `legible`, while the attention mark paints its red unchanged.
const QColor rowBlue{0x1B, 0x56, 0xCA};
const QColor rowRed{0xBE, 0x22, 0x2A};
const QColor rowGreen{0x2A, 0x9D, 0x67};
const QColor rowGrey{0x62, 0x6A, 0x75};

// The red circle with a white "!" of a request that waits for the analyst.
class ChangeAttention : public QWidget {
public:
    // The fixed 20 by 20 matches changeIcon, so the texts of rows with either mark start at the
    // same offset.
    explicit ChangeAttention(QWidget *parent) : QWidget(parent) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(rowRed);
        painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(13);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("!"));
    }
};

// A change's row: the whole of it opens the change.
class ChangeRow : public QFrame {
public:
    ChangeRow(std::function<void()> open, QWidget *parent) : QFrame(parent), _open(std::move(open))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A press that is dragged off the row and released elsewhere does not open the change.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _open();
        QFrame::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
            _open();
        else
            QFrame::keyPressEvent(event);
    }

private:
    // Must hold a callable, since the handlers invoke it without checking.
    std::function<void()> _open;
};

// The colour is baked into the pixmap, so an icon cannot follow a theme change by itself; its row
// has to be built again.
QWidget *changeIcon(TrelkIcon kind, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setPixmap(trelkPixmap(kind, 20, colour));
    label->setFixedSize(20, 20);
    return label;
}

} // namespace

// Builds the form and an empty row area, subscribes to both state objects, and calls refresh once
// so that the block is filled before the first notification. Neither state object is owned here.
WizardChangesBlock::WizardChangesBlock(WizardScreenState *wizard, WizardChangesState *changes, QWidget *parent)
    : QWidget(parent), _wizard(wizard), _changes(changes)
{
    setObjectName(QStringLiteral("_changesBlock"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(wizard::title(QStringLiteral("🔁 Правки заказчика"), this));
    auto *lead = plainLabel(QStringLiteral("Показали работу — заказчик попросил поправить. Опишите словами или надиктуйте: агент разнесёт правку по документам, решение за аналитиком. В чате агента — командой /change."), 13, this);
    setStyleRole(lead, "role", QStringLiteral("muted"));
    column->addWidget(lead);

    _form = new QWidget(this);
    auto *form = new QVBoxLayout(_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    _field = new QPlainTextEdit(_form);
    _field->setObjectName(QStringLiteral("_changeText"));
    _field->setPlaceholderText(QStringLiteral("Например: заказчик просит отправлять счёт ещё и в WhatsApp"));
    // Tab moves on to the buttons and does not insert a tab character.
    _field->setTabChangesFocus(true);
    const int lineHeight = _field->fontMetrics().lineSpacing();
    // The field grows between about two and five lines; with a line spacing of 16 that is 52 to
    // 100 px, the 20 being allowance around the text.
    _field->setMinimumHeight(2 * lineHeight + 20);
    _field->setMaximumHeight(5 * lineHeight + 20);
    // The draft lives in the state object, so a newly built block shows what was typed before. It
    // is set ahead of the connection below, so filling the field does not write the text back.
    _field->setPlainText(_changes->_changeText());
    connect(_field, &QPlainTextEdit::textChanged, this, [this] { _changes->setChangeText(_field->toPlainText()); });
    connect(_changes, &WizardChangesState::textReplaced, this, [this](const QString &text) {
        // setPlainText would put the cursor back at the start and drop the undo history, so it is
        // called only for a text that really differs. The check also stops an echo of the user's
        // own typing from going round again.
        if (_field->toPlainText() != text)
            _field->setPlainText(text);
    });
    form->addWidget(_field);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    _submit = new QPushButton(QStringLiteral("Разобрать правку"), _form);
    _submit->setObjectName(QStringLiteral("wizard.change.submit"));
    setStyleRole(_submit, "variant", QStringLiteral("filled"));
    connect(_submit, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("wizard.change.submit"), [this] { runDetached(_changes->_submitChange(), "wizard change"); }));
    actions->addWidget(_submit, 0, Qt::AlignTop);
    WizardChangesState *owner = _changes;
    // Dictated text can arrive after the state object is gone; the guarded pointer is then null
    // and the text is dropped.
    const QPointer<WizardChangesState> to(owner);
    auto *dictation = new DictationButton([to](QString text) {
        if (to)
            to->dictated(text);
    }, QStringLiteral("Надиктовать"), {}, {}, _form);
    actions->addWidget(dictation, 1, Qt::AlignTop);
    form->addLayout(actions);
    column->addWidget(_form);

    _rows = new QVBoxLayout;
    _rows->setSpacing(2);
    // Has to follow the creation of `_rows`, the layout it fills.
    _changeRows = KeyedRows(_rows);
    column->addLayout(_rows);
    connect(_wizard, &Notifier::changed, this, &WizardChangesBlock::refresh);
    connect(_changes, &Notifier::changed, this, &WizardChangesBlock::refresh);
    refresh();
}

void WizardChangesBlock::changeEvent(QEvent *event)
{
    // The rebuild is queued, so rows are not replaced while the palette change is still being
    // delivered to the widgets. With the block as the context object, the call is discarded if the
    // block is destroyed first.
    QWidget::changeEvent(event);
    // The rows' colours are the theme's: drawn again in the other one.
    if (event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(this, [this] { refreshRows(); }, Qt::QueuedConnection);
}

// Runs on each notification from either object, so it must stay cheap when nothing relevant
// changed; refreshRows returns early in that case. Without the "documents" permission the form is
// hidden, but the list of requests stays visible.
void WizardChangesBlock::refresh()
{
    _form->setVisible(_wizard->_allowed(QStringLiteral("documents")));
    _submit->setEnabled(_changes->mayFile());
    refreshRows();
}

void WizardChangesBlock::refreshRows()
{
    const bool allowed = _wizard->_allowed(QStringLiteral("documents"));
    const bool idle = _wizard->busy().isEmpty();
    // A fingerprint of what the rows depend on: three digits for permission, idleness and theme,
    // then each request's JSON. Allowed, busy and dark starts it with "101". Anything new that
    // changeRow reads must be added here, or the rows will go stale.
    QString shown = QString::number(int(allowed)) + QString::number(int(idle)) + QString::number(int(TrelkTokens::of(palette()).isDark));
    for (const Json &change : _wizard->reviewLists().changes())
        shown += QString::fromUtf8(json::dump(change));
    if (shown == _rowsShown)
        return;
    _rowsShown = shown;
    // A local copy that the lambda below holds by reference, so it is valid only until this
    // function returns.
    const QList<Json> changes = _wizard->reviewLists().changes();
    // One row per request, made again only when that request, the right to act or the theme changed; the
    // wizard's busy turns only enable or disable the retries.
    const QByteArray mode = QByteArray::number(int(allowed)) + QByteArray::number(int(TrelkTokens::of(palette()).isDark));
    QList<KeyedRows::Item> items;
    items.reserve(changes.size());
    // The id identifies a row from one refresh to the next, and the second value decides whether
    // it is still current. Idleness is left out of it, so a turn of work does not rebuild the list
    // and take the focus from a row.
    for (const Json &change : changes)
        items << KeyedRows::Item{json::asText(json::field(change, "id")), mode + json::dump(change)};
    _changeRows.show(items, [this, &changes, allowed, idle](int index) { return changeRow(changes[index], allowed, idle); });
    // Rows that were kept still carry the enabled state of an earlier refresh, so the retry
    // buttons are set here and not only when they are built.
    for (QPushButton *retry : findChildren<QPushButton *>(QStringLiteral("wizard.change.retry")))
        retry->setEnabled(idle);
}

// Builds one row: the state picks the mark, the subtitle and the ink, and the right edge gets
// either a retry button or a chevron. The lambdas keep their own copy of the request, so a click
// still works after the list has been reloaded.
QWidget *WizardChangesBlock::changeRow(const Json &change, bool allowed, bool idle)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QString state = json::string(change, "state");
    auto *row = new ChangeRow(Telemetry::on(QStringLiteral("wizard.change.open"), [this, change] {
        runDetached(_changes->_openChange(change), "wizard change open");
    }), this);
    row->setObjectName(QStringLiteral("wizard.change.open"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 6, 8, 6);
    line->setSpacing(10);
    QWidget *mark = nullptr;
    QString subtitle;
    // Left invalid for accepted, rejected and unrecognised states, which makes the subtitle use
    // the muted style further down.
    QColor ink;
    if (state == QLatin1String("analyzing")) {
        mark = new SmallSpinner(row, 18);
        subtitle = QStringLiteral("агент разносит правку по документам…");
        ink = rowBlue;
    } else if (state == QLatin1String("proposed")) {
        mark = new ChangeAttention(row);
        subtitle = QStringLiteral("разобрана — нужно ваше решение: откройте и примите или отклоните");
        ink = rowRed;
    } else if (state == QLatin1String("failed")) {
        mark = new ChangeAttention(row);
        // The note may be empty; trimming then removes the space left after the colon.
        subtitle = QString(QStringLiteral("не разобралась: ") + json::asText(json::field(change, "note"))).trimmed();
        ink = rowRed;
    } else if (state == QLatin1String("applied")) {
        mark = changeIcon(TrelkIcon::CheckCircle, tokens.legible(rowGreen), row);
        subtitle = QStringLiteral("принята");
    } else {
        mark = changeIcon(TrelkIcon::RemoveCircle, tokens.legible(rowGrey), row);
        // A state not known here is shown under its raw name with the grey icon, so the row still
        // appears.
        subtitle = state == QLatin1String("rejected") ? QStringLiteral("отклонена") : state;
    }
    line->addWidget(mark, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new ElidedLabel(row);
    // simplified turns line breaks and runs of spaces into single spaces, so a request of several
    // lines fits the one-line title.
    title->setFullText(QStringLiteral("№") + json::asText(json::field(change, "number")) + QStringLiteral(" · ")
                   + json::asText(json::field(change, "text")).simplified());
    texts->addWidget(title);
    auto *sub = plainLabel(wizard::shown(subtitle), 12, row);
    sub->setObjectName(QStringLiteral("wizardChangeSubtitle"));
    if (ink.isValid())
        sub->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.legible(ink).name()));
    else
        setStyleRole(sub, "role", QStringLiteral("muted"));
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    // Retrying needs both a failed analysis and the permission; a failed request without it gets
    // the chevron and can still be opened. The button takes its own mouse clicks, so pressing it
    // does not open the row beneath.
    if (state == QLatin1String("failed") && allowed) {
        auto *retry = new QPushButton(QStringLiteral("Разобрать ещё раз"), row);
        retry->setObjectName(QStringLiteral("wizard.change.retry"));
        setStyleRole(retry, "variant", QStringLiteral("text"));
        retry->setIcon(trelkIcon(TrelkIcon::Renew, tokens.accent(), 16));
        retry->setEnabled(idle);
        connect(retry, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("wizard.change.retry"), [this, change] {
            runDetached(_changes->_retryChange(change), "wizard change retry");
        }));
        line->addWidget(retry, 0, Qt::AlignVCenter);
    } else {
        line->addWidget(changeIcon(TrelkIcon::ChevronRight, tokens.muted(), row), 0, Qt::AlignVCenter);
    }
    return row;
}
