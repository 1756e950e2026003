/*
 * Draws a collapsible card with the project's folders on this computer and the services Helper is
 * running, and registers it as a project section. LocalRuntimePanelState holds the data and the
 * open flag; its changed signal leads to _repaint, which restyles the frame when colours or the
 * open flag differ and, while open, has _rebuildBody describe the rows as keyed parts. KeyedRows
 * then makes or updates widgets, and _fitBody sets the scroll area's height. Header clicks and the
 * toggle button go through setExpanded to the state, and the panel reacts to the signal. Hiding
 * the panel disposes the state's work, and showing it resumes.
 */
#include "ui/local_run/local_runtime_panel.h"

#include "core/trelk_tokens.h"
#include "services/local_run/local_env.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"
#include "ui/common/web_address.h"
#include "ui/local_run/local_runtime_panel_state.h"
#include "ui/local_run/run_panel_parts.h"
#include "ui/projects/project_sections.h"

#include <QClipboard>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHash>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

namespace {

constexpr int bodyHeight = 420;

// An empty path means that no folder is known, and it is ruled out before the disk is asked.
bool isDir(const QString &path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

} // namespace

// Builds the card once, in its collapsed form; later changes go through _repaint. The state is a
// child of the panel, so Qt deletes it with the panel's other children, after the destructor's
// body has run.
LocalRuntimePanel::LocalRuntimePanel(Project project, QWidget *parent)
    : QWidget(parent), _state(new LocalRuntimePanelState(std::move(project), this))
{
    setObjectName(QStringLiteral("localRuntimePanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 4, 0, 4);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("localRuntimeFrame"));
    outer->addWidget(frame);
    auto *card = new QVBoxLayout(frame);
    card->setContentsMargins(12, 8, 12, 8);
    card->setSpacing(6);

    _header = new QWidget(frame);
    _header->setObjectName(QStringLiteral("localRuntimeHeader"));
    _header->setCursor(Qt::PointingHandCursor);
    // The header is a plain widget without a click signal, so eventFilter listens for the mouse on
    // it. Clicks on the toggle button are accepted by the button and do not travel up to the
    // header, so one click does not flip the card twice.
    _header->installEventFilter(this);
    auto *headerLine = new QHBoxLayout(_header);
    headerLine->setContentsMargins(0, 0, 0, 0);
    headerLine->setSpacing(10);
    headerLine->addWidget(runparts::iconLabel(TrelkIcon::Computer, runparts::grey, _header, 20), 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(runparts::label(QStringLiteral("Где это работает на этом компьютере"), _header, 14, nullptr, true));
    _summary = new ElidedLabel(_header);
    _summary->setObjectName(QStringLiteral("localRuntimeSummary"));
    QFont small = _summary->font();
    small.setPixelSize(12);
    _summary->setFont(small);
    titles->addWidget(_summary);
    headerLine->addLayout(titles, 1);
    _toggle = runparts::button(QString(), QStringLiteral("local-runtime.toggle"), [this] { setExpanded(!_state->isOpen()); }, _header,
                               "text");
    _toggle->setObjectName(QStringLiteral("localRuntimeToggle"));
    headerLine->addWidget(_toggle, 0, Qt::AlignVCenter);
    card->addWidget(_header);

    _scroll = new QScrollArea(frame);
    _scroll->setObjectName(QStringLiteral("localRuntimeBody"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setMaximumHeight(bodyHeight);
    // Zero until _fitBody measures the content. setFixedHeight replaces the maximum set just
    // above, so the limit that holds later is the one _fitBody applies itself.
    _scroll->setFixedHeight(0);
    auto *body = new QWidget(_scroll);
    body->setObjectName(QStringLiteral("localRuntimeColumn"));
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(0, 4, 4, 4);
    _column->setSpacing(8);
    _scroll->setWidget(body);
    // The rows are put into this column, so it has to exist first.
    _rows = KeyedRows(_column);
    _scroll->hide();
    card->addWidget(_scroll);

    connect(_state, &Notifier::changed, this, &LocalRuntimePanel::_repaint);
    // No signal has arrived yet, so the summary, the colours and the toggle's icon are filled in
    // by a direct call.
    _repaint();
}

// The state is still alive here, as children are deleted later by the base class. After a hide
// this is a second dispose, so dispose has to bear being called repeatedly.
LocalRuntimePanel::~LocalRuntimePanel() { _state->dispose(); }

void LocalRuntimePanel::setExpanded(bool open)
{
    // A request for the current value is dropped. showEvent therefore calls the state's
    // setExpanded directly: there the card is already open and only the repainting has to restart.
    if (open != _state->isOpen())
        _state->setExpanded(open);
}

bool LocalRuntimePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _header && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // The header reports the same identifier the toggle button was made with, so both ways of
        // toggling carry one name.
        Telemetry::tap(QStringLiteral("local-runtime.toggle"));
        setExpanded(!_state->isOpen());
        // Returning true ends the handling of this release; other events go to the base class.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void LocalRuntimePanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Back on screen while open: the repaint goes on and catches up at once.
    if (_state->isOpen() && !_state->repainting())
        _state->setExpanded(true);
}

void LocalRuntimePanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Nothing is polled for a card nobody sees; showing it again resumes.
    _state->dispose();
}

// On a theme change the rows are dropped and a repaint is queued, so they are made again after the
// palette event has been handled. A change arriving while _rebuildBody runs is left out, because
// clearing the rows then would pull them from under the running _rows.show.
void LocalRuntimePanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !_rebuilding) {
        // The parts take their colours when made: a new theme makes them again.
        _rows.clear();
        // Forgetting the last fingerprint as well keeps _rebuildBody from taking its early return.
        _shownParts.clear();
        QMetaObject::invokeMethod(this, &LocalRuntimePanel::_repaint, Qt::QueuedConnection);
    }
}

void LocalRuntimePanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width wraps the texts differently and so changes the height needed. The call is queued
    // so that the layout can give the scroll area its new width before it is measured.
    if (_state->isOpen())
        QMetaObject::invokeMethod(this, &LocalRuntimePanel::_fitBody, Qt::QueuedConnection);
}

// The column is as tall as its content, up to 420 pixels; beyond that it scrolls.
void LocalRuntimePanel::_fitBody()
{
    QWidget *body = _scroll->widget();
    const int width = _scroll->viewport()->width();
    // Recomputes a pending layout, so the size read next includes rows just added or rewritten.
    body->layout()->activate();
    // Wrapped labels make the height depend on the width, so the viewport's real width is used
    // where the layout supports it. A wanted height of 260 gives 260, and 900 gives 420 with
    // scrolling.
    const int wanted = body->hasHeightForWidth() ? body->heightForWidth(width) : body->sizeHint().height();
    const int height = std::min(bodyHeight, wanted);
    // Setting an equal height is skipped, since this method runs after many repaints.
    if (_scroll->height() != height)
        _scroll->setFixedHeight(height);
}

void LocalRuntimePanel::_repaint()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const bool open = _state->isOpen();
    // A restyle polishes every row again: only a new theme or a toggle does it, not the 2 s repaint.
    const QString look = QStringList{tokens.raised().name(), tokens.border().name(), tokens.muted().name(), tokens.mainText().name(),
                                     open ? QStringLiteral("open") : QString()}
                             .join(QChar(0x1f));
    const bool restyled = look != _shownLook;
    if (restyled) {
        _shownLook = look;
        findChild<QFrame *>(QStringLiteral("localRuntimeFrame"))
            ->setStyleSheet(QStringLiteral("QFrame#localRuntimeFrame { background: %1; border: 1px solid %2; border-radius: 10px; }")
                                .arg(tokens.raised().name(), tokens.border().name()));
        _summary->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.muted().name()));
        _toggle->setIcon(trelkIcon(open ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, tokens.mainText(), 18));
        setPlainToolTip(_toggle, open ? QStringLiteral("Свернуть") : QStringLiteral("Развернуть"));
        _toggle->setAccessibleName(_toggle->toolTip());
        _scroll->setVisible(open);
    }
    _summary->setFullText(_state->summary());
    // _rebuildBody has to stand on the left: with restyled first, the short circuit would skip the
    // rows on the very repaint that opens the card. A closed card does not touch its rows.
    if (open && (_rebuildBody() || restyled)) {
        _fitBody();
        // The first fit uses the sizes known now; the queued one measures again after pending
        // layout events have run.
        QMetaObject::invokeMethod(this, &LocalRuntimePanel::_fitBody, Qt::QueuedConnection);
    }
}

// One part of the open card: its key holds what its widget is made of, its digest what is updated in place.
struct LocalRuntimePanel::Part {
    // A different key means a different widget, so anything a row shows or captures that update
    // cannot change belongs here.
    QString key;
    QString digest;
    std::function<QWidget *()> make;
    // Empty for parts that have nothing to update in place.
    std::function<void(QWidget *)> update;
};

// The card's parts at every repaint (2 s while open): only a part that changed is touched, so an agent's
// next stage rewrites its own line and a selection or a press elsewhere in the card stays.
bool LocalRuntimePanel::_rebuildBody()
{
    _rebuilding = true;
    // Resets the flag on the early return too; left set, it would make changeEvent ignore later
    // theme changes.
    const auto done = qScopeGuard([this] { _rebuilding = false; });
    QWidget *body = _column->parentWidget();
    QList<Part> parts;
    // These parts have no digest and no update, so their key must contain everything they show.
    auto fixed = [&](const QString &key, std::function<QWidget *()> make) { parts << Part{key, QString(), std::move(make), {}}; };
    // The text is the digest and not part of the key, so new wording rewrites the same label. The
    // cast relies on make having returned a QLabel.
    auto note = [&](const QString &key, const QString &text) {
        parts << Part{key, text, [text, body] { return static_cast<QWidget *>(runparts::note(text, body)); },
                      [text](QWidget *shown) { static_cast<QLabel *>(shown)->setText(text); }};
    };
    auto heading = [&](const QString &title) {
        fixed(QStringLiteral("heading:") + title, [title, body]() -> QWidget * {
            QLabel *shown = runparts::label(title, body, 14, nullptr, true);
            shown->setFont(sectionHeadingFont(shown->font()));
            return shown;
        });
    };
    auto folderRow = [&](const QString &label, const QString &path, const QString &text) {
        // The disk is checked at each rebuild and the answer is part of the key. A folder that
        // appears later thus gets a new row, this time with its open button.
        const bool dir = isDir(path);
        fixed(QStringList{QStringLiteral("folder"), label, path, dir ? QStringLiteral("dir") : QString(), text}.join(QChar(0x1f)),
              [this, label, path, text, dir] { return _folder(label, path, text, dir); });
    };
    heading(QStringLiteral("Папки"));
    const QString folder = _state->projectFolder();
    folderRow(QStringLiteral("Папка проекта (код и docs/)"), folder,
              folder.isEmpty() ? QStringLiteral("Не выбрана — выбирается во «Файлах».") : QStringLiteral("Сюда синхронизируется репозиторий."));
    folderRow(QStringLiteral("Рабочая папка прототипов и дизайна"), _state->mockupsDir(),
              QStringLiteral("Здесь агент собирает прототип; у каждого компонента своя подпапка, варианты дизайна — в design-A, design-B…"));
    folderRow(QStringLiteral("Скачанные макеты"), _state->designsDir(), QStringLiteral("Копии макетов для показа в браузере: одна версия — одна папка."));
    folderRow(QStringLiteral("Чаты агента"), _state->chatsDir(), QStringLiteral("История чатов «Кодинга»; помощники — в lanes/."));
    note(QStringLiteral("note:data"), folder.isEmpty() ? QStringLiteral("Папки проекта нет — данные Helper в служебной папке приложения. "
                                                                         "Когда папку выберут, они переедут в её .trelk/.")
                                                        : QStringLiteral("Данные Helper по проекту — в .trelk/ папки проекта (мимо git)."));
    heading(QStringLiteral("Службы Helper"));
    const QList<RuntimeService> services = _state->services();
    if (services.isEmpty())
        note(QStringLiteral("note:idle"), QStringLiteral("Сейчас ничего не запущено. Показ прототипа или дизайна поднимает сервер на 127.0.0.1 "
                                                         "со случайным портом, когда вы открываете их в браузере."));
    // Several builds share a title: each is the n-th of its title, its address and buttons fixed by the key.
    QHash<QString, int> seen;
    for (const RuntimeService &service : services) {
        // Two services titled "A" get the numbers 0 and 1, as a missing hash entry starts at zero,
        // so their keys differ even with equal addresses. Only the presence of a detail is in the
        // key, because the label exists only then; its wording is the digest.
        const QString key = QStringList{QStringLiteral("service"), service.title, QString::number(seen[service.title]++), service.address,
                                        service.detail.isEmpty() ? QString() : QStringLiteral("detail")}
                                .join(QChar(0x1f));
        parts << Part{key, service.detail, [this, service] { return _service(service); }, [detail = service.detail](QWidget *shown) {
                          // The name is the one _service gives the label; a row without a detail
                          // has no such label and is left as it is.
                          if (auto *text = shown->findChild<QLabel *>(QStringLiteral("service.detail")))
                              text->setText(detail);
                      }};
    }
    note(QStringLiteral("note:local"), QStringLiteral("Серверы Helper слушают только 127.0.0.1 — с других компьютеров их не видно (кроме показа "
                                                      "заказчику через туннель). Закрытие Helper гасит службы и агентов."));
    QList<KeyedRows::Item> items;
    items.reserve(parts.size());
    QString shown;
    for (const Part &part : std::as_const(parts)) {
        items << KeyedRows::Item{part.key, part.digest.toUtf8()};
        // Joins keys and digests in order, so a changed text, an added or removed row and a new
        // order each alter the string.
        shown += part.key + QChar(0x1e) + part.digest + QChar(0x1d);
    }
    // The same parts as last time: nothing to lay out.
    if (shown == _shownParts && _rows.size() == parts.size())
        return false;
    _shownParts = shown;
    // Both callbacks refer to the local parts list, so they are valid only during this call.
    _rows.show(items, [&parts](int index) { return parts[index].make(); }, [&parts](QWidget *row, int index) {
        if (parts[index].update)
            parts[index].update(row);
    });
    return true;
}

// Takes dir from the caller instead of checking the disk again, so the button agrees with the key
// the row was made under. An empty path leaves out the path line, and the note explains why.
QWidget *LocalRuntimePanel::_folder(const QString &label, const QString &path, const QString &note, bool dir)
{
    QWidget *body = _column->parentWidget();
    auto *row = new QWidget(body);
    row->setObjectName(QStringLiteral("folder:") + label);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(runparts::label(label, row, 13));
    if (!path.isEmpty())
        texts->addWidget(runparts::mono(path, row));
    texts->addWidget(runparts::note(note, row));
    line->addLayout(texts, 1);
    if (dir)
        line->addWidget(runparts::button(QStringLiteral("Открыть папку"), QStringLiteral("local-runtime.open-folder"),
                                         [path] { LocalEnv::reveal(path); }, row, "text"),
                        0, Qt::AlignTop);
    return row;
}

// Makes one service's row: a dot, the texts, and buttons when there is an address. Address and
// detail lines appear only when filled, matching what the caller puts into the key.
QWidget *LocalRuntimePanel::_service(const RuntimeService &service)
{
    QWidget *body = _column->parentWidget();
    auto *row = new QWidget(body);
    row->setObjectName(QStringLiteral("service:") + service.title);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto *dot = new QLabel(row);
    dot->setTextFormat(Qt::PlainText);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(runparts::green.name()));
    line->addWidget(dot, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(runparts::label(service.title, row, 13));
    if (!service.address.isEmpty())
        texts->addWidget(runparts::mono(service.address, row));
    if (!service.detail.isEmpty()) {
        QLabel *detail = runparts::note(service.detail, row);
        detail->setObjectName(QStringLiteral("service.detail"));
        texts->addWidget(detail);
    }
    line->addLayout(texts, 1);
    // The buttons keep their own copy, since the service object belongs to a part that is gone
    // once _rebuildBody returns.
    const QString address = service.address;
    if (!address.isEmpty()) {
        line->addWidget(runparts::iconButton(TrelkIcon::Copy, QStringLiteral("Скопировать адрес"), QStringLiteral("local-runtime.copy"),
                                             [address] { QGuiApplication::clipboard()->setText(address); }, row),
                        0, Qt::AlignTop);
        // Any address can be copied, but only one that isWebAddress accepts gets an open button.
        if (isWebAddress(address))
            line->addWidget(runparts::button(QStringLiteral("Открыть"), QStringLiteral("local-runtime.open"),
                                             [address] { openWebAddress(address); }, row, "text"),
                            0, Qt::AlignTop);
    }
    return row;
}

namespace {

// The prototypes-and-designs section shows the card to everyone but the project's customer; the
// section itself leaves it out for a customer.
[[maybe_unused]] const bool runtimePartAdded = (ProjectSections::add(ProjectPart::localRuntime,
                                                                     [](const ProjectSectionContext &context) -> QWidget * {
                                                                         // Registration happens while static objects are
                                                                         // initialised, so ProjectSections::add must work
                                                                         // before main starts. The comma expression only
                                                                         // gives the constant a value. The panel is made
                                                                         // without a parent, so whoever calls this function
                                                                         // has to place it in a parent or delete it.
                                                                         return new LocalRuntimePanel(context.project);
                                                                     }),
                                                true);

} // namespace
