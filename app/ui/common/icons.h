#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <functional>

// The program's own line icons, drawn from small SVG shapes in one colour.
enum class TrelkIcon {
    Error,        // outlined circle with an exclamation mark
    WifiOff,      // crossed-out Wi-Fi
    BellOutline,
    BellFilled,
    Settings,
    Close,
    Copy,
    ChevronDown,
    ChevronUp,
    PersonVoice,  // a speaking person
    DoneAll,      // two check marks
    Delete,
    OpenLink,
    Bolt,
    Chat,
    Explore,
    Kanban,
    Terminal,
    Dns,
    Document,
    Group,
    Robot,
    Search,       // a magnifying glass
    Logout,       // a door with an arrow leaving it
    BellOff,      // crossed-out bell
    Person,
    Clock,        // a clock face
    Warning,      // a triangle with an exclamation mark
    Rocket,
    Help,         // a circle with a question mark
    PlayCircle,   // a circle with a play triangle
    PauseCircle,  // a circle with two bars
    KeyOff,       // a crossed-out key
    Login,        // an arrow entering a door
    Commit,       // a dot on a line
    History,      // a clock face with an arrow running back round it
    Restore,      // an arrow turning back
    Upload,       // an arrow rising from a tray
    Download,     // an arrow down onto a tray
    Key,
    Renew,        // a circling arrow
    Lock,         // a closed padlock
    LockOpen,     // an open padlock
    Send,         // a paper plane
    Stop,         // a filled square in a circle
    ArrowDown,
    Computer,     // a monitor on a stand
    Check,        // one check mark
    Hourglass,
    Circle,       // an empty circle
    RemoveCircle, // a circle with a bar across
    Folder,
    Save,         // a floppy disk
    Minimize,     // a bar at the bottom
    ChevronRight,
    Phone,
    CheckCircle,  // a filled circle with a check mark
    CheckCircleOutline,
    RadioOn,      // a ring around a dot
    RadioOff,     // an empty ring
    StopSquare,   // a rounded square
    Link,         // two chain links
    BellAlert,    // an outlined bell with an exclamation mark
    Downloading,  // an arrow down into a broken circle
    Attach,       // a paper clip
    Cloud,
    Image,        // a framed picture with a mountain
    Hub,          // a dot joined to three others
    Psychology,   // a head with a spark inside
    Tune,         // three sliders
    NetworkCheck, // signal arcs with a check mark
    FolderMove,   // a folder with an arrow through it
    Eye,          // an open eye
    EyeOff,       // an eye struck through
    Sparkle,      // a four-pointed star with a small one beside it
    Verified,     // a rosette with a check mark
    Unarchive,    // a box with an arrow rising out of it
    Table,        // a grid of cells
    PriceQuote,   // a sheet with a coin sign
    Checklist,    // lines with check marks
    Layout,       // a frame split into panels
    RequestChange, // a sheet with circling arrows
    TextDocument, // a sheet with lines of text
    FolderOpen,   // an open folder
    Article,      // a page with a heading block and lines
    AudioTrack,   // a musical note
    PlainFile,    // a page with a folded corner, no lines
    Sync,         // two arrows chasing each other round a circle
    FolderUpload, // a folder with an upward arrow
    SearchList,   // a magnifier over lines of a list
};

QPixmap trelkPixmap(TrelkIcon icon, int size, const QColor &color, qreal devicePixelRatio = 2.0);
// An SVG of one colour ('C' or "C" where the colour goes) drawn at `size`, cached under `key` with the
// size, colour and ratio; `svg` is asked only when the cache has no such picture.
QPixmap oneColourPixmap(const QString &key, const std::function<QByteArray()> &svg, int size, const QColor &color, qreal devicePixelRatio);
QIcon trelkIcon(TrelkIcon icon, const QColor &color, int size = 20);
