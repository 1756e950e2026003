#pragma once

#include "core/json.h"
#include "ui/common/icons.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The pieces every standup screen builds from: cards, links, snack bars, pushing a page, and the
// agenda to check at a meeting.
namespace standups {

// Pushes `page` on the window's navigator and completes when it is gone; at once when there is none.
QCoro::Task<void> _push(QWidget *page, QString name = {});
// A snack bar over the window that holds `anchor`; nothing when it is gone.
void _snack(QWidget *anchor, const QString &text);
// A card with the title and a column the caller fills (returned through `column`).
QFrame *_section(const QString &title, QWidget *parent, QVBoxLayout **column);
// An underlined text that runs `onTap`.
QLabel *_link(const QString &text, std::function<void()> onTap, QWidget *parent);
// Opens the meeting's web page in the system's browser; whether it opened is not checked.
void openMeetingInBrowser(const QString &meetingId);
// Puts the meeting's link on the clipboard and tells so.
void _copyLink(QWidget *anchor, const QString &meetingId);
// The agenda's rows (who promised what for this meeting, what is done) in one column.
QWidget *_agenda(const Json &agenda, QWidget *parent);
// A red line for warnings.
QLabel *dangerLine(const QString &text, QWidget *parent);
// A grey line for notes.
QLabel *mutedLine(const QString &text, QWidget *parent, int pixels = 13);
// A 32 px icon button in the muted grey of both themes, with its tip.
QPushButton *_greyIconButton(TrelkIcon icon, const QString &tip, const QString &name, QWidget *parent);

} // namespace standups
