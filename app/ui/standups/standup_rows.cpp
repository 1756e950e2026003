/*
 * Builds the shared pieces of the standup pages: cards, links, coloured lines, the agenda and icon
 * buttons, plus the helpers that open a page, copy a link or show a message. Widgets are created
 * under the parent they are given, which then owns them. The agenda puts the other pieces
 * together: its task titles are links that open the task's page through _push(). That coroutine
 * ends only when the opened page is destroyed, so a caller can await it to learn that the user is
 * back.
 */
#include "ui/standups/standup_rows.h"

#include "core/notifier.h"
#include "core/trelk_tokens.h"
#include "services/standups/standup_formats.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/snack_bar.h"
#include "ui/standups/team_task_screen.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

#include <qcoro/qcorosignal.h>

namespace standups {

namespace {

// Painted from the current theme on each paint, so a theme switch recolours it in place.
class StandupCard final : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const TrelkTokens tokens = TrelkTokens::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(tokens.border(), 1));
        // The one-pixel border is centred on its path, so the rectangle is drawn in by half a
        // pixel on each side: a 100 by 40 card is outlined from 0.5 to 99.5 and from 0.5 to 39.5.
        // Without this the outer half of the line would be cut off.
        painter.setBrush(tokens.surface());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

} // namespace

// Takes over `page` in either case: without a navigator it is deleted at once and the task ends.
QCoro::Task<void> _push(QWidget *page, QString name)
{
    Navigator *navigator = appNavigator();
    if (!navigator) {
        delete page;
        co_return;
    }
    // The page's end is heard through a watcher that outlives it: QCoro queues its wake-up to the
    // object it listens to, and a wake-up queued to the page itself would be dropped with the page.
    auto watcher = std::make_unique<Notifier>();
    QObject::connect(page, &QObject::destroyed, watcher.get(), &Notifier::changed);
    QPointer<QWidget> shown(page);
    navigator->push(page, name);
    // If push() has already destroyed the page, its signal has passed and waiting for it would
    // never end, so the wait is skipped.
    if (shown)
        co_await qCoro(watcher.get(), &Notifier::changed);
}

void _snack(QWidget *anchor, const QString &text)
{
    if (anchor)
        showSnackBar(anchor, text);
}

// Hands back the card, and through `column` the layout that already holds the heading; callers add
// their rows there. `column` must not be null.
QFrame *_section(const QString &title, QWidget *parent, QVBoxLayout **column)
{
    auto *card = new StandupCard(parent);
    card->setProperty("standupCard", true);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    QLabel *heading = plainLabel(title, 16, card);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    heading->setFont(sizedFont(heading->font(), 16, QFont::DemiBold));
    layout->addWidget(heading);
    *column = layout;
    return card;
}

QLabel *_link(const QString &text, std::function<void()> onTap, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The text is escaped so a title shows as typed: "a<b" becomes "a&lt;b" and is not read as a
    // tag. Both values go into one arg() call, so a "%1" inside the title is not filled in as a
    // placeholder.
    label->setText(QStringLiteral("<a href=\"#\" style=\"color: %1;\">%2</a>").arg(TrelkTokens::current().accent().name(), text.toHtmlEscaped()));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setCursor(Qt::PointingHandCursor);
    // The "#" target leads nowhere; a click only raises this signal, and the callback does the
    // work. The label is the context object, so the connection ends with it.
    QObject::connect(label, &QLabel::linkActivated, label, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    return label;
}

// Uses the same meetingLink() as _copyLink(), so the page opened and the link copied agree.
void openMeetingInBrowser(const QString &meetingId) { QDesktopServices::openUrl(QUrl(meetingLink(meetingId))); }

void _copyLink(QWidget *anchor, const QString &meetingId)
{
    QGuiApplication::clipboard()->setText(meetingLink(meetingId));
    _snack(anchor, QStringLiteral("Ссылка скопирована — отправьте её участникам"));
}

QLabel *dangerLine(const QString &text, QWidget *parent)
{
    QLabel *line = plainLabel(text, 13, parent);
    line->setObjectName(QStringLiteral("warning"));
    // The look comes from the style role, not from a colour set here; mutedLine() works the same
    // way.
    setStyleRole(line, "role", QStringLiteral("danger"));
    return line;
}

QLabel *mutedLine(const QString &text, QWidget *parent, int pixels)
{
    QLabel *line = plainLabel(text, pixels, parent);
    setStyleRole(line, "role", QStringLiteral("muted"));
    return line;
}

QWidget *_agenda(const Json &agenda, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("agenda"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // Filtered before the empty check, so an agenda that is not an array, or holds no objects,
    // also shows the notice instead of a blank box.
    QList<Json> entries;
    if (agenda.is_array())
        for (const Json &entry : agenda)
            if (entry.is_object())
                entries << entry;
    if (entries.isEmpty()) {
        column->addWidget(mutedLine(QStringLiteral("Сверять пока нечего: нет задач со сроком к этой встрече."), box));
        return box;
    }
    // The success colour is adjusted for the current theme once and used for all finished tasks
    // below.
    const QColor green = TrelkTokens::current().legible(TrelkTokens::success());
    for (const Json &entry : entries) {
        column->addSpacing(6);
        const QString who = json::scalarText(entry, "assignee");
        QLabel *name = plainLabel(who.isEmpty() ? QStringLiteral("—") : who, 13, box);
        name->setFont(sizedFont(name->font(), 13, QFont::Bold));
        column->addWidget(name);
        for (const Json &task : json::array(entry, "due")) {
            if (!task.is_object())
                continue;
            // The row is made of three labels so that only the title can be clicked, not the words
            // before it or the due date after it.
            auto *row = new QWidget(box);
            row->setObjectName(QStringLiteral("agendaDue"));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(0);
            line->addWidget(plainLabel(QStringLiteral("• обещал: "), 13, row, false));
            const QString id = json::scalarText(task, "id");
            // The id is copied into the callback, because the JSON entry may be gone by the time
            // of the click. The returned task is dropped; the coroutine has already started and
            // runs on by itself.
            line->addWidget(_link(json::scalarText(task, "title"), [id] { _push(new TeamTaskScreen(id), QStringLiteral("standups/task")); }, row), 0);
            line->addWidget(plainLabel(QStringLiteral(" — ") + _dueOf(task), 13, row, false));
            // Takes up the spare width, so the labels stay together at the left.
            line->addStretch(1);
            column->addWidget(row);
        }
        // Finished tasks are plain lines without a link; a late one gets its remark added to the
        // same text.
        for (const Json &task : json::array(entry, "done")) {
            if (!task.is_object())
                continue;
            QString text = QStringLiteral("✓ ") + json::scalarText(task, "title");
            if (json::boolean(task, "late"))
                text += QStringLiteral(" · позже срока");
            QLabel *done = plainLabel(text, 13, box);
            done->setObjectName(QStringLiteral("agendaDone"));
            done->setStyleSheet(QStringLiteral("color: %1;").arg(green.name()));
            column->addWidget(done);
        }
    }
    return box;
}

QPushButton *_greyIconButton(TrelkIcon icon, const QString &tip, const QString &name, QWidget *parent)
{
    // The muted grey reads on both themes' surfaces, so a theme switch leaves the icon legible.
    auto *button = new QPushButton(trelkIcon(icon, TrelkTokens(false).muted(), 18), QString(), parent);
    button->setObjectName(name);
    setPlainToolTip(button, tip);
    // An 18-pixel icon in a 32-pixel square leaves 7 pixels on each side. The button has no text,
    // so the tooltip is what tells the user its purpose.
    button->setFixedSize(32, 32);
    setStyleRole(button, "variant", QStringLiteral("text"));
    return button;
}

} // namespace standups
