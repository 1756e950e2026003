/*
 * Turns the state of a product run into a column of rows and builds that column anew whenever
 * something changes. Signals from the panel state and palette changes go to _schedule, which folds
 * them into one later _rebuild; that clears the column and asks _runRow for a row per runnable
 * component, and _runRow adds the port card, device picker and output where the state calls for
 * them. Button handlers start work on the run or its panel state, and the result comes back as
 * another change signal. Rows hold no state of their own: what must outlive a rebuild sits in
 * _outputOpen and _shares, both keyed by component name.
 */
#include "ui/product_run/product_run_panel.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/demo_tunnel/demo_tunnels.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/message_banner.h"
#include "ui/common/plain_text.h"
#include "ui/common/web_address.h"
#include "ui/demo_tunnel/demo_share_controls.h"
#include "ui/local_run/run_panel_parts.h"

#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

using namespace runparts;

// The last output line in at most two lines, the second cut with an ellipsis.
class LineTail : public QLabel {
public:
    // The whole line is kept in _full because the label's own text may be replaced by a shortened
    // one; measuring, eliding and the tooltip work from _full.
    LineTail(QString text, QWidget *parent) : QLabel(parent), _full(std::move(text))
    {
        setObjectName(QStringLiteral("lastLine"));
        // Program output can contain angle brackets, so it is shown as plain text and not taken
        // for rich text.
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(11);
        setFont(font);
        // With the width ignored, a long output line can't push the panel wider: the label takes
        // the width it is given and adapts its height.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setPlainToolTip(this, _full);
        setText(_full);
    }

    bool hasHeightForWidth() const override { return true; }
    // Height follows the number of wrapped lines, held between one and two. With a line spacing of
    // 14, a text that wraps into five lines gets 14 * 2 + 2 = 30 pixels, the same as one that
    // wraps into two.
    int heightForWidth(int width) const override
    {
        // A width of zero or less yields no spans at all, so the lower bound still reserves one
        // line before the first layout.
        const int lines = std::clamp(int(_spans(width).size()), 1, 2);
        return fontMetrics().lineSpacing() * lines + 2;
    }
    // Measuring just the first 60 characters keeps the preferred width bounded however long the
    // line is.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(_full.left(60)), heightForWidth(width())}; }
    // A minimum width of zero lets the layout shrink the label as far as it needs.
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

protected:
    // The text is worked out from _full on every resize, so widening the panel brings back words
    // that a narrower width had cut.
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        const int width = event->size().width();
        const QList<QPair<int, int>> spans = _spans(width);
        QString shown = _full;
        // Up to two lines fit as they are. With spans (0, 40), (40, 38), (78, 20) the first line
        // is characters 0 to 39, and everything from 40 on is squeezed into the second line with
        // an ellipsis. The explicit newline keeps the break where _spans found it.
        if (spans.size() > 2)
            shown = _full.mid(spans[0].first, spans[0].second).trimmed() + QLatin1Char('\n')
                    + fontMetrics().elidedText(_full.mid(spans[1].first), Qt::ElideRight, width - 2);
        // Setting a text makes the label ask for a new layout, which can lead to another resize,
        // so an unchanged text is left alone.
        if (shown != text())
            setText(shown);
    }

private:
    // Where each line starts and how long it is when the text wraps at that width.
    QList<QPair<int, int>> _spans(int width) const
    {
        // Lays the text out off screen with the label's font. heightForWidth needs the number of
        // lines, resizeEvent also their positions.
        QList<QPair<int, int>> spans;
        if (width <= 0)
            return spans;
        QTextLayout layout(_full, font());
        QTextOption option;
        // Paths and other long words without spaces may break anywhere; otherwise they would run
        // past the width and be counted as one line.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The same two pixels are taken off here as in the eliding in resizeEvent, so both
            // agree on how much fits on a line.
            line.setLineWidth(width - 2);
            spans << qMakePair(line.textStart(), line.textLength());
        }
        layout.endLayout();
        return spans;
    }

    QString _full;
};

// States without an icon of their own, among them needs_device and stopped, fall through to the
// plain circle.
TrelkIcon stateIcon(const QString &state)
{
    if (state == QLatin1String("running"))
        return TrelkIcon::Check;
    if (state == QLatin1String("starting"))
        return TrelkIcon::Hourglass;
    if (state == QLatin1String("failed"))
        return TrelkIcon::Error;
    return TrelkIcon::Circle;
}

// Starting has no colour of its own: its hourglass is grey like the circle of a component that
// isn't running.
QColor stateColour(const QString &state)
{
    if (state == QLatin1String("running"))
        return green;
    if (state == QLatin1String("failed"))
        return red;
    return grey;
}

} // namespace

// The panel state is a child of the panel and goes with it, which is why button handlers hold it
// through a QPointer. The first rebuild is called directly, so the panel has its content before
// any signal arrives.
ProductRunPanel::ProductRunPanel(ExpressRun *run, ProductRunPanelState::MoveToFreePort move, QWidget *parent)
    : QWidget(parent), _state(new ProductRunPanelState(run, std::move(move), this)), _column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("productRunPanel"));
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(10);
    connect(_state, &Notifier::changed, this, &ProductRunPanel::_schedule);
    _rebuild();
}

// Icon and link colours are computed from the palette while the widgets are built, so a switch
// between light and dark needs new widgets and not just a repaint.
void ProductRunPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        _schedule();
}

// Output lines may come many at a time: one rebuild for all the changes of one turn of the event loop.
void ProductRunPanel::_schedule() { callSoon(this, _scheduled, [this] { _rebuild(); }); }

// Works in three steps whose order matters: rescue the demo controls from the old rows, fill the
// column again, then drop the controls that no new row took.
void ProductRunPanel::_rebuild()
{
    // The controls are children of the old rows and would be destroyed along with them, so they
    // move to the panel before the column is cleared. The used mark is reset here and set again by
    // _runRow.
    for (Share &share : _shares) {
        share.used = false;
        if (share.controls) {
            share.controls->hide();
            share.controls->setParent(this);
        }
    }
    clear(_column);
    ExpressRun *run = _state->run();
    // Without a run the column stays empty, and _runRow and the methods it calls can rely on a run
    // being there.
    if (!run)
        return;
    if (!run->error().isEmpty())
        _column->addWidget(messageBanner(run->error(), red, this, "banner"));
    if (!_state->error().isEmpty())
        _column->addWidget(messageBanner(_state->error(), red, this, "banner"));
    if (!_state->done().isEmpty())
        _column->addWidget(messageBanner(QStringLiteral("✓ ") + _state->done(), green, this, "banner"));
    for (const ExpressComponent &component : run->runnable())
        _column->addWidget(_runRow(component));
    // The rows stay at the top of a taller panel instead of spreading over it.
    _column->addStretch(1);
    // A share is left unused when its component is no longer runnable, has no demo port, or
    // neither runs nor shows a demo. The iterator moves on by itself for kept entries and through
    // the result of erase for removed ones, since erasing invalidates the old one.
    for (auto share = _shares.begin(); share != _shares.end();) {
        if (share->used && share->controls) {
            ++share;
            continue;
        }
        if (share->controls)
            share->controls->deleteLater();
        share = _shares.erase(share);
    }
}

// Builds one row from what the run's status says at this moment. Nothing here is updated later:
// the next change replaces the whole row.
QWidget *ProductRunPanel::_runRow(const ExpressComponent &component)
{
    ExpressRun *run = _state->run();
    const QString name = component.name;
    const QString state = run->status().state(name);
    const QStringList lines = run->status().lines(name);
    const QString url = componentUrl(component.plan);
    const bool service = component.plan.isService();
    const bool running = state == QLatin1String("running");
    const bool starting = state == QLatin1String("starting");
    const bool needsDevice = state == QLatin1String("needs_device");
    // Handlers capture these guarded pointers by value, because a click may come after the run or
    // the panel state has gone.
    const QPointer<ProductRunPanelState> panel = _state;
    const QPointer<ExpressRun> guard = run;

    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("row:") + name);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto *status = new QHBoxLayout;
    status->setSpacing(8);
    QLabel *mark = iconLabel(stateIcon(state), stateColour(state), row);
    mark->setObjectName(QStringLiteral("status"));
    setPlainToolTip(mark, ProductRunPanelState::tooltip(state));
    status->addWidget(mark, 0, Qt::AlignVCenter);
    QLabel *title = label(name + QStringLiteral(" · ") + ProductRunPanelState::word(state, service), row, 14, nullptr, true);
    title->setObjectName(QStringLiteral("title"));
    status->addWidget(title, 1);
    // While a device is being waited for there is a cancel button in the title line; it stops this
    // one component and leaves the others alone.
    if (needsDevice) {
        QPushButton *cancel = button(QStringLiteral("Отмена"), QStringLiteral("run.stop"), [guard, component] {
            if (guard)
                runDetached(guard->launches().stopOne(component), "product run cancel");
        }, row, "text");
        status->addWidget(cancel, 0, Qt::AlignVCenter);
    }
    column->addLayout(status);

    // The address comes from the version's own run file: only a web address becomes a link.
    if (isWebAddress(url) && running) {
        auto *links = new QHBoxLayout;
        links->setSpacing(4);
        QPushButton *open = button(url, QStringLiteral("run.open"), [url] { openWebAddress(url); }, row, "text");
        open->setObjectName(QStringLiteral("url"));
        // The link colour is adjusted to the current palette so that it stays readable on a light
        // and on a dark background.
        open->setStyleSheet(QStringLiteral("color: %1;").arg(TrelkTokens::of(palette()).legible(blue).name()));
        links->addWidget(open);
        // Copying needs nothing but the captured address; the panel state is told afterwards so
        // that the confirmation banner appears.
        links->addWidget(iconButton(TrelkIcon::Copy, QStringLiteral("Скопировать ссылку"), QStringLiteral("run.copy"), [panel, url] {
            QGuiApplication::clipboard()->setText(url);
            if (panel)
                panel->copied();
        }, row));
        links->addStretch(1);
        column->addLayout(links);
    }
    if (!run->status().note(name).isEmpty()) {
        QLabel *shown = label(run->status().note(name), row, 12, &grey);
        shown->setObjectName(QStringLiteral("note"));
        column->addWidget(shown);
    }
    // Demo controls need a port above zero. They are shown for a running component, and also for
    // one that has stopped while a demo under the same key and version is still showing, so that
    // the demo can still be managed.
    const int demoPort = componentDemoPort(component);
    const QString key = ExpressRun::demoKey(component);
    if (demoPort > 0 && (running || DemoTunnels::of(run->project())->showing(key, run->version()))) {
        Share &share = _shares[name];
        // Controls from the previous rebuild are reused while key and port match. If the port
        // moves from 8080 to 8081, the old controls are scheduled for deletion and new ones are
        // made for 8081.
        if (!share.controls || share.key != key || share.port != demoPort) {
            if (share.controls)
                share.controls->deleteLater();
            share = {new DemoShareControls(run->project(), key, demoPort, run->version(), row), key, demoPort, false};
        }
        // Without this mark the sweep at the end of _rebuild would delete the controls just placed
        // in the row.
        share.used = true;
        column->addWidget(share.controls);
        // _rebuild hid the controls when it took them out of the old row, and a widget hidden
        // explicitly doesn't reappear with its new parent.
        share.controls->show();
    }
    if (!run->status().step(name).isEmpty()) {
        QLabel *step = label(run->status().step(name) + QStringLiteral("…"), row, 13, &blue);
        step->setObjectName(QStringLiteral("step"));
        column->addWidget(step);
    }
    // Services get no such hint; for applications the text depends on the kind, since a first
    // Flutter build can take minutes.
    if (starting && !service) {
        QLabel *hint = label(component.plan.kind == QLatin1String("flutter")
                                 ? QStringLiteral("Первая сборка приложения занимает несколько минут — строка ниже показывает, что происходит. "
                                                  "Когда оно откроется, здесь будет «открыто».")
                                 : QStringLiteral("Запускается — строка ниже показывает, что происходит."),
                             row, 12, &grey);
        hint->setObjectName(QStringLiteral("startingHint"));
        column->addWidget(hint);
    }
    if (needsDevice)
        column->addWidget(_devicePicker(component, row));
    // A port card explains the failure better than the last output line, so it takes its place.
    // Without a holder the last line is shown, except for a running service; a running application
    // keeps it.
    if (const std::optional<PortHolder> holder = run->status().holder(name))
        column->addWidget(_portCard(component, *holder, row));
    else if (!lines.isEmpty() && (!running || !service))
        column->addWidget(new LineTail(lines.last(), row));
    // Full output is offered from two lines on, as LineTail already covers a single one, and is
    // left out once the component runs. While starting it is offered at any length: a failed
    // component with one line gets no toggle, a starting one with none does.
    if ((lines.size() >= 2 && !running) || starting)
        column->addWidget(_output(name, lines, row));
    return row;
}

// The kind of holder decides the explanation and which ways out are offered; the frame around them
// is the same for all kinds.
QWidget *ProductRunPanel::_portCard(const ExpressComponent &component, const PortHolder &holder, QWidget *parent)
{
    const QString port = QString::number(holder.port);
    const QString name = component.name;
    const QPointer<ProductRunPanelState> panel = _state;
    const bool idle = _state->busy().isEmpty();
    QString heading;
    QString body;
    QList<QPushButton *> buttons;
    // Buttons are collected first and placed at the end, because the move button is shared by
    // several kinds and the list may stay empty.
    switch (holder.kind) {
    case HolderKind::sameProject:
        heading = QStringLiteral("Этот сервис уже работает");
        body = QStringLiteral("Пока агент собирал продукт, он сам запустил его (в Docker это проект «") + holder.composeProject
               + QStringLiteral("»), и он до сих пор работает. Второй экземпляр запустить нельзя: порт ") + port
               + QStringLiteral(" — «дверь», через которую к сервису подключаются, — занят первым. Проще всего пользоваться уже запущенным.");
        buttons << button(QStringLiteral("Пользоваться запущенным"), QStringLiteral("run.port.use-running"), [panel, name] {
            if (panel)
                panel->useRunning(name);
        }, parent, "filled");
        buttons << button(QStringLiteral("Перезапустить заново"), QStringLiteral("run.port.restart"), [panel, name] {
            if (panel)
                panel->restartFresh(name);
        }, parent);
        break;
    // The other project is named by its compose project, or by its containers when that is empty:
    // containers web and db read as «web, db».
    case HolderKind::docker:
        heading = QStringLiteral("Порт ") + port + QStringLiteral(" занят другим проектом");
        body = QStringLiteral("Нашему сервису нужен порт ") + port
               + QStringLiteral(" — «дверь», через которую к нему подключаются. Её занял сервис другого проекта в Docker («")
               + (holder.composeProject.isEmpty() ? holder.containers.join(QStringLiteral(", ")) : holder.composeProject)
               + QStringLiteral("»). Его можно остановить — тот проект поднимет его снова, когда понадобится, — или перенести наш сервис на "
                                "свободный порт.");
        buttons << button(QStringLiteral("Остановить чужой сервис и запустить наш"), QStringLiteral("run.port.free"), [panel, name] {
            if (panel)
                panel->freeAndRetry(name);
        }, parent, "filled");
        break;
    // No process holds a reserved port, so there is nothing to stop, and moving to another port is
    // the one way out.
    case HolderKind::windowsReserved:
        heading = QStringLiteral("Порт ") + port + QStringLiteral(" зарезервирован Windows");
        body = QStringLiteral("Windows исключила этот номер из доступных TCP-портов. Для запуска нужен другой порт.");
        break;
    case HolderKind::unknown:
        heading = QStringLiteral("Порт ") + port + QStringLiteral(" занят");
        body = QStringLiteral("Нашему сервису нужен порт ") + port
               + QStringLiteral(" — «дверь», через которую к нему подключаются, но её уже кто-то занял, а кто — понять не вышло. Надёжнее всего "
                                "перенести наш сервис на свободный порт.");
        break;
    }
    // If our own project already holds the port, a move would just start a second copy, so it
    // isn't offered. For docker the button is secondary, since freeing the port is already the
    // filled one; for the other kinds it is the main action.
    if (holder.kind != HolderKind::sameProject && _state->canMove())
        buttons << button(QStringLiteral("Перенести наш сервис на свободный порт"), QStringLiteral("run.port.other"), [panel, name] {
            if (panel)
                panel->moveToFreePort(name);
        }, parent, holder.kind == HolderKind::docker ? nullptr : "filled");

    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("portCard"));
    const TrelkTokens tokens = TrelkTokens::of(palette());
    // The selector names the card by its id because QLabel is a QFrame too: a rule for QFrame
    // alone would draw the border around the title and text as well. An alpha of 24 out of 255
    // gives a tint of about nine percent.
    card->setStyleSheet(QStringLiteral("QFrame#portCard { background: rgba(%1, %2, %3, 24); border: 1px solid %4; border-radius: 8px; }")
                            .arg(amber.red())
                            .arg(amber.green())
                            .arg(amber.blue())
                            .arg(tokens.legible(amber).name()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    QLabel *title = label(heading, card, 14, nullptr, true);
    title->setObjectName(QStringLiteral("portTitle"));
    column->addWidget(title);
    QLabel *text = label(body, card, 13);
    text->setObjectName(QStringLiteral("portText"));
    column->addWidget(text);
    // While any action of the panel state is under way the buttons are visible but disabled; the
    // change signal at its end rebuilds the card with them enabled.
    for (QPushButton *pushed : buttons)
        pushed->setEnabled(idle);
    // A reserved or unknown port without a way to move leaves no buttons, and then no empty row is
    // added.
    if (!buttons.isEmpty())
        column->addWidget(flowRow(buttons, card));
    return card;
}

// Shows the found devices as buttons; with none found, an Android application gets emulators to
// start and any other gets a request to connect a device. The refresh button is there in each
// case.
QWidget *ProductRunPanel::_devicePicker(const ExpressComponent &component, QWidget *parent)
{
    ExpressRun *run = _state->run();
    const QString name = component.name;
    // A component with no device list yet is treated like one with an empty list.
    const QList<RunDevice> devices = run->status().devices(name).value_or(QList<RunDevice>());
    const bool android = _state->isAndroid(component);
    const bool launching = run->status().launching().contains(name);
    const bool idle = _state->busy().isEmpty();
    const QPointer<ExpressRun> guard = run;
    const QPointer<ProductRunPanelState> panel = _state;

    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("devicePicker"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    QString heading;
    if (!devices.isEmpty())
        heading = QStringLiteral("Где запустить «") + name + QStringLiteral("»?");
    else if (android)
        heading = QStringLiteral("Приложению для Android нужен телефон или эмулятор (телефон на экране компьютера). Подключите телефон кабелем — "
                                 "на нём должна быть включена «Отладка по USB» (Настройки → Для разработчиков) — или запустите эмулятор кнопкой "
                                 "ниже.");
    else
        heading = QStringLiteral("Не нашлось, где запустить приложение. Подключите устройство и нажмите «Обновить».");
    QLabel *headingLabel = label(heading, box, 13);
    headingLabel->setObjectName(QStringLiteral("deviceHeading"));
    column->addWidget(headingLabel);

    QList<QPushButton *> buttons;
    for (const RunDevice &device : devices) {
        const QString id = device.id;
        auto *pushed = new QPushButton(device.label, box);
        setStyleRole(pushed, "variant", QStringLiteral("tonal"));
        connect(pushed, &QPushButton::clicked, pushed, Telemetry::on(QStringLiteral("run.launch"), [guard, component, id] {
            if (guard)
                runDetached(guard->launches().launch(component, id), "product run launch on device");
        }, QStringLiteral("Запустить на устройстве")));
        // Blocked both while this component is already launching and while the panel state is busy
        // with something else, such as starting an emulator.
        pushed->setEnabled(idle && !launching);
        buttons << pushed;
    }
    if (devices.isEmpty() && android) {
        // Called in the middle of a rebuild, and the lookup sends a change signal as it starts.
        // That is harmless because the signal goes through _schedule and doesn't enter _rebuild
        // again. Later rebuilds call this too and return at once while a lookup runs or its result
        // is stored.
        _state->needEmulators();
        const std::optional<QList<RunDevice>> &emulators = _state->emulators();
        // An absent result means that the answer isn't known yet and shows the spinner; an empty
        // list means that the lookup ended with nothing to show.
        if (_state->lookingUpEmulators() || !emulators) {
            column->addWidget(spinner(box));
        } else if (emulators->isEmpty()) {
            QLabel *none = label(QStringLiteral("Эмуляторов нет. Их создают в Android Studio: Device Manager → «+» → выбрать телефон → Finish. "
                                                "Потом нажмите «Обновить»."),
                                 box, 12, &grey);
            none->setObjectName(QStringLiteral("noEmulators"));
            column->addWidget(none);
        } else {
            for (const RunDevice &emulator : *emulators) {
                QPushButton *pushed = button(QStringLiteral("Запустить эмулятор «") + emulator.label + QStringLiteral("»"),
                                             QStringLiteral("run.emulator"), [panel, emulator, component] {
                                                 if (panel)
                                                     panel->launchEmulator(emulator, component);
                                             }, box);
                // The busy key tells that an emulator is starting but not which one, so every
                // emulator button gets the spinning icon.
                if (_state->busy() == QLatin1String("emulator"))
                    spinIcon(pushed, TrelkTokens::of(palette()).muted());
                else
                    pushed->setIcon(trelkIcon(TrelkIcon::Phone, TrelkTokens::of(palette()).legible(blue), 16));
                pushed->setEnabled(idle);
                buttons << pushed;
            }
        }
    }
    // Launches without a device id, unlike the device buttons, which pass the one that was chosen.
    QPushButton *refresh = button(QStringLiteral("Обновить"), QStringLiteral("run.restart"), [guard, component] {
        if (guard)
            runDetached(guard->launches().launch(component), "product run device refresh");
    }, box, "text");
    refresh->setIcon(trelkIcon(TrelkIcon::Renew, TrelkTokens::of(palette()).legible(blue), 16));
    refresh->setEnabled(!launching);
    buttons << refresh;
    column->addWidget(flowRow(buttons, box));
    return box;
}

// The text area is built just for components whose name is in _outputOpen, so a collapsed output
// costs no more than its toggle.
QWidget *ProductRunPanel::_output(const QString &name, const QStringList &lines, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("output"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const bool open = _outputOpen.contains(name);
    // Removing the name fails when it wasn't in the set, and then it is inserted, so each click
    // flips the state. The rebuild is scheduled and not called directly, because it would remove
    // the clicked button while its handler is still running.
    QPushButton *toggle = button(QStringLiteral("Весь вывод"), QStringLiteral("run.output"), [this, name] {
        if (!_outputOpen.remove(name))
            _outputOpen.insert(name);
        _schedule();
    }, box, "text");
    toggle->setObjectName(QStringLiteral("outputToggle"));
    toggle->setIcon(trelkIcon(open ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, TrelkTokens::of(palette()).mainText(), 16));
    column->addWidget(toggle, 0, Qt::AlignLeft);
    if (open) {
        auto *text = new QPlainTextEdit(box);
        text->setObjectName(QStringLiteral("outputText"));
        text->setReadOnly(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(11);
        text->setFont(font);
        text->setPlainText(lines.join(QLatin1Char('\n')));
        // Grows with the output up to 240 pixels and scrolls beyond that. With a line spacing of
        // 14, three lines take 14 * 4 + 12 = 68 pixels, while twenty would need 306 and are cut to
        // 240.
        text->setFixedHeight(std::min(240, text->fontMetrics().lineSpacing() * (int(lines.size()) + 1) + 12));
        text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
        // The scroll range can still change once the layout has given the widget its final size,
        // so the jump to the newest line is repeated on the next turn of the event loop. With the
        // widget as context, the call is dropped if a rebuild deletes it first.
        QMetaObject::invokeMethod(text, [text] { text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum()); },
                                  Qt::QueuedConnection);
        column->addWidget(text);
    }
    return box;
}
