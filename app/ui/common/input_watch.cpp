/*
 * Tells Telemetry about the user's input through one event filter on the application object. Mouse
 * presses and releases pass through eventFilter(), which drops repeats of one event; for a press
 * of the left button hitAt() walks from the window down to the receiving widget, lets kindOf()
 * sort the controls on that path and labelOf() name the chosen one. The filter watches and never
 * consumes an event. The time, type and position of the last press or release are kept in the
 * watcher, and a static initialiser at the end hands install() to Telemetry's hook.
 */
#include "ui/common/input_watch.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QToolButton>

namespace {

struct Kind {
    QString kind;
    bool enabled = false;
};

// Turns "&Save" into "Save" and "A && B" into "A & B": a marker is skipped and the character after
// it is copied unexamined, even if it is another ampersand. An ampersand at the very end has
// nothing to mark and stays.
QString withoutMnemonic(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// Auto text gets the same test for rich text that QLabel applies, so its markup is stripped just
// where the label would have rendered it.
QString plainText(const QLabel *label)
{
    const QString text = label->text();
    if (label->textFormat() == Qt::PlainText || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    return QTextDocumentFragment::fromHtml(text).toPlainText();
}

bool isMenuButton(const QWidget *widget)
{
    if (const auto *tool = qobject_cast<const QToolButton *>(widget))
        return tool->menu() || (tool->defaultAction() && tool->defaultAction()->menu());
    if (const auto *push = qobject_cast<const QPushButton *>(widget))
        return push->menu() != nullptr;
    return false;
}

bool isIconButton(const QWidget *widget)
{
    const auto *tool = qobject_cast<const QToolButton *>(widget);
    return tool && !isMenuButton(tool) && !tool->icon().isNull();
}

QAction *menuActionAt(const QWidget *widget, QPointF globalPos)
{
    const auto *menu = qobject_cast<const QMenu *>(widget);
    if (!menu)
        return nullptr;
    QAction *action = menu->actionAt(menu->mapFromGlobal(globalPos.toPoint()));
    return action && !action->isSeparator() ? action : nullptr;
}

// indexAt() expects viewport coordinates; the view's own would be off by its frame and headers.
// Space without an item gives an invalid index.
QModelIndex itemAt(const QWidget *widget, QPointF globalPos)
{
    const auto *view = qobject_cast<const QAbstractItemView *>(widget);
    if (!view)
        return {};
    return view->indexAt(view->viewport()->mapFromGlobal(globalPos.toPoint()));
}

// The kinds of control, tested in this order.
std::optional<Kind> kindOf(const QWidget *widget, QPointF globalPos)
{
    const bool enabled = widget->isEnabled();
    // This test comes first because a button with a menu would also pass the plain button tests
    // below.
    if (isMenuButton(widget))
        return Kind{QStringLiteral("menu-open"), enabled};
    if (qobject_cast<const QPushButton *>(widget))
        return Kind{QStringLiteral("button"), enabled};
    if (isIconButton(widget))
        return Kind{QStringLiteral("icon"), enabled};
    if (qobject_cast<const QToolButton *>(widget))
        return Kind{QStringLiteral("button"), enabled};
    if (qobject_cast<const QCheckBox *>(widget))
        return Kind{QStringLiteral("toggle"), enabled};
    if (const QModelIndex index = itemAt(widget, globalPos); index.isValid())
        return Kind{QStringLiteral("item"), enabled && (index.flags() & Qt::ItemIsEnabled)};
    if (QAction *action = menuActionAt(widget, globalPos))
        return Kind{QStringLiteral("menu"), enabled && action->isEnabled()};
    // Comes last as the catch-all for buttons not recognised above, such as a QRadioButton.
    if (qobject_cast<const QAbstractButton *>(widget))
        return Kind{QStringLiteral("tap"), enabled};
    return std::nullopt;
}

// Depth first: a label's own text, then whatever lies inside that child, then the next child.
QString firstText(const QWidget *widget)
{
    for (const QObject *child : widget->children()) {
        const auto *childWidget = qobject_cast<const QWidget *>(child);
        if (!childWidget)
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(childWidget)) {
            const QString text = plainText(label);
            if (!text.isEmpty())
                return text;
        }
        const QString inner = firstText(childWidget);
        if (!inner.isEmpty())
            return inner;
    }
    return {};
}

// Sources are tried in turn until one gives text: the control's own tooltip for icons and menu
// buttons, then the action's or button's text, then a label inside, then tooltips further up. For
// tap and item no source is consulted, so what reaches safeLabel() is an empty string.
QString labelOf(const QWidget *widget, const QString &kind, QPointF globalPos)
{
    QString label;
    if (kind == QLatin1String("icon") || kind == QLatin1String("menu-open"))
        label = widget->toolTip();
    if (label.isEmpty() && (kind == QLatin1String("button") || kind == QLatin1String("menu"))) {
        if (const QAction *action = menuActionAt(widget, globalPos))
            label = withoutMnemonic(action->text());
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            label = withoutMnemonic(button->text());
        if (label.isEmpty())
            label = firstText(widget);
    }
    if (label.isEmpty() && kind != QLatin1String("tap") && kind != QLatin1String("item")
        && kind != QLatin1String("chip")) {
        // A tooltip on the control itself or on one of its four nearest ancestors.
        const QWidget *at = widget;
        for (int up = 0; at && up <= 4 && label.isEmpty(); ++up, at = at->isWindow() ? nullptr : at->parentWidget())
            label = at->toolTip();
    }
    return Telemetry::safeLabel(label);
}

bool isPointerEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

void InputWatch::install()
{
    // A QPointer goes null when the watcher is destroyed, so a repeated call is ignored while one
    // lives, and a later application object can get a new one.
    static QPointer<InputWatch> watch;
    if (watch || !qApp)
        return;
    watch = new InputWatch(qApp);
    qApp->installEventFilter(watch);
}

std::optional<Telemetry::Hit> InputWatch::hitAt(QWidget *receiver, QPointF globalPos)
{
    if (!receiver)
        return std::nullopt;
    // The receiver is the deepest widget that Qt's own hit test found; walk down to it from its window.
    QList<QWidget *> chain;
    // Stops after the window itself, since a dialog's parent belongs to another window.
    for (QWidget *widget = receiver; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget())
        chain.prepend(widget);
    QWidget *specific = nullptr;
    QWidget *generic = nullptr;
    std::optional<Kind> specificKind;
    std::optional<Kind> genericKind;
    bool inside = false;
    for (QWidget *widget : std::as_const(chain)) {
        // Deeper widgets overwrite what was found above them, so the innermost control wins, and a
        // tap counts only when nothing more exact is on the path. A click in a list reaches its
        // viewport; the view, one step up, is what gives the item kind.
        if (!inside) {
            if (const std::optional<Kind> kind = kindOf(widget, globalPos)) {
                if (kind->kind == QLatin1String("tap")) {
                    generic = widget;
                    genericKind = kind;
                } else {
                    specific = widget;
                    specificKind = kind;
                }
            }
        }
        // The inner parts of these controls never win over the control itself.
        if (isIconButton(widget) || isMenuButton(widget))
            inside = true;
    }
    QWidget *chosen = specific ? specific : generic;
    const std::optional<Kind> &kind = specific ? specificKind : genericKind;
    if (!chosen)
        return std::nullopt;
    return Telemetry::Hit{kind->kind, kind->enabled, labelOf(chosen, kind->kind, globalPos)};
}

bool InputWatch::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (!isPointerEvent(type))
        return false;
    Telemetry::markInput();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false; // the window's copy of the event; its widget gets it next
    auto *mouse = static_cast<QMouseEvent *>(event);
    // Qt offers an ignored mouse event to the parent widget next, and each offer passes this
    // filter. Time, type and position are the same, so only the first one, from the deepest
    // widget, is reported.
    if (mouse->timestamp() == _lastTimestamp && int(type) == _lastType && mouse->globalPosition() == _lastGlobal)
        return false;
    _lastTimestamp = mouse->timestamp();
    _lastType = int(type);
    _lastGlobal = mouse->globalPosition();
    const int pointerId = mouse->pointCount() > 0 ? mouse->point(0).id() : 0;
    if (type == QEvent::MouseButtonPress) {
        // Comparing buttons() with the left one alone leaves out a press made while another button
        // is held.
        if (mouse->button() == Qt::LeftButton && mouse->buttons() == Qt::LeftButton)
            Telemetry::pointerPressed(pointerId, mouse->globalPosition(), hitAt(widget, mouse->globalPosition()));
    } else if (mouse->button() == Qt::LeftButton) {
        // Qt gives every mouse button the same pointer id; only the primary one pairs with a press.
        Telemetry::pointerReleased(pointerId, mouse->globalPosition());
    }
    return false;
}

namespace {
// Telemetry's start installs the watcher; telemetry itself knows no widgets.
[[maybe_unused]] const bool registered = (Telemetry::hooks().installInputWatcher.install(&InputWatch::install), true);
} // namespace
