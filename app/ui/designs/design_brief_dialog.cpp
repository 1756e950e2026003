/*
 * Shows the wizard that edits a component's design brief, and the small dialog that asks what an
 * added picture is. Input handlers pass what the user does to BriefDialogState, whose changed
 * signal runs refresh, which writes the state back into the widgets. To keep that loop from
 * feeding itself, handlers listen to signals only the user causes, or refresh blocks them;
 * remembered keys skip needless rebuilding. The build methods run once, before the first refresh.
 * Longer work runs in detached coroutines, which check a QPointer before touching a dialog after a
 * wait.
 */
#include "ui/designs/design_brief_dialog.h"

#include "core/detached.h"
#include "core/worker.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/busy_button.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The pages are fixed to this width, and refreshShared derives the width it clips its texts to
// from it, so a change here reaches both.
constexpr int contentWidth = 760;
constexpr int contentHeight = 560;
// One grey that reads on the light and the dark theme: the cards outlive a theme switch.
const QColor iconGrey(0x8A, 0x90, 0x9C);

// A segment of a toggle: the chosen one filled, the others tonal.
void markSegment(QPushButton *segment, bool chosen)
{
    // setChecked does not emit clicked, and the segments' handlers listen to clicked, so marking a
    // segment is not taken for a choice by the user.
    segment->setChecked(chosen);
    setStyleRole(segment, "variant", chosen ? QStringLiteral("filled") : QStringLiteral("tonal"));
}

QLabel *briefText(const QString &text, QWidget *parent, int pixels = 13, const QString &role = {})
{
    QLabel *label = plainLabel(text, pixels, parent);
    if (!role.isEmpty())
        setStyleRole(label, "role", role);
    return label;
}

QPushButton *briefButton(const QString &text, const QString &variant, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    if (!variant.isEmpty())
        setStyleRole(button, "variant", variant);
    return button;
}

QPlainTextEdit *briefEditor(const QString &hint, int minLines, int maxLines, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setPlaceholderText(hint);
    const int line = QFontMetrics(edit->font()).lineSpacing();
    // The limits follow the font: with a line spacing of 16 px, 8 to 14 lines give a height
    // between 142 and 238 px.
    edit->setMinimumHeight(minLines * line + 14);
    edit->setMaximumHeight(maxLines * line + 14);
    return edit;
}

// At most `lines` lines of `text` in `width`, the last cut with an ellipsis.
QString clipped(const QString &text, const QFont &font, int width, int lines)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QString out;
    const QFontMetrics metrics(font);
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        // The layout has run out of text, so a short text yields fewer lines and no ellipsis.
        if (!line.isValid())
            break;
        // The width decides how many characters the line takes, so it has to be set before
        // textStart and textLength are read for this line and before the next one is created.
        line.setLineWidth(width);
        // The pieces are joined without line breaks. Whoever shows the result wraps it again, and
        // needs the same font and width to arrive at the same lines.
        const QString piece = text.mid(line.textStart(), line.textLength());
        // Text remains after the last allowed line. The ellipsis is appended first so that it
        // shows even when the piece has room to spare; if the two together are too wide,
        // elidedText shortens them to fit.
        if (i == lines - 1 && line.textStart() + line.textLength() < text.size())
            out += metrics.elidedText(piece + QStringLiteral("…"), Qt::ElideRight, width);
        else
            out += piece;
    }
    layout.endLayout();
    return out;
}

QPixmap swatchPixmap(const QString &text, int side)
{
    // The pixmap has two pixels per unit for sharp drawing on dense screens, while the painting
    // below stays in logical units: a side of 22 gives 44 by 44 pixels shown as 22 by 22.
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xD9, 0xD9, 0xE3), 1));
    const std::optional<QColor> colour = parseHex(text);
    // A text that is no colour leaves the square empty, with only its border, so a half-typed
    // value is told apart from a real colour.
    painter.setBrush(colour ? QBrush(*colour) : QBrush(Qt::transparent));
    painter.drawRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), 4, 4);
    return pixmap;
}

QString kindTitle(const QString &kind)
{
    if (kind == QLatin1String("logo"))
        return QStringLiteral("Логотип");
    if (kind == QLatin1String("generated"))
        return QStringLiteral("Картинка для макета");
    // An unknown or empty kind is shown as an example too.
    return QStringLiteral("Пример");
}

} // namespace

SpecimenCard::SpecimenCard(QWidget *parent) : QWidget(parent)
{
    // paintEvent stacks its parts downwards by font metrics and fixed gaps and does not adapt to
    // the height, so larger fonts or gaps there call for a larger minimum here.
    setMinimumHeight(160);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Keeps the tokens as they came; paintEvent reads them through specimenOf each time, so asking for
// a repaint is enough to show a change. The title doubles as the accessible name because the card
// paints its text and has no label a screen reader could find.
void SpecimenCard::setTokens(const Json &tokens, const QString &bodyText, const QString &title)
{
    _tokens = tokens;
    _body = bodyText;
    _title = title;
    setAccessibleName(title);
    update();
}

void SpecimenCard::paintEvent(QPaintEvent *)
{
    const Specimen look = specimenOf(_tokens);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen is centred on the outline, so moving the edges in by half a pixel keeps the whole
    // border inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor(0xD9, 0xD9, 0xE3), 1));
    painter.setBrush(look.card);
    painter.drawRoundedRect(card, 12, 12);
    // The width left between the 20 px margins on both sides.
    const int inner = width() - 40;
    QFont heading = font();
    // With no family in the tokens, the widget's own stays. The body font below follows the same
    // rule.
    if (!look.headingFamily.isEmpty())
        heading.setFamily(look.headingFamily);
    heading.setPixelSize(26);
    heading.setBold(true);
    painter.setFont(heading);
    painter.setPen(look.text);
    const QFontMetrics headingMetrics(heading);
    painter.drawText(QRect(20, 16, inner, headingMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     headingMetrics.elidedText(_title, Qt::ElideRight, inner));
    QFont body = font();
    if (!look.bodyFamily.isEmpty())
        body.setFamily(look.bodyFamily);
    body.setPixelSize(14);
    painter.setFont(body);
    const QString text = _body.isEmpty() ? QStringLiteral("Так будет выглядеть текст") : _body;
    const int top = 20 + headingMetrics.height();
    const QFontMetrics bodyMetrics(body);
    // Three lines are reserved even for a short text, which keeps the buttons at the same height
    // for every description. clipped gets the same font and width as this rectangle, so its cut
    // falls on the third line drawn.
    painter.drawText(QRect(20, top, inner, bodyMetrics.lineSpacing() * 3), Qt::TextWordWrap, clipped(text, body, inner, 3));
    const qreal r = look.radius;
    // With a heading 31 px high and body lines of 17 px, top is 51 and boxTop is 51 + 51 + 10 =
    // 112, so the 36 px boxes end at 148, inside the minimum height of 160.
    const int boxTop = top + bodyMetrics.lineSpacing() * 3 + 10;
    const QString main = QStringLiteral("Главная кнопка");
    // Both boxes are as wide as their label plus 16 px on each side, and the second starts 12 px
    // after the first, so a wide body font pushes it to the right.
    const QRectF button(20, boxTop, bodyMetrics.horizontalAdvance(main) + 32, 36);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.button);
    painter.drawRoundedRect(button, r, r);
    painter.setPen(look.buttonText);
    painter.drawText(button, Qt::AlignCenter, main);
    const QString sample = QStringLiteral("Карточка");
    const QRectF box(button.right() + 12, boxTop, bodyMetrics.horizontalAdvance(sample) + 32, 36);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.sample);
    painter.drawRoundedRect(box, r, r);
    painter.setPen(look.text);
    painter.drawText(box, Qt::AlignCenter, sample);
}

BriefDialog::BriefDialog(BriefDialogState *state, QWidget *parent) : QDialog(parent), _state(state)
{
    // The state becomes the dialog's child and is deleted with it. Handlers connected with the
    // dialog as context can therefore hold it as a plain pointer, but a coroutine that goes on
    // after a wait needs a guard.
    state->setParent(this);
    setObjectName(QStringLiteral("design-brief"));
    setWindowTitle(QStringLiteral("Бриф дизайна — ") + state->componentName());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 18);
    outer->setSpacing(12);

    auto *header = new QHBoxLayout;
    _title = briefText(QStringLiteral("Бриф дизайна — ") + state->componentName(), this, 18, QStringLiteral("title"));
    _title->setObjectName(QStringLiteral("design-brief.title"));
    _position = briefText(QString(), this, 12, QStringLiteral("muted"));
    _position->setObjectName(QStringLiteral("design-brief.position"));
    _position->setWordWrap(false);
    header->addWidget(_title, 1);
    header->addWidget(_position, 0, Qt::AlignRight | Qt::AlignVCenter);
    outer->addLayout(header);

    _pages = new QStackedWidget(this);
    // One fixed size for the spinner and the steps keeps the dialog from resizing as the user
    // moves between them.
    _pages->setFixedSize(contentWidth, contentHeight);
    // The spinner has to be added first: refresh selects page 0 while loading and page 1, the
    // steps, otherwise.
    auto *spinner = new QWidget(_pages);
    auto *spinnerColumn = new QVBoxLayout(spinner);
    auto *progress = new QProgressBar(spinner);
    progress->setObjectName(QStringLiteral("design-brief.loading"));
    // An empty range makes the bar a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setFixedWidth(160);
    spinnerColumn->addStretch(1);
    spinnerColumn->addWidget(progress, 0, Qt::AlignCenter);
    spinnerColumn->addStretch(1);
    _pages->addWidget(spinner);

    auto *body = new QWidget(_pages);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    // Each step scrolls on its own, so a short step never scrolls for a longer one.
    _steps = new QStackedWidget(body);
    // The order must match the values of BriefDialogState::Step, because refresh selects a page by
    // the step's value and not by its position among the steps. The pages are created without a
    // parent; setWidget hands each one to its scroll area.
    for (QWidget *page : {buildWords(), buildExamples(), buildPalette(), buildSummary()}) {
        auto *scroll = new QScrollArea(_steps);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(page);
        _steps->addWidget(scroll);
    }
    bodyColumn->addWidget(_steps, 1);
    auto *errorRow = new QHBoxLayout;
    _error = briefText(QString(), body, 13, QStringLiteral("danger"));
    _error->setObjectName(QStringLiteral("design-brief.error"));
    _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _retry = briefButton(QStringLiteral("Повторить"), QStringLiteral("text"), body);
    _retry->setObjectName(QStringLiteral("design-brief.retry"));
    errorRow->addWidget(_error, 1);
    errorRow->addWidget(_retry, 0, Qt::AlignTop);
    bodyColumn->addLayout(errorRow);
    _pages->addWidget(body);
    outer->addWidget(_pages);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = briefButton(QStringLiteral("Отмена"), QStringLiteral("text"), this);
    cancel->setObjectName(QStringLiteral("design-brief.cancel"));
    _back = briefButton(QStringLiteral("Назад"), QStringLiteral("text"), this);
    _back->setObjectName(QStringLiteral("design-brief.back"));
    _next = briefButton(QStringLiteral("Далее"), QStringLiteral("filled"), this);
    _next->setObjectName(QStringLiteral("design-brief.next"));
    _save = new BusyButton(QStringLiteral("Сохранить бриф"), this);
    setStyleRole(_save, "variant", QStringLiteral("filled"));
    _save->setObjectName(QStringLiteral("design-brief.save"));
    for (QPushButton *button : {static_cast<QPushButton *>(cancel), _back, _next, static_cast<QPushButton *>(_save)})
        actions->addWidget(button);
    outer->addLayout(actions);

    const QPointer<BriefDialog> self(this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_back, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("design-brief.back"), [state] { state->back(); }));
    connect(_next, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("design-brief.next"), [state] { state->next(); }));
    // Runs the same read as the one started when the dialog opens. refresh shows this button only
    // after a failed read.
    connect(_retry, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("design-brief.retry"), [state] {
                runDetached(state->_load(), "the design brief's read");
            }));
    connect(_save, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("design-brief.save"), [self, state] {
                // The dialog and the state are passed as parameters and not captured: parameters
                // are copied into the coroutine's frame, while the captures would go with the
                // lambda object, which is destroyed at the end of this statement although the
                // coroutine may still be waiting.
                runDetached([](QPointer<BriefDialog> dialog, BriefDialogState *saving) -> QCoro::Task<void> {
                    const QPointer<BriefDialogState> guard(saving);
                    auto running = saving->_save();
                    const bool saved = co_await std::move(running);
                    // The dialog may have been closed during the save, which empties the guards.
                    // After a failed save it stays open, so the user's input is kept and can be
                    // saved again.
                    if (dialog && guard && saved)
                        dialog->accept();
                }(self, state),
                            "the design brief's save");
            }));
    // Connected after the widgets exist, since refresh reaches into every step's page. The direct
    // call then shows the state as it is now, without waiting for a first signal.
    connect(state, &Notifier::changed, this, &BriefDialog::refresh);
    refresh();
}

// Called for the words step and for the palette step. Both buttons go into _generate, so refresh
// disables and relabels them together while a proposal is running, whichever one was pressed.
QPushButton *BriefDialog::generateButton(QWidget *parent)
{
    auto *button = briefButton(QStringLiteral("Сгенерировать ИИ"), QStringLiteral("filled"), parent);
    button->setObjectName(QStringLiteral("design-brief.propose"));
    button->setIcon(trelkIcon(TrelkIcon::Bolt, QColor(Qt::white), 16));
    BriefDialogState *state = _state;
    connect(button, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("design-brief.propose"), [state] {
                runDetached(state->editor()._propose(), "the design brief's proposal");
            }));
    _generate << button;
    return button;
}

QWidget *BriefDialog::buildWords()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 12, 4);
    column->setSpacing(12);
    column->addWidget(briefText(QStringLiteral("Опишите словами, каким должен быть интерфейс: для кого он, какое настроение, с чем ассоциируется "
                                               "бренд, какие сайты нравятся и чем. Цвета, если они уже есть, назовите прямо."),
                                page));
    // refreshSources hides this box when there is no other component to take a brief from.
    _sameAsBox = new QWidget(page);
    auto *sameColumn = new QVBoxLayout(_sameAsBox);
    sameColumn->setContentsMargins(0, 0, 0, 0);
    sameColumn->addWidget(briefText(QStringLiteral("Бриф"), _sameAsBox, 12, QStringLiteral("muted")));
    _sameAs = new QComboBox(_sameAsBox);
    _sameAs->setObjectName(QStringLiteral("design-brief.same-as"));
    sameColumn->addWidget(_sameAs);
    column->addWidget(_sameAsBox);
    BriefDialogState *state = _state;
    // The id comes from the item's data; an empty one means that the component has a brief of its
    // own.
    const std::function<void(QString)> choose = [state](QString id) { state->editor().setSameAs(id); };
    const auto chosen = Telemetry::onArg(QStringLiteral("design-brief.same-as"), choose);
    // activated is emitted for the user's choice only. refreshSources clears, fills and selects in
    // this box without blocking signals, which would loop back into the state with
    // currentIndexChanged.
    connect(_sameAs, &QComboBox::activated, this, [this, chosen](int index) { chosen(_sameAs->itemData(index).toString()); });

    // This box and _ownBox take turns: refresh shows the shared preview when another component's
    // brief is chosen and the own fields otherwise. refreshShared fills the column, so it stays
    // empty here.
    _sharedBox = new QWidget(page);
    _sharedColumn = new QVBoxLayout(_sharedBox);
    _sharedColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_sharedBox);

    _ownBox = new QWidget(page);
    auto *own = new QVBoxLayout(_ownBox);
    own->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    row->addWidget(briefText(QStringLiteral("Не знаете, с чего начать? ИИ составит черновик по материалам проекта: описание, бриф и три палитры."),
                             _ownBox, 12),
                   1);
    row->addWidget(generateButton(_ownBox), 0, Qt::AlignVCenter);
    own->addLayout(row);
    _note = briefText(QString(), _ownBox, 12);
    _note->setObjectName(QStringLiteral("design-brief.note"));
    own->addWidget(_note);
    own->addWidget(briefText(QStringLiteral("Описание словами"), _ownBox, 12, QStringLiteral("muted")));
    _description = briefEditor(QStringLiteral("Лендинг для владельцев кофеен: тёплый, уверенный, без пафоса. Цвета — кофейный и сливочный. Нравится, "
                                              "как сделаны карточки у …"),
                               8, 14, _ownBox);
    _description->setObjectName(QStringLiteral("design-brief.description"));
    // textChanged also fires when the program sets the text, so refresh has to block this editor's
    // signals whenever it writes into it. The same holds for the brief editor on the palette step.
    connect(_description, &QPlainTextEdit::textChanged, this, [this] { _state->editor().setDescription(_description->toPlainText()); });
    own->addWidget(_description);
    column->addWidget(_ownBox);

    _review = new QCheckBox(QStringLiteral("Бриф утверждает заказчик"), page);
    _review->setObjectName(QStringLiteral("design-brief.client-review"));
    column->addWidget(_review);
    column->addWidget(briefText(QStringLiteral("Макеты соберутся только после его «Утвердить» по ссылке. Выключено — команда собирает макеты сразу."),
                                page, 12, QStringLiteral("muted")));
    const std::function<void(bool)> review = [state](bool on) { state->editor().setClientReview(on); };
    const auto reviewed = Telemetry::onValue(QStringLiteral("design-brief.client-review"), review);
    // clicked and not toggled, because refresh calls setChecked on this box each time and that
    // must not count as the user's decision.
    connect(_review, &QCheckBox::clicked, this, [reviewed](bool on) { reviewed(on); });
    column->addStretch(1);
    return page;
}

QWidget *BriefDialog::buildExamples()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 12, 4);
    column->setSpacing(12);
    column->addWidget(briefText(QStringLiteral("Примеры дизайна, которые нравятся заказчику, логотип и готовые картинки (фото товаров, команды). "
                                               "Подпишите, что именно в примере нравится — агент смотрит на подпись не меньше, чем на картинку."),
                                page));
    auto *row = new QHBoxLayout;
    _shot = briefButton(QStringLiteral("Снимок экрана"), QStringLiteral("tonal"), page);
    _shot->setObjectName(QStringLiteral("design-brief.ref.screenshot"));
    _file = briefButton(QStringLiteral("Файл"), QStringLiteral("tonal"), page);
    _file->setObjectName(QStringLiteral("design-brief.ref.file"));
    row->addWidget(_shot);
    row->addWidget(_file);
    row->addStretch(1);
    column->addLayout(row);
    BriefDialogState *state = _state;
    // Both buttons start the same coroutine and differ only in the flag: true for a screenshot,
    // false for a file. refresh disables the two together while the state is busy.
    connect(_shot, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("design-brief.ref.screenshot"), [state] {
                runDetached(state->references()._addRef(true), "a design reference");
            }));
    connect(_file, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("design-brief.ref.file"), [state] {
                runDetached(state->references()._addRef(false), "a design reference");
            }));
    _noRefs = briefText(QStringLiteral("Примеров пока нет"), page, 13, QStringLiteral("muted"));
    _noRefs->setObjectName(QStringLiteral("design-brief.no-refs"));
    column->addWidget(_noRefs);
    _cards = new QWidget(page);
    // The layout belongs to _cards from here on; refreshRefs gets it back through layout() and
    // refills it. The palette chips work the same way.
    new FlowLayout(_cards, 12);
    column->addWidget(_cards);
    column->addStretch(1);
    return page;
}

QWidget *BriefDialog::buildPalette()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 12, 4);
    column->setSpacing(12);
    auto *row = new QHBoxLayout;
    row->addWidget(briefText(QStringLiteral("ИИ предложит бриф и три палитры по описанию, примерам и материалам проекта. Выберите одну и "
                                            "поправьте, если нужно."),
                             page),
                   1);
    row->addWidget(generateButton(page), 0, Qt::AlignVCenter);
    column->addLayout(row);
    _chips = new QWidget(page);
    new FlowLayout(_chips, 8);
    column->addWidget(_chips);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    BriefDialogState *state = _state;
    int index = 0;
    // Walks the colour table in order, so _colors[i] and _swatches[i] belong to briefColors()[i].
    // refresh relies on these matching indexes.
    for (const BriefColor &row : briefColors()) {
        auto *field = new QWidget(page);
        field->setFixedWidth(170);
        auto *fieldColumn = new QVBoxLayout(field);
        fieldColumn->setContentsMargins(0, 0, 0, 0);
        fieldColumn->setSpacing(2);
        auto *label = briefText(row.label, field, 12, QStringLiteral("muted"));
        label->setWordWrap(false);
        fieldColumn->addWidget(label);
        auto *line = new QHBoxLayout;
        auto *swatch = new QLabel(field);
        swatch->setTextFormat(Qt::PlainText);
        swatch->setFixedSize(22, 22);
        auto *edit = new QLineEdit(field);
        edit->setObjectName(QStringLiteral("design-brief.color.") + QString::fromLatin1(row.key));
        line->addWidget(swatch);
        line->addWidget(edit, 1);
        fieldColumn->addLayout(line);
        const QString key = QString::fromLatin1(row.key);
        // textEdited is not emitted by setText, so neither the correction below nor refresh calls
        // this handler again.
        connect(edit, &QLineEdit::textEdited, this, [state, edit, key](const QString &text) {
            const QString kept = colourInput(text);
            if (kept != text) {
                // setText moves the cursor to the end, so its place is worked out first by
                // stepping back over the removed characters. Typing "x" after "#3F" gives a cursor
                // of 4 and a kept text one shorter, so the cursor returns to 3.
                const int cursor = edit->cursorPosition() - int(text.size() - kept.size());
                edit->setText(kept);
                edit->setCursorPosition(std::max(0, cursor));
            }
            // Comes after the field is corrected: refresh then finds the same text in the field
            // and leaves it and its cursor alone.
            state->editor().setColor(key, kept);
        });
        _colors << edit;
        _swatches << swatch;
        // Four fields to a row: the sixth colour, index 5, goes to row 1, column 1.
        grid->addWidget(field, index / 4, index % 4);
        ++index;
    }
    column->addLayout(grid);

    auto *fonts = new QHBoxLayout;
    for (const bool heading : {true, false}) {
        auto *box = new QVBoxLayout;
        box->addWidget(briefText(heading ? QStringLiteral("Шрифт заголовков") : QStringLiteral("Шрифт текста"), page, 12, QStringLiteral("muted")));
        auto *combo = new QComboBox(page);
        combo->setObjectName(heading ? QStringLiteral("design-brief.font.heading") : QStringLiteral("design-brief.font.body"));
        // The box takes its width from the minimum length below and not from its items, because a
        // stack from outside the table is listed under its full text and could stretch the page.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(12);
        box->addWidget(combo);
        fonts->addLayout(box, 1);
        const std::function<void(QString)> pick = [state, heading](QString stack) {
            if (heading)
                state->editor().setHeadingFont(stack);
            else
                state->editor().setBodyFont(stack);
        };
        const auto picked = Telemetry::onArg(QStringLiteral("design-brief.font"), pick);
        connect(combo, &QComboBox::activated, this, [combo, picked, state, heading](int at) {
            const QString stack = combo->itemData(at).toString();
            // An item without a stack passes on the stack the tokens already hold, so picking it
            // changes nothing.
            picked(stack.isEmpty() ? (heading ? state->editor().tokens().headingFont : state->editor().tokens().bodyFont) : stack);
        });
        (heading ? _heading : _body) = combo;
    }
    column->addLayout(fonts);

    auto *radiusRow = new QHBoxLayout;
    radiusRow->addWidget(briefText(QStringLiteral("Скругление"), page, 13));
    _radius = new QSlider(Qt::Horizontal, page);
    _radius->setObjectName(QStringLiteral("design-brief.radius"));
    _radius->setRange(0, 12); // steps of 2 px up to 24
    _radius->setPageStep(1);
    radiusRow->addWidget(_radius, 1);
    _radiusValue = briefText(QString(), page, 13);
    _radiusValue->setWordWrap(false);
    // Room for the longest text: a radius read from a token set can reach 32, beyond the slider's
    // 24. Without it the slider would change its length as the number gains or loses a digit.
    _radiusValue->setMinimumWidth(QFontMetrics(_radiusValue->font()).horizontalAdvance(QStringLiteral("32 px")));
    radiusRow->addWidget(_radiusValue);
    // One step is 2 px, so step 5 stands for a radius of 10.
    const std::function<void(int)> slide = [state](int step) { state->editor().setRadius(step * 2.0); };
    const auto slid = Telemetry::onArg(QStringLiteral("design-brief.radius"), slide);
    connect(_radius, &QSlider::sliderMoved, this, [slid](int value) { slid(value); });
    // Covers the keyboard and clicks on the groove. The signal comes before the slider's value has
    // taken the new position, so reading it is queued until after the action. Dragging is left out
    // here because sliderMoved already reports it.
    connect(_radius, &QSlider::actionTriggered, this, [this, slid](int action) {
        if (action != QAbstractSlider::SliderMove)
            QMetaObject::invokeMethod(this, [this, slid] { slid(_radius->value()); }, Qt::QueuedConnection);
    });
    _light = briefButton(QStringLiteral("Светлая"), QStringLiteral("tonal"), page);
    _dark = briefButton(QStringLiteral("Тёмная"), QStringLiteral("tonal"), page);
    const std::function<void(QString)> theme = [state](QString value) { state->editor().setTheme(value); };
    const auto themed = Telemetry::onValue(QStringLiteral("design-brief.theme"), theme);
    // The values are the texts that the tokens hold under "theme"; refresh marks the segment whose
    // value equals the current one.
    for (auto [button, value] : {std::pair(_light, QStringLiteral("light")), std::pair(_dark, QStringLiteral("dark"))}) {
        button->setObjectName(QStringLiteral("design-brief.theme.") + value);
        button->setCheckable(true);
        radiusRow->addWidget(button);
        connect(button, &QPushButton::clicked, this, [themed, value] { themed(value); });
    }
    column->addLayout(radiusRow);

    column->addWidget(briefText(QStringLiteral("Бриф для агента вёрстки"), page, 12, QStringLiteral("muted")));
    _briefMd = briefEditor(QStringLiteral("## Аудитория …  ## Настроение …  ## Что берём из примеров …"), 6, 14, page);
    _briefMd->setObjectName(QStringLiteral("design-brief.brief-md"));
    connect(_briefMd, &QPlainTextEdit::textChanged, this, [this] { _state->editor().setBriefMd(_briefMd->toPlainText()); });
    column->addWidget(_briefMd);
    column->addStretch(1);
    return page;
}

QWidget *BriefDialog::buildSummary()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 12, 4);
    column->setSpacing(12);
    _ownSummary = new QWidget(page);
    auto *own = new QVBoxLayout(_ownSummary);
    own->setContentsMargins(0, 0, 0, 0);
    own->setSpacing(10);
    _specimen = new SpecimenCard(_ownSummary);
    _specimen->setObjectName(QStringLiteral("design-brief.specimen"));
    own->addWidget(_specimen);
    _summaryLine = briefText(QString(), _ownSummary, 13);
    _summaryLine->setObjectName(QStringLiteral("design-brief.summary"));
    own->addWidget(_summaryLine);
    own->addWidget(briefText(QStringLiteral("Правка брифа после утверждения снимает утверждение: заказчик утверждал другое."), _ownSummary, 12,
                             QStringLiteral("muted")));
    column->addWidget(_ownSummary);
    // Takes turns with _ownSummary. It is a second copy of the preview on the words step, since a
    // widget can sit on one page only.
    _sharedSummary = new QWidget(page);
    _sharedSummaryColumn = new QVBoxLayout(_sharedSummary);
    _sharedSummaryColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_sharedSummary);
    _summaryReview = briefText(QStringLiteral("Бриф утверждает заказчик."), page, 13);
    column->addWidget(_summaryReview);
    column->addStretch(1);
    return page;
}

void BriefDialog::refreshSources()
{
    const QList<Json> sources = _state->_sources();
    QStringList items;
    for (const Json &source : sources)
        items << json::asText(json::field(source, "id"));
    // Everything that decides a rebuild in one text: the ids, the chosen id and whether the briefs
    // are loaded. Sources a and b with b chosen and loaded give "a", a line break, then "b|b1".
    // Even with no sources the key is "|0", which differs from the property's empty start, so the
    // first call fills the list.
    const QString key = items.join(QLatin1Char('\n')) + QLatin1Char('|') + _state->editor().sameAs() + QString::number(_state->briefsLoaded());
    if (_sameAs->property("seen").toString() != key) {
        _sameAs->setProperty("seen", key);
        _sameAs->clear();
        // Must stay the first item: the selection below falls back to index 0 when it finds no
        // match.
        _sameAs->addItem(QStringLiteral("Свой у этого компонента"), QString());
        for (const Json &source : sources) {
            const QString id = json::asText(json::field(source, "id"));
            QString text = QStringLiteral("Как у компонента «") + json::asText(json::field(source, "name")) + QStringLiteral("»");
            const Json entry = _state->briefs().value(id);
            const Json *has = json::field(entry, "has_design");
            // Until the briefs are loaded nothing is known about them, so no remark is made. Once
            // loaded, a missing or non-boolean "has_design" counts as no brief.
            if (_state->briefsLoaded() && !(has && has->is_boolean() && has->get<bool>()))
                text += QStringLiteral(" — своего брифа у него нет");
            _sameAs->addItem(text, id);
        }
    }
    // findData gives -1 for an id that is not in the list, which max turns into the first item.
    _sameAs->setCurrentIndex(std::max(0, _sameAs->findData(_state->editor().sameAs())));
    _sameAsBox->setVisible(!sources.isEmpty());
}

// The shared brief's preview into `column`, rebuilt only when the chosen component or its entry changed.
void BriefDialog::refreshShared(QWidget *box, QVBoxLayout *column)
{
    // takeAt releases only the layout's item, and deleting that does not delete the widget it
    // holds, so the two are disposed of separately.
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const QString sameAs = _state->editor().sameAs();
    // The id stands in for the name when the component is not in the list.
    QString name = sameAs;
    for (const Json &component : _state->components())
        if (json::asText(json::field(component, "id")) == sameAs)
            name = json::asText(json::field(component, "name"));
    const Json entry = _state->briefs().value(sameAs, Json::object());
    const QString explain = QStringLiteral("Палитра, шрифты и примеры возьмутся у выбранного компонента: правьте их там — изменения дойдут до обоих.");
    // Before the briefs arrive, a missing brief cannot be told from one not read yet, so only the
    // explanation is shown and no warning.
    if (!_state->briefsLoaded()) {
        column->addWidget(briefText(explain, box));
        return;
    }
    // Ends the preview here, because the parts below have nothing to show for a component without
    // a brief.
    if (!_state->_designed(sameAs)) {
        auto *missing = briefText(QStringLiteral("У компонента «") + name
                                      + QStringLiteral("» нет своего брифа — брать нечего. Выберите другой компонент или «Свой у этого компонента»."),
                                  box, 13, QStringLiteral("danger"));
        missing->setObjectName(QStringLiteral("design-brief.shared-missing"));
        column->addWidget(missing);
        return;
    }
    const Json tokens = json::object(entry, "tokens");
    const QString description = json::asText(json::field(entry, "description")).trimmed();
    if (!tokens.empty()) {
        auto *card = new SpecimenCard(box);
        card->setTokens(tokens, description, name);
        column->addWidget(card);
    }
    // The labels have no size of their own yet, so the clipping width comes from the fixed page
    // width: 760 - 24 = 736.
    const int width = contentWidth - 24;
    if (!description.isEmpty()) {
        column->addWidget(briefText(QStringLiteral("Описание словами"), box, 12, QStringLiteral("muted")));
        // The label is created empty because clipped needs the font the text will be drawn in, and
        // only the finished label has it.
        auto *text = briefText(QString(), box, 13);
        text->setText(clipped(description, text->font(), width, 6));
        column->addWidget(text);
    }
    if (const QString md = json::asText(json::field(entry, "brief_md")).trimmed(); !md.isEmpty()) {
        column->addWidget(briefText(QStringLiteral("Бриф"), box, 12, QStringLiteral("muted")));
        auto *text = briefText(QString(), box, 13);
        text->setText(clipped(md, text->font(), width, 8));
        column->addWidget(text);
    }
    // The line grows by what applies: three references, no tokens and the status "approved" give
    // all three parts, separated by dots.
    QString line = QStringLiteral("Примеров: ") + QString::number(json::integer(entry, "refs"));
    if (tokens.empty())
        line += QStringLiteral(" · палитры пока нет");
    if (json::string(entry, "status") == QLatin1String("approved"))
        line += QStringLiteral(" · утверждён заказчиком");
    column->addWidget(briefText(line, box, 12, QStringLiteral("muted")));
    column->addWidget(briefText(explain, box));
}

void BriefDialog::refreshRefs()
{
    const QList<Json> refs = _state->references()._refs();
    QStringList key;
    // The key holds the reference's whole JSON and whether its picture is there. A changed note
    // rebuilds the cards, and so does a picture that arrives later, as the ending turns from "=0"
    // to "=1".
    for (const Json &ref : refs)
        key << json::textForm(ref) + QLatin1Char('=') + QString::number(_state->references().pictures().contains(json::asText(json::field(ref, "id"))));
    const QString seen = key.join(QLatin1Char('\n'));
    _noRefs->setVisible(refs.isEmpty());
    // The same cards can stay, so only their remove buttons follow the busy state. Most changes of
    // the state end here, which spares converting the pictures again.
    if (seen == _cardsSeen) {
        for (QPushButton *remove : _cards->findChildren<QPushButton *>(QStringLiteral("design-brief.ref.remove")))
            remove->setEnabled(!_state->busy());
        return;
    }
    _cardsSeen = seen;
    QLayout *flow = _cards->layout();
    while (QLayoutItem *item = flow->takeAt(0)) {
        // deleteLater and not delete: refresh can run while a remove button in one of these cards
        // is still handling its click, and that button has to survive until the handler returns.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    BriefDialogState *state = _state;
    for (const Json &ref : refs) {
        const QString id = json::asText(json::field(ref, "id"));
        auto *card = new QFrame(_cards);
        card->setObjectName(QStringLiteral("design-brief.ref"));
        card->setFrameShape(QFrame::StyledPanel);
        // With margins of 8 px on both sides, 220 - 16 = 204 px remain, the width used below for
        // the picture and for clipping the note.
        card->setFixedWidth(220);
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(8, 8, 8, 8);
        auto *picture = new QLabel(card);
        picture->setTextFormat(Qt::PlainText);
        picture->setFixedSize(204, 120);
        picture->setAlignment(Qt::AlignCenter);
        const QImage image = _state->references().pictures().value(id);
        // Null when the picture has not arrived or has no image to show; a grey icon then fills
        // the space, so the card keeps its size.
        if (!image.isNull())
            picture->setPixmap(QPixmap::fromImage(image));
        else
            picture->setPixmap(trelkPixmap(TrelkIcon::Image, 32, iconGrey));
        column->addWidget(picture);
        auto *row = new QHBoxLayout;
        auto *kind = briefText(kindTitle(json::asText(json::field(ref, "kind"))), card, 13);
        row->addWidget(kind, 1);
        auto *remove = new QPushButton(card);
        remove->setObjectName(QStringLiteral("design-brief.ref.remove"));
        remove->setIcon(trelkIcon(TrelkIcon::Delete, iconGrey, 18));
        setPlainToolTip(remove, QStringLiteral("Убрать"));
        remove->setAccessibleName(QStringLiteral("Убрать"));
        setStyleRole(remove, "variant", QStringLiteral("text"));
        remove->setEnabled(!_state->busy());
        // The card is the context, so the connection ends with it. The id is captured as a copy
        // because the list of references it came from is local to this call.
        connect(remove, &QPushButton::clicked, card, Telemetry::on(QStringLiteral("design-brief.ref.remove"), [state, id] {
                    runDetached(state->references()._deleteRef(id), "a design reference's removal");
                }));
        row->addWidget(remove);
        column->addLayout(row);
        if (const QString note = json::asText(json::field(ref, "note")); !note.isEmpty()) {
            auto *text = briefText(QString(), card, 12, QStringLiteral("muted"));
            text->setText(clipped(note, text->font(), 204, 3));
            column->addWidget(text);
        }
        flow->addWidget(card);
    }
}

void BriefDialog::refreshChips()
{
    const int count = int(_state->editor().palettes().size());
    if (count == _chipsSeen)
        return;
    _chipsSeen = count;
    QLayout *flow = _chips->layout();
    while (QLayoutItem *item = flow->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    BriefDialogState *state = _state;
    for (int i = 0; i < count; ++i) {
        // paletteChipOf supplies a label even for a palette without a name, so a chip is not left
        // blank.
        const PaletteChip chip = paletteChipOf(_state->editor().palettes()[i]);
        auto *button = briefButton(chip.label, QStringLiteral("tonal"), _chips);
        button->setObjectName(QStringLiteral("design-brief.palette"));
        // The chip's swatches side by side as its icon.
        QPixmap strip(std::max<qsizetype>(1, chip.swatches.size()) * 14 * 2, 10 * 2);
        // Each swatch takes 14 units, 10 for the square and 4 for the gap. Four of them give a
        // pixmap of 112 by 20 pixels, shown as 56 by 10. A palette without colours still gets the
        // room of one, since a pixmap of zero width cannot be painted on.
        strip.setDevicePixelRatio(2);
        strip.fill(Qt::transparent);
        QPainter painter(&strip);
        for (qsizetype s = 0; s < chip.swatches.size(); ++s)
            painter.drawPixmap(int(s) * 14, 0, swatchPixmap(chip.swatches[s], 10));
        // Painting has to end before the pixmap is copied into the icon, as the painter would
        // otherwise still be active on it.
        painter.end();
        button->setIcon(QIcon(strip));
        button->setIconSize(QSize(int(std::max<qsizetype>(1, chip.swatches.size())) * 14, 10));
        // The chip hands over its index and not the palette, so the chips must stand in the order
        // of palettes().
        connect(button, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("design-brief.palette"), [state, i] { state->editor().applyPalette(i); }));
        flow->addWidget(button);
    }
    _chips->setVisible(count > 0);
}

// Brings the whole dialog in line with the state and can run at any moment, even in the middle of
// typing or dragging. Plain properties are simply set again; what would disturb the user, such as
// texts, lists and the slider, is touched only under a condition.
void BriefDialog::refresh()
{
    BriefDialogState *state = _state;
    const QList<BriefDialogState::Step> steps = state->steps();
    // The position counts within steps(), while the step's own value selects the page further
    // down; the two need not be equal.
    const BriefDialogState::Step step = steps[state->position()];
    const QString name = BriefDialogState::stepName(step);
    // A step is reported only once its page can be seen, not while the spinner covers it.
    if (!state->loading())
        Telemetry::wizardStep(state, QStringLiteral("design-brief"), name);
    _position->setText(QString::number(state->position() + 1) + QStringLiteral(" / ") + QString::number(steps.size()) + QStringLiteral(" · ")
                       + BriefDialogState::stepTitle(step));
    _pages->setCurrentIndex(state->loading() ? 0 : 1);
    _steps->setCurrentIndex(int(step));
    _error->setText(state->error());
    _error->setVisible(!state->error().isEmpty());
    // An error from anything but the read shows its text alone, without the retry button.
    _retry->setVisible(state->loadFailed());
    // The last step offers saving in place of going on, so one of the two buttons is visible at a
    // time.
    const bool last = state->position() == steps.size() - 1;
    _back->setVisible(state->position() > 0);
    _next->setVisible(!last);
    _save->setVisible(last);
    _save->setText(state->busy() ? QStringLiteral("Сохраняю…") : QStringLiteral("Сохранить бриф"));
    _save->setEnabled(state->canSave());

    // Writing a text resets the cursor and the undo history, so the editors are filled only when
    // the version says that the texts were changed from elsewhere. The blockers last until the end
    // of this block and keep textChanged from sending the same text back to the state.
    if (state->editor().textsVersion() != _textsSeen) {
        _textsSeen = state->editor().textsVersion();
        const QSignalBlocker description(_description);
        _description->setPlainText(state->editor().description());
        const QSignalBlocker md(_briefMd);
        _briefMd->setPlainText(state->editor().briefMd());
    }
    const bool shared = !state->editor().sameAs().isEmpty();
    refreshSources();
    // Joins the chosen id, the loaded flag and the number of briefs: id "b" with three loaded
    // briefs gives "b13". The previews are rebuilt when one of these changes, also on a return to
    // the own brief; the visibility set below then hides them.
    const QString sharedKey = state->editor().sameAs() + QString::number(state->briefsLoaded()) + QString::number(state->briefs().size());
    if (sharedKey != _sharedSeen) {
        _sharedSeen = sharedKey;
        refreshShared(_sharedBox, _sharedColumn);
        refreshShared(_sharedSummary, _sharedSummaryColumn);
    }
    _sharedBox->setVisible(shared);
    _ownBox->setVisible(!shared);
    _note->setText(state->editor().proposeNote());
    _note->setVisible(!state->editor().proposeNote().isEmpty());
    _review->setChecked(state->editor().clientReview());
    for (QPushButton *button : std::as_const(_generate)) {
        button->setEnabled(!state->editor().proposing());
        button->setText(state->editor().proposing() ? QStringLiteral("Думаю…") : QStringLiteral("Сгенерировать ИИ"));
        button->setIcon(trelkIcon(state->editor().proposing() ? TrelkIcon::Hourglass : TrelkIcon::Bolt, QColor(Qt::white), 16));
    }

    _shot->setEnabled(!state->busy());
    _file->setEnabled(!state->busy());
    refreshRefs();

    refreshChips();
    const BriefTokens &tokens = state->editor().tokens();
    for (qsizetype i = 0; i < _colors.size(); ++i) {
        const QString text = tokens.colors.value(QString::fromLatin1(briefColors()[i].key));
        // Setting an equal text would still move the cursor to the end, which would disturb
        // typing, as each typed character can lead back here.
        if (_colors[i]->text() != text)
            _colors[i]->setText(text);
        _swatches[i]->setPixmap(swatchPixmap(text, 22));
    }
    for (auto [combo, current] : {std::pair(_heading, tokens.headingFont), std::pair(_body, tokens.bodyFont)}) {
        // The table's seven fonts are fixed and only an eighth item can vary, so comparing the
        // count and the last stack is enough. Going from one foreign stack to another keeps the
        // count at 8 but changes the last stack, and the list is refilled. An empty box differs in
        // count already, so its last item is not asked for.
        const QList<BriefFont> items = fontItems(current);
        if (combo->count() != items.size() || combo->itemData(combo->count() - 1).toString() != items.last().stack) {
            const QSignalBlocker blocker(combo);
            combo->clear();
            for (const BriefFont &font : items)
                combo->addItem(font.label, font.stack);
        }
        combo->setCurrentIndex(std::max(0, combo->findData(current)));
    }
    // While the user drags, the handle is left alone; moving it from here would pull it away from
    // the mouse.
    if (!_radius->isSliderDown()) {
        const QSignalBlocker blocker(_radius);
        // The slider shows the nearest step it has: a radius of 30 is cut to 24 and lands on step
        // 12, and 5 rounds from 2.5 to step 3. The tokens keep their exact radius until the slider
        // is used, and the label shows that value, here 30 px.
        _radius->setValue(int(std::lround(std::min(tokens.radius, 24.0) / 2)));
    }
    _radiusValue->setText(QString::number(std::lround(tokens.radius)) + QStringLiteral(" px"));
    // A theme other than these two texts leaves both segments unmarked.
    markSegment(_light, tokens.theme == QLatin1String("light"));
    markSegment(_dark, tokens.theme == QLatin1String("dark"));

    _ownSummary->setVisible(!shared);
    _sharedSummary->setVisible(shared);
    // With an own brief this label stays hidden and the summary line from the editor is shown
    // instead.
    _summaryReview->setVisible(shared && state->editor().clientReview());
    // _tokens builds a complete JSON set, so the card is fed only while it is on screen and not on
    // every keystroke in an earlier step.
    if (!shared && step == BriefDialogState::summary) {
        _specimen->setTokens(tokens._tokens(), state->editor().description().trimmed(), state->componentName());
        _summaryLine->setText(state->editor().summaryLine());
    }
}

// "Что это за картинка": the picture, its kind and what is liked in it.
QCoro::Task<std::optional<RefChoice>> showRefKind(Navigator *context, QString path)
{
    // Decoding takes a while and the window can go in the meantime, so the raw pointer is not used
    // after the wait. A null context ends the same way, without a choice.
    const QPointer<Navigator> navigator(context);
    const QString file = path;
    // Reading and scaling a large picture would freeze the window, so it happens on a worker,
    // which gets its own copy of the path. The size is that of the area the picture is shown in.
    auto decoding = onWorker([file] { return BriefDialogRefs::pictureOf(file, QSize(460, 160), false); });
    const QImage image = co_await std::move(decoding);
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("design-ref-kind"));
    dialog->setWindowTitle(QStringLiteral("Что это за картинка"));
    // The picture's width of 460 plus the layout's margins of 24 on both sides.
    dialog->setFixedWidth(460 + 48);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(10);
    column->addWidget(briefText(QStringLiteral("Что это за картинка"), dialog, 16, QStringLiteral("title")));
    auto *picture = new QLabel(dialog);
    picture->setTextFormat(Qt::PlainText);
    picture->setFixedHeight(160);
    picture->setAlignment(Qt::AlignCenter);
    // A file that cannot be shown leaves the area blank; the user can still choose a kind and add
    // it.
    if (!image.isNull())
        picture->setPixmap(QPixmap::fromImage(image));
    column->addWidget(picture);
    // Shared between this coroutine and the click handlers, which belong to the dialog, so it
    // lives as long as either side needs it.
    auto choice = std::make_shared<RefChoice>();
    auto *kinds = new QHBoxLayout;
    auto *group = new QButtonGroup(dialog);
    const QList<std::pair<QString, QString>> options{{QStringLiteral("example"), QStringLiteral("Пример")},
                                                      {QStringLiteral("logo"), QStringLiteral("Логотип")},
                                                      {QStringLiteral("generated"), QStringLiteral("Картинка для макета")}};
    for (const auto &[value, title] : options) {
        auto *segment = briefButton(title, QStringLiteral("tonal"), dialog);
        segment->setObjectName(QStringLiteral("design-ref-kind.") + value);
        segment->setCheckable(true);
        // The default kind of a new RefChoice decides which segment starts out chosen, so adding
        // without a click gives that kind.
        markSegment(segment, value == choice->kind);
        group->addButton(segment);
        kinds->addWidget(segment);
        const std::function<void(QString)> pick = [choice, group](QString chosen) {
            choice->kind = chosen;
            // Goes through the whole group, so the former choice loses its mark as well. A button
            // is recognised by the end of its object name: "design-ref-kind.logo" ends with
            // ".logo". Renaming the buttons would break this.
            for (QAbstractButton *other : group->buttons())
                markSegment(static_cast<QPushButton *>(other), other->objectName().endsWith(QLatin1Char('.') + chosen));
        };
        const auto tapped = Telemetry::onValue(QStringLiteral("design-ref-kind.kind"), pick);
        QObject::connect(segment, &QPushButton::clicked, dialog, [tapped, value] { tapped(value); });
    }
    column->addLayout(kinds);
    column->addWidget(briefText(QStringLiteral("Что в ней нравится"), dialog, 12, QStringLiteral("muted")));
    auto *note = briefEditor(QStringLiteral("Например: крупные фото и воздух, но цвета слишком холодные"), 2, 4, dialog);
    note->setObjectName(QStringLiteral("design-ref-kind.note"));
    column->addWidget(note);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = briefButton(QStringLiteral("Отмена"), QStringLiteral("text"), dialog);
    auto *add = briefButton(QStringLiteral("Добавить"), QStringLiteral("filled"), dialog);
    add->setObjectName(QStringLiteral("design-ref-kind.add"));
    buttons->addWidget(cancel);
    buttons->addWidget(add);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(add, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("design-ref-kind.add"), [dialog] { dialog->accept(); }));
    note->setFocus();
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("design-ref-kind")));
    // The editor is a child of the dialog, which may be deleted before this coroutine continues,
    // so its text is read only through the guard.
    const QPointer<QPlainTextEdit> noteGuard(note);
    const QString typed = QString();
    const int result = co_await std::move(showing);
    // Cancelling and closing the window both count as no choice.
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    // An empty note is accepted; it is also the result when the editor is already gone.
    choice->note = noteGuard ? noteGuard->toPlainText() : typed;
    co_return *choice;
}

// Adds the picture question to the global services and passes everything else on to the overload
// below, which takes the services from its caller.
QCoro::Task<bool> showDesignBrief(Navigator *navigator, QString componentId, QString componentName, QList<Json> components, Project project)
{
    const QPointer<Navigator> guard(navigator);
    BriefDialogState::Services services = BriefDialogState::Services::global();
    // The question may come up long after this call, so the navigator is guarded. If it is gone,
    // showRefKind receives null and answers without a choice. The lambda only returns the task and
    // is no coroutine itself, so nothing depends on its captures during the wait.
    services.askKind = [guard](QString path) { return showRefKind(guard.data(), path); };
    auto showing = showDesignBrief(navigator, componentId, componentName, components, project, services);
    const bool saved = co_await std::move(showing);
    co_return saved;
}

QCoro::Task<bool> showDesignBrief(Navigator *navigator, QString componentId, QString componentName, QList<Json> components, Project project,
                                  BriefDialogState::Services services)
{
    // Checked before anything is created, since the state has no owner until the dialog takes it
    // over.
    if (!navigator)
        co_return false;
    auto *state = new BriefDialogState(project, componentId, componentName, components, std::move(services));
    auto *dialog = new BriefDialog(state);
    // Started without waiting, so the dialog can appear at once with its spinner; refresh switches
    // to the steps when the state reports that loading is over.
    runDetached(state->_load(), "the design brief's read");
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("design-brief")));
    const int result = co_await std::move(showing);
    // The save handler accepts the dialog only after a successful save, so true means that the
    // brief was saved, and closing or cancelling gives false.
    co_return result == QDialog::Accepted;
}
