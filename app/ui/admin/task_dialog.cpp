/*
 * Shows one task as a card: its title and status, epic, section text, acceptance, prerequisites,
 * and requirements with links to their source documents. showTaskDialog opens the card, which owns
 * a TaskDialogState and starts its load. Each change signal runs _refresh, which updates the head
 * and shows the error, the busy bar or the scroll area. The body is built by _buildBody when data
 * is first there, and again when the theme turns from light to dark or back. An event filter on
 * the body keeps the scroll area's height in step with its rows.
 */
#include "ui/admin/task_dialog.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/admin/task_dialog_state.h"
#include "ui/admin/tasks_screen_state.h"
#include "ui/common/app_style.h"
#include "ui/common/markdown_view.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/files/document_viewer.h"
#include "ui/local_run/run_panel_parts.h"

#include <QDialog>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The error line, the busy area and the body share this width, so the card does not change width
// when one replaces another.
constexpr int taskCardWidth = 760;

QLabel *cardText(const QString &text, QWidget *parent, int pixels = 13)
{
    QLabel *label = plainLabel(text, pixels, parent);
    label->setMinimumWidth(0);
    return label;
}

QLabel *cardMuted(const QString &text, QWidget *parent, int pixels = 12)
{
    QLabel *label = cardText(text, parent, pixels);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

QLabel *cardBold(const QString &text, QWidget *parent)
{
    QLabel *label = cardText(text, parent, 14);
    label->setFont(sizedFont(label->font(), 14, QFont::DemiBold));
    return label;
}

// The card's view: its head and body follow the state; the body is built once, when the reply is in.
class TaskCard : public QDialog {
public:
    // The state is made first because the window title and the head already need the task id.
    // Every widget that _refresh touches has to exist before its first call, and that call comes
    // before the load so that the card opens with the busy bar.
    TaskCard(QString projectId, QString taskId, Navigator *navigator) : _navigator(navigator)
    {
        _state = new TaskDialogState(std::move(projectId), std::move(taskId), this);
        setObjectName(QStringLiteral("task"));
        setWindowTitle(_state->taskId());
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 22, 24, 18);
        column->setSpacing(12);
        auto *head = new QHBoxLayout;
        head->setSpacing(10);
        QLabel *id = cardMuted(_state->taskId(), this, 13);
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPixelSize(13);
        id->setFont(fixed);
        // The id and the status stay on one line at the two ends of the head. The title between
        // them has the stretch and takes the remaining width.
        id->setWordWrap(false);
        head->addWidget(id, 0, Qt::AlignTop);
        _title = cardText(QString(), this, 16);
        _title->setObjectName(QStringLiteral("task.title"));
        _title->setFont(sizedFont(_title->font(), 16, QFont::DemiBold));
        head->addWidget(_title, 1);
        _status = cardText(QString(), this, 12);
        _status->setObjectName(QStringLiteral("task.status"));
        _status->setWordWrap(false);
        head->addWidget(_status, 0, Qt::AlignTop);
        column->addLayout(head);
        _error = cardText(QString(), this);
        _error->setObjectName(QStringLiteral("task.error"));
        _error->setFixedWidth(taskCardWidth);
        setStyleRole(_error, "role", QStringLiteral("danger"));
        _error->hide();
        column->addWidget(_error);
        _loading = new QWidget(this);
        _loading->setFixedSize(taskCardWidth, 120);
        auto *loadingColumn = new QVBoxLayout(_loading);
        loadingColumn->addStretch(1);
        loadingColumn->addWidget(runparts::busyBar(_loading));
        loadingColumn->addStretch(1);
        column->addWidget(_loading);
        _scroll = new QScrollArea(this);
        _scroll->setObjectName(QStringLiteral("task.scroll"));
        _scroll->setFrameShape(QFrame::NoFrame);
        _scroll->setWidgetResizable(true);
        // The body has a fixed width and its texts wrap to it, so only vertical scrolling is
        // needed.
        _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _scroll->hide();
        column->addWidget(_scroll, 1);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
        close->setObjectName(QStringLiteral("task.close"));
        setStyleRole(close, "variant", QStringLiteral("text"));
        close->setAutoDefault(false);
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(close);
        column->addLayout(buttons);
        // A change in the state is drawn at once, unlike a theme switch, which goes through
        // callSoon.
        connect(_state, &Notifier::changed, this, [this] { _refresh(); });
        _refresh();
        runDetached(_state->load(), "task card");
    }
    // This runs before QObject deletes the dialog's children, so _state is still valid here.
    // Disposing it covers a card that is deleted while its load is still running.
    ~TaskCard() override { _state->dispose(); }

protected:
    void changeEvent(QEvent *event) override
    {
        QDialog::changeEvent(event);
        // Not at once: the theme is still being handed to the widgets that a rebuild would replace.
        if (event->type() == QEvent::PaletteChange)
            runparts::callSoon(this, _pending, [this] { _refresh(); });
    }

private:
    // Can be called at any time. Before the reply `task` is an empty object, which leaves the head
    // without a title or status. Error, busy bar and scroll area exclude one another: an error
    // hides both others even if data is present, otherwise the presence of data decides.
    void _refresh()
    {
        const std::optional<Json> &data = _state->data();
        const Json task = data ? json::object(*data, "task") : Json::object();
        _title->setText(json::asText(json::field(task, "title")));
        _status->setText(data ? TasksScreenState::statusLabel(json::asText(json::field(task, "status"))) : QString());
        // Set on every refresh, not only when the text changes, so that the accent colour follows
        // the theme.
        _status->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(TrelkTokens::of(palette()).accent().name()));
        const bool failed = !_state->error().isEmpty();
        _error->setText(_state->error());
        _error->setVisible(failed);
        _loading->setVisible(!failed && !data);
        _scroll->setVisible(!failed && data);
        // The body's frames take the theme's colours when it is built: a new theme builds it again.
        const bool dark = TrelkTokens::of(palette()).isDark;
        // The missing widget triggers the first build, so the initial value of _builtDark does not
        // matter. After that only a switch between light and dark builds the body again; a refresh
        // with the same brightness keeps it, and with it the scroll position.
        if (!failed && data && (!_scroll->widget() || dark != _builtDark)) {
            _builtDark = dark;
            _buildBody(*data);
        }
    }

    // Builds a complete new body from the reply and only then swaps it into the scroll area. Rows
    // are children of `body`, so they all go when it is deleted. A list that is empty gets no
    // heading either.
    void _buildBody(const Json &data)
    {
        auto *body = new QWidget(_scroll);
        body->setFixedWidth(taskCardWidth);
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        const TrelkTokens tokens = TrelkTokens::of(palette());
        const Json epic = json::object(data, "epic");
        const QString goal = json::asText(json::field(epic, "goal"));
        QLabel *epicLine = cardMuted(QString(), body, 13);
        epicLine->setObjectName(QStringLiteral("task.epic"));
        // Only the epic's id and title are bold, which needs rich text. All three values come from
        // the reply and are escaped, so that a "<" or "&" in a title is shown as typed. Without a
        // goal the separator is dropped too.
        epicLine->setTextFormat(Qt::RichText);
        epicLine->setText(QStringLiteral("Эпик: <b>") + json::asText(json::field(epic, "id")).toHtmlEscaped() + QStringLiteral(" — ")
                          + json::asText(json::field(epic, "title")).toHtmlEscaped() + QStringLiteral("</b>")
                          + (goal.isEmpty() ? QString() : QStringLiteral(" · ") + goal.toHtmlEscaped()));
        column->addWidget(epicLine);
        // Trimmed first, so a section of blank lines counts as none and gets the muted note
        // instead of an empty frame.
        const QString section = json::asText(json::field(data, "section_md")).trimmed();
        if (!section.isEmpty()) {
            auto *frame = new QFrame(body);
            frame->setObjectName(QStringLiteral("task.section"));
            // The dot in the object name must be escaped, since a style sheet would otherwise read
            // ".section" as a class selector and the rule would not match. Selecting by name also
            // keeps the border off nested labels, because QLabel is itself a QFrame.
            frame->setStyleSheet(QStringLiteral("QFrame#task\\.section { border: 1px solid %1; border-radius: 8px; }")
                                     .arg((tokens.isDark ? tokens.border().lighter(120) : tokens.border()).name()));
            auto *inner = new QVBoxLayout(frame);
            inner->setContentsMargins(12, 10, 12, 10);
            inner->addWidget(new MarkdownView(section, frame));
            column->addWidget(frame);
        } else {
            QLabel *none = cardMuted(QStringLiteral("У задачи нет своего раздела в файле эпика."), body);
            none->setObjectName(QStringLiteral("task.no-section"));
            column->addWidget(none);
        }
        const QList<Json> acceptance = json::objectList(data, "acceptance");
        if (!acceptance.isEmpty()) {
            column->addWidget(cardBold(QStringLiteral("Приёмка"), body));
            for (const Json &criterion : acceptance) {
                QLabel *line = cardText(TaskDialogState::acceptanceLine(criterion), body);
                line->setObjectName(QStringLiteral("task.acceptance"));
                column->addWidget(line);
            }
        }
        const QList<Json> prerequisites = json::objectList(data, "prerequisites");
        if (!prerequisites.isEmpty()) {
            column->addWidget(cardBold(QStringLiteral("Сначала нужно"), body));
            for (const Json &task : prerequisites) {
                QLabel *line = cardText(TaskDialogState::prerequisiteLine(task), body);
                line->setObjectName(QStringLiteral("task.prerequisite"));
                column->addWidget(line);
            }
        }
        const QList<Json> requirements = json::objectList(data, "requirements");
        if (!requirements.isEmpty()) {
            column->addWidget(cardBold(QStringLiteral("Требования и основания"), body));
            for (const Json &requirement : requirements) {
                auto *box = new QFrame(body);
                box->setObjectName(QStringLiteral("task.requirement"));
                // The same escaped name selector as for the section frame: the fill belongs to the
                // box and is not repeated as a rounded patch behind each label in it.
                box->setStyleSheet(QStringLiteral("QFrame#task\\.requirement { background: %1; border-radius: 8px; }").arg(tokens.fill().name()));
                auto *inner = new QVBoxLayout(box);
                inner->setContentsMargins(12, 8, 12, 8);
                inner->setSpacing(4);
                inner->addWidget(cardText(json::asText(json::field(requirement, "id")) + QStringLiteral("  ")
                                              + json::asText(json::field(requirement, "statement")),
                                          box));
                for (const Json &source : json::objectList(requirement, "sources")) {
                    const QString documentId = json::asText(json::field(source, "document_id"));
                    const QString where = json::asText(json::field(source, "section"));
                    // A source without a document id cannot be opened, so it becomes a plain muted
                    // line with its path. One with an id becomes a button that shows the
                    // document's title and opens the viewer at the named section.
                    if (documentId.isEmpty()) {
                        QLabel *plain = cardMuted(QStringLiteral("📄 ") + json::asText(json::field(source, "path")) + QStringLiteral(" → ") + where, box);
                        plain->setObjectName(QStringLiteral("task.source"));
                        inner->addWidget(plain);
                        continue;
                    }
                    auto *link = new QPushButton(QStringLiteral("📄 ") + json::asText(json::field(source, "document_title")) + QStringLiteral(" → ") + where, box);
                    link->setObjectName(QStringLiteral("task.document"));
                    setStyleRole(link, "variant", QStringLiteral("text"));
                    link->setAutoDefault(false);
                    // The click comes long after this loop has ended, so the handler keeps its own
                    // copies of the ids and the section. The navigator is held through a QPointer,
                    // which turns null if it is destroyed first, instead of dangling.
                    const QPointer<Navigator> over = _navigator;
                    const QString projectId = _state->projectId();
                    connect(link, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("task.document"), [over, projectId, documentId, where] {
                                DocumentViewerOptions options;
                                options.section = where;
                                runDetached(showDocumentViewer(over, projectId, documentId, options), "document viewer");
                            }, QStringLiteral("Документ")));
                    // The row's stretch keeps the button at its natural width on the left; added
                    // straight to the column it could be spread over the whole box.
                    auto *row = new QHBoxLayout;
                    row->addWidget(link);
                    row->addStretch(1);
                    inner->addLayout(row);
                }
                column->addWidget(box);
            }
        }
        // Takes up spare height when the card is taller than its content, so that the rows stay
        // together at the top.
        column->addStretch(1);
        // takeWidget hands the old body back to the caller, who must then delete it. Left in
        // place, it would be deleted on the spot by setWidget; deleteLater waits until control is
        // back in the event loop, so events still being handled can finish.
        if (QWidget *old = _scroll->takeWidget())
            old->deleteLater();
        _scroll->setWidget(body);
        // 760 + 14 = 774 px, so the area is 14 px wider than the body. That space matters because
        // sideways scrolling is off and anything covered by a vertical bar could not be reached.
        _scroll->setFixedWidth(taskCardWidth + 14);
        // Each new body needs the filter installed again. The first fit is called directly, so the
        // height does not depend on a layout event arriving.
        body->installEventFilter(this);
        _fitScroll();
    }

    // The card is as tall as its rows wrapped to its width, up to 560 px, and follows them when a row
    // settles later (a markdown section's diagrams).
    void _fitScroll()
    {
        QWidget *body = _scroll->widget();
        if (!body)
            return;
        // Wrapped labels make the height depend on the width, so it is asked for at the card's
        // width where the layout supports that; the plain size hint is the fallback. Content of
        // 300 px gives a minimum of 300, content of 900 px gives 560 and the rest scrolls. Only
        // the minimum is set, so the user can still make the card taller.
        const int height = body->hasHeightForWidth() ? body->heightForWidth(taskCardWidth) : body->sizeHint().height();
        _scroll->setMinimumHeight(std::min(height, 560));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends LayoutRequest to the body when something inside needs a new layout, for
        // instance after a row has changed its height. The comparison with the current widget
        // ignores a replaced body that is still waiting for deletion. The event is passed on, not
        // consumed, so the normal layout work still happens.
        if (event->type() == QEvent::LayoutRequest && watched == _scroll->widget())
            _fitScroll();
        return QDialog::eventFilter(watched, event);
    }

private:

    // A child of the card, deleted with it.
    TaskDialogState *_state;
    // Not owned by the card; it is used only for opening source documents.
    QPointer<Navigator> _navigator;
    QLabel *_title;
    QLabel *_status;
    QLabel *_error;
    QWidget *_loading;
    QScrollArea *_scroll;
    bool _builtDark = false;
    bool _pending = false;
};

} // namespace

// Without a navigator this completes at once and no card is made. Otherwise the navigator is used
// twice: to show the card, and by the card itself to open documents over it.
QCoro::Task<void> showTaskDialog(Navigator *navigator, QString projectId, QString taskId)
{
    if (!navigator)
        co_return;
    auto *dialog = new TaskCard(std::move(projectId), std::move(taskId), navigator);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("task")));
    co_await std::move(showing);
}
