/*
 * Turns a set of theme colours into one style sheet and puts it, with a matching palette and base
 * font, on the whole application. Following the system theme applies the current variant once,
 * then repeats that on each change signal, with pictures of the windows' old look fading out on
 * top. Widgets pick their look through dynamic properties that the sheet's attribute selectors
 * match, and setting one after the widget was polished takes a repolish. Two function-local flags
 * hold the state here: one for the setup of style and font, one for the connection to the theme
 * signal. These functions work on widgets and so belong to the GUI thread.
 */
#include "ui/common/app_style.h"

#include "core/app_theme.h"
#include "core/trelk_tokens.h"
#include "ui/common/wheel_needs_focus.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace {

// Writes the colour as "#rrggbb", which drops any alpha; a translucent colour has to go through
// cssAlpha instead.
QString css(const QColor &color)
{
    return color.name(QColor::HexRgb);
}

// Takes the opacity from `alpha` and ignores the colour's own. The fixed two decimals give "0.18"
// with a point whatever the system locale, and anything finer is rounded away.
QString cssAlpha(const QColor &color, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(alpha, 0, 'f', 2);
}

} // namespace

// Fills the @names of a fixed template with the theme's colours by plain text replacement. A new
// @name in the template needs an entry in `values`, or it stays in the sheet as it is.
QString appStyleSheet(const TrelkTheme &theme)
{
    const TrelkTokens t(theme.isDark);
    // An attribute selector and a pseudo-state weigh the same in a style sheet, so between equals
    // the later rule wins. QPushButton[chip="true"] sets a text colour after QPushButton:disabled
    // does, and would keep it on a disabled chip; that is why chips, segments and the variants
    // that set their own colours repeat a :disabled rule further down. Keep the general rules
    // first and the special ones after them.
    QString sheet = QStringLiteral(R"(
QWidget { color: @text; }
QToolTip { background: @raised; color: @text; border: 1px solid @border; padding: 4px 6px; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }
QLabel[role="muted"] { color: @muted; }
QLabel[role="title"] { font-weight: 600; }
QLabel[role="danger"] { color: @danger; }
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox {
    background: @surface; border: 1px solid @border; border-radius: 8px; padding: 7px 10px; min-height: 20px;
    selection-background-color: @accent; selection-color: @onAccent;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, QSpinBox:focus { border: 1px solid @accent; }
QLineEdit:disabled { color: @muted; background: @fill; }
QLineEdit[invalid="true"] { border: 1px solid @danger; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 22px; border: none; background: transparent; }
QComboBox::down-arrow { image: url(:/icons/chevron-down-@variant.svg); width: 16px; height: 16px; }
QToolButton::menu-indicator { image: none; width: 0px; }
QPushButton {
    background: transparent; color: @accent; border: 1px solid @border; border-radius: 16px;
    padding: 7px 18px; min-height: 20px; font-weight: 600;
}
QPushButton:hover { background: @accentSoft; }
QPushButton:pressed { background: @pressed; }
QPushButton:disabled { color: @disabled; border-color: @border; }
QPushButton:focus { border-color: @accent; }
QPushButton[variant="filled"] { background: @accent; color: @onAccent; border: 1px solid @accent; }
QPushButton[variant="filled"]:hover { background: @accentHover; border-color: @accentHover; }
QPushButton[variant="filled"]:disabled { background: @fill; border-color: @fill; color: @disabled; }
QPushButton[variant="tonal"] { background: @accentSoft; border: 1px solid @accentSoft; }
QPushButton[variant="tonal"]:hover { background: @pressed; }
QPushButton[variant="text"], QPushButton[variant="danger"] { border: 1px solid transparent; padding: 6px 10px; }
QPushButton[variant="text"]:focus, QPushButton[variant="danger"]:focus { border-color: @accentSoft; }
QPushButton[variant="danger"] { color: @danger; }
QPushButton[variant="danger"]:hover { background: @dangerSoft; }
QPushButton[variant="dangerOutlined"] { color: @danger; border-color: @danger; }
QPushButton[variant="dangerOutlined"]:hover { background: @dangerSoft; }
QPushButton[variant="dangerOutlined"]:disabled { color: @disabled; border-color: @border; }
QPushButton[variant="dangerTonal"] { background: @dangerSoft; color: @danger; border: 1px solid @dangerSoft; }
QPushButton[variant="dangerTonal"]:hover { border-color: @danger; }
QPushButton[variant="dangerTonal"]:disabled { background: @fill; border-color: @fill; color: @disabled; }
QPushButton[segment="true"] { border-radius: 0px; color: @text; font-weight: 500; padding: 6px 14px; }
QPushButton[segment="true"]:checked { background: @accentSoft; color: @accent; border-color: @accent; }
QPushButton[segment="first"] { border-top-right-radius: 0px; border-bottom-right-radius: 0px; }
QPushButton[chip="true"] {
    color: @text; font-weight: 500; font-size: 12px; border-radius: 8px; padding: 4px 10px; min-height: 18px;
}
QPushButton[chip="true"]:checked { background: @accentSoft; color: @accent; border-color: @accent; }
QPushButton[segment="true"]:disabled, QPushButton[chip="true"]:disabled { color: @disabled; }
QPushButton, QToolButton, QCheckBox, QRadioButton { outline: none; }
QCheckBox { spacing: 8px; }
QCheckBox::indicator { width: 14px; height: 14px; border: 2px solid @controlBorder; border-radius: 4px; background: @surface; }
QCheckBox::indicator:hover, QCheckBox::indicator:focus { border-color: @accent; }
QCheckBox::indicator:checked { background: @accent; border-color: @accent; image: url(:/icons/check-@variant.svg); }
QCheckBox::indicator:disabled { border-color: @border; background: @fill; }
QToolButton { background: transparent; border: 1px solid transparent; border-radius: 8px; padding: 4px; }
QToolButton:focus { border-color: @accent; }
QToolButton:hover { background: @fill; }
QToolButton:checked { background: @accentSoft; }
QToolButton[tab="true"] { color: @muted; border: none; border-bottom: 2px solid transparent; border-radius: 0px; padding: 8px 10px; }
QToolButton[tab="true"]:hover { background: @fill; }
QToolButton[tab="true"]:checked { color: @accent; background: transparent; border-bottom: 2px solid @accent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @border; border-radius: 3px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0px; width: 0px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: @border; border-radius: 3px; min-width: 24px; }
QDialog { background: @surface; }
QMenu { background: @raised; border: 1px solid @border; padding: 4px; }
QMenu::item { padding: 6px 16px; border-radius: 6px; }
QMenu::item:selected { background: @accentSoft; color: @text; }
QListView, QTreeView { background: @surface; border: none; outline: none; }
)");
    // Hover moves away from the background in both themes: lighter on dark, darker on light.
    // darker(115) divides the brightness by 1.15, so a value of 230 becomes 200.
    const QColor accentHover = theme.isDark ? t.accent().lighter(112) : t.accent().darker(115);
    // Order matters, because a replacement also hits longer names that begin with the same
    // letters. With @accent first, "@accentSoft" would turn into something like "#336699Soft",
    // which is no colour. So @accentSoft and @accentHover stand before @accent, and @dangerSoft
    // before @danger. @onAccent and @controlBorder may stand anywhere, as "@accent" and "@border"
    // do not occur in them.
    const QList<std::pair<QString, QString>> values{
        {QStringLiteral("@accentSoft"), css(t.accentSoft())},
        {QStringLiteral("@accentHover"), css(accentHover)},
        {QStringLiteral("@accent"), css(t.accent())},
        {QStringLiteral("@onAccent"), css(t.onAccent())},
        {QStringLiteral("@controlBorder"), css(t.controlBorder())},
        {QStringLiteral("@variant"), theme.isDark ? QStringLiteral("dark") : QStringLiteral("light")},
        {QStringLiteral("@text"), css(t.mainText())},
        {QStringLiteral("@muted"), css(t.muted())},
        {QStringLiteral("@surface"), css(t.surface())},
        {QStringLiteral("@raised"), css(t.raised())},
        {QStringLiteral("@fill"), css(t.fill())},
        {QStringLiteral("@border"), css(t.border())},
        {QStringLiteral("@pressed"), cssAlpha(t.accent(), 0.18)},
        {QStringLiteral("@disabled"), cssAlpha(t.mainText(), 0.38)},
        {QStringLiteral("@dangerSoft"), cssAlpha(TrelkTokens::danger(), 0.10)},
        {QStringLiteral("@danger"), css(t.dangerText())},
    };
    // Each pass replaces every occurrence of its key in the whole sheet, so the list is worked
    // through strictly from top to bottom.
    for (const auto &[key, value] : values)
        sheet.replace(key, value);
    return sheet;
}

// Can be called again at any time: the style, font and wheel setup runs on the first call, while
// palette and sheet are set anew each time.
void applyTrelkTheme(bool dark)
{
    // Without a QApplication there are no widgets to style, so the call does nothing and leaves
    // `styled` unset for a later one.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    const TrelkTheme theme = dark ? trelkDarkTheme() : trelkLightTheme();
    static bool styled = false;
    // The style goes in before the palette and sheet below, since both build on the style in use.
    // create() returns null for a style it does not know, and then the current one stays. setStyle
    // takes ownership of the new style.
    if (!styled) {
        // One look on every system; the native Windows style ignores much of the palette.
        if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
        // Starts from the system's font, so outside Windows its family is kept and just the size
        // is set. Pixels, unlike points, keep the text in step with the pixel paddings and heights
        // of the sheet.
        QFont base = QApplication::font();
#ifdef Q_OS_WIN
        base.setFamily(QStringLiteral("Segoe UI"));
#endif
        base.setPixelSize(14);
        QApplication::setFont(base);
        installWheelNeedsFocus();
        styled = true;
    }
    // Qt's repolish after a changed application sheet restyles each widget once for every ancestor
    // it has (a widget ten levels deep, eleven times); dropping the old sheet first restyles every
    // widget twice, however deep it sits. Dropping the sheet gives widgets back the palettes they had
    // before it, so the new palette goes in before (what widgets that repaint on a palette change read
    // then) and again after (what the new sheet builds on).
    QApplication::setPalette(theme.palette());
    app->setStyleSheet(QString());
    QApplication::setPalette(theme.palette());
    app->setStyleSheet(appStyleSheet(theme));
}

namespace {

// The old look of every shown window fades out over the new one.
void crossFadeWindows(std::chrono::milliseconds duration)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // Hidden or empty windows have nothing to fade, and a picture of them would be wasted
        // work.
        if (!window->isVisible() || window->size().isEmpty())
            continue;
        // A plain child of the window, outside any layout, so it covers the content without
        // shifting it. It keeps the size it starts with, even if the window is resized during the
        // fade.
        auto *snapshot = new QLabel(window);
        snapshot->setTextFormat(Qt::PlainText);
        // Clicks pass through to the real widgets underneath, so the window stays usable while the
        // picture fades.
        snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Taken while the label is still hidden, so the picture does not contain the label itself.
        snapshot->setPixmap(window->grab());
        snapshot->setGeometry(window->rect());
        auto *opacity = new QGraphicsOpacityEffect(snapshot);
        snapshot->setGraphicsEffect(opacity);
        // A child added to a window already on screen stays hidden until it is shown explicitly.
        snapshot->show();
        snapshot->raise();
        auto *fade = new QPropertyAnimation(opacity, "opacity", snapshot);
        fade->setDuration(int(duration.count()));
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        // Deleting the label takes its children along, the effect and the animation, so nothing is
        // left on the window after the fade.
        QObject::connect(fade, &QPropertyAnimation::finished, snapshot, &QObject::deleteLater);
        fade->start();
    }
}

} // namespace

// Needs the QApplication to exist, as it is the context of the connection. A second call applies
// the current variant again but does not connect twice, which would run every fade and restyle
// double.
void followSystemTheme()
{
    static bool following = false;
    applyTrelkTheme(AppTheme::instance().isDark());
    if (following)
        return;
    following = true;
    QObject::connect(&AppTheme::instance(), &AppTheme::changed, qApp, [] {
        // The old look is captured first; the other way round the pictures would already show the
        // new theme and no fade would be seen.
        crossFadeWindows(themeFade);
        applyTrelkTheme(AppTheme::instance().isDark());
    });
}

// Changes size and weight on a copy; family, slant and the other traits come from `base`.
QFont sectionHeadingFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    return font;
}

// The sheet's attribute selectors are matched when a widget is polished, so changing the property
// alone would leave the old look. `value` must be spelled as in the sheet, such as "filled" or
// "true"; with another text no attribute rule applies and the general look of the widget type
// remains.
void setStyleRole(QWidget *widget, const char *property, const QString &value)
{
    widget->setProperty(property, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}
