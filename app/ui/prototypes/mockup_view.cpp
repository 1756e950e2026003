/*
 * Shows one screen of a prototype inside a drawn device, or a short text when there is none.
 * `setFields()` picks the screen, passes its tree to the canvas and its platform to the frame, and
 * then has the surround lay both out. The surround repeats that layout on every resize, because
 * the content's height depends on the width, and its minimum height is what makes the scroll area
 * scroll. The two pages of a stacked layout switch between the device and the text.
 */
#include "ui/prototypes/mockup_view.h"

#include "ui/common/plain_label.h"
#include "ui_kit/mockup_canvas.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>

#include <algorithm>

namespace {

const QColor surroundFill = QColor::fromRgba(0xFFEDEDF2);
const QColor frameBorder = QColor::fromRgba(0xFFD9D9E3);

// The device: a white rounded box, the status bar on a phone, the screen's canvas below it.
class DeviceFrame : public QWidget {
public:
    explicit DeviceFrame(QWidget *parent)
        : QWidget(parent)
    {
    }

    // The sizes below follow from this value, but setting it moves nothing: `place()` has to run
    // afterwards.
    QString platform = QStringLiteral("web");
    bool mobile() const { return MockupView::isMobile(platform); }
    qreal radius() const { return mobile() ? 28 : 8; }
    int statusHeight() const { return mobile() ? 32 : 0; }
    int fixedWidth() const { return mobile() ? 390 : 1100; }
    int minimumFrameHeight() const { return mobile() ? 700 : 500; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(frameBorder, 1));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius() - 0.5, radius() - 0.5);
        if (mobile())
            _statusBar(painter, platform);
    }

private:
    // A strip 32 px high: light with black content on iOS, indigo with white content elsewhere.
    void _statusBar(QPainter &painter, const QString &shown) const
    {
        const bool ios = shown == QStringLiteral("ios");
        const QRectF inner = QRectF(rect()).adjusted(1, 1, -1, -1);
        const QRectF strip(inner.left(), inner.top(), inner.width(), 32);
        QPainterPath rounded;
        rounded.addRoundedRect(inner, radius() - 1, radius() - 1);
        QPainterPath band;
        band.addRect(strip);
        painter.setPen(Qt::NoPen);
        // Cutting the band out of the rounded box rounds its top corners to fit the frame and
        // leaves its lower edge straight.
        painter.fillPath(rounded.intersected(band), ios ? MockupRenderer::iosBar : QColor::fromRgba(0xFF3F51B5));
        const QColor content = ios ? QColor(Qt::black) : QColor(Qt::white);
        painter.setPen(content);
        QFont time = font();
        time.setPixelSize(12);
        time.setWeight(QFont::DemiBold);
        painter.setFont(time);
        painter.drawText(strip.adjusted(20, 0, -20, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("9:41"));
        QFont icons(MockupIconFonts::get().filled);
        icons.setPixelSize(13);
        painter.setFont(icons);
        // The battery ends 20 px from the strip's right edge; the next icon is the same 13 px box
        // moved left by its width and a gap of 5.
        const QRectF battery(strip.right() - 20 - 13, strip.center().y() - 6.5, 13, 13);
        painter.drawText(battery, Qt::AlignCenter, QStringLiteral("battery_full"));
        painter.drawText(battery.translated(-13 - 5, 0), Qt::AlignCenter, QStringLiteral("wifi"));
    }
};

// The grey surround: it centres the frame, paints the frame's shadow and grows with a long screen so
// that its scroll area scrolls.
class DeviceSurround : public QWidget {
public:
    DeviceSurround(QWidget *parent)
        : QWidget(parent)
    {
        frame = new DeviceFrame(this);
        canvas = new MockupCanvas(frame);
    }

    DeviceFrame *frame = nullptr;
    MockupCanvas *canvas = nullptr;

    // Lays out the canvas first, since its height decides the frame's. In a surround 1000 px wide
    // a phone is 390 wide at x = 305, with 388 inside the border. Content 900 px high gives
    // max(700, 2 + 32 + 900) = 934, and a minimum height of 966 with 16 px above and below.
    void place()
    {
        const int width = std::min(frame->fixedWidth(), std::max(0, this->width() - 32));
        const int inner = std::max(0, width - 2);
        const int height = canvas->layOutFor(inner);
        const int frameHeight = std::max(frame->minimumFrameHeight(), 2 + frame->statusHeight() + height);
        frame->setGeometry((this->width() - width) / 2, 16, width, frameHeight);
        canvas->setGeometry(1, 1 + frame->statusHeight(), inner, height);
        // The flag is true only without a status bar, when the canvas itself reaches the frame's
        // top corners.
        canvas->setCorners(frame->radius() - 1, !frame->mobile());
        setMinimumHeight(frameHeight + 32);
        update();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), surroundFill);
        if (!frame->isVisible())
            return;
        painter.setRenderHint(QPainter::Antialiasing);
        // The shadow falls outside the frame, where the frame as a child widget can't paint, so
        // its parent draws it.
        MockupRenderer::paintShadow(painter, frame->geometry(), frame->radius(), QColor::fromRgba(0x22000000), 14, 4);
    }
};

// The cast is unchecked and holds only for `_surround`, which the constructor creates as a
// `DeviceSurround`.
DeviceSurround *surroundOf(QWidget *widget) { return static_cast<DeviceSurround *>(widget); }

} // namespace

MockupView::MockupView(QWidget *parent)
    : QWidget(parent)
{
    _pages = new QStackedLayout(this);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The surround follows the viewport's width, so a resized view reaches `resizeEvent()` and is
    // laid out again.
    _scroll->setWidgetResizable(true);
    auto *surround = new DeviceSurround(_scroll);
    _surround = surround;
    _frame = surround->frame;
    _canvas = surround->canvas;
    _scroll->setWidget(surround);
    _empty = plainLabel(QStringLiteral("В прототипе нет экранов"), 14, this);
    _empty->setAlignment(Qt::AlignCenter);
    _pages->addWidget(_scroll);
    _pages->addWidget(_empty);
    _pages->setCurrentWidget(_empty);
}

// Null while the empty text is shown, so a caller has to check before using it.
QWidget *MockupView::frame() const { return _showing ? _frame : nullptr; }

void MockupView::setFields(Fields fields)
{
    // `screen` below points into the document held by `_fields`, so the fields are stored first
    // and must not change before the method ends.
    _fields = std::move(fields);
    const MockupScreen *screen = nullptr;
    if (_fields.document && !_fields.document->screens.empty()) {
        const std::vector<MockupScreen> &screens = _fields.document->screens;
        const auto named = std::find_if(screens.begin(), screens.end(), [this](const MockupScreen &s) { return s.id == _fields.screenId; });
        // An id that isn't in the document falls back to the first screen; `_shownId` then differs
        // from the requested id.
        screen = named != screens.end() ? &*named : &screens.front();
    }
    if (!screen) {
        // Nothing to show and nothing to capture; the last screen's tree is let go.
        _shownId.clear();
        _showing = false;
        _frame->setObjectName(QString());
        _canvas->setScreen(MockupNode(QString(), QStringLiteral("page")), MockupRenderer());
        _pages->setCurrentWidget(_empty);
        return;
    }
    _shownId = screen->id;
    _showing = true;
    // A copy is changed, so the platform of one screen doesn't stick to the stored renderer.
    MockupRenderer renderer = _fields.renderer;
    renderer.platform = screen->platform;
    auto *surround = surroundOf(_surround);
    surround->frame->platform = screen->platform;
    _frame->setObjectName(_fields.captureKey);
    _canvas->setScreen(screen->root, std::move(renderer));
    // Has to follow both the new platform and the new tree: it reads the frame's sizes from one
    // and the content's height from the other.
    surround->place();
    _pages->setCurrentWidget(_scroll);
}
