#include "ui/agent_setup/agent_setup_screen.h"

#include "core/trelk_tokens.h"
#include "services/agent_setup/agent_setup.h"
#include "services/platform_client/telemetry.h"
#include "ui/agent_setup/agent_setup_guide.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int cardPadding = 24;

} // namespace

AgentSetupScreen::AgentSetupScreen(const QString &agent, bool preview, bool inHost, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
    , _requested(agent)
    , _preview(preview)
    , _inHost(inHost)
    , _onClose(std::move(onClose))
    , _agent(AgentRecipe::byId(agent).id())
    , _card(new QFrame(this))
    , _scroll(new QScrollArea(_card))
    , _content(new QWidget)
    , _column(new QVBoxLayout(_content))
{
    setObjectName(QStringLiteral("agentSetupScreen"));
    setFocusPolicy(Qt::StrongFocus);
    _card->setObjectName(QStringLiteral("agentSetupCard"));
    auto *cardLayout = new QVBoxLayout(_card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->addWidget(_scroll);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidget(_content);
    _column->setContentsMargins(cardPadding, 20, cardPadding, 20);
    _column->setSpacing(14);
    _content->installEventFilter(this);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("Подключение агента"), _content);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(trelkTextStyles(title->font()).titleLarge);
    titleRow->addWidget(title, 1);
    _closeIcon = new QToolButton(_content);
    _closeIcon->setObjectName(QStringLiteral("closeIcon"));
    setPlainToolTip(_closeIcon, QStringLiteral("Закрыть"));
    _closeIcon->setAutoRaise(true);
    _closeIcon->setFixedSize(32, 32);
    _closeIcon->setIconSize(QSize(20, 20));
    connect(_closeIcon, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.close"), [this] { closeScreen(); }));
    titleRow->addWidget(_closeIcon, 0, Qt::AlignTop);
    _column->addLayout(titleRow);

    auto *intro = new QLabel(QStringLiteral("Агент — программа-помощник, которую Trelk Helper запускает на этом компьютере по вашей подписке. "
                                            "Мастер сам поставит программу и выполнит вход — всё кнопками здесь, терминал не нужен."),
                             _content);
    intro->setObjectName(QStringLiteral("screenIntro"));
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    QFont introFont = intro->font();
    introFont.setPixelSize(13);
    intro->setFont(introFont);
    setStyleRole(intro, "role", QStringLiteral("muted"));
    _column->addWidget(intro);

    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (const AgentRecipe *recipe : AgentRecipe::all()) {
        auto *segment = new QPushButton(recipe->title(), _content);
        segment->setObjectName(QStringLiteral("agent.") + recipe->id());
        segment->setCheckable(true);
        setStyleRole(segment, "segment", QStringLiteral("true"));
        const QString id = recipe->id();
        const auto choose = Telemetry::onValue<QString>(QStringLiteral("agent-setup.agent"), [this](const QString &value) { switchTo(value); });
        connect(segment, &QPushButton::clicked, this, [this, choose, id] {
            choose(id);
            refreshFrame();
        });
        segments->addWidget(segment);
        _segments << segment;
    }
    segments->addStretch(1);
    _column->addLayout(segments);

    newGuide();

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    _done = new QPushButton(QStringLiteral("Готово"), _content);
    _done->setObjectName(QStringLiteral("done"));
    setStyleRole(_done, "variant", QStringLiteral("filled"));
    connect(_done, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.done"), [this] { closeScreen(); }));
    bottom->addWidget(_done);
    _closeText = new QPushButton(QStringLiteral("Закрыть"), _content);
    _closeText->setObjectName(QStringLiteral("close"));
    setStyleRole(_closeText, "variant", QStringLiteral("text"));
    connect(_closeText, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("agent-setup.close"), [this] { closeScreen(); }));
    bottom->addWidget(_closeText);
    _column->addLayout(bottom);

    AgentSetup::attention().setViewing(_agent);
    paintIcons();
    track();
    refreshFrame();
}

AgentSetupScreen::~AgentSetupScreen()
{
    if (_listened)
        disconnect(_listened, nullptr, this, nullptr);
    if (!_layer.isEmpty())
        Telemetry::close(_layer);
    // The guide goes before the preview object it shows.
    delete _guide;
    _guide = nullptr;
    if (_own)
        _own->dispose();
    if (AgentSetup::attention().viewing() == _agent)
        AgentSetup::attention().setViewing(std::nullopt);
}

AgentSetup &AgentSetupScreen::setup()
{
    if (_preview && _agent == AgentRecipe::byId(_requested).id()) {
        if (!_own)
            _own = std::make_unique<AgentSetup>(AgentRecipe::byId(_agent), true);
        return *_own;
    }
    return AgentSetup::of(_agent);
}

void AgentSetupScreen::newGuide()
{
    int at = -1;
    if (_guide) {
        at = _column->indexOf(_guide);
        _guide->hide();
        _guide->setParent(nullptr);
        _guide->deleteLater();
    }
    _guide = new AgentSetupGuide(setup(), _content);
    _guide->setObjectName(QStringLiteral("guide"));
    _column->insertWidget(at >= 0 ? at : _column->count(), _guide);
    _guide->show();
}

void AgentSetupScreen::switchTo(const QString &id)
{
    const QString agent = AgentRecipe::byId(id).id();
    if (agent == _agent)
        return;
    _agent = agent;
    newGuide();
    AgentSetup::attention().setViewing(_agent);
    track();
    refreshFrame();
}

void AgentSetupScreen::closeScreen()
{
    if (_onClose) {
        const std::function<void()> close = _onClose;
        close();
        return;
    }
    for (QWidget *up = parentWidget(); up; up = up->parentWidget())
        if (auto *dialog = qobject_cast<QDialog *>(up)) {
            dialog->reject();
            return;
        }
}

void AgentSetupScreen::track()
{
    AgentSetup &shown = setup();
    if (_listened != &shown) {
        if (_listened)
            disconnect(_listened, nullptr, this, nullptr);
        _listened = &shown;
        connect(&shown, &Notifier::changed, this, [this] {
            track();
            refreshFrame();
        });
    }
    const QString key = QStringLiteral("agent-setup/") + _agent + QLatin1Char('/') + setupStepName(shown.step());
    if (key == _layer)
        return;
    if (_layer.isEmpty())
        Telemetry::open(key);
    else
        Telemetry::replace(_layer, key);
    _layer = key;
}

void AgentSetupScreen::refreshFrame()
{
    for (QPushButton *segment : std::as_const(_segments))
        segment->setChecked(segment->objectName() == QStringLiteral("agent.") + _agent);
    const bool done = setup().step() == SetupStep::done;
    _done->setVisible(done);
    _closeText->setVisible(!done);
}

void AgentSetupScreen::paintIcons()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    _closeIcon->setIcon(trelkIcon(TrelkIcon::Close, tokens.muted(), 20));
    _card->setStyleSheet(QStringLiteral("QFrame#agentSetupCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                             .arg(tokens.raised().name(), tokens.border().name()));
}

void AgentSetupScreen::placeCard()
{
    const QRect area = rect().marginsRemoved(QMargins(margin, margin, margin, margin));
    const int width = std::max(0, std::min(maxCardWidth, area.width()));
    const int wanted = _column->hasHeightForWidth() ? _column->totalHeightForWidth(width) : _column->totalSizeHint().height();
    // Two pixels for the card's border, so that nothing scrolls without need.
    const int height = std::max(0, std::min(area.height(), wanted + 2));
    _card->setGeometry(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
}

void AgentSetupScreen::paintEvent(QPaintEvent *)
{
    if (!_inHost)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(0.54 * 255)));
}

void AgentSetupScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

void AgentSetupScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeCard();
    setFocus(Qt::OtherFocusReason);
}

void AgentSetupScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        closeScreen();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool AgentSetupScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The card follows the height of what it shows.
    if (watched == _content && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &AgentSetupScreen::placeCard, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void AgentSetupScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintIcons();
}
