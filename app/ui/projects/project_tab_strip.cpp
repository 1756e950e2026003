/*
 * Builds the row of tabs and turns mouse gestures on it into calls to OpenProjects. HomeTab and
 * OpenTab read which tab is shown from OpenProjects when they paint, so a click goes there and the
 * look follows on the next rebuild() or repaint. Each OpenTab caches its project's marks and works
 * out its own width; fitTabs() then lowers a common cap until the tabs fit the scroll area. The
 * strip filters its tabs' events to tell a click from a drag. Active index 0 is the projects list,
 * so entry i of _tabs has active index i + 1.
 */
#include "ui/projects/project_tab_strip.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/projects/open_projects.h"
#include "services/projects/project_activity.h"
#include "services/projects/project_work.h"
#include "services/shell/notices.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"
#include "ui/projects/project_tab_icons.h"
#include "ui/shell/panel_buttons.h"

#include <QApplication>
#include <algorithm>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

namespace {

// Shared by the live tint, the live top line, the camera icon and the unread badge.
const QColor liveColour(0xBE, 0x22, 0x2A);
constexpr int stripHeight = 42;
// The floor wins over the strip's cap: tabs that do not fit even at this width overflow and have
// to be scrolled.
constexpr int tabMinWidth = 130;
// The limit of a tab without marks; widest() raises it by the room the marks take.
constexpr int tabMaxWidth = 240;

// The shown tab stands out from the strip: the raised surface with hairlines at its sides.
void paintRaised(QPainter &p, const QRect &rect, const TrelkTokens &tokens)
{
    p.fillRect(rect, tokens.raised());
    p.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), tokens.border());
    // QRect::right() is left + width - 1, so this hairline lies on the last column inside the tab.
    p.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), tokens.border());
}

// The fixed first tab, which leads to the projects list. It is not in the strip's _tabs, so it
// handles its own click and cannot be dragged, and whoever changes the active tab has to call
// update() on it.
class HomeTab : public QWidget {
public:
    explicit HomeTab(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("tab.projects"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(stripHeight);
        setMinimumWidth(110);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release outside the tab cancels the click. Telemetry::on returns a callable, and the
        // trailing parentheses run it at once.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            Telemetry::on(QStringLiteral("tabs.projects"), [] { OpenProjects::instance().setActive(0); })();
    }

    void paintEvent(QPaintEvent *) override
    {
        const bool shown = OpenProjects::instance().activeIndex() == 0;
        const TrelkTokens tokens = TrelkTokens::of(palette());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (shown) {
            paintRaised(p, rect(), tokens);
            p.fillRect(QRectF(0, 0, width(), 2.5), tokens.accent());
        }
        p.drawPixmap(12, (height() - 18) / 2, projectTabIcon(QStringLiteral("grid"), tokens.mainText(), 18, devicePixelRatioF()));
        QFont font = p.font();
        font.setBold(shown);
        p.setFont(font);
        p.setPen(tokens.mainText());
        p.drawText(QRect(36, 0, width() - 40, height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Проекты"));
    }
};

// One open project's tab. It holds a copy of the project and a snapshot of its marks, which stays
// as it is until refresh() reads the services again. Clicks and drags are handled by the strip's
// event filter; the tab itself handles its tooltip, its painting and its close button.
class OpenTab : public QWidget {
public:
    OpenTab(Project project, std::function<void(const Project &)> onClose, QWidget *parent)
        : QWidget(parent), _project(std::move(project))
    {
        // ProjectTabStrip::tabOf() finds the tab by this name, so both must build it the same way.
        setObjectName(QStringLiteral("tab.") + _project.id);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(stripHeight);
        setMouseTracking(true);
        _close = new QToolButton(this);
        _close->setObjectName(QStringLiteral("tabs.close"));
        _close->setAutoRaise(true);
        _close->setIconSize(QSize(12, 12));
        _close->setStyleSheet(QStringLiteral("padding: 0px;"));
        setPlainToolTip(_close, QStringLiteral("Закрыть вкладку"));
        const auto close = Telemetry::on(QStringLiteral("tabs.close"), [this, onClose] {
            if (onClose)
                onClose(_project);
        });
        connect(_close, &QToolButton::clicked, this, [close] { close(); });
        refreshIcon();
        refresh();
    }

    const Project &project() const { return _project; }
    // The icon is a picture drawn in the palette's muted colour, so it has to be made again when
    // the palette changes.
    void refreshIcon() { _close->setIcon(trelkIcon(TrelkIcon::Close, TrelkTokens::of(palette()).muted(), 12)); }

    // The marks are read before applyWidth(), because the name's left edge and the badge's width
    // both depend on them.
    void refresh()
    {
        _live = ProjectActivity::instance().liveFor(_project.id);
        _work = ProjectActivity::instance().workingFor(_project.id);
        _unread = ProjectWork::codingUnread(_project.id) + Notices::instance().unread(_project.id);
        // The live text is the tooltip of the whole tab. Without one the tooltip is cleared and
        // event() decides what to show.
        setPlainToolTip(this, !_live.isEmpty() ? _live : QString());
        applyWidth();
        update();
    }

    // The width the whole name, its marks and the close button need, within the tab's limits. The
    // widest limit holds the name and the close button; the work ring and the unread badge come on top,
    // so a mark never cuts a name that fits without one (the strip narrows the tabs when they crowd).
    int naturalWidth() const
    {
        // Measured in bold even for a tab that is not shown, so a tab keeps its width when it
        // becomes the shown one and its name turns bold.
        QFont bold = font();
        bold.setBold(true);
        const int text = QFontMetrics(bold).horizontalAdvance(_project.name);
        // A 100 px name without marks needs 10 + 100 + 4 + 0 + 30 = 144. With a ring and a 24 px
        // badge it needs 32 + 100 + 4 + 24 + 30 = 190.
        return std::clamp(nameLeft() + text + 4 + badgeWidth() + 30, tabMinWidth, widest());
    }
    // 240 for a plain tab, 240 + 22 = 262 with a ring or camera, and 286 when a 24 px badge is
    // added.
    int widest() const { return tabMaxWidth + (nameLeft() - plainNameLeft) + badgeWidth(); }
    // The strip narrows its tabs when they do not all fit.
    void setWidthCap(int cap)
    {
        // The cap is kept, so a later refresh() still respects it until the strip sets another.
        _cap = cap;
        applyWidth();
    }
    // The name as it is drawn, cut with an ellipsis only where the tab is too narrow for it.
    QString shownName() const
    {
        QFont font = this->font();
        // Bold text is wider, so the name is measured in the weight paintEvent() uses; otherwise
        // the ellipsis could come at the wrong place.
        font.setBold(isShown());
        return QFontMetrics(font).elidedText(_project.name, Qt::ElideRight, nameRight() - nameLeft());
    }

protected:
    bool event(QEvent *event) override
    {
        // With a live text QWidget shows the ordinary tooltip. Without one the work text appears
        // over the ring alone, and elsewhere on the tab an open tooltip is hidden.
        if (event->type() == QEvent::ToolTip && _live.isEmpty()) {
            const auto *help = static_cast<QHelpEvent *>(event);
            if (!_work.isEmpty() && markRect().contains(help->pos()))
                showPlainToolTip(help->globalPos(), _work, this);
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(event);
    }

    // The button ends 6 px before the tab's right edge and starts at width - 26, which leaves 4 px
    // after the area of name and badge that ends at width - 30.
    void resizeEvent(QResizeEvent *) override { _close->setGeometry(width() - 26, (height() - 20) / 2, 20, 20); }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            refreshIcon();
    }

    void paintEvent(QPaintEvent *) override
    {
        const bool shown = isShown();
        const TrelkTokens tokens = TrelkTokens::of(palette());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (shown)
            paintRaised(p, rect(), tokens);
        // The layers go from back to front: raised surface, live tint, top line, mark, badge,
        // name. The tint is translucent, so the surface beneath still shows through.
        if (!_live.isEmpty()) {
            QColor tint = liveColour;
            tint.setAlphaF(tokens.isDark ? 0.18 : 0.10);
            p.fillRect(rect(), tint);
        }
        if (shown)
            p.fillRect(QRectF(0, 0, width(), 2.5), _live.isEmpty() ? tokens.accent() : liveColour);
        const int x = 10;
        // The camera and the ring share one place, and a live call wins when the project has both.
        if (!_live.isEmpty()) {
            p.drawPixmap(x, (height() - 16) / 2, projectTabIcon(QStringLiteral("camera"), liveColour, 16, devicePixelRatioF()));
        } else if (!_work.isEmpty()) {
            const QRectF ring(x + 1, height() / 2.0 - 7, 14, 14);
            p.setPen(QPen(tokens.border(), 2));
            p.drawEllipse(ring);
            p.setPen(QPen(tokens.accent(), 2, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // This starts at the top and runs clockwise over 120 degrees, a third of the ring.
            p.drawArc(ring, 90 * 16, -120 * 16);
        }
        if (_unread > 0) {
            const QFont font = badgeFont();
            const QString count = QString::number(_unread);
            // badgeWidth() includes the 6 px gap, which is not painted. In a 200 px tab with
            // badgeWidth() 24 the badge is 18 wide at x = 152, and the name's area ends at 146.
            const int w = badgeWidth() - 6;
            const QRect badge(width() - 30 - w, (height() - 18) / 2, w, 18);
            p.setPen(Qt::NoPen);
            p.setBrush(liveColour);
            p.drawRoundedRect(badge, 9, 9);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, count);
        }
        QFont font = this->font();
        font.setBold(shown);
        p.setFont(font);
        p.setPen(tokens.mainText());
        p.drawText(QRect(nameLeft(), 0, nameRight() - nameLeft(), height()), Qt::AlignLeft | Qt::AlignVCenter, shownName());
    }

private:
    bool isShown() const
    {
        // Compared by id, as a tab does not know its position. While the projects list is shown
        // there is no active project and every project tab answers false.
        return OpenProjects::instance().activeProject() && OpenProjects::instance().activeProject()->id == _project.id;
    }
    bool marked() const { return !_live.isEmpty() || !_work.isEmpty(); }
    static constexpr int plainNameLeft = 10;
    // A ring or camera lies within the first 28 px, so the name moves from 10 to 32.
    int nameLeft() const { return marked() ? 32 : plainNameLeft; }
    int nameRight() const { return width() - 30 - badgeWidth(); }
    QFont badgeFont() const
    {
        QFont font = this->font();
        font.setPixelSize(10);
        font.setBold(true);
        return font;
    }
    // The unread badge and its gap before the name, 0 without one.
    int badgeWidth() const
    {
        if (_unread <= 0)
            return 0;
        // The least width of 18 equals the badge's height, so a short count sits in a circle;
        // longer counts get 4 px on each side. The last 6 is the gap to the name.
        return std::max(18, QFontMetrics(badgeFont()).horizontalAdvance(QString::number(_unread)) + 8) + 6;
    }
    void applyWidth()
    {
        // The clamp comes after the cap, so a cap below tabMinWidth still gives tabMinWidth.
        const int wanted = std::clamp(std::min(naturalWidth(), _cap), tabMinWidth, widest());
        // The minimum is compared too, because a new widget may happen to have the wanted width
        // without being fixed to it yet. When both match, no new layout is asked for.
        if (wanted != width() || minimumWidth() != wanted)
            setFixedWidth(wanted);
        // A hidden widget gets its resize event only when it is shown, so the button is placed
        // here as well.
        _close->setGeometry(width() - 26, (height() - 20) / 2, 20, 20);
    }
    QRect markRect() const { return QRect(8, 0, 20, height()); }

    Project _project;
    QToolButton *_close;
    QString _live;
    QString _work;
    int _unread = 0;
    // No cap until the strip's first fitTabs().
    int _cap = QWIDGETSIZE_MAX;
};

} // namespace

ProjectTabStrip::ProjectTabStrip(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(stripHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(0);
    _home = new HomeTab(this);
    row->addWidget(_home);
    auto *scroll = _scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Both scroll bars are off; the strip brings a tab that overflows into view with
    // ensureWidgetVisible().
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(stripHeight);
    _tabsArea = new QWidget(scroll);
    _tabsArea->setObjectName(QStringLiteral("tabs.strip"));
    _tabsRow = new QHBoxLayout(_tabsArea);
    _tabsRow->setContentsMargins(0, 0, 0, 0);
    _tabsRow->setSpacing(1);
    // The stretch stays last and pushes the tabs to the left; rebuild() inserts the tabs before
    // it.
    _tabsRow->addStretch(1);
    scroll->setWidget(_tabsArea);
    // The room for tabs is the viewport's width, so its resize, seen in eventFilter(), is what
    // calls for a new fit.
    scroll->viewport()->installEventFilter(this);
    row->addWidget(scroll, 1);
    row->addWidget(new NoticesButton(this));
    row->addWidget(new SettingsButton(this));
    connect(&ProjectActivity::instance(), &Notifier::changed, this, &ProjectTabStrip::refreshMarks);
}

void ProjectTabStrip::fitTabs()
{
    if (_tabs.isEmpty())
        return;
    // Tabs keep their natural widths while they fit; otherwise the widest give way first, down to
    // the least width, and the shown tab is scrolled into view.
    QList<int> natural;
    for (QWidget *tab : std::as_const(_tabs))
        natural << static_cast<OpenTab *>(tab)->naturalWidth();
    // The gaps lie between tabs, so n tabs lose n - 1 of them.
    const int available = _scroll->viewport()->width() - _tabsRow->spacing() * int(_tabs.size() - 1);
    const auto total = [&](int cap) {
        int sum = 0;
        for (int width : natural)
            sum += std::min(width, cap);
        return sum;
    };
    int cap = *std::max_element(natural.begin(), natural.end());
    // The sum cannot grow as the cap falls, so the first cap that fits is the largest one. Natural
    // widths 240, 180 and 130 with 480 available add up to 550; the cap falls to 175, giving 175 +
    // 175 + 130 = 480, and the narrowest tab keeps its width.
    while (cap > tabMinWidth && total(cap) > available)
        --cap;
    for (QWidget *tab : std::as_const(_tabs))
        static_cast<OpenTab *>(tab)->setWidthCap(cap);
    // For the projects list this gives -1, and nothing is scrolled.
    const int active = OpenProjects::instance().activeIndex() - 1;
    if (active >= 0 && active < _tabs.size()) {
        QWidget *shown = _tabs.at(active);
        // Deferred so the layout can take up the new widths before scrolling. The tab is the
        // timer's context, so the call is dropped if a rebuild deletes the tab first.
        QTimer::singleShot(0, shown, [this, shown] { _scroll->ensureWidgetVisible(shown, 0, 0); });
    }
}

QString ProjectTabStrip::shownName(const QString &projectId) const
{
    // The cast holds because rebuild() puts nothing but OpenTab objects into _tabs; a null result
    // stays null.
    const auto *tab = static_cast<const OpenTab *>(tabOf(projectId));
    return tab ? tab->shownName() : QString();
}

QWidget *ProjectTabStrip::tabOf(const QString &projectId) const
{
    // Searches _tabs and not the child widgets, since a tab replaced by rebuild() remains a child
    // under the same name until its deferred deletion.
    for (QWidget *tab : _tabs)
        if (tab->objectName() == QStringLiteral("tab.") + projectId)
            return tab;
    return nullptr;
}

void ProjectTabStrip::rebuild()
{
    for (QWidget *tab : std::as_const(_tabs)) {
        _tabsRow->removeWidget(tab);
        // A rebuild can be set off by a click still being handled on one of these tabs, so the tab
        // is freed later, from the event loop.
        tab->deleteLater();
    }
    _tabs.clear();
    const QList<Project> projects = OpenProjects::instance().projects();
    for (int i = 0; i < projects.size(); ++i) {
        // The tab copies _onClose here, so a callback set later reaches just the tabs built after
        // it.
        auto *tab = new OpenTab(projects.at(i), _onClose, _tabsArea);
        tab->installEventFilter(this);
        _tabsRow->insertWidget(i, tab);
        _tabs << tab;
    }
    fitTabs();
    _home->update();
}

// Keeps the tab widgets and reads their marks again. The fit follows because a mark that comes or
// goes changes a tab's natural width.
void ProjectTabStrip::refreshMarks()
{
    for (QWidget *tab : std::as_const(_tabs))
        static_cast<OpenTab *>(tab)->refresh();
    fitTabs();
    _home->update();
}

int ProjectTabStrip::dropPosition(int from, int x) const
{
    // Counts the other tabs whose centre lies left of x, which is the index in the list without
    // the dragged tab. With 130 px tabs A, B, C at 110, 241 and 372, the centres are 174, 305 and
    // 436; dragging A to x = 320 passes B alone and gives 1, so the order becomes B, A, C.
    int position = 0;
    for (int i = 0; i < _tabs.size(); ++i) {
        if (i == from)
            continue;
        // Mapped to the strip, so the scroll offset of the tabs is already in the position.
        const QRect geometry(_tabs.at(i)->mapTo(this, QPoint(0, 0)), _tabs.at(i)->size());
        if (geometry.center().x() < x)
            ++position;
    }
    return position;
}

bool ProjectTabStrip::eventFilter(QObject *watched, QEvent *event)
{
    // The resize is not consumed: the viewport is not in _tabs, so the event goes on to the base
    // class below.
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize)
        fitTabs();
    auto *tab = qobject_cast<QWidget *>(watched);
    const int index = int(_tabs.indexOf(tab));
    if (index < 0)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // A press only notes the tab and the place; whether it is a click or a drag is settled by
        // the moves and the release. A left press on the close button is taken by that button and
        // does not get here.
        _dragFrom = index;
        _pressAt = mouse->position().toPoint();
        _dragging = false;
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Tabs track the mouse, so moves also arrive with no button held; those are left to the
        // tab.
        if (_dragFrom != index || !(mouse->buttons() & Qt::LeftButton))
            break;
        // Once the drag distance is passed the gesture stays a drag, even if the mouse returns to
        // where it was pressed.
        if (!_dragging && (mouse->position().toPoint() - _pressAt).manhattanLength() >= QApplication::startDragDistance())
            _dragging = true;
        if (_dragging) {
            _dropAt = dropPosition(_dragFrom, tab->mapTo(this, mouse->position().toPoint()).x());
            update();
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (_dragFrom != index || mouse->button() != Qt::LeftButton)
            break;
        // The drag state is copied and reset before OpenProjects is called, since that call can
        // lead to a rebuild that replaces _tabs.
        const bool dragged = _dragging;
        const int from = _dragFrom;
        _dragFrom = -1;
        _dragging = false;
        _dropAt = -1;
        update();
        if (dragged) {
            // Both positions count project tabs from 0, without the projects list; the target
            // counts the other tabs.
            OpenProjects::instance().reorder(from, dropPosition(from, tab->mapTo(this, mouse->position().toPoint()).x()));
        } else if (tab->rect().contains(mouse->position().toPoint())) {
            // Copied, because opening the project may retire the tab that holds it.
            const Project project = static_cast<OpenTab *>(tab)->project();
            Telemetry::on(QStringLiteral("tabs.project"), [project] { OpenProjects::instance().open(project); })();
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ProjectTabStrip::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QPainter p(this);
    p.fillRect(rect(), tokens.background());
    if (_dragging && _dropAt >= 0 && !_tabs.isEmpty()) {
        QList<QWidget *> others = _tabs;
        // _dropAt is an index among the other tabs, so the dragged one is taken out before looking
        // it up. With A dragged out of A, B, C and _dropAt 1, the mark belongs at C's left edge;
        // past the last tab it belongs at that tab's right edge.
        others.removeAt(_dragFrom);
        const int x = _dropAt < others.size() ? others.at(_dropAt)->mapTo(this, QPoint(0, 0)).x()
                                              : (others.isEmpty() ? _home->width()
                                                                  : others.last()->mapTo(this, QPoint(others.last()->width(), 0)).x());
        p.fillRect(QRect(x - 1, 6, 3, height() - 12), tokens.accent());
    }
}
