/*
 * Carries out what the panel's buttons ask for and keeps the outcome for the next rebuild. Port
 * and emulator actions go through act, which holds a busy key while a coroutine runs and leaves
 * either an error or a success message, with a change signal before and after. The emulator lookup
 * runs beside it with its own flag and stored result. Changes of the run are passed on as changes
 * of this object, so the panel listens in one place.
 */
#include "ui/product_run/product_run_panel_state.h"

#include "core/app_error.h"
#include "core/detached.h"

#include <QFileInfo>

ProductRunPanelState::ProductRunPanelState(ExpressRun *run, MoveToFreePort move, QObject *parent)
    : Notifier(parent), _run(run), _move(std::move(move))
{
    if (run)
        connect(run, &Notifier::changed, this, &ProductRunPanelState::changed);
}

// Services and applications differ in two states: a running service «работает» while an
// application is «открыто», and the word for starting mentions the build for applications alone.
// An unknown state reads as not started.
QString ProductRunPanelState::word(const QString &state, bool service)
{
    if (state == QLatin1String("running"))
        return service ? QStringLiteral("работает") : QStringLiteral("открыто");
    if (state == QLatin1String("starting"))
        return service ? QStringLiteral("запускается") : QStringLiteral("собирается и запускается");
    if (state == QLatin1String("failed"))
        return QStringLiteral("не запустилось");
    if (state == QLatin1String("needs_device"))
        return QStringLiteral("выберите, где запустить");
    if (state == QLatin1String("stopped"))
        return QStringLiteral("закрыто");
    return QStringLiteral("не запущено");
}

QString ProductRunPanelState::tooltip(const QString &state)
{
    if (state == QLatin1String("running"))
        return QStringLiteral("Компонент запущен");
    if (state == QLatin1String("starting"))
        return QStringLiteral("Компонент ещё запускается");
    if (state == QLatin1String("failed"))
        return QStringLiteral("Запуск завершился ошибкой");
    if (state == QLatin1String("needs_device"))
        return QStringLiteral("Нужно выбрать устройство");
    return QStringLiteral("Компонент не запущен");
}

// Besides the android kind, a project counts when it has an android folder under its working
// directory: dir /p and cwd app are checked as /p/app/android. Without a run just the kind can
// decide.
bool ProductRunPanelState::isAndroid(const ExpressComponent &component) const
{
    if (component.plan.kind == QLatin1String("android"))
        return true;
    return _run && QFileInfo(_run->dir() + QLatin1Char('/') + component.plan.cwd + QStringLiteral("/android")).isDir();
}

// The message stays on screen until act clears it at the start of the next action.
void ProductRunPanelState::copied()
{
    _done = QStringLiteral("Ссылка скопирована");
    notifyChanged();
}

// Arguments are taken by value because they must live in the coroutine's frame across the wait;
// action in particular holds the captures that the inner coroutine still uses. The panel keeps
// actions apart by disabling its buttons while the busy key is set.
QCoro::Task<void> ProductRunPanelState::act(QString key, std::function<QCoro::Task<void>()> action, QString done)
{
    // This object can be destroyed during the wait, so after it no member is touched without
    // asking self first.
    QPointer<ProductRunPanelState> self(this);
    _busy = key;
    _error.clear();
    _done.clear();
    notifyChanged();
    try {
        auto acting = action();
        co_await std::move(acting);
        if (self && !done.isEmpty())
            _done = done;
    } catch (const std::exception &) {
        if (self)
            _error = shownFailureText();
    }
    if (!self)
        co_return;
    _busy.clear();
    notifyChanged();
}

// The three port operations differ in just the member function passed in. The lambda is no
// coroutine itself, but its exception is still caught, since act calls it inside the try block.
void ProductRunPanelState::_portAction(const QString &name, QCoro::Task<void> (ExpressRunPorts::*operation)(QString), const char *what)
{
    const QPointer<ExpressRun> run = _run;
    auto acting = act(QStringLiteral("port"), [run, name, operation]() -> QCoro::Task<void> {
        if (!run)
            throw AppError(QStringLiteral("Запуск не найден"));
        return (run->ports().*operation)(name);
    });
    runDetached(std::move(acting), what);
}

void ProductRunPanelState::useRunning(const QString &name) { _portAction(name, &ExpressRunPorts::useRunning, "product run use running"); }

void ProductRunPanelState::restartFresh(const QString &name) { _portAction(name, &ExpressRunPorts::restartFresh, "product run restart"); }

void ProductRunPanelState::freeAndRetry(const QString &name) { _portAction(name, &ExpressRunPorts::freeAndRetry, "product run free port"); }

void ProductRunPanelState::moveToFreePort(const QString &name)
{
    if (!_move)
        return;
    // The callback is copied so that the running move doesn't depend on this object.
    const MoveToFreePort move = _move;
    auto acting = act(QStringLiteral("port"), [move, name]() -> QCoro::Task<void> {
        auto moving = move(name);
        const QString message = co_await std::move(moving);
        // The callback reports failure as text, and an empty string means success; throwing turns
        // the text into the error that act stores.
        if (!message.isEmpty())
            throw AppError(message);
    });
    runDetached(std::move(acting), "product run move port");
}

void ProductRunPanelState::launchEmulator(RunDevice emulator, ExpressComponent component)
{
    const QPointer<ExpressRun> run = _run;
    const QString label = emulator.label;
    auto acting = act(QStringLiteral("emulator"), [run, emulator, component]() -> QCoro::Task<void> {
        if (!run)
            throw AppError(QStringLiteral("Запуск не найден"));
        auto launching = run->devices().launchEmulator(emulator.id, component);
        const bool appeared = co_await std::move(launching);
        if (!appeared)
            throw AppError(QStringLiteral("Эмулятор «") + emulator.label
                           + QStringLiteral("» не появился за две минуты — попробуйте ещё раз или запустите его из Android Studio"));
    }, QStringLiteral("Эмулятор «") + label + QStringLiteral("» запущен — выберите его"));
    runDetached(std::move(acting), "product run emulator");
}

// An empty list is also a stored result, so finding no emulators doesn't start the lookup again on
// each rebuild.
void ProductRunPanelState::needEmulators()
{
    if (_lookingUp || _emulators || !_run)
        return;
    runDetached(_lookUpEmulators(), "product run emulators");
}

QCoro::Task<void> ProductRunPanelState::_lookUpEmulators()
{
    QPointer<ProductRunPanelState> self(this);
    // Set before the first wait, so a rebuild caused by the signal below finds the lookup already
    // under way.
    _lookingUp = true;
    notifyChanged();
    QList<RunDevice> found;
    try {
        auto listing = _run->devices().emulators();
        found = co_await std::move(listing);
    } catch (...) {
        logSwallowed("emulator list");
    }
    if (!self)
        co_return;
    _lookingUp = false;
    _emulators = found;
    notifyChanged();
}
