/*
 * Builds the calendar widget and keeps it in step with a StandupCalendarState. Buttons only change
 * the state; its `changed` signal leads to _refresh, which copies the title, checks, error and
 * items back into the widgets. One body per view exists from the start, and just the current one
 * is filled and shown. Opening an item or picking a colour runs as a detached coroutine that ends
 * in a reload, so the calendar shows what was changed there. Theme changes take a separate path,
 * through _recolour and _refreshLegend.
 */
#include "ui/standups/standup_calendar.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/standups/standup_formats.h"
#include "ui/common/app_style.h"
#include "ui/common/divider.h"
#include "ui/common/flow_layout.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/standups/calendar_icons.h"
#include "ui/standups/calendar_tiles.h"
#include "ui/standups/my_color.h"
#include "ui/standups/standup_rows.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace standups;

// Uses the global services; the other constructor accepts any set, and both run the same setup.
StandupCalendar::StandupCalendar(QString teamId, bool compact, QWidget *parent)
    : StandupCalendar(std::move(teamId), compact, StandupCalendarState::Services::global(), parent)
{
}

// The state is a child of this widget and is destroyed with it, so handlers connected with `this`
// as context can use _state freely.
StandupCalendar::StandupCalendar(QString teamId, bool compact, StandupCalendarState::Services services, QWidget *parent)
    : QWidget(parent), _state(new StandupCalendarState(std::move(teamId), compact, std::move(services), this))
{
    setObjectName(QStringLiteral("standupCalendar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *header = new QWidget(this);
    auto *headerFlow = new FlowLayout(header, 4);
    headerFlow->setContentsMargins(0, 0, 0, 0);
    headerFlow->setCentred(true);
    const auto stepButton = [&](CalIcon icon, const QString &tip, const QString &action, int delta) {
        auto *button = new QPushButton(header);
        button->setObjectName(action);
        button->setIconSize(QSize(18, 18));
        // Only registers the button with its symbol. _recolour sets the actual icon, both at the
        // end of the constructor and after a theme change.
        _icons.append({button, icon});
        setPlainToolTip(button, tip);
        button->setFixedSize(32, 32);
        setStyleRole(button, "variant", QStringLiteral("text"));
        connect(button, &QPushButton::clicked, this, Telemetry::on(action, [this, delta] { _state->shift(delta); }));
        headerFlow->addWidget(button);
    };
    stepButton(CalIcon::ChevronLeft, QStringLiteral("Назад"), QStringLiteral("calendar.prev"), -1);
    stepButton(CalIcon::ChevronRight, QStringLiteral("Вперёд"), QStringLiteral("calendar.next"), 1);
    auto *today = new QPushButton(QStringLiteral("Сегодня"), header);
    today->setObjectName(QStringLiteral("calendar.today"));
    connect(today, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("calendar.today"), [this] { _state->goToday(); }));
    headerFlow->addWidget(today);
    _title = plainLabel(QString(), 14, header, false);
    _title->setObjectName(QStringLiteral("calendar.title"));
    _title->setFont(sizedFont(_title->font(), 14, QFont::DemiBold));
    _title->setContentsMargins(6, 0, 6, 0);
    // The title takes the room of the widest one any view can show, so the buttons after it stay
    // where they were when the view or the period changes and a second click lands on the same one.
    {
        const QFontMetrics metrics(_title->font());
        const QDate first(QDate::currentDate().year(), 1, 1);
        int widest = 0;
        // Measures the title of each view for 372 days from 1 January, which runs through the
        // whole current year and about a week into the next, so weeks that cross the year's end
        // are measured too.
        for (int day = 0; day < 372; ++day)
            for (const CalView view : {CalView::month, CalView::week, CalView::list})
                widest = std::max(widest, metrics.horizontalAdvance(standups::_title(view, first.addDays(day))));
        // The 12 px are the label's left and right content margins of 6 each; 2 px are spare.
        _title->setFixedWidth(widest + 12 + 2);
        _title->setAlignment(Qt::AlignCenter);
    }
    headerFlow->addWidget(_title);
    auto *segments = new QWidget(header);
    auto *segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    // _segments and _bodies are indexed with int(view), so this list and the one for the bodies
    // must follow the order of the enum's values.
    for (const CalView view : {CalView::month, CalView::week, CalView::list}) {
        auto *segment = new QPushButton(calViewLabel(view), segments);
        segment->setObjectName(QStringLiteral("calendar.view.") + calViewName(view));
        segment->setCheckable(true);
        setStyleRole(segment, "segment", QStringLiteral("true"));
        connect(segment, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("calendar.view.") + calViewName(view), [this, view] {
            // A checkable button flips itself on each click, so clicking the current view would
            // leave it unchecked although the view has not changed. _refresh puts the check back.
            if (_state->view() != view)
                _state->setView(view);
            else
                _refresh();
        }));
        segmentRow->addWidget(segment);
        _segments << segment;
    }
    headerFlow->addWidget(segments);
    column->addWidget(header);

    auto *filters = new QWidget(this);
    auto *filterFlow = new FlowLayout(filters, 6);
    filterFlow->setContentsMargins(0, 0, 0, 0);
    filterFlow->setCentred(true);
    filterFlow->addWidget(mutedLine(QStringLiteral("Показывать:"), filters, 12));
    // The letter names the filter in the state: toggle() takes it here, and _refresh asks shows()
    // with the same one. A new chip needs both.
    const auto chip = [&](const QString &text, std::optional<CalIcon> icon, const QString &action, QChar letter) {
        auto *button = new QPushButton(text, filters);
        button->setObjectName(action);
        button->setCheckable(true);
        if (icon) {
            button->setIconSize(QSize(14, 14));
            _icons.append({button, *icon});
        }
        setStyleRole(button, "chip", QStringLiteral("true"));
        connect(button, &QPushButton::clicked, this, Telemetry::on(action, [this, letter] { _state->toggle(letter); }));
        filterFlow->addWidget(button);
        return button;
    };
    _meetings = chip(QStringLiteral("Встречи"), CalIcon::Camera, QStringLiteral("calendar.filter.meetings"), u'm');
    _tasks = chip(QStringLiteral("Задачи"), CalIcon::CheckBox, QStringLiteral("calendar.filter.tasks"), u't');
    _mine = chip(QStringLiteral("Только мои"), std::nullopt, QStringLiteral("calendar.filter.mine"), u'o');
    column->addWidget(filters);

    _error = dangerLine(QString(), this);
    _error->setObjectName(QStringLiteral("calendar.error"));
    column->addWidget(_error);

    for (const CalView view : {CalView::month, CalView::week, CalView::list}) {
        auto *body = new CalendarBody(view, this);
        // The item is passed on by value, so the coroutine keeps its own copy even if the body
        // gets new data meanwhile.
        connect(body, &CalendarBody::itemClicked, this, [this](const CalItem &item) { runDetached(_openItem(item), "calendar item"); });
        connect(body, &CalendarBody::dayClicked, this, [this](const QDate &day, const QList<CalItem> &items) { runDetached(_openDay(day, items), "calendar day"); });
        column->addWidget(body);
        _bodies << body;
    }
    column->addWidget(new Divider(Qt::Horizontal, this));
    _legend = new QWidget(this);
    _legend->setObjectName(QStringLiteral("calendar.legend"));
    auto *legendFlow = new FlowLayout(_legend, 12);
    legendFlow->setContentsMargins(0, 0, 0, 0);
    legendFlow->setCentred(true);
    column->addWidget(_legend);

    column->addStretch(1);

    // Connected before the first reload, so the load's result reaches the widgets.
    connect(_state, &Notifier::changed, this, &StandupCalendar::_refresh);
    _recolour();
    _refresh();
    // _refresh rebuilds the legend only when its entries differ from _legendShown. With both still
    // empty it does nothing, so the fixed keys need this explicit call.
    _refreshLegend();
    reload();
}

void StandupCalendar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // After the theme switch has reached every widget: the legend's entries are made again.
    if (event->type() == QEvent::PaletteChange && !_icons.isEmpty() && !_recolouring) {
        // One theme switch can bring several palette events; the flag folds them into a single
        // queued pass. It is cleared before the work starts, so a later change can queue again. As
        // `this` is the call's context, Qt drops the call if the calendar is destroyed first.
        _recolouring = true;
        QMetaObject::invokeMethod(this, [this] {
            _recolouring = false;
            _recolour();
            _refreshLegend();
        }, Qt::QueuedConnection);
    }
}

void StandupCalendar::_recolour()
{
    // Read from the palette on each pass, because stored colours would belong to the previous
    // theme.
    const TrelkTokens tokens = TrelkTokens::of(palette());
    for (const auto &[button, icon] : _icons)
        button->setIcon(calIcon(icon, tokens.mainText(), button->iconSize().width()));
}

// Returns at once; the result arrives later through the state's `changed` signal.
void StandupCalendar::reload() { runDetached(_state->reload(), "calendar load"); }

// Relies on _bodies having been filled in the order of the enum's values.
CalendarBody *StandupCalendar::body() const { return _bodies.at(int(_state->view())); }

void StandupCalendar::_refresh()
{
    _title->setText(_state->title());
    // Sets each segment, not just the new one, which also undoes the flip a click has already
    // made.
    for (qsizetype index = 0; index < _segments.size(); ++index)
        _segments.at(index)->setChecked(index == int(_state->view()));
    _meetings->setChecked(_state->shows(u'm'));
    _tasks->setChecked(_state->shows(u't'));
    _mine->setChecked(_state->shows(u'o'));
    // "Only mine" is offered only while tasks are shown. Hiding it leaves the filter's value in
    // the state as it was.
    _mine->setVisible(_state->shows(u't'));
    _error->setText(_state->error());
    _error->setVisible(!_state->error().isEmpty());
    for (qsizetype index = 0; index < _bodies.size(); ++index) {
        CalendarBody *body = _bodies.at(index);
        const bool current = index == int(_state->view());
        // Hidden bodies are left with old data; each is filled in the same pass that makes it
        // visible, and before it is shown.
        if (current)
            body->setData(*_state);
        body->setVisible(current);
    }
    // Rebuilding destroys the legend's buttons, so it is skipped when the entries are the same as
    // those on display.
    if (_legendShown != _state->legend())
        _refreshLegend();
}

void StandupCalendar::_refreshLegend()
{
    // Remembered first, as it is both what _refresh compares against next time and the list the
    // buttons below are made from.
    _legendShown = _state->legend();
    auto *flow = static_cast<FlowLayout *>(_legend->layout());
    // takeAt() hands the item over to the caller, and deleting a layout item does not delete its
    // widget, so both are deleted here. The loop ends when the layout is empty and gives null.
    while (QLayoutItem *item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const TrelkTokens tokens = TrelkTokens::of(palette());
    // Makes one fixed entry, a picture with its text. These are plain widgets that explain
    // symbols; the colour entries further down are buttons.
    const auto key = [&](CalIcon icon, const QColor &colour, const QString &text) {
        auto *entry = new QWidget(_legend);
        auto *row = new QHBoxLayout(entry);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *mark = new QLabel(entry);
        mark->setTextFormat(Qt::PlainText);
        mark->setPixmap(calPixmap(icon, 14, colour));
        row->addWidget(mark);
        row->addWidget(mutedLine(text, entry, 12));
        flow->addWidget(entry);
    };
    key(CalIcon::Camera, tokens.muted(), QStringLiteral(" встреча"));
    key(CalIcon::CheckBox, tokens.muted(), QStringLiteral(" задача"));
    // Uses the same symbol and legible success colour that _icon gives a transcribed meeting, so
    // the key matches the tiles.
    key(CalIcon::CheckCircle, tokens.legible(TrelkTokens::success()), QStringLiteral(" разобрана"));
    key(CalIcon::Film, tokens.muted(), QStringLiteral(" есть видео"));
    for (const Json &entry : _legendShown) {
        auto *button = new QPushButton(_legend);
        button->setObjectName(QStringLiteral("calendar.color"));
        setStyleRole(button, "variant", QStringLiteral("text"));
        // 20 by 20 device pixels at a ratio of 2 make a 10 by 10 dot in painter coordinates, which
        // keeps it sharp on dense screens. A new pixmap's content is undefined, so it is cleared
        // to transparent before drawing.
        QPixmap dot(QSize(10, 10) * 2);
        dot.setDevicePixelRatio(2);
        dot.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is copied into the icon; a pixmap
            // should not be copied while it is being painted on.
            QPainter painter(&dot);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            const Json *colour = json::field(entry, "color");
            // An entry without a "color" field gets the default item colour.
            painter.setBrush(colour ? colorFromHex(*colour) : defaultItemColor());
            painter.drawEllipse(QRectF(0, 0, 10, 10));
        }
        button->setIcon(QIcon(dot));
        button->setIconSize(QSize(10, 10));
        button->setText(QLatin1Char(' ') + json::scalarText(entry, "label"));
        button->setStyleSheet(QStringLiteral("QPushButton { font-size: 12px; padding: 2px 4px; color: %1; }").arg(tokens.muted().name()));
        setPlainToolTip(button, QStringLiteral("Команда «") + json::scalarText(entry, "team") + QStringLiteral("» · ") + json::scalarText(entry, "workgroup")
                           + QStringLiteral(" — щёлкните, чтобы сменить цвет"));
        // Captures a copy of the entry, since _legendShown may be replaced while the colour dialog
        // is open.
        connect(button, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("calendar.color"), [this, entry] { runDetached(_pickColour(entry), "calendar colour"); }));
        flow->addWidget(button);
    }
}

// Reloads whenever the item's dialog or page closes, changed or not, because _open does not report
// what happened there.
QCoro::Task<void> StandupCalendar::_openItem(CalItem item)
{
    // The calendar can be destroyed while the dialog or page is open, so it is checked before the
    // reload.
    const QPointer<StandupCalendar> self(this);
    auto opening = _open(this, std::move(item));
    co_await std::move(opening);
    if (self)
        reload();
}

QCoro::Task<void> StandupCalendar::_openDay(QDate day, QList<CalItem> items)
{
    const QPointer<StandupCalendar> self(this);
    // Qualified because the member function of the same name hides the free one that shows the
    // dialog.
    auto showing = standups::_openDay(this, day, std::move(items));
    const std::optional<CalItem> chosen = co_await std::move(showing);
    // Closing the day without a choice changes nothing, so there is no reload.
    if (!self || !chosen)
        co_return;
    // Goes through the member, so an item opened from the day dialog also reloads the calendar
    // afterwards.
    auto opening = _openItem(*chosen);
    co_await std::move(opening);
}

QCoro::Task<void> StandupCalendar::_pickColour(Json entry)
{
    const QPointer<StandupCalendar> self(this);
    // Passes the entry's own colour and the palette already loaded; pickMyColor asks the platform
    // only if one of them is empty.
    auto picking = pickMyColor(this, json::scalarText(entry, "key"), json::scalarText(entry, "color"), _state->palette(),
                               QStringLiteral("Цвет «") + json::scalarText(entry, "label") + QStringLiteral("»"));
    const std::optional<QString> colour = co_await std::move(picking);
    // Reloading, rather than repainting the one dot, brings the new colour to the items and the
    // legend together.
    if (self && colour)
        reload();
}
