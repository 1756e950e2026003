/*
 * Turns an icon value, a size and a colour into a QPixmap or QIcon by writing a small SVG and
 * rendering it with QSvgRenderer. The shapes are split over four functions; shape() asks them in
 * turn and wraps the first non-empty answer in an svg element. trelkPixmap() hands that builder,
 * uncalled, to oneColourPixmap(), which looks in the shared QPixmapCache first and builds,
 * colours, renders and stores the picture on a miss. trelkIcon() joins two pixel densities of one
 * picture. Qt wants pixmaps and their cache used from the GUI thread, after the application object
 * exists.
 */
#include "ui/common/icons.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace {

// 24 × 24 shapes, in four groups; "C" stands for the colour. Each gives nothing for an icon of another group.
const char *const iconStroke = R"(fill="none" stroke="C" stroke-width="2" stroke-linecap="round" stroke-linejoin="round")";

// Notices, states and marks: bells, warnings, checks, circles, locks and keys.
QByteArray noticeShape(TrelkIcon icon)
{
    // Stays empty unless a case matches, and shape() reads an empty result as "not in this group".
    // A case that set nothing would be passed on to the other groups and end as a blank picture.
    QByteArray body;
    switch (icon) {
    case TrelkIcon::Error:
        // The first literal is wrapped in QByteArray because iconStroke is a plain char pointer,
        // and C++ cannot add a literal to a pointer. With radius 9 and half of the 2-unit stroke,
        // the ring reaches from 12 - 9 - 1 = 2 to 22, which leaves 2 units free on each side.
        body = QByteArray("<circle cx='12' cy='12' r='9' ") + iconStroke + "/><path d='M12 7.5v5.5' " + iconStroke +
               "/><circle cx='12' cy='16.5' r='1.2' fill='C'/>";
        break;
    case TrelkIcon::WifiOff:
        body = QByteArray("<path d='M2.5 8.5a14 14 0 0 1 19 0M5.5 12a9.5 9.5 0 0 1 13 0M8.8 15.3a4.8 4.8 0 0 1 6.4 0' ") +
               iconStroke + "/><circle cx='12' cy='19' r='1.4' fill='C'/><path d='M3.5 3.5l17 17' " + iconStroke + "/>";
        break;
    case TrelkIcon::BellOutline:
        body = QByteArray("<path d='M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 1.5h-15z' ") + iconStroke +
               "/><path d='M10 20.5a2 2 0 0 0 4 0' " + iconStroke + "/>";
        break;
    case TrelkIcon::BellFilled:
        // The bell's body spells out its own stroke because iconStroke already holds a fill, and
        // two fill attributes on one element are not well-formed XML. The width of 2 matches
        // BellOutline, so both bells keep the same silhouette.
        body = QByteArray("<path d='M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 1.5h-15z' fill='C' stroke='C' stroke-width='2' "
                          "stroke-linejoin='round'/><path d='M10 20.5a2 2 0 0 0 4 0' ") + iconStroke + "/>";
        break;
    case TrelkIcon::DoneAll:
        body = QByteArray("<path d='M2 12.5l4.5 4.5L16 7.5M12 16l1 1 9-9.5' ") + iconStroke + "/>";
        break;
    case TrelkIcon::BellOff:
        body = QByteArray("<path d='M6 16.5V11a6 6 0 0 1 9.5-4.9M18 10.5v6l1.5 1.5h-15z' ") + iconStroke +
               "/><path d='M10 20.5a2 2 0 0 0 4 0M3.5 3.5l17 17' " + iconStroke + "/>";
        break;
    case TrelkIcon::Clock:
        body = QByteArray("<circle cx='12' cy='12' r='9' ") + iconStroke + "/><path d='M12 7v5l3.5 2' " + iconStroke + "/>";
        break;
    case TrelkIcon::Warning:
        body = QByteArray("<path d='M12 3.5l9.5 16.5h-19z' ") + iconStroke + "/><path d='M12 10v4.5' " + iconStroke +
               "/><circle cx='12' cy='17.3' r='1.1' fill='C'/>";
        break;
    case TrelkIcon::Help:
        body = QByteArray("<circle cx='12' cy='12' r='9' ") + iconStroke + "/><path d='M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 .9-1 1.7v.5' " +
               iconStroke + "/><circle cx='12' cy='17' r='1.1' fill='C'/>";
        break;
    case TrelkIcon::KeyOff:
        // The key is the one drawn for Key, with the slash from 3.5,3.5 to 20.5,20.5 added to its
        // second path. A change to the key's outline belongs in both cases.
        body = QByteArray("<circle cx='7.5' cy='15.5' r='3.5' ") + iconStroke +
               "/><path d='M10 13l8.5-8.5M15.5 7.5l2 2M13 10l1.5 1.5M3.5 3.5l17 17' " + iconStroke + "/>";
        break;
    case TrelkIcon::Key:
        body = QByteArray("<circle cx='7.5' cy='15.5' r='3.5' ") + iconStroke + "/><path d='M10 13l8.5-8.5M15.5 7.5l2 2M13 10l1.5 1.5' " + iconStroke + "/>";
        break;
    case TrelkIcon::Lock:
        // The shackle comes down on both sides and meets the body's top edge at y = 10.5. In
        // LockOpen the body is the same, but the shackle stops in the air at x = 8 + 7.7 = 15.7, y
        // = 8 - 1.5 = 6.5.
        body = QByteArray("<rect x='5' y='10.5' width='14' height='9.5' rx='2' ") + iconStroke + "/><path d='M8 10.5V8a4 4 0 0 1 8 0v2.5' " + iconStroke + "/>";
        break;
    case TrelkIcon::LockOpen:
        body = QByteArray("<rect x='5' y='10.5' width='14' height='9.5' rx='2' ") + iconStroke + "/><path d='M8 10.5V8a4 4 0 0 1 7.7-1.5' " + iconStroke + "/>";
        break;
    case TrelkIcon::Check:
        body = QByteArray("<path d='M5 12.5l4.5 4.5L19 7.5' ") + iconStroke + "/>";
        break;
    case TrelkIcon::Hourglass:
        body = QByteArray("<path d='M7 3.5h10M7 20.5h10M8 3.5c0 4 8 4.5 8 8.5s-8 4.5-8 8.5M16 3.5c0 4-8 4.5-8 8.5s8 4.5 8 8.5' ") + iconStroke + "/>";
        break;
    case TrelkIcon::RemoveCircle:
        body = QByteArray("<circle cx='12' cy='12' r='9' ") + iconStroke + "/><path d='M8 12h8' " + iconStroke + "/>";
        break;
    case TrelkIcon::Circle:
        body = QByteArray("<circle cx='12' cy='12' r='8' ") + iconStroke + "/>";
        break;
    case TrelkIcon::CheckCircle:
        // The tick is white whatever colour is asked for, since oneColourPixmap() swaps nothing
        // but a quoted C. The disc has no stroke, so its radius of 10 gives the same outer edge as
        // a ring of radius 9 with its half stroke of 1.
        body = QByteArray("<circle cx='12' cy='12' r='10' fill='C'/><path d='M7.5 12.5l3 3 6-6.5' fill='none' stroke='white' "
                          "stroke-width='2.2' stroke-linecap='round' stroke-linejoin='round'/>");
        break;
    case TrelkIcon::CheckCircleOutline:
        body = QByteArray("<circle cx='12' cy='12' r='9' ") + iconStroke + "/><path d='M8 12.5l2.8 2.8 5.2-5.8' " + iconStroke + "/>";
        break;
    case TrelkIcon::RadioOn:
        body = QByteArray("<circle cx='12' cy='12' r='9' ") + iconStroke + "/><circle cx='12' cy='12' r='4.5' fill='C'/>";
        break;
    case TrelkIcon::RadioOff:
        body = QByteArray("<circle cx='12' cy='12' r='9' ") + iconStroke + "/>";
        break;
    case TrelkIcon::BellAlert:
        body = QByteArray("<path d='M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 1.5h-15z' ") + iconStroke +
               "/><path d='M10 20.5a2 2 0 0 0 4 0M12 8v3.5' " + iconStroke + "/><circle cx='12' cy='14.2' r='1' fill='C'/>";
        break;
    case TrelkIcon::NetworkCheck:
        body = QByteArray("<path d='M2.5 9a14 14 0 0 1 19 0M5.5 12.5a9.5 9.5 0 0 1 10-2M9 16a4.5 4.5 0 0 1 3-1.2' ") + iconStroke +
               "/><path d='M14 17.5l2 2 4.5-4.5' " + iconStroke + "/>";
        break;
    case TrelkIcon::Eye:
        body = QByteArray("<path d='M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12z' ") + iconStroke +
               "/><circle cx='12' cy='12' r='3' " + iconStroke + "/>";
        break;
    case TrelkIcon::EyeOff:
        body = QByteArray("<path d='M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12z' ") + iconStroke +
               "/><circle cx='12' cy='12' r='3' " + iconStroke + "/><path d='M4 4l16 16' " + iconStroke + "/>";
        break;
    case TrelkIcon::Sparkle:
        body = QByteArray("<path d='M10 3.5l1.8 5.2 5.2 1.8-5.2 1.8L10 17.5l-1.8-5.2L3 10.5l5.2-1.8z' ") + iconStroke +
               "/><path d='M18 15v5M15.5 17.5h5' " + iconStroke + "/>";
        break;
    case TrelkIcon::Verified:
        body = QByteArray("<path d='M12 2.5l2.4 1.8 3 .1.9 2.9 2.4 1.8-.9 2.9.9 2.9-2.4 1.8-.9 2.9-3 .1L12 21.5l-2.4-1.8-3-.1-.9-2.9-2.4-1.8.9-2.9-.9-2.9 "
                          "2.4-1.8.9-2.9 3-.1z' ") + iconStroke + "/><path d='M8.5 12l2.5 2.5 4.5-5' " + iconStroke + "/>";
        break;
    // An icon of another group lands here and leaves the body empty. Because of this branch, the
    // usual compiler warning about unhandled enum values stays quiet for an icon that no group
    // draws; such an icon shows as an empty picture.
    default:
        break;
    }
    return body;
}

// What a button does: arrows, chevrons, play and stop, moves of data.
QByteArray actionShape(TrelkIcon icon)
{
    QByteArray body;
    switch (icon) {
    case TrelkIcon::Settings: {
        body = QByteArray("<circle cx='12' cy='12' r='3' ") + iconStroke + "/><circle cx='12' cy='12' r='6.5' " + iconStroke + "/>";
        // Eight teeth, from 0 to 315 degrees, each the same short line turned about the centre
        // 12,12. Unturned it runs from y = 2.5 to 5.5, past the ring's outer edge at 12 - 6.5 - 1
        // = 4.5, so tooth and ring join without a gap. At 90 degrees it lies on the right, from x
        // = 21.5 to 18.5.
        for (int angle = 0; angle < 360; angle += 45)
            body += "<path d='M12 2.5v3' transform='rotate(" + QByteArray::number(angle) + " 12 12)' " + iconStroke + "/>";
        break;
    }
    case TrelkIcon::Close:
        body = QByteArray("<path d='M6 6l12 12M18 6L6 18' ") + iconStroke + "/>";
        break;
    case TrelkIcon::Copy:
        // Nothing here is filled, so the front sheet can't hide the back one. The back sheet's
        // path therefore leaves out the edges that would run behind the front: it starts at
        // 15.5,5.5, goes round by the left and ends at 7,15.5.
        body = QByteArray("<rect x='8.5' y='8.5' width='11' height='11' rx='2' ") + iconStroke +
               "/><path d='M15.5 5.5v-1a1.5 1.5 0 0 0-1.5-1.5H6A1.5 1.5 0 0 0 4.5 4.5V14a1.5 1.5 0 0 0 1.5 1.5h1' " + iconStroke +
               "/>";
        break;
    case TrelkIcon::ChevronDown:
        // ChevronUp is this shape mirrored about y = 12: 9.5 becomes 14.5 and 15 becomes 9. A
        // control can switch between the two without the arrow shifting.
        body = QByteArray("<path d='M6.5 9.5l5.5 5.5 5.5-5.5' ") + iconStroke + "/>";
        break;
    case TrelkIcon::ChevronUp:
        body = QByteArray("<path d='M6.5 14.5L12 9l5.5 5.5' ") + iconStroke + "/>";
        break;
    case TrelkIcon::Delete:
        body = QByteArray("<path d='M4.5 6.5h15M9.5 6.5V4.5h5v2M6.5 6.5l1 13h9l1-13M10 10.5v5.5M14 10.5v5.5' ") + iconStroke + "/>";
        break;
    case TrelkIcon::OpenLink:
        body = QByteArray("<path d='M13.5 4.5h6v6M19.5 4.5l-8 8M17.5 14v4.5a1 1 0 0 1-1 1h-11a1 1 0 0 1-1-1v-11a1 1 0 0 1 1-1H10' ") +
               iconStroke + "/>";
        break;
    case TrelkIcon::Search:
        body = QByteArray("<circle cx='10.5' cy='10.5' r='6' ") + iconStroke + "/><path d='M15 15l5 5' " + iconStroke + "/>";
        break;
    case TrelkIcon::Logout:
        body = QByteArray("<path d='M13.5 4.5h-7a1 1 0 0 0-1 1v13a1 1 0 0 0 1 1h7M10.5 12h10M17 8.5l3.5 3.5-3.5 3.5' ") + iconStroke + "/>";
        break;
    case TrelkIcon::PlayCircle:
        body = QByteArray("<circle cx='12' cy='12' r='9' ") + iconStroke + "/><path d='M10 8.5v7l5.5-3.5z' fill='C' stroke='C' stroke-width='1.5' stroke-linejoin='round'/>";
        break;
    case TrelkIcon::PauseCircle:
        body = QByteArray("<circle cx='12' cy='12' r='9' ") + iconStroke + "/><path d='M10 9v6M14 9v6' " + iconStroke + "/>";
        break;
    case TrelkIcon::Login:
        body = QByteArray("<path d='M10.5 4.5h7a1 1 0 0 1 1 1v13a1 1 0 0 1-1 1h-7M3.5 12h10M10 8.5l3.5 3.5-3.5 3.5' ") + iconStroke + "/>";
        break;
    case TrelkIcon::History:
        body = QByteArray("<path d='M4 12a8 8 0 1 0 2.3-5.6L4 8.5M4 4v4.5h4.5' ") + iconStroke + "/><path d='M12 8v4.5l3 2' " + iconStroke + "/>";
        break;
    case TrelkIcon::Restore:
        body = QByteArray("<path d='M9 4.5L4.5 9 9 13.5M4.5 9h9a5.5 5.5 0 0 1 0 11h-4' ") + iconStroke + "/>";
        break;
    case TrelkIcon::Upload:
        body = QByteArray("<path d='M12 15.5v-11M7.5 9L12 4.5 16.5 9M4.5 15v4.5h15V15' ") + iconStroke + "/>";
        break;
    case TrelkIcon::Download:
        body = QByteArray("<path d='M12 4v11M7.5 10.5L12 15l4.5-4.5M4.5 19.5h15' ") + iconStroke + "/>";
        break;
    case TrelkIcon::Renew:
        body = QByteArray("<path d='M19 12a7 7 0 1 1-2.05-4.95M19 4.5v3.5h-3.5' ") + iconStroke + "/>";
        break;
    case TrelkIcon::Send:
        body = QByteArray("<path d='M4 12L20 4l-5 16-3-6.5L4 12zM12 13.5L20 4' ") + iconStroke + "/>";
        break;
    case TrelkIcon::Stop:
        body = QByteArray("<circle cx='12' cy='12' r='8.5' ") + iconStroke + "/><rect x='9' y='9' width='6' height='6' rx='1' fill='C'/>";
        break;
    case TrelkIcon::ArrowDown:
        body = QByteArray("<path d='M12 5v14M6.5 13.5L12 19l5.5-5.5' ") + iconStroke + "/>";
        break;
    case TrelkIcon::Save:
        body = QByteArray("<path d='M5 4.5h11l3.5 3.5v11a1.5 1.5 0 0 1-1.5 1.5H5a1.5 1.5 0 0 1-1.5-1.5V6A1.5 1.5 0 0 1 5 4.5z' ") + iconStroke
            + "/><path d='M8 4.5v4.5h7V4.5M7.5 20v-6h9v6' " + iconStroke + "/>";
        break;
    case TrelkIcon::Minimize:
        body = QByteArray("<path d='M6 18h12' ") + iconStroke + "/>";
        break;
    case TrelkIcon::ChevronRight:
        body = QByteArray("<path d='M10 6l6 6-6 6' ") + iconStroke + "/>";
        break;
    case TrelkIcon::StopSquare:
        body = QByteArray("<rect x='6' y='6' width='12' height='12' rx='2' ") + iconStroke + "/>";
        break;
    case TrelkIcon::Link:
        // The second half is the first turned half a circle about 12,12: the start 10,14 becomes
        // 14,10 and every offset changes its sign. An edit to one half needs the same edit, with
        // signs reversed, in the other.
        body = QByteArray("<path d='M10 14a4 4 0 0 0 5.7 0l3.5-3.5a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3.5 3.5a4 4 0 0 0 "
                          "5.7 5.7l1-1' ") + iconStroke + "/>";
        break;
    case TrelkIcon::Downloading:
        body = QByteArray("<path d='M12 7v8M8.5 11.5L12 15l3.5-3.5M16.5 4.2a9 9 0 1 1-9 0' ") + iconStroke + "/>";
        break;
    case TrelkIcon::Attach:
        body = QByteArray("<path d='M20 11.5l-7.8 7.8a5 5 0 0 1-7.1-7.1l8.3-8.3a3.3 3.3 0 0 1 4.7 4.7l-8.3 8.3a1.7 1.7 0 0 1-2.4-2.4l7.6-7.6' ") +
               iconStroke + "/>";
        break;
    case TrelkIcon::Tune:
        // Each line is broken where its knob sits, because an unfilled knob would let the line
        // show through. The top knob at 15 with radius 2 fills the gap from 13 to 17, the middle
        // one 7 to 11 and the bottom one 15 to 19. Moving a knob means moving both line ends
        // beside it.
        body = QByteArray("<path d='M4 6.5h9M17 6.5h3M4 12h3M11 12h9M4 17.5h11M19 17.5h1' ") + iconStroke +
               "/><circle cx='15' cy='6.5' r='2' " + iconStroke + "/><circle cx='9' cy='12' r='2' " + iconStroke +
               "/><circle cx='17' cy='17.5' r='2' " + iconStroke + "/>";
        break;
    case TrelkIcon::Unarchive:
        body = QByteArray("<path d='M3.5 8.5h17v11h-17zM2.5 4.5h19v4h-19z' ") + iconStroke + "/><path d='M12 17.5v-6M9.5 14l2.5-2.5 2.5 2.5' " +
               iconStroke + "/>";
        break;
    case TrelkIcon::RequestChange:
        body = QByteArray("<path d='M6 2.5h8.5L19 7v5M6 2.5v19h6' ") + iconStroke +
               "/><path d='M21 17.5a4 4 0 1 1-1.2-2.9M21 13.5v2.5h-2.5' " + iconStroke + "/>";
        break;
    case TrelkIcon::Sync:
        body = QByteArray("<path d='M5 11a7 7 0 0 1 12.2-4.2M19 13a7 7 0 0 1-12.2 4.2' ") + iconStroke
            + "/><path d='M17.5 3v4h-4M6.5 21v-4h4' " + iconStroke + "/>";
        break;
    default:
        break;
    }
    return body;
}

// People, agents, machines and places of the work.
QByteArray subjectShape(TrelkIcon icon)
{
    QByteArray body;
    switch (icon) {
    case TrelkIcon::PersonVoice:
        body = QByteArray("<circle cx='9' cy='8' r='3.5' ") + iconStroke + "/><path d='M2.5 20c0-3.6 2.9-6 6.5-6s6.5 2.4 6.5 6' " +
               iconStroke + "/><path d='M16.5 5a5 5 0 0 1 0 6.5M19.5 2.5a9 9 0 0 1 0 11.5' " + iconStroke + "/>";
        break;
    case TrelkIcon::Bolt:
        body = QByteArray("<path d='M13 2.5L5 13.5h6l-1 8 8-11h-6z' ") + iconStroke + "/>";
        break;
    case TrelkIcon::Chat:
        body = QByteArray("<path d='M4.5 5.5h15a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1H10l-4.5 3.5v-3.5h-1a1 1 0 0 1-1-1v-9a1 1 0 0 1 1-1z' ") +
               iconStroke + "/>";
        break;
    case TrelkIcon::Explore:
        body = QByteArray("<circle cx='12' cy='12' r='9' ") + iconStroke + "/><path d='M15.5 8.5l-2 5-5 2 2-5z' " + iconStroke + "/>";
        break;
    case TrelkIcon::Kanban:
        body = QByteArray("<rect x='3.5' y='4' width='17' height='16' rx='2' ") + iconStroke +
               "/><path d='M9.5 4v16M14.5 4v16M5.5 8h2M11 8h2M16.5 8h2M11 11.5h2' " + iconStroke + "/>";
        break;
    case TrelkIcon::Terminal:
        body = QByteArray("<rect x='2.5' y='4' width='19' height='16' rx='2' ") + iconStroke + "/><path d='M6.5 9.5l3 2.5-3 2.5M12 15h5' " +
               iconStroke + "/>";
        break;
    case TrelkIcon::Dns:
        body = QByteArray("<rect x='3.5' y='4' width='17' height='6.5' rx='1.5' ") + iconStroke +
               "/><rect x='3.5' y='13.5' width='17' height='6.5' rx='1.5' " + iconStroke +
               "/><circle cx='7.5' cy='7.25' r='1' fill='C'/><circle cx='7.5' cy='16.75' r='1' fill='C'/>";
        break;
    case TrelkIcon::Group:
        body = QByteArray("<circle cx='9' cy='8.5' r='3' ") + iconStroke + "/><path d='M3 19.5c0-3.3 2.7-5.5 6-5.5s6 2.2 6 5.5' " + iconStroke +
               "/><path d='M15.5 5.8a3 3 0 0 1 0 5.4M17.5 14.3c2 .7 3.5 2.6 3.5 5.2' " + iconStroke + "/>";
        break;
    case TrelkIcon::Robot:
        body = QByteArray("<rect x='4.5' y='8' width='15' height='11.5' rx='2.5' ") + iconStroke +
               "/><path d='M12 8V4.5M9.5 15.5h5M2.5 12.5v3M21.5 12.5v3' " + iconStroke +
               "/><circle cx='12' cy='4' r='1' fill='C'/><circle cx='9' cy='12' r='1.2' fill='C'/><circle cx='15' cy='12' r='1.2' fill='C'/>";
        break;
    case TrelkIcon::Person:
        body = QByteArray("<circle cx='12' cy='8' r='3.5' ") + iconStroke + "/><path d='M5 20c0-3.9 3.1-6.5 7-6.5s7 2.6 7 6.5' " + iconStroke + "/>";
        break;
    case TrelkIcon::Rocket:
        body = QByteArray("<path d='M14.5 4.5c2.5-1 4.5-1 5-1 0 .5 0 2.5-1 5l-6 6-4-4z' ") + iconStroke +
               "/><path d='M8.5 10.5l-3 .5-2 2.5 4 1M13.5 15.5l-.5 3-2.5 2-1-4M6.5 17.5l-2 2' " + iconStroke +
               "/><circle cx='15.5' cy='8.5' r='1.3' fill='C'/>";
        break;
    case TrelkIcon::Commit:
        // The line is drawn in two pieces that stop at the ring, 12 - 3.5 = 8.5 and 12 + 3.5 =
        // 15.5. One line from top to bottom would show through the unfilled ring.
        body = QByteArray("<circle cx='12' cy='12' r='3.5' ") + iconStroke + "/><path d='M12 2.5v6M12 15.5v6' " + iconStroke + "/>";
        break;
    case TrelkIcon::Computer:
        body = QByteArray("<rect x='3' y='4.5' width='18' height='12' rx='1.5' ") + iconStroke + "/><path d='M9 20h6M12 16.5V20' " + iconStroke + "/>";
        break;
    case TrelkIcon::Phone:
        body = QByteArray("<rect x='7' y='2.5' width='10' height='19' rx='2' ") + iconStroke + "/><path d='M11 18.5h2' " + iconStroke + "/>";
        break;
    case TrelkIcon::Cloud:
        body = QByteArray("<path d='M7 18.5h10a4 4 0 0 0 .6-7.95A5.5 5.5 0 0 0 7 9.5a4.5 4.5 0 0 0 0 9z' ") + iconStroke + "/>";
        break;
    case TrelkIcon::Hub:
        body = QByteArray("<circle cx='12' cy='12' r='2.5' ") + iconStroke + "/><circle cx='12' cy='4' r='1.8' " + iconStroke +
               "/><circle cx='5' cy='18' r='1.8' " + iconStroke + "/><circle cx='19' cy='18' r='1.8' " + iconStroke +
               "/><path d='M12 5.8v3.7M6.5 16.8l3.4-2.8M17.5 16.8l-3.4-2.8' " + iconStroke + "/>";
        break;
    case TrelkIcon::Psychology:
        body = QByteArray("<path d='M9 20.5v-3H7a1.5 1.5 0 0 1-1.5-1.5v-2.5L4 12.5l1.5-2.5A7 7 0 0 1 19 10.5c0 2.3-1 4-2.5 5.2v4.8' ") +
               iconStroke + "/><path d='M12.5 6.5v5M10 9h5' " + iconStroke + "/>";
        break;
    default:
        break;
    }
    return body;
}

// Files, folders and documents.
QByteArray documentShape(TrelkIcon icon)
{
    QByteArray body;
    switch (icon) {
    case TrelkIcon::Document:
        // PlainFile repeats this outline and the fold without the text lines, so the two match
        // only while both are edited together.
        body = QByteArray("<path d='M6 2.5h8l4.5 4.5v13.5a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1v-17a1 1 0 0 1 1-1z' ") + iconStroke +
               "/><path d='M13.5 2.5v5h5M8.5 12.5h7M8.5 16.5h7' " + iconStroke + "/>";
        break;
    case TrelkIcon::Folder:
        // FolderMove and FolderUpload begin with this same outline and add an arrow inside it. The
        // path is written out in all three cases, so a change here must be made there as well, or
        // the folders stop matching.
        body = QByteArray("<path d='M3.5 18.5v-12a1.5 1.5 0 0 1 1.5-1.5h4l2 2.5h8a1.5 1.5 0 0 1 1.5 1.5v9.5a1.5 1.5 0 0 1-1.5 1.5H5a1.5 1.5 0 0 1-1.5-1.5z' ")
            + iconStroke + "/>";
        break;
    case TrelkIcon::Image:
        body = QByteArray("<rect x='3.5' y='4.5' width='17' height='15' rx='2' ") + iconStroke +
               "/><path d='M3.5 16.5l5-5 4 4 2.5-2.5 5.5 5.5' " + iconStroke + "/><circle cx='15.5' cy='9' r='1.5' fill='C'/>";
        break;
    case TrelkIcon::FolderMove:
        body = QByteArray("<path d='M3.5 18.5v-12a1.5 1.5 0 0 1 1.5-1.5h4l2 2.5h8a1.5 1.5 0 0 1 1.5 1.5v9.5a1.5 1.5 0 0 1-1.5 1.5H5a1.5 1.5 0 0 1-1.5-1.5z' ")
            + iconStroke + "/><path d='M8.5 13.5h7M12.5 10.5l3 3-3 3' " + iconStroke + "/>";
        break;
    case TrelkIcon::Table:
        body = QByteArray("<rect x='3.5' y='4.5' width='17' height='15' rx='1.5' ") + iconStroke + "/><path d='M3.5 9.5h17M3.5 14.5h17M9.5 9.5v10' " +
               iconStroke + "/>";
        break;
    case TrelkIcon::PriceQuote:
        body = QByteArray("<path d='M6 2.5h8.5L19 7v14.5H6z' ") + iconStroke + "/><path d='M14 2.5V7h5M12.5 9.5v9M15 11.5h-3.5a1.5 1.5 0 0 0 0 3h2a1.5 1.5 0 0 1 0 3H10' " +
               iconStroke + "/>";
        break;
    case TrelkIcon::Checklist:
        body = QByteArray("<path d='M3.5 6.5l1.5 1.5 3-3M3.5 13.5l1.5 1.5 3-3M11.5 6.5h9M11.5 13.5h9M11.5 19.5h9M4 19.5h3' ") + iconStroke + "/>";
        break;
    case TrelkIcon::Layout:
        body = QByteArray("<rect x='3.5' y='3.5' width='17' height='17' rx='1.5' ") + iconStroke + "/><path d='M3.5 9h17M10 9v11.5' " + iconStroke + "/>";
        break;
    case TrelkIcon::TextDocument:
        body = QByteArray("<path d='M6 2.5h8.5L19 7v14.5H6z' ") + iconStroke + "/><path d='M14 2.5V7h5M9 11.5h7M9 15h7M9 18.5h4' " + iconStroke + "/>";
        break;
    case TrelkIcon::FolderOpen:
        body = QByteArray("<path d='M3.5 18V6.5A1.5 1.5 0 0 1 5 5h4l2 2.5h6.5A1.5 1.5 0 0 1 19 9v1.5' ") + iconStroke
            + "/><path d='M3.5 18l2.6-6.4a1.5 1.5 0 0 1 1.4-.9h13a1 1 0 0 1 .9 1.4L18.9 18a1.5 1.5 0 0 1-1.4 1H5a1.5 1.5 0 0 1-1.5-1z' " + iconStroke + "/>";
        break;
    case TrelkIcon::Article:
        body = QByteArray("<rect x='4.5' y='3.5' width='15' height='17' rx='1.5' ") + iconStroke
            + "/><rect x='8' y='7' width='8' height='3' rx='.5' fill='C'/><path d='M8 13.5h8M8 17h5' " + iconStroke + "/>";
        break;
    case TrelkIcon::AudioTrack:
        // Each stem stands on the right edge of its note head: 7.5 + 2.5 = 10 and 16.5 + 2.5 = 19.
        body = QByteArray("<path d='M10 17.5V5l9-1.5v12' ") + iconStroke + "/><circle cx='7.5' cy='17.5' r='2.5' " + iconStroke
            + "/><circle cx='16.5' cy='15.5' r='2.5' " + iconStroke + "/>";
        break;
    case TrelkIcon::PlainFile:
        body = QByteArray("<path d='M6 2.5h8l4.5 4.5v13.5a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1v-17a1 1 0 0 1 1-1z' ") + iconStroke
            + "/><path d='M13.5 2.5v5h5' " + iconStroke + "/>";
        break;
    case TrelkIcon::FolderUpload:
        body = QByteArray("<path d='M3.5 18.5v-12a1.5 1.5 0 0 1 1.5-1.5h4l2 2.5h8a1.5 1.5 0 0 1 1.5 1.5v9.5a1.5 1.5 0 0 1-1.5 1.5H5a1.5 1.5 0 0 1-1.5-1.5z' ")
            + iconStroke + "/><path d='M12 17v-6.5M9 13.5l3-3 3 3' " + iconStroke + "/>";
        break;
    case TrelkIcon::SearchList:
        body = QByteArray("<path d='M3 5.5h10M3 10h6M3 14.5h5' ") + iconStroke + "/><circle cx='15.5' cy='14' r='4' " + iconStroke
            + "/><path d='M18.5 17l3 3' " + iconStroke + "/>";
        break;
    default:
        break;
    }
    return body;
}

// Puts the whole SVG together. The group functions are tried one after another and the first
// non-empty body is kept, so the order would matter only if two groups drew the same icon. A new
// icon needs a case in just one of them.
QByteArray shape(TrelkIcon icon)
{
    QByteArray body = noticeShape(icon);
    if (body.isEmpty())
        body = actionShape(icon);
    if (body.isEmpty())
        body = subjectShape(icon);
    if (body.isEmpty())
        body = documentShape(icon);
    // The viewBox lets the renderer scale the 24 units to any pixmap: at 40 device pixels a 2-unit
    // stroke comes out 2 × 40 / 24, about 3.3 pixels wide. An icon that no group draws still gives
    // well-formed SVG, and its picture is fully transparent.
    return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>" + body + "</svg>";
}

} // namespace

// The enum's number makes the key, as in trelk-icon:0 for Error, so no two icons share a cache
// entry. The cache lives in memory for one run, so reordering the enum does no harm to it. The
// lambda holds the icon by value and runs, if at all, before oneColourPixmap() returns.
QPixmap trelkPixmap(TrelkIcon icon, int size, const QColor &color, qreal devicePixelRatio)
{
    // Rows and screens ask for the same few icons over and over; drawing the SVG each time cost a
    // good part of a list's paint and of a screen's construction.
    return oneColourPixmap(QStringLiteral("trelk-icon:%1").arg(int(icon)), [icon] { return shape(icon); }, size, color, devicePixelRatio);
}

// A hit costs a key and a lookup; svg is called once at most. The same key must stand for the same
// shape throughout a run, because a cached picture is returned without comparing its SVG.
QPixmap oneColourPixmap(const QString &key, const std::function<QByteArray()> &svg, int size, const QColor &color, qreal devicePixelRatio)
{
    // Size, colour and ratio join the key because each of them changes the pixels or how they are
    // shown. Close in opaque red at size 20 and ratio 2 becomes trelk-icon:5:20:ffff0000:2. The
    // arguments are filled in before key is joined on, so a percent sign in key is left alone.
    const QString sized = key + QStringLiteral(":%1:%2:%3").arg(size).arg(color.rgba(), 0, 16).arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(sized, &cached))
        return cached;
    QByteArray drawn = svg();
    const QByteArray hex = color.name().toLatin1();
    // The quotes are part of the search, so only an attribute whose whole value is C is replaced,
    // and a curve command C inside path data would be left as it is. Both quote styles are needed:
    // the shapes write fill='C', while iconStroke uses double quotes.
    drawn.replace("'C'", QByteArray("'" + hex + "'"));
    drawn.replace("\"C\"", QByteArray("\"" + hex + "\""));
    QSvgRenderer renderer(drawn);
    // The pixmap is made in device pixels: size 20 at ratio 2 gives 40 by 40.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    // A new pixmap holds undefined pixels, and the icon shapes paint no background of their own.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    // The painter has to let go of the pixmap before the pixmap is changed, stored and returned.
    painter.end();
    // Set after the drawing, so that the painter worked in plain device pixels. From here on a
    // 40-pixel picture at ratio 2 counts as 20 logical pixels wide.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // If the cache turns the pixmap down or drops it later, nothing is lost but time: the next
    // call draws it again.
    QPixmapCache::insert(sized, pixmap);
    return pixmap;
}

// For size 20 the icon holds one pixmap of 20 pixels and one of 40, both marked with their ratio,
// and QIcon picks the one that suits the screen. They are cached under separate keys, so a
// repeated call draws neither while they stay there.
QIcon trelkIcon(TrelkIcon icon, const QColor &color, int size)
{
    QIcon result;
    result.addPixmap(trelkPixmap(icon, size, color, 1.0));
    result.addPixmap(trelkPixmap(icon, size, color, 2.0));
    return result;
}
