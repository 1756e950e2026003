/*
 * Loads one meeting and shows it in a dialog, or shows the failure text in its place. The dialog
 * is built once from the loaded record: a heading, a scrolling column and a row of buttons that
 * depends on the meeting's status. A button or link that leads to a page doesn't open it itself:
 * it stores the request and accepts the dialog. The coroutine at the end picks the request up and
 * pushes the page after the dialog has closed.
 */
#include "ui/standups/standup_meeting_dialog.h"

#include "core/app_error.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/standup_api.h"
#include "services/platform_client/telemetry.h"
#include "services/standups/standup_calendar_model.h"
#include "services/standups/standup_formats.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/markdown_view.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/standups/calendar_icons.h"
#include "ui/standups/standup_meeting_screen.h"
#include "ui/standups/standup_rows.h"
#include "ui/standups/video_recording_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

using namespace standups;

namespace {

// Entries that aren't objects are skipped, so callers can read fields from each result without
// checking its type.
QList<Json> objectsIn(const Json &meeting, const char *key)
{
    QList<Json> objects;
    for (const Json &entry : json::array(meeting, key))
        if (entry.is_object())
            objects << entry;
    return objects;
}

// An absent field gives no time, so callers can fall back from one key to the next.
std::optional<QDateTime> atOf(const Json &meeting, const char *key)
{
    const Json *value = json::field(meeting, key);
    return value ? _at(*value) : std::nullopt;
}

// Any other status, an empty one included, counts as over: the stored end time is then used and
// the copy and join buttons are left out.
bool activeStatus(const QString &status) { return status == QLatin1String("scheduled") || status == QLatin1String("live"); }

// A grey at half strength reads as a light border in both themes, so a theme switch needs no restyle.
const QString meetingChipBorder = QStringLiteral("rgba(128, 128, 128, 0.45)");

// A fill with zero alpha is written as the word transparent, any other as #AARRGGBB so that its
// alpha survives in the style sheet. The tint of 0.15 used for members, for example, comes out
// with the alpha byte 26.
QLabel *chipLabel(const QString &text, const QColor &fill, QWidget *parent)
{
    QLabel *chip = plainLabel(text, 12, parent, false);
    chip->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 8px; padding: 2px 8px; }")
                            .arg(fill.alpha() == 0 ? QStringLiteral("transparent") : fill.name(QColor::HexArgb), meetingChipBorder));
    return chip;
}

} // namespace

// The actual start wins over the scheduled one, and with neither there is no line at all. A
// meeting started at 10:05 with 45 planned minutes runs to 10:50 while it is live. Once it is over
// with ended_at 10:30, the line shows 10:05–10:30, still followed by 45, since that number is the
// planned length and not the measured one.
std::optional<QString> StandupMeetingDialog::timeLine(const Json &meeting)
{
    std::optional<QDateTime> begin = atOf(meeting, "started_at");
    if (!begin)
        begin = atOf(meeting, "scheduled_at");
    if (!begin)
        return std::nullopt;
    // A fractional length is cut to whole minutes: 22.5 counts as 22, both in the text and in the
    // computed end.
    const std::optional<double> planned = json::numberIfAny(meeting, "duration_min");
    // Without a planned length the end already counts 30 minutes; the line says the same.
    const qint64 minutes = planned ? qint64(*planned) : 30;
    // While the meeting is scheduled or live, ended_at is ignored and the end is worked out from
    // the start. The same happens to a finished meeting that has no ended_at.
    std::optional<QDateTime> finish = activeStatus(json::scalarText(meeting, "status")) ? std::nullopt : atOf(meeting, "ended_at");
    if (!finish)
        finish = begin->addSecs(minutes * 60);
    return _dayTitle(begin->date()) + QStringLiteral(", ") + _hhmm(begin) + QStringLiteral("–") + _hhmm(finish) + QStringLiteral(" · ")
         + QString::number(minutes) + QStringLiteral(" мин");
}

// Failure is read just when there is no meeting. That branch returns early with the text and the
// close button, so code that needs the record belongs below it.
StandupMeetingDialog::StandupMeetingDialog(QString meetingId, std::optional<Json> meeting, QString failure, QWidget *parent)
    : QDialog(parent), _meetingId(std::move(meetingId))
{
    setObjectName(QStringLiteral("standup-meeting"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 22, 24, 18);
    outer->setSpacing(10);
    // This layout has no parent until addLayout hands it to the outer one, so both branches must
    // add it. The leading stretch pushes the buttons to the right.
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("standup-meeting.close"));
    setStyleRole(close, "variant", QStringLiteral("text"));
    // Closing rejects the dialog, so accepted isn't emitted and the caller opens no page.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(close);

    if (!meeting) {
        setWindowTitle(QStringLiteral("Встреча"));
        QLabel *text = plainLabel(failure, 14, this);
        text->setObjectName(QStringLiteral("standup-meeting.failure"));
        text->setMaximumWidth(640);
        outer->addWidget(text);
        outer->addLayout(actions);
        return;
    }
    const Json &record = *meeting;
    const QString title = json::scalarText(record, "title");
    const QString status = json::scalarText(record, "status");
    const bool active = activeStatus(status);
    // The colours are read once here and passed on for the button icons.
    const TrelkTokens tokens = TrelkTokens::of(palette());
    setWindowTitle(title);

    outer->addLayout(_heading(title, status));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content is built in full before its size hint is read for the minimum height below: a
    // hint of 300 gives 300, while 900 gives 560 and the rest scrolls.
    QWidget *content = _content(record, scroll);
    scroll->setWidget(content);
    // 640 is the fixed width set in _content, and the two must change together. The horizontal
    // scroll bar is off, so anything wider than the viewport would be cut with no way to reach it;
    // the extra 16 leaves room beside the content.
    scroll->setMinimumWidth(640 + 16);
    // As tall as the content up to a height that leaves the window's edges in sight.
    scroll->setMinimumHeight(std::min(content->sizeHint().height(), 560));
    // The stretch gives spare height to the scrolling part, while the heading and the buttons keep
    // theirs.
    outer->addWidget(scroll, 1);

    _addActions(actions, record, active, tokens);
    outer->addLayout(actions);
}

QHBoxLayout *StandupMeetingDialog::_heading(const QString &title, const QString &status)
{
    auto *heading = new QHBoxLayout;
    QLabel *name = plainLabel(title, 18, this);
    name->setObjectName(QStringLiteral("standup-meeting.title"));
    setStyleRole(name, "role", QStringLiteral("title"));
    // The title takes the free width, and the chip beside it keeps its own size at the top edge
    // when the title is taller.
    heading->addWidget(name, 1);
    QLabel *statusChip = chipLabel(meetingStatusLabel(status), Qt::transparent, this);
    statusChip->setObjectName(QStringLiteral("standup-meeting.status"));
    heading->addWidget(statusChip, 0, Qt::AlignTop);
    return heading;
}

// The recordings, the time, the team and its projects, who came and the previous discussion.
QWidget *StandupMeetingDialog::_content(const Json &record, QWidget *scroll)
{
    auto *content = new QWidget(scroll);
    content->setFixedWidth(640);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const Json &video : objectsIn(record, "videos")) {
        auto *card = new VideoRecordingView(video, content);
        card->setObjectName(QStringLiteral("standup-meeting.video"));
        column->addWidget(card);
        column->addSpacing(10);
    }
    // A meeting with no known start gets no time line, and the column closes up.
    if (const std::optional<QString> line = timeLine(record)) {
        QLabel *time = plainLabel(*line, 14, content);
        time->setObjectName(QStringLiteral("standup-meeting.time"));
        column->addWidget(time);
    }
    column->addSpacing(6);
    QLabel *team = plainLabel(QStringLiteral("Команда: ") + json::scalarText(json::object(record, "team"), "name") + QStringLiteral(" · ")
                                  + json::scalarText(record, "workgroup"),
                              14, content);
    team->setObjectName(QStringLiteral("standup-meeting.team"));
    column->addWidget(team);
    QStringList projects;
    for (const Json &project : objectsIn(record, "projects"))
        projects << json::scalarText(project, "name");
    // The projects line is left out when there are none, so its caption doesn't stand alone.
    if (!projects.isEmpty())
        column->addWidget(plainLabel(QStringLiteral("Проекты: ") + projects.join(QStringLiteral(", ")), 14, content));

    column->addSpacing(8);
    column->addWidget(mutedLine(QStringLiteral("Участники команды"), content, 12));
    column->addSpacing(4);
    column->addWidget(_members(record, content));

    column->addSpacing(8);
    column->addWidget(_previous(record, content));
    column->addStretch(1);
    return content;
}

// The team's members as chips, those who came tinted.
QWidget *StandupMeetingDialog::_members(const Json &record, QWidget *content)
{
    // Attendance is matched by id, not by name. The chips come from the members list, so someone
    // who attended without being in it gets no chip.
    QSet<QString> attended;
    for (const Json &person : objectsIn(record, "attended"))
        attended.insert(json::scalarText(person, "id"));
    auto *members = new QWidget(content);
    members->setObjectName(QStringLiteral("standup-meeting.members"));
    auto *flow = new FlowLayout(members, 4);
    flow->setContentsMargins(0, 0, 0, 0);
    QColor present = TrelkTokens::success();
    present.setAlphaF(0.15f);
    for (const Json &member : objectsIn(record, "members")) {
        const bool came = attended.contains(json::scalarText(member, "id"));
        QLabel *chip = chipLabel(json::scalarText(member, "name"), came ? present : QColor(Qt::transparent), members);
        // The object name also tells the two kinds of chip apart, not just the tint.
        chip->setObjectName(came ? QStringLiteral("member.attended") : QStringLiteral("member"));
        flow->addWidget(chip);
    }
    return members;
}

// The team's previous analysed meeting: its link and summary, or a line that there is none.
QFrame *StandupMeetingDialog::_previous(const Json &record, QWidget *content)
{
    auto *previousBox = new QFrame(content);
    previousBox->setObjectName(QStringLiteral("standup-meeting.previous-box"));
    // In a style sheet selector a bare dot would start a class name, so the dot in the object name
    // is escaped. Selecting by name also keeps the border off the widgets inside the box.
    previousBox->setStyleSheet(QStringLiteral("#standup-meeting\\.previous-box { border: 1px solid %1; border-radius: 6px; }").arg(meetingChipBorder));
    auto *previousColumn = new QVBoxLayout(previousBox);
    previousColumn->setContentsMargins(10, 10, 10, 10);
    previousColumn->setSpacing(4);
    QLabel *caption = plainLabel(QStringLiteral("Прошлое обсуждение"), 14, previousBox);
    caption->setFont(sizedFont(caption->font(), 14, QFont::DemiBold));
    previousColumn->addWidget(caption);
    const Json previous = json::object(record, "previous");
    // A missing field, a value that isn't an object and an empty object all mean that there is no
    // previous meeting.
    if (!json::field(record, "previous") || !previous.is_object() || previous.empty()) {
        QLabel *none = mutedLine(QStringLiteral("Прошлых разобранных встреч у команды нет."), previousBox, 13);
        none->setObjectName(QStringLiteral("standup-meeting.no-previous"));
        previousColumn->addWidget(none);
    } else {
        const std::optional<QDateTime> at = atOf(previous, "at");
        const QString previousId = json::scalarText(previous, "id");
        // The handler runs long after this method returns, so it holds its own copy of the id.
        QLabel *link = _link(json::scalarText(previous, "title") + QStringLiteral(" · ") + (at ? _dayTitle(at->date()) : QString()),
                             Telemetry::on(QStringLiteral("standup-meeting.previous"), [this, previousId] { _openPage(previousId, StandupJoin::none); }),
                             previousBox);
        link->setObjectName(QStringLiteral("standup-meeting.previous"));
        previousColumn->addWidget(link);
        auto *summaryScroll = new QScrollArea(previousBox);
        summaryScroll->setFrameShape(QFrame::NoFrame);
        summaryScroll->setWidgetResizable(true);
        // A long summary scrolls within 220 pixels, so it can't stretch the outer column without
        // limit.
        summaryScroll->setMaximumHeight(220);
        summaryScroll->setWidget(new MarkdownView(json::scalarText(previous, "summary_md"), summaryScroll));
        previousColumn->addWidget(summaryScroll);
    }
    return previousBox;
}

// "Ссылка на встречу" and "Войти во встречу в браузере" only while the meeting is ahead or on.
void StandupMeetingDialog::_addActions(QHBoxLayout *actions, const Json &record, bool active, const TrelkTokens &tokens)
{
    // The two checks of active stay apart because the order of adding is the order on screen:
    // close, copy, open, join.
    if (active) {
        auto *copy = new QPushButton(calIcon(CalIcon::Link, tokens.accent(), 18), QStringLiteral("Ссылка на встречу"), this);
        copy->setObjectName(QStringLiteral("standup-meeting.copy-link"));
        setStyleRole(copy, "variant", QStringLiteral("text"));
        // Copying doesn't go through _openPage, so it leaves no request for a page.
        connect(copy, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standup-meeting.copy-link"), [this] { _copyLink(this, _meetingId); }));
        actions->addWidget(copy);
    }
    // This button is there for any status, so a finished meeting can still be opened.
    auto *open = new QPushButton(QStringLiteral("Открыть встречу"), this);
    open->setObjectName(QStringLiteral("standup-meeting.open"));
    setStyleRole(open, "variant", QStringLiteral("outlined"));
    connect(open, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standup-meeting.open"), [this] { _openPage(_meetingId, StandupJoin::none); }));
    actions->addWidget(open);
    if (active) {
        auto *join = new QPushButton(calIcon(CalIcon::Camera, tokens.onAccent(), 18), QStringLiteral("Войти во встречу в браузере"), this);
        join->setObjectName(QStringLiteral("standup-meeting.join"));
        setStyleRole(join, "variant", QStringLiteral("filled"));
        // When sfu is false the button stays in its place but can't be pressed.
        join->setEnabled(json::boolean(record, "sfu"));
        connect(join, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("standup-meeting.join"), [this] { _openPage(_meetingId, StandupJoin::normal); }));
        actions->addWidget(join);
    }
}

// The request must be stored before accept(), which emits accepted on the spot; the caller's
// handler reads opening() during that signal. A dialog closed in another way leaves no request.
void StandupMeetingDialog::_openPage(QString meetingId, StandupJoin join)
{
    _opening = Opening{std::move(meetingId), join};
    accept();
}

QCoro::Task<void> showStandupMeetingDialog(QWidget *context, QString meetingId)
{
    // The context may be deleted while the meeting loads, so it is watched from before the first
    // wait and the raw pointer isn't used after it.
    const QPointer<QWidget> host(context);
    std::optional<Json> meeting;
    QString failure;
    try {
        auto loading = StandupApi::standup(meetingId);
        meeting = co_await std::move(loading);
    } catch (const std::exception &error) {
        // A failed load doesn't end the function: meeting stays empty and the dialog shows this
        // text.
        failure = failureText(error);
    }
    Navigator *navigator = appNavigator();
    // If the host was deleted or hidden during the load, nothing is shown, not even the failure.
    // The null test must come first, as the next one calls into the host.
    if (!host || !host->isVisible() || !navigator)
        co_return;
    auto *dialog = new StandupMeetingDialog(meetingId, std::move(meeting), failure, host->window());
    // Kept apart from the dialog, which the navigator deletes once it is closed.
    auto asked = std::make_shared<std::optional<StandupMeetingDialog::Opening>>();
    // The handler shares ownership of the slot, and the request is copied into it while the dialog
    // still exists. After the wait below, the dialog pointer must not be used.
    QObject::connect(dialog, &QDialog::accepted, dialog, [asked, dialog] { *asked = dialog->opening(); });
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("standup-meeting")));
    co_await std::move(showing);
    // Still empty when the dialog was closed without asking for a page.
    if (!*asked)
        co_return;
    const StandupMeetingDialog::Opening opening = **asked;
    // The page is pushed after the dialog's wait has ended. The push runs detached, so this
    // coroutine finishes without waiting for it.
    runDetached(_push(new StandupMeetingScreen(opening.meetingId, opening.join), QStringLiteral("standups/meeting")), "meeting page");
}
