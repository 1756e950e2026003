/*
 * Shows a row of texts and buttons for putting one component's demo on a public address, switching
 * its version, copying the link and stopping it. The row holds no demo state of its own:
 * DemoTunnels keeps state, address, error and source per component, and DemoShareControlsState
 * knows whether the link was just copied. A change in either one makes _rebuild() empty the layout
 * and create the widgets again from current values. Buttons call back into those objects, whose
 * next notification redraws the row.
 */
#include "ui/demo_tunnel/demo_share_controls.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/demo_tunnel/demo_tunnels.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/update_site.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/status_colours.h"
#include "ui/common/web_address.h"
#include "ui/demo_tunnel/demo_share_controls_state.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

namespace {

// Button icons use this colour as it is; the link text passes it through legible() first to suit
// the theme.
const QColor blue(0x1B, 0x56, 0xCA);

// A status colour as text: made readable on the theme's surface; the grey is the theme's muted text.
QLabel *small(const QString &value, const QColor &status, QWidget *parent)
{
    const TrelkTokens tokens = TrelkTokens::of(parent->palette());
    const QColor colour = status == statuscolour::grey ? tokens.muted() : tokens.legible(status);
    auto *label = new QLabel(value, parent);
    // QLabel would otherwise guess the format, and an error or address that looks like HTML would
    // be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    return label;
}

QLabel *icon(TrelkIcon shape, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // Drawn for the screen's pixel ratio, so the icon stays sharp on a scaled display while the
    // label keeps 18 logical pixels.
    label->setPixmap(trelkPixmap(shape, 18, colour, parent->devicePixelRatioF()));
    label->setFixedSize(18, 18);
    return label;
}

QPushButton *action(const QString &title, const QString &name, std::function<void()> onClick, QWidget *parent,
                    const char *variant, std::optional<TrelkIcon> shape = std::nullopt)
{
    auto *button = new QPushButton(title, parent);
    setStyleRole(button, "variant", QString::fromLatin1(variant));
    if (shape)
        button->setIcon(trelkIcon(*shape, blue, 16));
    // The button is also the context object, so the connection ends with it when the row is
    // rebuilt.
    QObject::connect(button, &QPushButton::clicked, button, Telemetry::on(name, std::move(onClick)));
    return button;
}

} // namespace

DemoShareControls::DemoShareControls(Project project, QString component, int port, QString version, QWidget *parent)
    : QWidget(parent), _component(std::move(component)), _port(port), _version(std::move(version)),
      _demo(DemoTunnels::of(project)), _state(new DemoShareControlsState(this))
{
    // The layout installs itself on this widget. It must exist before the first _rebuild(), which
    // reaches it through layout() without a null check.
    new FlowLayout(this, 8);
    connect(_demo, &Notifier::changed, this, &DemoShareControls::_rebuild);
    connect(_state, &Notifier::changed, this, &DemoShareControls::_rebuild);
    // Asks for the overview only while enabled() has no answer yet. The signals are connected
    // beforehand, so the answer redraws the row.
    if (!_demo->enabled())
        runDetached([](QPointer<DemoTunnels> demo) -> QCoro::Task<void> {
            // The pointer is a parameter, not a capture: parameters are copied into the coroutine
            // frame, while captures would die with the temporary lambda at the first suspension.
            if (demo)
                co_await demo->refresh();
        }(_demo), "demo overview");
    _rebuild();
}

void DemoShareControls::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The texts' colours are the theme's: another theme builds the row anew.
    if (event->type() == QEvent::PaletteChange && TrelkTokens::of(palette()).isDark != _builtDark)
        _rebuild();
}

void DemoShareControls::_clear()
{
    // takeAt() hands the item over to the caller and returns null once the layout is empty.
    // Deleting the item doesn't delete its widget, hence the separate deleteLater().
    while (QLayoutItem *item = layout()->takeAt(0)) {
        // Out of the tree at once, deleted later: the widget may be the button whose click got here.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

// Picks one of several rows, and the order of the tests matters: hidden when demos are off, a note
// when there is no port, an offer to start when the component has no state, an offer to switch
// when another version is on show, and otherwise the progress of this version's own demo.
void DemoShareControls::_rebuild()
{
    // Recorded before the early returns, so changeEvent() compares with the latest build even if
    // that build hid the row.
    _builtDark = TrelkTokens::of(palette()).isDark;
    _clear();
    // Only a definite "no" hides the row; an enabled() without a value isn't equal to false, so
    // the row stays visible until the answer comes.
    if (!_demo || _demo->enabled() == std::optional<bool>(false)) {
        setVisible(false);
        return;
    }
    setVisible(true);
    QLayout *row = layout();
    if (_port < 1) {
        row->addWidget(small(QStringLiteral("Показать заказчику нельзя: у части не указан порт"), statuscolour::grey, this));
        return;
    }
    const QString state = _demo->states().value(_component);
    const QString address = _demo->urls().value(_component);
    const QString error = _demo->errors().value(_component);
    // The handlers below outlive this call, so they capture copies and a QPointer instead of this;
    // a click after DemoTunnels is gone does nothing.
    const QPointer<DemoTunnels> demo = _demo;
    const QString component = _component;
    const int port = _port;
    const QString version = _version;
    const auto startHere = [demo, component, port, version] {
        if (demo)
            runDetached(demo->start(component, port, version), "demo start");
    };
    if (state.isEmpty()) {
        // With version "1.2" the button reads "Показать заказчику 1.2"; with an empty version the
        // number is dropped.
        row->addWidget(action(_version.isEmpty() ? QStringLiteral("Показать заказчику") : QStringLiteral("Показать заказчику ") + _version,
                              QStringLiteral("demo.start"), startHere, this, "outlined", TrelkIcon::Explore));
        if (!address.isEmpty())
            row->addWidget(small(QStringLiteral("по ссылке ") + address, statuscolour::grey, this));
        return;
    }
    const QString source = _demo->sources().value(_component);
    // The component has one address, and it currently serves another source. The switch button
    // uses the same start call as a first launch, with this row's version.
    if (source != _version) {
        row->addWidget(icon(TrelkIcon::PlayCircle, statuscolour::grey, this));
        row->addWidget(small(QStringLiteral("По ссылке ") + address + QStringLiteral(" сейчас показывается ")
                                 + DemoTunnels::sourceLabel(source), statuscolour::grey, this));
        row->addWidget(action(QStringLiteral("Показывать ") + DemoTunnels::sourceWhat(_version), QStringLiteral("demo.switch"),
                              startHere, this, "outlined", TrelkIcon::Bolt));
        return;
    }
    if (state == QStringLiteral("online")) {
        row->addWidget(icon(TrelkIcon::PlayCircle, statuscolour::green, this));
        row->addWidget(small(QStringLiteral("Показывается ") + DemoTunnels::sourceLabel(_version) + QLatin1Char(':'), statuscolour::green, this));
    } else if (state == QStringLiteral("failed")) {
        row->addWidget(icon(TrelkIcon::Error, statuscolour::red, this));
        row->addWidget(small(QStringLiteral("Показ не запустился"), statuscolour::red, this));
    } else {
        auto *spinner = new QProgressBar(this);
        // Equal minimum and maximum make the bar a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(18, 4);
        row->addWidget(spinner);
        row->addWidget(small(QStringLiteral("Подключаюсь к ") + QUrl(update_site::baseUrl()).host() + QStringLiteral("…"), statuscolour::grey, this));
    }
    if (state == QStringLiteral("online") && !address.isEmpty()) {
        // The address is the platform's: only a web address is a link, anything else is shown as text.
        if (isWebAddress(address)) {
            auto *link = small(address, blue, this);
            const QColor ink = TrelkTokens::of(palette()).legible(blue);
            // Escaping covers quotes too, so the address can't end the href attribute early. The
            // colour is repeated inline because rich-text links take the palette's link colour,
            // not the label's style sheet.
            link->setText(QStringLiteral("<a href=\"%1\" style=\"color: %2;\">%1</a>").arg(address.toHtmlEscaped(), ink.name()));
            link->setTextFormat(Qt::RichText);
            link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
            link->setObjectName(QStringLiteral("demoAddress"));
            connect(link, &QLabel::linkActivated, link, [address](const QString &) {
                // Telemetry::on() returns a callable, and the trailing parentheses run it at once,
                // since this handler is already the click.
                Telemetry::on(QStringLiteral("demo.open"), [address] { openWebAddress(address); })();
            });
            row->addWidget(link);
        } else {
            row->addWidget(small(address, statuscolour::grey, this));
        }
        const QPointer<DemoShareControlsState> copyState = _state;
        // copied() is read while building, so the caption and icon change only with the next
        // rebuild.
        row->addWidget(action(_state->copied() ? QStringLiteral("Скопировано") : QStringLiteral("Копировать ссылку"),
                              QStringLiteral("demo.copy"), [copyState, address] {
                                  if (copyState)
                                      copyState->copy(address);
                              },
                              this, "text", _state->copied() ? TrelkIcon::DoneAll : TrelkIcon::Copy));
    }
    // The same stop call serves both captions: it clears away a failed demo or ends a running or
    // connecting one.
    row->addWidget(action(state == QStringLiteral("failed") ? QStringLiteral("Убрать") : QStringLiteral("Остановить показ"),
                          QStringLiteral("demo.stop"), [demo, component] {
                              if (demo)
                                  runDetached(demo->stop(component), "demo stop");
                          },
                          this, "text", TrelkIcon::Close));
    if (!error.isEmpty())
        row->addWidget(small(error, statuscolour::grey, this));
}
