/*
 * Shows one commit or push in a dialog and loads its parts on demand. showCommit and
 * showLocalCommit choose where the records come from by filling ChangeDialogParams, and
 * showChangeDialog sizes the dialog and waits for it. ChangeDialog starts its state's load once,
 * then switches between a waiting, an error and a content page as the state reports changes. Each
 * changed file gets a FileDiff with a state of its own, which fetches the diff when the row is
 * first opened. Both states load through loadRecord, so a failed load arrives as text and not as
 * an exception.
 */
#include "ui/repo_sync/change_dialog.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/platform_client/trelk_api.h"
#include "services/repo_sync/local_git.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_text.h"
#include "ui/common/text_elide.h"
#include "ui/repo_sync/commit_marks.h"
#include "ui/repo_sync/diff_view.h"
#include "ui/repo_sync/repo_when.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QColor dangerRed(0xBE, 0x22, 0x2A);

// A loaded record, or the text of why it did not load.
struct Loaded {
    std::optional<Json> record;
    QString failure;

    // The record replaces `data`, or the failure `error`.
    void keepIn(std::optional<Json> &data, QString &error)
    {
        // Just one of the two targets is written, so an older error survives a later success
        // unless the caller clears it first, as FileDiffState::toggle does.
        if (record)
            data = std::move(record);
        else
            error = failure;
    }
};

// Turns a throwing load into a value. The loader is held by value in the coroutine frame, so
// whatever it captured lives until the load has finished, even if the object that supplied it is
// gone.
QCoro::Task<Loaded> loadRecord(std::function<QCoro::Task<Json>()> loader)
{
    Loaded loaded;
    try {
        // The call itself is inside the try as well: a loader that throws before it returns a
        // task, or an empty std::function, also ends up as failure text.
        auto loading = loader();
        loaded.record = co_await std::move(loading);
    } catch (...) {
        loaded.failure = failureText(std::current_exception());
    }
    co_return loaded;
}

QLabel *textLabel(const QString &text, QWidget *parent, bool selectable = false)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Commit messages and error texts come from outside; with Qt's automatic format, text that
    // looks like HTML would be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// The danger red made readable on the theme in effect; the dialog tints them again on a new theme.
void tintError(QLabel *label)
{
    label->setStyleSheet(QStringLiteral("color: %1;").arg(TrelkTokens::of(label->window()->palette()).dangerText().name()));
}

QLabel *errorLabel(QWidget *parent)
{
    QLabel *label = textLabel(QString(), parent, true);
    // The mark by which changeEvent finds these labels again, including those deep inside a
    // FileDiff, to tint them for a new theme.
    label->setProperty("errorText", true);
    tintError(label);
    return label;
}

QFont monospace(const QFont &base)
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pixelSize() is -1 for a font set in points, and then 13 is used. A base of 15 pixels gives
    // 14.
    mono.setPixelSize(base.pixelSize() > 0 ? base.pixelSize() - 1 : 13);
    return mono;
}

struct Badge {
    QString text;
    QColor color;
};

// The match is exact and case-sensitive. A status outside these five letters, such as "T", is
// shown as it came, in grey.
Badge badgeFor(const QString &status)
{
    if (status == QLatin1String("A"))
        return {QStringLiteral("добавлен"), QColor(0x2A, 0x9D, 0x67)};
    if (status == QLatin1String("M"))
        return {QStringLiteral("изменён"), QColor(0x1B, 0x56, 0xCA)};
    if (status == QLatin1String("D"))
        return {QStringLiteral("удалён"), dangerRed};
    if (status == QLatin1String("R"))
        return {QStringLiteral("переименован"), QColor(0xD7, 0x96, 0x28)};
    if (status == QLatin1String("C"))
        return {QStringLiteral("скопирован"), QColor(0xD7, 0x96, 0x28)};
    return {status, QColor(0x62, 0x6A, 0x75)};
}

// Entries that are not objects are dropped, so callers can read fields from each item without
// checking its type.
QList<Json> mapsOf(const Json &record, const char *key)
{
    QList<Json> maps;
    for (const Json &item : json::array(record, key))
        if (item.is_object())
            maps.append(item);
    return maps;
}

qint64 whole(const Json &record, const char *key) { return qint64(json::number(record, key)); }

} // namespace

// --- States ---

ChangeDialogState::ChangeDialogState(ChangeLoader load, QObject *parent) : Notifier(parent), _loader(std::move(load)) {}

void ChangeDialogState::start() { runDetached(_load(), "change dialog load"); }

QCoro::Task<void> ChangeDialogState::_load()
{
    // The dialog can close and delete this state while the load is under way. After the await the
    // guarded pointer is tested before a member is touched.
    QPointer<ChangeDialogState> self(this);
    auto loading = loadRecord(_loader);
    Loaded loaded = co_await std::move(loading);
    if (!self)
        co_return;
    loaded.keepIn(_data, _error);
    notifyChanged();
}

FileDiffState::FileDiffState(QString projectId, QString base, QString head, Json change, DiffLoader diffLoader, QObject *parent)
    : Notifier(parent), _projectId(std::move(projectId)), _base(std::move(base)), _head(std::move(head)), _change(std::move(change)),
      _diffLoader(std::move(diffLoader))
{
}

void FileDiffState::toggle()
{
    // The view is told before the fetch starts, so a first opening already shows the progress bar
    // while the diff is on its way.
    _open = !_open;
    notifyChanged();
    // Kept data or a running fetch prevents a second request, even if the row is closed and opened
    // again quickly. A failed fetch leaves _data empty, so the next opening tries once more.
    if (_open && !_data && !_fetching) {
        _fetching = true;
        _error.clear();
        runDetached(_fetch(), "file diff load");
    }
}

QCoro::Task<void> FileDiffState::_fetch()
{
    QPointer<FileDiffState> self(this);
    const QString path = json::string(_change, "path");
    const QString oldPath = json::string(_change, "old_path");
    // The lambda captures copies instead of this, so the request does not depend on the state
    // staying alive. Without a loader of its own the state asks the platform, the one case where
    // the project id is used.
    auto fetching = loadRecord([loader = _diffLoader, project = _projectId, base = _base, head = _head, path, oldPath] {
        return loader ? loader(base, head, path, oldPath) : TrelkApi::repoDiff(project, base, head, path, oldPath);
    });
    Loaded loaded = co_await std::move(fetching);
    if (!self)
        co_return;
    loaded.keepIn(_data, _error);
    // Cleared after a failure too; otherwise toggle would never fetch again.
    _fetching = false;
    notifyChanged();
}

// --- One file ---

FileDiff::FileDiff(QString projectId, QString base, QString head, Json change, DiffLoader diffLoader, QWidget *parent)
    : QWidget(parent), _state(new FileDiffState(std::move(projectId), std::move(base), std::move(head), std::move(change), std::move(diffLoader), this))
{
    const Json &record = _state->change();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto *row = new QPushButton(this);
    row->setObjectName(QStringLiteral("commit.file"));
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    // A push button takes its size hint from its own text and icon and ignores a layout placed
    // inside it. Without this minimum the row could be too low for its labels.
    row->setMinimumHeight(30);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(6, 2, 6, 2);
    line->setSpacing(8);
    _arrow = new QLabel(row);
    _arrow->setTextFormat(Qt::PlainText);
    _arrow->setFixedWidth(14);
    line->addWidget(_arrow);

    const Badge badge = badgeFor(json::string(record, "status"));
    auto *status = new QLabel(badge.text, row);
    status->setTextFormat(Qt::PlainText);
    status->setObjectName(QStringLiteral("commit.file.status"));
    QColor soft = badge.color;
    soft.setAlphaF(0.12f);
    // The background needs the ARGB form of the name: plain name() drops the alpha, which would
    // paint the badge in the solid colour of its text and make the text unreadable.
    status->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 1px 6px;")
                              .arg(badge.color.name(), soft.name(QColor::HexArgb)));
    line->addWidget(status);

    const QString path = json::string(record, "path");
    const QString oldPath = json::string(record, "old_path");
    auto *pathLabel = new ElidedLabel(row);
    pathLabel->setObjectName(QStringLiteral("commit.file.path"));
    pathLabel->setFont(monospace(font()));
    // A moved file reads "a.cpp → b.cpp"; an old path that is empty or equal to the new one is
    // left out.
    pathLabel->setFullText(!oldPath.isEmpty() && oldPath != path ? oldPath + QStringLiteral(" → ") + path : path);
    line->addWidget(pathLabel, 1);

    auto *counts = new QLabel(json::boolean(record, "binary") ? QStringLiteral("двоичный")
                                                              : QStringLiteral("+%1 %2%3").arg(whole(record, "additions")).arg(commitmarks::minusSign).arg(whole(record, "deletions")),
                              row);
    counts->setTextFormat(Qt::PlainText);
    counts->setObjectName(QStringLiteral("commit.file.counts"));
    counts->setFont(monospace(font()));
    line->addWidget(counts);
    // The labels cover most of the button, so they let mouse events through; otherwise a click on
    // the path would not reach the row.
    for (QLabel *label : {_arrow, status, static_cast<QLabel *>(pathLabel), counts})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(row);

    _area = new QWidget(this);
    _areaColumn = new QVBoxLayout(_area);
    _areaColumn->setContentsMargins(22, 0, 0, 6);
    column->addWidget(_area);

    const QPointer<FileDiffState> state(_state);
    connect(row, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("commit.file"), [state] {
                if (state)
                    state->toggle();
            }));
    connect(_state, &FileDiffState::changed, this, &FileDiff::refresh);
    refresh();
}

// Runs on each change of the state and once from the constructor. While the file is closed nothing
// is built, so a diff that arrives in the meantime gets its view at the next opening.
void FileDiff::refresh()
{
    _arrow->setText(_state->open() ? QStringLiteral("▾") : QStringLiteral("▸"));
    _area->setVisible(_state->open());
    if (!_state->open())
        return;
    QWidget *wanted = nullptr;
    // An error takes precedence over data, and the progress bar stands for having neither yet.
    const QString kind = !_state->error().isEmpty() ? QStringLiteral("error") : _state->data() ? QStringLiteral("diff") : QStringLiteral("progress");
    // The same kind keeps its widget, so closing and reopening a loaded file brings back the same
    // DiffView instead of building the patch view anew.
    if (_shown && _shown->property("kind").toString() == kind)
        return;
    if (kind == QLatin1String("error")) {
        QLabel *label = errorLabel(_area);
        label->setText(_state->error());
        wanted = label;
    } else if (kind == QLatin1String("diff")) {
        const Json &diff = *_state->data();
        wanted = new DiffView(json::string(diff, "patch"), json::boolean(diff, "truncated"), json::boolean(diff, "binary"), _area);
    } else {
        auto *bar = new QProgressBar(_area);
        // An equal minimum and maximum of 0 make Qt draw a busy bar without a percentage, as the
        // length of the load is unknown.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(3);
        wanted = bar;
    }
    // Remembered on the widget itself, for the comparison at the next refresh.
    wanted->setProperty("kind", kind);
    if (_shown)
        _shown->deleteLater();
    _shown = wanted;
    _areaColumn->addWidget(wanted);
}

// --- The dialog ---

QSize changeDialogContentSize(QSize window)
{
    // A 1280 × 720 window gives 1088 × 576. At 1600 × 1200 both limits apply and the result is
    // 1100 × 900; at 500 × 400 the lower bounds give 480 × 360, which is then close to the window
    // itself.
    return {qBound(480, int(window.width() * 0.85), 1100), qBound(360, int(window.height() * 0.8), 900)};
}

ChangeDialog::ChangeDialog(ChangeDialogParams params, Navigator *navigator, QSize contentSize, QWidget *parent)
    : QDialog(parent), _params(std::move(params)), _navigator(navigator), _state(new ChangeDialogState(_params.load, this))
{
    setObjectName(QStringLiteral("change-dialog"));
    setWindowTitle(_params.title);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("change-dialog.title"));
    setStyleRole(_title, "role", QStringLiteral("title"));
    _title->setTextFormat(Qt::PlainText);
    // refresh() shortens the title to the label's current width and first runs before any layout
    // has happened, so the width has to be fixed here.
    _title->setFixedWidth(contentSize.width());
    outer->addWidget(_title);

    _content = new QStackedWidget(this);
    _content->setFixedSize(contentSize);
    auto *waiting = new QWidget(_content);
    auto *waitingColumn = new QVBoxLayout(waiting);
    auto *bar = new QProgressBar(waiting);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    waitingColumn->addWidget(bar);
    waitingColumn->addStretch(1);
    // This page must be added first: refresh() selects it by index 0, while the other two are
    // selected by their widget.
    _content->addWidget(waiting);
    _error = errorLabel(_content);
    _error->setObjectName(QStringLiteral("change-dialog.error"));
    _error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _content->addWidget(_error);
    _scroll = new QScrollArea(_content);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _content->addWidget(_scroll);
    outer->addWidget(_content);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *switchButton = new QPushButton(QStringLiteral("Переключить папку на этот коммит"), this);
    switchButton->setObjectName(QStringLiteral("commit.switch"));
    // The icon is stored as a number on the button, and paintIcons draws it from there, now and
    // after each theme change.
    switchButton->setProperty("trelkIcon", int(TrelkIcon::Restore));
    _switch = switchButton;
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("change-dialog.close"));
    setStyleRole(close, "variant", QStringLiteral("filled"));
    buttons->addWidget(switchButton);
    buttons->addWidget(close);
    outer->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Copied out so that the call after reject() does not go through the dialog's _params.
    const std::function<void()> onSwitch = _params.onSwitch;
    connect(switchButton, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("commit.switch"), [this, onSwitch] {
                // The dialog goes first; the switch asks its own questions over the screen below.
                reject();
                if (onSwitch)
                    onSwitch();
            }));

    // The connection and the first refresh come before start(), so the waiting page is set up and
    // a load that finishes at once is still noticed.
    connect(_state, &ChangeDialogState::changed, this, &ChangeDialog::refresh);
    refresh();
    paintIcons();
    _state->start();
}

void ChangeDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // A style sheet and a rendered icon keep the colours they were made with, so both have to be
    // made again for the new palette.
    if (event->type() == QEvent::PaletteChange) {
        paintIcons();
        for (QLabel *label : findChildren<QLabel *>())
            if (label->property("errorText").toBool())
                tintError(label);
    }
}

// Icons take the text colour of the theme in effect.
void ChangeDialog::paintIcons()
{
    for (QPushButton *button : findChildren<QPushButton *>())
        if (const QVariant icon = button->property("trelkIcon"); icon.isValid())
            button->setIcon(trelkIcon(TrelkIcon(icon.toInt()), button->palette().color(QPalette::ButtonText), 18));
}

void ChangeDialog::refresh()
{
    const std::optional<Json> &data = _state->data();
    QString title = _params.title;
    // The title starts as the caller's text and gains the subject once the record is there. The
    // label holds at most two lines of it; the tooltip has the whole.
    if (data && json::field(*data, "subject"))
        title += QStringLiteral(": ") + json::string(*data, "subject");
    _title->setText(elideLines(title, _title->font(), _title->width(), 2));
    setPlainToolTip(_title, title);
    // The switch is offered only with a callback and a loaded record that has a "sha". A push has
    // none, so its dialog never shows the button.
    _switch->setVisible(_params.onSwitch && data && json::field(*data, "sha") && _state->error().isEmpty());
    if (!_state->error().isEmpty()) {
        _error->setText(_state->error());
        _content->setCurrentWidget(_error);
    } else if (data) {
        // The body is built for the first data only. Building it again would make QScrollArea
        // delete the old widget, and with it the opened files and their fetched diffs.
        if (!_built) {
            _built = true;
            _scroll->setWidget(body(*data));
            // The constructor's call came before the body existed, so the copy button inside it
            // still lacks its icon.
            paintIcons();
        }
        _content->setCurrentWidget(_scroll);
    } else {
        _content->setCurrentIndex(0);
    }
}

// Builds the content for both record shapes: the top part differs for a commit and a push, while
// the list of files below is shared. The returned widget has no parent; setWidget in refresh()
// takes ownership of it.
QWidget *ChangeDialog::body(const Json &data)
{
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(8);
    const QList<Json> changes = mapsOf(data, "changes");
    // Totals over all files for the heading: files with 3 and 10 additions and 1 and 0 deletions
    // are shown as 2 files, 13 added, 1 deleted.
    qint64 additions = 0;
    qint64 deletions = 0;
    for (const Json &change : changes) {
        additions += whole(change, "additions");
        deletions += whole(change, "deletions");
    }
    // The presence of "sha" alone decides the shape; the commit's author, branches and message are
    // read only in this case.
    const bool commit = json::field(data, "sha") != nullptr;
    const QString sha = json::string(data, "sha");
    if (commit) {
        QStringList lines{json::string(data, "author") + QStringLiteral(" <") + json::string(data, "email") + QStringLiteral("> · ")
                              + repoWhen(json::string(data, "at")),
                          QStringLiteral("коммит ") + sha};
        QStringList branches;
        for (const Json &name : json::array(data, "branches"))
            if (name.is_string())
                branches.append(json::toQString(name));
        if (!branches.isEmpty())
            lines.append(QStringLiteral("есть в ветках: ") + branches.join(QStringLiteral(", ")));
        QLabel *meta = textLabel(lines.join(QLatin1Char('\n')), list, true);
        meta->setObjectName(QStringLiteral("change-dialog.meta"));
        column->addWidget(meta);
        const QString bodyText = json::string(data, "body");
        if (!bodyText.isEmpty()) {
            QLabel *message = textLabel(bodyText, list, true);
            message->setObjectName(QStringLiteral("change-dialog.body"));
            column->addWidget(message);
        }
        auto *copy = new QPushButton(QStringLiteral("Скопировать хэш"), list);
        copy->setObjectName(QStringLiteral("commit.copy-sha"));
        copy->setProperty("trelkIcon", int(TrelkIcon::Copy));
        column->addWidget(copy, 0, Qt::AlignLeft);
        // The full hash is copied, whereas the dialog title has the short form. The lambda owns
        // its copy of the string, since data belongs to the state.
        connect(copy, &QPushButton::clicked, copy, Telemetry::on(QStringLiteral("commit.copy-sha"), [sha] { QApplication::clipboard()->setText(sha); }));
    } else {
        const QString pusher = json::string(data, "pusher");
        QLabel *meta = textLabel((pusher.isEmpty() ? QStringLiteral("кто — неизвестно") : pusher) + QStringLiteral(" · ")
                                     + repoWhen(json::string(data, "at")) + QStringLiteral(" · ") + commitmarks::shortId(json::string(data, "old"))
                                     + QStringLiteral(" → ") + commitmarks::shortId(json::string(data, "new")),
                                 list, true);
        meta->setObjectName(QStringLiteral("change-dialog.meta"));
        column->addWidget(meta);
        const QList<Json> items = mapsOf(data, "items");
        QLabel *heading = textLabel(QStringLiteral("Коммиты пуша (%1)").arg(items.size()), list);
        heading->setObjectName(QStringLiteral("change-dialog.push-heading"));
        setStyleRole(heading, "role", QStringLiteral("title"));
        column->addWidget(heading);
        for (const Json &item : items) {
            auto *row = new QPushButton(list);
            row->setObjectName(QStringLiteral("push.commit"));
            row->setFlat(true);
            row->setCursor(Qt::PointingHandCursor);
            auto *rowColumn = new QVBoxLayout(row);
            rowColumn->setContentsMargins(6, 4, 6, 4);
            rowColumn->setSpacing(2);
            auto *subject = new ElidedLabel(row);
            subject->setFullText(json::string(item, "subject"));
            auto *under = new ElidedLabel(row);
            setStyleRole(under, "role", QStringLiteral("muted"));
            under->setFullText(json::string(item, "short") + QStringLiteral(" · ") + json::string(item, "author") + QStringLiteral(" · ")
                               + repoWhen(json::string(item, "at")));
            for (QLabel *label : {static_cast<QLabel *>(subject), static_cast<QLabel *>(under)}) {
                label->setAttribute(Qt::WA_TransparentForMouseEvents);
                rowColumn->addWidget(label);
            }
            // As with the file rows, the button ignores its inner layout, so the height of the two
            // lines is taken over by hand.
            row->setMinimumHeight(rowColumn->sizeHint().height());
            column->addWidget(row);
            // The click comes long after body() has returned, so the lambda holds its own copies
            // and a guarded pointer, and does nothing once the navigator is gone.
            const QPointer<Navigator> navigator = _navigator;
            const QString projectId = _params.projectId;
            const QString itemSha = json::string(item, "sha");
            connect(row, &QPushButton::clicked, row, Telemetry::on(QStringLiteral("push.commit"), [navigator, projectId, itemSha] {
                        // The push dialog is not closed here, and no switch callback is passed, so
                        // the commit opened this way has no switch button.
                        if (navigator)
                            runDetached(showCommit(navigator, projectId, itemSha), "push commit dialog");
                    }));
        }
    }
    auto *line = new QFrame(list);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    QLabel *files = textLabel(QStringLiteral("Файлы: %1 · +%2 %3%4").arg(changes.size()).arg(additions).arg(commitmarks::minusSign).arg(deletions), list);
    files->setObjectName(QStringLiteral("change-dialog.files"));
    setStyleRole(files, "role", QStringLiteral("title"));
    column->addWidget(files);
    const QString base = json::string(data, "base");
    // The diffs run from the record's "base" to the commit itself, or for a push to its "new" end.
    const QString head = commit ? sha : json::string(data, "new");
    // Adding the rows requests no diffs; a long list costs one request per file that is actually
    // opened.
    for (const Json &change : changes)
        column->addWidget(new FileDiff(_params.projectId, base, head, change, _params.diffLoader, list));
    // The scroll area stretches a short list to its own height; the stretch takes up the rest, so
    // the rows stay together at the top.
    column->addStretch(1);
    return list;
}

// --- Opening ---

QCoro::Task<void> showChangeDialog(Navigator *navigator, QString name, ChangeDialogParams params)
{
    if (!navigator)
        co_return;
    // Without a stack the size is worked out for a window of 1280 × 720. It is taken once, at
    // opening: resizing the window later does not change the content area.
    QWidget *window = navigator->stack() ? navigator->stack()->window() : nullptr;
    const QSize size = changeDialogContentSize(window ? window->size() : QSize(1280, 720));
    auto *dialog = new ChangeDialog(std::move(params), navigator, size);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(name));
    co_await std::move(showing);
}

// Not a coroutine itself: it returns the task of showChangeDialog. The loader captures the id and
// hash by value because it runs after this function's arguments may be gone. The empty diff loader
// selects the platform's diffs, which need the project id.
QCoro::Task<void> showCommit(Navigator *navigator, QString projectId, QString sha, std::function<void()> onSwitch)
{
    ChangeDialogParams params{projectId, [projectId, sha] { return TrelkApi::repoCommit(projectId, sha); },
                              QStringLiteral("Коммит ") + commitmarks::shortId(sha), {}, std::move(onSwitch)};
    return showChangeDialog(navigator, QStringLiteral("commit"), std::move(params));
}

// The project id is empty here, so the diff loader must be given: without it FileDiffState would
// ask the platform for a project with no id. The folder is captured by value, as diffs are fetched
// whenever a row is opened.
QCoro::Task<void> showLocalCommit(Navigator *navigator, QString folder, QString sha, std::function<void()> onSwitch)
{
    ChangeDialogParams params{QString(), [folder, sha] { return LocalGit::commit(folder, sha); }, QStringLiteral("Коммит ") + commitmarks::shortId(sha),
                              [folder](QString base, QString head, QString path, QString oldPath) {
                                  return LocalGit::diff(folder, std::move(base), std::move(head), std::move(path), std::move(oldPath));
                              },
                              std::move(onSwitch)};
    return showChangeDialog(navigator, QStringLiteral("commit"), std::move(params));
}
