/*
 * Shows the list of projects, or in its place a loading, error, empty or customer page.
 * ProjectsState holds the data: the buttons and cards call it, and its signal runs refresh(),
 * which picks one page of the stack. The header follows AppSettings and the update line follows
 * UpdateChecker in the same way. start() runs once, from the first show or from the owner, and
 * begins the first load and the check for release news. layoutCards() sizes the cards to the
 * viewport whenever that changes.
 */
#include "ui/projects/projects_screen.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/shell/side_panels.h"
#include "services/shell/update_checker.h"
#include "services/shell/whats_new.h"
#include "ui/common/error_notice.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_text.h"
#include "ui/projects/project_card_delegate.h"
#include "ui/shell/login_screen.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Upper limit for the width; layoutCards() adds a column before a card would grow wider than this.
constexpr int cardMaxWidth = 420;
constexpr int cardHeight = 168;
constexpr int gap = 12;

QPushButton *actionButton(const QString &text, std::function<void()> handler, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    // An empty handler gives a disabled button and no connection, so a caller can switch an action
    // off by passing none.
    button->setEnabled(bool(handler));
    if (handler)
        QObject::connect(button, &QPushButton::clicked, button, [handler] { handler(); });
    return button;
}

QLabel *bulletLines(const QStringList &lines, int px)
{
    QStringList bullets;
    // Each line is escaped on its own and the breaks are added afterwards, since the label reads
    // rich text: "a<b" is shown as written and is not taken for a tag.
    for (const QString &line : lines)
        bullets << QStringLiteral("• ") + line.toHtmlEscaped();
    auto *label = new QLabel(bullets.join(QStringLiteral("<br>")));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(px);
    label->setFont(font);
    return label;
}

} // namespace

ProjectsScreen::Hooks &ProjectsScreen::hooks()
{
    // Built on first use and shared by all screens, so a provider can install its hook before or
    // after a screen is built.
    static Hooks installed;
    return installed;
}

ProjectsScreen::ProjectsScreen(ProjectsState::OpenCallback onOpen, QWidget *parent)
    : QWidget(parent), _state(new ProjectsState(std::move(onOpen), ProjectsState::Services::global(), this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(buildHeader());

    // The pages below are built with _body as their parent, so it has to exist before them.
    _body = new QStackedWidget(this);
    column->addWidget(_body, 1);

    _error = new ErrorNotice(_body);
    // A retry runs the same load as the refresh button; its outcome comes back through the state's
    // signal.
    _error->setOnRetry([this] { runDetached(_state->load(), "projects load"); });
    _body->addWidget(_error);

    _loading = buildLoading();
    _body->addWidget(_loading);

    _customer = buildCustomer();
    _body->addWidget(_customer);

    _empty = new QLabel(QStringLiteral("Проектов, открытых вашей роли, пока нет"), _body);
    _empty->setAlignment(Qt::AlignCenter);
    _body->addWidget(_empty);

    _list = buildList();
    _body->addWidget(_list);

    connect(_state, &Notifier::changed, this, &ProjectsScreen::refresh);
    connect(&UpdateChecker::instance(), &Notifier::changed, this, &ProjectsScreen::refreshUpdate);
    // Without settings the header keeps the text it is given below.
    if (AppSettings *settings = AppSettings::instance())
        connect(settings, &Notifier::changed, this, &ProjectsScreen::refreshHeader);
    // The signals report later changes only, so each part is filled once by hand. By now all the
    // widgets these three methods touch have been built.
    refreshHeader();
    refreshUpdate();
    refresh();
}

// The title, "Планёрка", "Создать проект" and "Обновить".
QWidget *ProjectsScreen::buildHeader()
{
    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 12, 8);
    _title = new QLabel(header);
    // The title holds the user's name or address, so any markup in it has to appear as plain
    // characters.
    _title->setTextFormat(Qt::PlainText);
    QFont titleFont = _title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    _title->setFont(titleFont);
    headerRow->addWidget(_title, 1);
    // The hook is read when pressed: on a signed-in start this screen is built before the standups
    // install it.
    _standups = actionButton(QStringLiteral("Планёрка"), Telemetry::on(QStringLiteral("projects.standups"), [] {
                                 // Without a navigator or an installed screen the press does
                                 // nothing.
                                 Navigator *navigator = appNavigator();
                                 if (navigator && hooks().standupsScreen.installed())
                                     navigator->push(hooks().standupsScreen(), QStringLiteral("standups"));
                             }),
                             header);
    // canCreate() is read once, while the header is built; a later change of rights does not alter
    // this button.
    _create = actionButton(QStringLiteral("Создать проект"),
                           Telemetry::on(QStringLiteral("projects.create"),
                                         ProjectsState::canCreate() ? std::function<void()>([this] {
                                             runDetached(_state->createProject(), "new project");
                                         })
                                                                    : std::function<void()>()),
                           header);
    _create->setProperty("variant", QStringLiteral("filled"));
    auto *reload = actionButton(QStringLiteral("⟳"), Telemetry::on(QStringLiteral("projects.refresh"), [this] {
                                    runDetached(_state->load(), "projects load");
                                }),
                                header);
    setPlainToolTip(reload, QStringLiteral("Обновить"));
    reload->setProperty("variant", QStringLiteral("text"));
    headerRow->addWidget(_standups);
    headerRow->addWidget(_create);
    headerRow->addWidget(reload);
    return header;
}

QWidget *ProjectsScreen::buildLoading()
{
    auto *loading = new QWidget(_body);
    auto *loadingBox = new QVBoxLayout(loading);
    auto *spinner = new QProgressBar(loading);
    // An equal minimum and maximum of 0 turns the bar into a busy indicator without a known end.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(160);
    spinner->setTextVisible(false);
    loadingBox->addWidget(spinner, 0, Qt::AlignCenter);
    return loading;
}

// The page of cards, under the line of an update.
QWidget *ProjectsScreen::buildList()
{
    auto *list = new QWidget(_body);
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    // The update line belongs to the list page, so it is out of sight while the loading, error,
    // empty or customer page is up.
    listColumn->addWidget(buildUpdate(list));

    listColumn->addWidget(buildCards(list), 1);
    return list;
}

// A new version to install, its news, and where it is installed from.
QWidget *ProjectsScreen::buildUpdate(QWidget *list)
{
    _update = new QWidget(list);
    _update->setCursor(Qt::PointingHandCursor);
    // A plain QWidget has no clicked signal, so eventFilter() watches for the mouse release.
    _update->installEventFilter(this);
    auto *updateBox = new QVBoxLayout(_update);
    updateBox->setContentsMargins(gap + 4, 8, gap + 4, 4);
    _updateTitle = new QLabel(_update);
    _updateTitle->setTextFormat(Qt::PlainText);
    QFont updateFont = _updateTitle->font();
    updateFont.setBold(true);
    _updateTitle->setFont(updateFont);
    auto *updateHint = new QLabel(QStringLiteral("Скачать и установить — в настройках"), _update);
    _updateNews = new QLabel(_update);
    // Rich text is needed for the line breaks, so refreshUpdate() escapes the news before setting
    // it.
    _updateNews->setTextFormat(Qt::RichText);
    QFont newsFont = _updateNews->font();
    newsFont.setPixelSize(12);
    _updateNews->setFont(newsFont);
    updateBox->addWidget(_updateTitle);
    updateBox->addWidget(updateHint);
    updateBox->addWidget(_updateNews);
    return _update;
}

QListView *ProjectsScreen::buildCards(QWidget *list)
{
    // Long lists stay cheap: one view, cards painted by a delegate.
    _cards = new QListView(list);
    // The model and the delegate are children of the view and are deleted with it; setModel() and
    // setItemDelegate() do not take ownership themselves.
    _model = new ProjectListModel(_cards);
    _delegate = new ProjectCardDelegate(_cards);
    _cards->setModel(_model);
    _cards->setItemDelegate(_delegate);
    _cards->setViewMode(QListView::IconMode);
    _cards->setFlow(QListView::LeftToRight);
    _cards->setWrapping(true);
    // Without Adjust an icon-mode view keeps its first arrangement when it is resized.
    _cards->setResizeMode(QListView::Adjust);
    _cards->setMovement(QListView::Static);
    // Lets the view measure one item for all, so the delegate must give every card the same size.
    _cards->setUniformItemSizes(true);
    _cards->setSelectionMode(QAbstractItemView::NoSelection);
    _cards->setFrameShape(QFrame::NoFrame);
    _cards->setMouseTracking(true);
    _cards->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The list's spacing keeps the cards a gap apart and a gap from every edge, on the page colour.
    _cards->setSpacing(gap);
    // The viewport has its own background fill, so it is switched off as well on the next line.
    _cards->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    _cards->viewport()->setAutoFillBackground(false);
    _cards->setCursor(Qt::PointingHandCursor);
    // The project is passed by value, so the handler does not depend on its row while open() runs.
    const auto openCard = Telemetry::onArg<Project>(QStringLiteral("projects.open"),
                                                    [this](Project project) { _state->open(project); });
    connect(_cards, &QListView::clicked, this, [this, openCard](const QModelIndex &index) {
        if (index.isValid())
            openCard(_model->projectAt(index.row()));
    });
    // The viewport can change size when the screen does not, so its resize is watched in
    // eventFilter().
    _cards->viewport()->installEventFilter(this);
    return _cards;
}

QWidget *ProjectsScreen::buildCustomer()
{
    auto *page = new QWidget(_body);
    auto *box = new QVBoxLayout(page);
    box->addStretch(1);
    auto *globe = new QLabel(QStringLiteral("🌐"), page);
    QFont globeFont = globe->font();
    globeFont.setPixelSize(48);
    globe->setFont(globeFont);
    globe->setAlignment(Qt::AlignCenter);
    box->addWidget(globe);
    auto *heading = new QLabel(QStringLiteral("Вы участвуете в проектах как заказчик"), page);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(18);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    heading->setAlignment(Qt::AlignCenter);
    box->addWidget(heading);
    auto *text = new QLabel(QStringLiteral("Это приложение — рабочее место команды. Кабинет заказчика — на сайте: там "
                                           "макеты, файлы, чат и конференции."),
                            page);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    // The width limit makes the wrapped text a narrow centred block instead of one long line on a
    // wide window.
    text->setMaximumWidth(420);
    box->addWidget(text, 0, Qt::AlignHCenter);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *site = actionButton(QStringLiteral("Открыть сайт"), Telemetry::on(QStringLiteral("projects.site"), [] {
                                  // Settings are looked up when the button is pressed; without
                                  // them nothing is opened.
                                  if (AppSettings *settings = AppSettings::instance())
                                      QDesktopServices::openUrl(QUrl(settings->serverUrl()));
                              }),
                              page);
    site->setProperty("variant", QStringLiteral("filled"));
    auto *leave = actionButton(QStringLiteral("Выйти"), Telemetry::on(QStringLiteral("projects.logout"), [this] {
                                   runDetached(logout(), "logout");
                               }),
                               page);
    buttons->addWidget(site);
    buttons->addWidget(leave);
    buttons->addStretch(1);
    box->addLayout(buttons);
    // One share of the spare height is above the block and two are below it, so it sits above the
    // middle: of 300 spare pixels, 100 are above and 200 below.
    box->addStretch(2);
    return page;
}

QCoro::Task<void> ProjectsScreen::logout()
{
    // The wait below can outlast this screen, so the pointer is tested before the login screen is
    // put up.
    QPointer<ProjectsScreen> self(this);
    // Begun before the logout and not waited for, so a slow upload does not hold the user back.
    runDetached(Telemetry::flush(), "telemetry flush");
    if (AppSettings *settings = AppSettings::instance())
        co_await settings->logout();
    // The login screen takes the whole page, which ends the tabs view and this screen with it.
    if (Navigator *navigator = appNavigator(); self && navigator)
        navigator->replaceAll(new LoginScreen, QStringLiteral("login"));
}

void ProjectsScreen::refreshHeader()
{
    AppSettings *settings = AppSettings::instance();
    const QString name = settings ? settings->userName() : QString();
    // The e-mail takes the place of an empty name. Without settings the title ends after the dash.
    _title->setText(QStringLiteral("Проекты — ") + (name.isEmpty() && settings ? settings->userEmail() : name));
}

QStringList ProjectsScreen::updateNewsLines(const QStringList &news)
{
    QStringList shown;
    // mid() stops at the end of a shorter list, so fewer than five entries need no special case.
    for (const QString &line : news.mid(0, 5))
        shown << QStringLiteral("• ") + line;
    // Seven entries give five bullets and a sixth line that counts the other 2; exactly five give
    // no such line. The lines are plain text, and the caller escapes them.
    if (news.size() > 5)
        shown << QStringLiteral("…и ещё ") + QString::number(news.size() - 5);
    return shown;
}

void ProjectsScreen::refreshUpdate()
{
    const UpdateChecker &checker = UpdateChecker::instance();
    const bool newer = checker.available().has_value();
    _update->setVisible(newer);
    // Leaves early because the version is dereferenced below, which needs a value.
    if (!newer)
        return;
    _updateTitle->setText(QStringLiteral("Вышла версия ") + *checker.available());
    // Details of the latest release may be absent; the title is then shown alone and the empty
    // news label is hidden.
    const QStringList shown = updateNewsLines(checker.latest() ? checker.latest()->notes : QStringList());
    QStringList escaped;
    for (const QString &line : shown)
        escaped << line.toHtmlEscaped();
    _updateNews->setText(escaped.join(QStringLiteral("<br>")));
    _updateNews->setVisible(!shown.isEmpty());
}

void ProjectsScreen::refresh()
{
    // The order of the tests matters. An error comes first, even if projects from an earlier load
    // are still held; then a missing list, which means nothing has been loaded yet and must be
    // ruled out before isEmpty() is called on it. The customer page comes before the empty one, so
    // a customer with no projects to show is not told that the list is empty.
    if (!_state->error().isEmpty()) {
        _error->setError(_state->error());
        _body->setCurrentWidget(_error);
    } else if (!_state->projects()) {
        _body->setCurrentWidget(_loading);
    } else if (_state->customerOnly()) {
        _body->setCurrentWidget(_customer);
    } else if (_state->projects()->isEmpty()) {
        _body->setCurrentWidget(_empty);
    } else {
        // The model is filled in this branch alone, so the other pages leave it with its former
        // cards.
        _model->setProjects(*_state->projects());
        _body->setCurrentWidget(_list);
    }
    // The state can change while a project's tab covers this screen; that must not count as a
    // visit. showEvent() reports the visit when the screen comes up.
    if (isVisible())
        Telemetry::screenOf(this, QStringLiteral("projects"));
}

void ProjectsScreen::layoutCards()
{
    // Each card takes its width and the gap after it, the first gap comes before and one more stays
    // after the last. The icon-mode layout wraps early by up to a scroll bar's width; keep that much slack.
    const int slack = _cards->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int available = _cards->viewport()->width() - slack - 2 * gap;
    // Rounds the division up, so the cards shrink to fill the row and do not exceed the limit. A
    // 1000 px viewport with a 16 px scroll bar leaves 1000 - 16 - 24 = 960; (960 + 431) / 432
    // gives 3 columns, each 960 / 3 - 12 = 308 wide. The lower limit of 1 covers a viewport that
    // has no size yet and prevents a division by zero in the next line.
    const int columns = std::max(1, (available + cardMaxWidth + gap - 1) / (cardMaxWidth + gap));
    // The 200 px floor takes effect with a single column alone: two columns start at 433
    // available, which already gives 204 each.
    const int width = std::min(cardMaxWidth, std::max(200, available / columns - gap));
    // Most small resizes keep or slightly change the size; when it is the same, the whole list is
    // spared a new layout.
    if (_delegate->cardSize() == QSize(width, cardHeight))
        return;
    _delegate->setCardSize(QSize(width, cardHeight));
    _cards->setSpacing(gap); // lays the cards out again
}

void ProjectsScreen::resizeEvent(QResizeEvent *event)
{
    // The viewport may still have its old size here; its own resize event then runs layoutCards()
    // again.
    QWidget::resizeEvent(event);
    layoutCards();
}

bool ProjectsScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The card width follows the viewport, which gets its size only once the list is shown.
    if (_cards && watched == _cards->viewport() && event->type() == QEvent::Resize)
        layoutCards();
    if (watched == _update && event->type() == QEvent::MouseButtonRelease) {
        Telemetry::tap(QStringLiteral("projects.update"));
        // Installing is done in the settings, so the line just opens that panel. The release
        // counts wherever on the line it happens and is consumed.
        SettingsPanel::instance().open();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ProjectsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layoutCards();
    Telemetry::screenOf(this, QStringLiteral("projects"));
    // Called on each show; the guard in start() makes the later calls do nothing.
    start();
}

void ProjectsScreen::start()
{
    if (_started)
        return;
    // Set before any work, so a second call made meanwhile returns at once.
    _started = true;
    ProjectsState::flushExpressActions();
    runDetached(_state->load(), "projects load");
    // Put off to the next turn of the event loop, so a dialog cannot come up in the middle of the
    // show event that led here.
    QTimer::singleShot(0, this, [this] { runDetached(checkWhatsNew(), "what's new"); });
}

// Shows the release news once per version. If the version was already seen it stops; if there is
// nothing to show for this step it just records the version; otherwise it loads the news, records
// the version and opens the dialog.
QCoro::Task<void> ProjectsScreen::checkWhatsNew()
{
    QPointer<ProjectsScreen> self(this);
    AppSettings *settings = AppSettings::instance();
    if (!settings)
        co_return;
    const QString version = QCoreApplication::applicationVersion();
    const QString lastSeen = settings->lastSeenVersion();
    if (lastSeen == version)
        co_return;
    if (!shouldShowWhatsNew(version, lastSeen)) {
        // Recorded even though nothing is shown, so the next start stops at the comparison above.
        co_await markWhatsNewSeen(version);
        co_return;
    }
    std::optional<WhatsNew> news;
    try {
        // A failed load is logged and leaves news empty, which the check below treats as nothing
        // to show.
        news = co_await loadWhatsNew(version);
    } catch (...) {
        logSwallowed("what's new");
    }
    // Recorded before the dialog and after a failed load too, so neither closing the app with the
    // dialog open nor an error brings the news back on the next start.
    co_await markWhatsNewSeen(version);
    Navigator *navigator = appNavigator();
    // Tested after the last wait before the dialog, as the screen can have gone during any of
    // them.
    if (!self || !news || news->items.isEmpty() || !navigator)
        co_return;
    auto *dialog = new QDialog;
    dialog->setWindowTitle(QStringLiteral("Что нового в ") + version);
    auto *box = new QVBoxLayout(dialog);
    auto *title = new QLabel(QStringLiteral("Что нового в ") + version, dialog);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    title->setFont(titleFont);
    box->addWidget(title);
    auto *scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFixedWidth(460);
    scroll->setFrameShape(QFrame::NoFrame);
    // setWidget() takes ownership of the label, which bulletLines() creates without a parent.
    scroll->setWidget(bulletLines(news->items, 14));
    box->addWidget(scroll);
    auto *buttons = new QDialogButtonBox(dialog);
    auto *ok = buttons->addButton(QStringLiteral("Понятно"), QDialogButtonBox::AcceptRole);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    box->addWidget(buttons);
    const QString route = Telemetry::dialog(QStringLiteral("whats-new"));
    // The dialog has one button and asks nothing, so its answer is dropped.
    const auto answer = co_await navigator->showDialog(dialog, route);
    Q_UNUSED(answer);
}
