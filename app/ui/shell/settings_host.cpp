#include "ui/shell/settings_host.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/side_panels.h"
#include "ui/common/navigator.h"
#include "ui/common/telemetry_routes.h"
#include "ui/shell/notices_screen.h"
#include "ui/shell/settings_screen.h"
#include "ui/shell/trelk_helper_app.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVariantAnimation>

namespace {

QWidget *pageOf(const Hook<QWidget *()> &factory)
{
    return factory.installed() ? factory() : new QWidget;
}

// The panel's frame: the surface with a one-pixel border on its left; its content keeps the full
// panel width and is clipped while the slot slides.
class PanelSlot : public QWidget {
public:
    using QWidget::QWidget;
    QWidget *content = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const TrelkTokens tokens = TrelkTokens::of(palette());
        QPainter painter(this);
        painter.fillRect(rect(), tokens.surface());
        painter.fillRect(QRect(0, 0, 1, height()), tokens.border());
    }
    void resizeEvent(QResizeEvent *) override
    {
        if (content)
            content->setGeometry(1, 0, content->width(), height());
    }
};

// The host wraps the app navigator's content, inside the hosts of the agent windows.
[[maybe_unused]] const bool wrapped =
    (TrelkHelperApp::addWrapper(10, [](QWidget *child) { return new SettingsHost(child); }), true);

} // namespace

SettingsHost::Hooks &SettingsHost::hooks()
{
    static Hooks installed;
    return installed;
}

SettingsHost::SettingsHost(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , _slot(new PanelSlot(this))
    , _panels(new QStackedWidget)
    , _aiLogPlaceholder(new QWidget)
    , _slide(new QVariantAnimation(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child, 1);
    layout->addWidget(_slot);
    static_cast<PanelSlot *>(_slot)->content = _panels;
    _panels->setParent(_slot);
    _panels->setFixedWidth(panelWidth);
    _slot->setFixedWidth(0);
    _slot->hide();
    // What floats over the window (the toasts) keeps clear of an open panel.
    _slot->setProperty("sidePanel", true);

    // Settings and notices live as long as the host, keeping their state; their screens are built
    // after the window's first frame (or when first asked for), so they do not delay it.
    QStackedWidget *settingsStack = nullptr;
    QStackedWidget *noticesStack = nullptr;
    _settingsNav = makeNavigator(settingsStack, nullptr);
    _noticesNav = makeNavigator(noticesStack, nullptr);
    _panels->addWidget(settingsStack);
    _panels->addWidget(noticesStack);
    _panels->addWidget(_aiLogPlaceholder);

    _slide->setDuration(slideMs);
    _slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { setSlotWidth(value.toInt()); });
    connect(_slide, &QVariantAnimation::finished, this, [this] {
        if (_targetWidth == 0)
            _slot->hide();
    });

    connect(&SettingsPanel::instance(), &Notifier::changed, this, &SettingsHost::rebuild);
    connect(&NoticesPanel::instance(), &Notifier::changed, this, &SettingsHost::rebuild);
    connect(&AiLogPanel::instance(), &Notifier::changed, this, &SettingsHost::rebuild);
    connect(&AiLogPanel::instance(), &AiLogPanel::accessUpdated, this, &SettingsHost::onAccessChanged);
    rebuild();
}

SettingsHost::~SettingsHost()
{
    trackPanel(QString());
}

Navigator *SettingsHost::makeNavigator(QStackedWidget *&stack, QWidget *page)
{
    stack = new QStackedWidget;
    auto *navigator = new Navigator(stack, this);
    new TelemetryRoutes(navigator);
    if (page)
        navigator->push(page);
    return navigator;
}

void SettingsHost::buildScreens()
{
    if (_built)
        return;
    _built = true;
    // Made inside their stacks: a tree moved under a styled parent is styled again whole.
    _settingsNav->push(new SettingsScreen(_settingsNav->stack()));
    _noticesNav->push(new NoticesScreen(nullptr, _noticesNav->stack()));
}

Navigator &SettingsHost::settingsNavigator()
{
    buildScreens();
    return *_settingsNav;
}

Navigator &SettingsHost::noticesNavigator()
{
    buildScreens();
    return *_noticesNav;
}

void SettingsHost::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!_built)
        QTimer::singleShot(afterFirstFrame, this, &SettingsHost::buildScreens);
}

int SettingsHost::panelIndex() const
{
    return _panels->currentIndex();
}

void SettingsHost::setSlotWidth(int width)
{
    _slot->setFixedWidth(width);
}

void SettingsHost::rebuild()
{
    const bool notices = NoticesPanel::instance().isOpen();
    const bool aiLog = AiLogPanel::instance().isOpen();
    const bool settings = SettingsPanel::instance().isOpen();
    _aiLogSeen = aiLog;
    const bool visible = settings || notices || aiLog;
    trackPanel(aiLog ? QStringLiteral("ai-log") : notices ? QStringLiteral("notices") : visible ? QStringLiteral("settings") : QString());
    if (visible)
        buildScreens();

    // The AI log screen exists only while its panel is shown.
    if (aiLog && !_aiLogNav) {
        _aiLogNav = makeNavigator(_aiLogStack, pageOf(hooks().aiLogScreen));
        _panels->insertWidget(2, _aiLogStack);
        _panels->removeWidget(_aiLogPlaceholder);
    } else if (!aiLog && _aiLogNav) {
        _panels->insertWidget(2, _aiLogPlaceholder);
        _panels->removeWidget(_aiLogStack);
        _aiLogStack->deleteLater();
        _aiLogNav->deleteLater();
        _aiLogNav = nullptr;
        _aiLogStack = nullptr;
    }
    // While the panel slides shut it keeps showing what it showed.
    if (visible)
        _panels->setCurrentIndex(aiLog ? 2 : notices ? 1 : 0);

    const int width = visible ? (aiLog ? aiLogWidth : panelWidth) : 0;
    if (visible)
        _panels->setFixedWidth(width);
    if (width == _targetWidth)
        return;
    _targetWidth = width;
    if (visible)
        _slot->show();
    _slide->stop();
    _slide->setStartValue(_slot->width());
    _slide->setEndValue(width);
    _slide->start();
}

void SettingsHost::onAccessChanged()
{
    const bool aiLog = AiLogPanel::instance().isOpen();
    // Losing access while shown closes the panel for good, instead of it coming back with access.
    if (aiLog != _aiLogSeen && !aiLog)
        AiLogPanel::instance().close();
    if (aiLog != _aiLogSeen)
        rebuild();
}

void SettingsHost::trackPanel(const QString &name)
{
    if (name == _tracked)
        return;
    if (!_tracked.isEmpty())
        Telemetry::close(_tracked);
    if (!name.isEmpty())
        Telemetry::open(name);
    _tracked = name;
}
