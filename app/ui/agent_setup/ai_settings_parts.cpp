/*
 * Provides the labels, choices, fields and frames from which the AI settings window is put
 * together. Colours come from the theme's tokens, and the tone label and the box read them from
 * their own palette, so they follow a theme change. The choice widgets report what the user does
 * through a callback given at construction, while filling them from code with setValue(),
 * setItems() or setModels() calls nothing back. That lets a tab refresh its widgets from the
 * stored settings without writing those settings again.
 */
#include "ui/agent_setup/ai_settings_parts.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"
#include "ui/common/wrap_combo_box.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Writes a colour in style sheet form with two decimals of opacity: red 10, green 20, blue 30 at
// 0.12 gives "rgba(10, 20, 30, 0.12)".
QString rgba(QColor colour, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(alpha, 0, 'f', 2);
}

} // namespace

AiToneLabel::AiToneLabel(const QString &text, Tone tone, int pixelSize, QWidget *parent)
    : QLabel(text, parent)
    , _tone(tone)
{
    setTextFormat(Qt::PlainText);
    setFont(aiFont(font(), pixelSize));
    // Chips stay on one line. This is decided once, from the first tone; setTone() changes the
    // colours but not the wrapping.
    setWordWrap(tone != Tone::chipActive && tone != Tone::chipIdle);
    apply();
}

void AiToneLabel::setTone(Tone tone)
{
    if (tone == _tone)
        return;
    _tone = tone;
    apply();
}

void AiToneLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // Setting a style sheet can itself raise a palette change, so the flag keeps apply() from
    // calling itself through this event.
    if (event->type() == QEvent::PaletteChange && !_applying)
        apply();
}

void AiToneLabel::apply()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QString sheet;
    switch (_tone) {
    case Tone::main: sheet = QStringLiteral("color: %1;").arg(tokens.mainText().name()); break;
    case Tone::muted: sheet = QStringLiteral("color: %1;").arg(tokens.muted().name()); break;
    case Tone::ok: sheet = QStringLiteral("color: %1;").arg(tokens.legible(TrelkTokens::success()).name()); break;
    case Tone::warn: sheet = QStringLiteral("color: %1;").arg(tokens.legible(TrelkTokens::warning()).name()); break;
    case Tone::fail: sheet = QStringLiteral("color: %1;").arg(tokens.dangerText().name()); break;
    case Tone::chipActive:
        sheet = QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 2px 8px;")
                    .arg(tokens.accent().name(), rgba(tokens.accent(), tokens.isDark ? 0.22 : 0.12));
        break;
    case Tone::chipIdle:
        sheet = QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 2px 8px;")
                    .arg(tokens.muted().name(), rgba(tokens.muted(), tokens.isDark ? 0.22 : 0.14));
        break;
    }
    // An unchanged sheet is not set again, which spares the label a needless restyling.
    if (styleSheet() == sheet)
        return;
    _applying = true;
    setStyleSheet(sheet);
    _applying = false;
}

QFont aiFont(const QFont &base, int pixelSize, bool semiBold)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    if (semiBold)
        font.setWeight(QFont::DemiBold);
    return font;
}

QLabel *addAiSection(QVBoxLayout *column, const QString &title, QWidget *parent)
{
    column->addSpacing(16);
    auto *heading = new QLabel(title, parent);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setFont(sectionHeadingFont(parent->font()));
    column->addWidget(heading);
    column->addSpacing(8);
    return heading;
}

AiToneLabel *addAiNote(QVBoxLayout *column, const QString &text, QWidget *parent)
{
    auto *note = new AiToneLabel(text, AiToneLabel::Tone::muted, 12, parent);
    column->addWidget(note);
    return note;
}

QWidget *aiLabeled(const QString &caption, QWidget *control, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    auto *label = new AiToneLabel(caption, AiToneLabel::Tone::muted, 12, box);
    layout->addWidget(label);
    // The box becomes the control's parent and deletes it with itself, so a control may be created
    // without a parent, as AiModelField and AiDropDown do.
    control->setParent(box);
    layout->addWidget(control);
    return box;
}

AiSegments::AiSegments(const QList<Choice> &choices, const QString &action, std::function<void(QString)> onChoose, QWidget *parent)
    : QWidget(parent)
    , _group(new QButtonGroup(this))
{
    auto *flow = new FlowLayout(this, 0);
    flow->setContentsMargins(0, 0, 0, 0);
    // An exclusive group would refuse to uncheck its last checked button, and setValue() could
    // then not show that nothing is selected. Keeping one segment checked is left to setValue().
    _group->setExclusive(false);
    const auto choose = Telemetry::onValue<QString>(action, std::move(onChoose));
    for (const auto &[value, label] : choices) {
        auto *segment = new QPushButton(label, this);
        segment->setCheckable(true);
        segment->setObjectName(QStringLiteral("segment-") + value);
        setStyleRole(segment, "segment", QStringLiteral("true"));
        _group->addButton(segment);
        flow->addWidget(segment);
        _segments.append({value, segment});
        // A checkable button has already toggled when clicked() arrives, so the handler first puts
        // the old state back. setChecked() does not emit clicked(), hence setValue() cannot bring
        // the handler up again.
        connect(segment, &QPushButton::clicked, this, [this, choose, value] {
            // The choice stays as it was until the setting is written and the tab refreshes.
            setValue(_current);
            if (choose)
                choose(value);
        });
    }
}

// A value that belongs to no segment leaves them all unchecked, yet value() still returns it.
void AiSegments::setValue(const QString &value)
{
    _current = value;
    for (const auto &[id, segment] : _segments)
        segment->setChecked(id == value);
}

QString AiSegments::value() const { return _current; }

QAbstractButton *AiSegments::segment(const QString &value) const
{
    for (const auto &[id, segment] : _segments)
        if (id == value)
            return segment;
    return nullptr;
}

AiExpansion::AiExpansion(const QString &title, QWidget *body, bool expanded, QWidget *parent)
    : QWidget(parent)
    , _title(new QLabel(title, this))
    , _header(new QToolButton(this))
    , _subtitle(new AiToneLabel(QString(), AiToneLabel::Tone::muted, 12, this))
    , _body(body)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(2);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    _title->setFont(aiFont(font(), 14, true));
    _title->setCursor(Qt::PointingHandCursor);
    // A plain label has no click signal, so eventFilter() watches it and makes the whole title
    // work like the chevron button.
    _title->installEventFilter(this);
    head->addWidget(_title, 1);
    _header->setCheckable(true);
    setPlainToolTip(_header, title);
    _header->setIconSize(QSize(18, 18));
    _header->setStyleSheet(QStringLiteral("QToolButton:checked { background: transparent; }"));
    head->addWidget(_header, 0, Qt::AlignTop);
    layout->addLayout(head);
    layout->addWidget(_subtitle);
    _subtitle->setVisible(false);
    body->setParent(this);
    layout->addWidget(body);
    connect(_header, &QToolButton::toggled, this, [this](bool on) { setExpanded(on); });
    // Must follow the connection above: with `expanded` true the call only checks the button, and
    // the icon and the body are set by the toggled() handler.
    setExpanded(expanded);
}

bool AiExpansion::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _title && event->type() == QEvent::MouseButtonRelease) {
        _header->toggle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void AiExpansion::setSubtitle(const QString &text)
{
    _subtitle->setText(text);
    _subtitle->setVisible(!text.isEmpty());
}

QString AiExpansion::subtitle() const { return _subtitle->text(); }

// The button's checked state is the only record of being open. When it differs, setChecked() emits
// toggled(), which calls this method again with the state now equal, and that second pass updates
// the icon and the body. A click enters directly at the second pass.
void AiExpansion::setExpanded(bool expanded)
{
    if (_header->isChecked() != expanded) {
        _header->setChecked(expanded);
        return;
    }
    _header->setIcon(trelkIcon(expanded ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, TrelkTokens::current().muted(), 18));
    _body->setVisible(expanded);
}

bool AiExpansion::expanded() const { return _header->isChecked(); }

AiModelField::AiModelField(const QString &label, const QString &text, const QString &hint, std::function<void(QString)> save, QWidget *parent)
    : QWidget(parent)
    , _edit(new QLineEdit(text))
    , _picker(new QToolButton(this))
    , _save(std::move(save))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    _edit->setPlaceholderText(hint);
    _edit->setAccessibleName(label);
    row->addWidget(aiLabeled(label, _edit, this), 1);
    setPlainToolTip(_picker, QStringLiteral("Модели сервера"));
    _picker->setIcon(trelkIcon(TrelkIcon::ChevronDown, TrelkTokens::current().muted(), 20));
    _picker->setIconSize(QSize(20, 20));
    _picker->setPopupMode(QToolButton::InstantPopup);
    _picker->setVisible(false);
    row->addWidget(_picker, 0, Qt::AlignBottom);
    // textEdited() reports typing but not setText(), so putting a text in from code does not save
    // it.
    connect(_edit, &QLineEdit::textEdited, this, [this](const QString &typed) {
        if (_save)
            _save(typed);
    });
}

void AiModelField::setModels(const QStringList &models)
{
    // The same list keeps the present menu, so a repeated refresh does not rebuild it.
    if (models == _models)
        return;
    _models = models;
    _picker->setVisible(!models.isEmpty());
    auto *menu = new QMenu(_picker);
    for (const QString &model : models) {
        QAction *action = menu->addAction(model);
        connect(action, &QAction::triggered, this,
                Telemetry::on(QStringLiteral("settings.model.pick"), [this, model] { pick(model); }));
    }
    // setMenu() does not delete the menu it replaces; without this line each new list would leave
    // the old menu alive as a child of the button. Deleting null, as on the first call, does
    // nothing.
    delete _picker->menu();
    _picker->setMenu(menu);
}

void AiModelField::pick(const QString &model)
{
    _edit->setText(model);
    // setText() does not trigger the textEdited() handler, so the pick is saved here, exactly
    // once.
    if (_save)
        _save(model);
}

AiDropDown::AiDropDown(const QString &label, std::function<void(QString)> onChoose, QWidget *parent)
    : QWidget(parent)
    , _combo(new WrapComboBox)
    , _onChoose(std::move(onChoose))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _combo->setAccessibleName(label);
    // The width follows the minimum of 8 characters rather than the longest item, so a long text
    // cannot force the field wide.
    _combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _combo->setMinimumContentsLength(8);
    layout->addWidget(aiLabeled(label, _combo, this));
    // activated() comes only from the user, and also when the current item is picked again, so
    // `onChoose` may get the value that is already set.
    connect(_combo, &QComboBox::activated, this, [this](int index) {
        if (!_filling && _onChoose)
            _onChoose(_combo->itemData(index).toString());
    });
}

void AiDropDown::setItems(const QList<Item> &items, const QString &value)
{
    _filling = true;
    // The items are rebuilt only when a text or a value, or their order, differs; otherwise just
    // the selection is moved.
    if (texts() != [&] {
            QStringList shown;
            for (const auto &item : items)
                shown << item.second;
            return shown;
        }() || values() != [&] {
            QStringList ids;
            for (const auto &item : items)
                ids << item.first;
            return ids;
        }()) {
        _combo->clear();
        for (const auto &[id, text] : items)
            _combo->addItem(text, id);
    }
    // findData() gives -1 for an unknown value, which turns into index 0. With no items at all
    // nothing is selected and value() is empty.
    const int at = _combo->findData(value);
    _combo->setCurrentIndex(at >= 0 ? at : 0);
    _filling = false;
}

QString AiDropDown::value() const { return _combo->currentData().toString(); }

QStringList AiDropDown::values() const
{
    QStringList out;
    for (int i = 0; i < _combo->count(); ++i)
        out << _combo->itemData(i).toString();
    return out;
}

QStringList AiDropDown::texts() const
{
    QStringList out;
    for (int i = 0; i < _combo->count(); ++i)
        out << _combo->itemText(i);
    return out;
}

AiDropDown *aiEffortField(const QString &label, const QStringList &choices, const QString &current, const QString &action,
                          std::function<void(QString)> save, QWidget *parent)
{
    auto *field = new AiDropDown(label, Telemetry::onValue<QString>(action, std::move(save)), parent);
    QList<AiDropDown::Item> items{{QString(), QStringLiteral("по умолчанию агента")}};
    for (const QString &choice : choices)
        items.append({choice, choice});
    // With choices "low" and "high", a stored "max" selects the empty value. Nothing is saved by
    // this: the stored effort stays until the user chooses.
    field->setItems(items, choices.contains(current) ? current : QString());
    return field;
}

AiBox::AiBox(QWidget *parent) : QFrame(parent) {}

void AiBox::setHighlighted(bool on)
{
    if (on == _highlighted)
        return;
    _highlighted = on;
    // The highlight changes only the painted border, so a repaint is enough and the layout keeps
    // its sizes.
    update();
}

void AiBox::paintEvent(QPaintEvent *)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = _highlighted ? 1.5 : 1.0;
    painter.setPen(QPen(_highlighted ? tokens.accent() : tokens.border(), pen));
    painter.setBrush(tokens.raised());
    // A stroke is centred on its path, so the rectangle shrinks by half the pen on each side to
    // keep the border within the widget: a pen of 1.5 takes 0.75 off every edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2), 10, 10);
}

void clearAiLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        // Widgets are deleted at once, so this must not be called from a signal handler of a
        // widget inside the layout.
        if (QWidget *widget = item->widget())
            delete widget;
        // Deleting a layout does not delete the widgets it arranges, so a nested one is emptied
        // first. It is its own item, and the delete below removes it.
        if (QLayout *inner = item->layout())
            clearAiLayout(inner);
        delete item;
    }
}
