/*
 * Builds and repaints the infrastructure tab: a header with the environment switch, strips for
 * error, note and warning, and below them either the local panel or the cards of a cluster
 * environment. What changes over time is read from InfraScreenState, whose change signal leads to
 * _repaint(). User actions go the other way, from a button to a detached task of the state, and
 * come back as another change. _rebuildCards() compares each card's key with the one it was built
 * from and replaces only cards whose inputs changed. The static dialog functions reach the state
 * as callbacks.
 */
#include "ui/infra/infra_screen.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/divider.h"
#include "ui/common/error_notice.h"
#include "ui/common/icons.h"
#include "ui/common/native_picker.h"
#include "ui/common/navigator.h"
#include "ui/infra/infra_builds_card.h"
#include "ui/infra/infra_components_card.h"
#include "ui/infra/infra_domains_card.h"
#include "ui/infra/infra_errors_card.h"
#include "ui/infra/infra_files_card.h"
#include "ui/infra/infra_jobs_card.h"
#include "ui/infra/infra_manifest_card.h"
#include "ui/infra/infra_repo_card.h"
#include "ui/infra/infra_screen_state.h"
#include "ui/infra/infra_services_card.h"
#include "ui/infra/infra_steps_card.h"
#include "ui/local_run/local_env_panel.h"
#include "ui/local_run/local_env_panel_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QButtonGroup>
#include <QEvent>
#include <QLayoutItem>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

using namespace runparts;

// The position is the id of an environment throughout the header: buttons, badges and the labels
// in _paintHeader() are indexed the same way, and position 0 is treated as local.
const QString envNames[] = {QStringLiteral("local"), QStringLiteral("dev"), QStringLiteral("prod")};

// The object name is needed, not decoration: paintStrip() builds its style selector from it. The
// strip starts hidden because it has no text yet.
QLabel *strip(const QString &name, QWidget *parent)
{
    auto *shown = label({}, parent, 13);
    shown->setObjectName(name);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    shown->hide();
    return shown;
}

// An empty text hides the strip and leaves its old text and style alone. Otherwise both are set
// anew, so a theme change is picked up on the next paint.
void paintStrip(QLabel *shown, const QString &text, const QColor &colour)
{
    shown->setVisible(!text.isEmpty());
    if (text.isEmpty())
        return;
    const TrelkTokens tokens = TrelkTokens::of(shown->parentWidget()->palette());
    // The text colour is adapted to the theme, while the background is the plain colour made
    // faint: alpha 40 of 255 (about 16%) on dark, 28 (about 11%) on light.
    const QColor ink = tokens.legible(colour);
    QColor tint = colour;
    tint.setAlpha(tokens.isDark ? 40 : 28);
    shown->setText(text);
    shown->setStyleSheet(QStringLiteral("QLabel#%1 { color: %2; background: rgba(%3, %4, %5, %6); padding: 8px 16px; }")
                             .arg(shown->objectName(), ink.name())
                             .arg(tint.red())
                             .arg(tint.green())
                             .arg(tint.blue())
                             .arg(tint.alpha()));
}

} // namespace

// The order matters: callbacks first, since the state takes them when it is made, then the widgets
// that _repaint() fills, then the signal connection, and start() last.
InfraScreen::InfraScreen(Project project, Json membership, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _navigator(navigator ? navigator : appNavigator())
{
    setObjectName(QStringLiteral("infraScreen"));
    // The callbacks capture this weak pointer and not the screen, because a task of the state may
    // ask for a dialog after the navigator is gone.
    const QPointer<Navigator> dialogs = _navigator;
    InfraScreenState::Ui ui;
    ui.confirm = [dialogs](QString title, QString text) { return confirm(dialogs, std::move(title), std::move(text)); };
    ui.editManifest = [dialogs](QString manifest) { return editManifest(dialogs, std::move(manifest)); };
    ui.editComponent = [dialogs](InfraComponents::ComponentDraft draft, bool isNew) { return editComponent(dialogs, std::move(draft), isNew); };
    ui.addDomain = [dialogs](InfraDomains::DomainDraft draft) { return addDomain(dialogs, std::move(draft)); };
    ui.editJob = [dialogs](InfraJobs::JobDraft draft, bool isNew) { return editJob(dialogs, std::move(draft), isNew); };
    ui.openConsole = [dialogs](QString projectId, Json run) { return showJobConsole(dialogs, std::move(projectId), std::move(run)); };
    ui.pickFile = [] { return NativePicker::pickFile(); };
    ui.gitAccess = [dialogs](QString url) { return gitAccess(dialogs, std::move(url)); };
    ui.showGitToken = [dialogs](QString token, QString command, QString problem) {
        return showGitToken(dialogs, std::move(token), std::move(command), std::move(problem));
    };
    _state = new InfraScreenState(std::move(project), std::move(membership), std::move(ui), InfraScreenState::Services::global(), this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget(this);
    outer->addWidget(_pages);

    // Page 0 of _pages is the waiting page and page 1 the content; _repaint() picks between them
    // by index, so the order of the addWidget calls counts.
    auto *loading = new QWidget(_pages);
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *ring = new QProgressBar(loading);
    // A range of 0 to 0 makes QProgressBar show an endless busy animation instead of a percentage.
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedSize(160, 4);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(ring, 0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    _pages->addWidget(loading);

    _content = new QWidget(_pages);
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget(_content);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 10, 12, 10);
    headerRow->setSpacing(10);
    headerRow->addWidget(iconLabel(TrelkIcon::Dns, TrelkTokens::of(palette()).muted(), header, 22));
    QLabel *title = label(QStringLiteral("Инфраструктура"), header, 18);
    title->setWordWrap(false);
    setStyleRole(title, "role", QStringLiteral("title"));
    headerRow->addWidget(title);
    _envs = new QButtonGroup(this);
    _envs->setExclusive(true);
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (int at = 0; at < 3; ++at) {
        auto *segment = new QPushButton(header);
        segment->setCheckable(true);
        setStyleRole(segment, "segment", QStringLiteral("true"));
        segment->setObjectName(QStringLiteral("infraEnv_") + envNames[at]);
        if (at == 0)
            segment->setIcon(trelkIcon(TrelkIcon::Computer, TrelkTokens::of(palette()).muted(), 16));
        _envs->addButton(segment, at);
        segments->addWidget(segment);
        _envButtons << segment;
        auto *badge = label({}, header, 11);
        badge->setObjectName(QStringLiteral("infraBadge_") + envNames[at]);
        badge->setWordWrap(false);
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedHeight(16);
        badge->hide();
        segments->addWidget(badge, 0, Qt::AlignVCenter);
        _envBadges << badge;
        const QString env = envNames[at];
        // The click handler holds the state weakly and its own copy of the name. A click on the
        // environment already shown is ignored, so it neither reads again nor clears the open
        // folder.
        const QPointer<InfraScreenState> state = _state;
        connect(segment, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("infra.env.") + env, [state, env] {
                    if (state && state->env() != env)
                        runDetached(state->chooseEnv(env), "infrastructure environment");
                }));
    }
    headerRow->addLayout(segments);
    headerRow->addStretch(1);
    _refresh = iconButton(TrelkIcon::Renew, QStringLiteral("Обновить"), QStringLiteral("infra.refresh"), [this] {
        runDetached(_state->refresh(), "infrastructure refresh");
    }, header);
    headerRow->addWidget(_refresh);
    column->addWidget(header);
    column->addWidget(new Divider(Qt::Horizontal, _content));

    _errorNotice = new ErrorNotice(_content);
    _errorNotice->setCompact(true);
    _errorNotice->hide();
    column->addWidget(_errorNotice);
    _noteStrip = strip(QStringLiteral("infraNote"), _content);
    column->addWidget(_noteStrip);
    _warningStrip = strip(QStringLiteral("infraWarning"), _content);
    column->addWidget(_warningStrip);

    // Page 0 holds the local panel and page 1 the scrolled cards. The local page stays empty until
    // _repaint() first meets the local environment.
    _body = new QStackedWidget(_content);
    auto *localPage = new QWidget(_body);
    auto *localLayout = new QVBoxLayout(localPage);
    localLayout->setContentsMargins(0, 0, 0, 0);
    _body->addWidget(localPage);
    _scroll = new QScrollArea(_body);
    _scroll->setObjectName(QStringLiteral("infraCards"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _cards = new QWidget(_scroll);
    _cardsLayout = new QVBoxLayout(_cards);
    _cardsLayout->setContentsMargins(16, 16, 16, 16);
    _cardsLayout->setSpacing(12);
    _scroll->setWidget(_cards);
    _body->addWidget(_scroll);
    column->addWidget(_body, 1);
    _pages->addWidget(_content);

    // Connected before start(), so a change from the first reads cannot be missed. This connection
    // and changeEvent() share _repaintPending, the flag callSoon() is given for a waiting repaint.
    connect(_state, &Notifier::changed, this, [this] { callSoon(this, _repaintPending, [this] { _repaint(); }); });
    // Painted directly once, so the right page and environment are in place before any read has
    // answered.
    _repaint();
    _state->start();
}

// The state is a child object and is deleted only later, by the base class destructor. Disposing
// it here stops its polling and its signals while the screen's members still exist.
InfraScreen::~InfraScreen() { _state->dispose(); }

// Strip colours are worked out from the palette and card keys carry the theme, so a palette change
// needs a repaint even though the state did not change.
void InfraScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        callSoon(this, _repaintPending, [this] { _repaint(); });
}

void InfraScreen::_repaint()
{
    _pages->setCurrentIndex(_state->loaded() ? 1 : 0);
    _paintHeader();
    const bool local = _state->env() == QLatin1String("local");
    // The local panel is made on the first visit and then kept, so leaving for dev and coming back
    // does not lose it. Its state is handed over because refresh() in the local environment
    // reloads the panel through it.
    if (local && !_localPanel) {
        _localPanel = new LocalEnvPanel(_state->project(), _navigator, _body->widget(0));
        _body->widget(0)->layout()->addWidget(_localPanel);
        _state->setLocalPanel(_localPanel->state());
    }
    _body->setCurrentIndex(local ? 0 : 1);
    // _shownEnv starts empty, so the first paint reports a screen such as "project/infra/dev";
    // later paints report one only when the environment has changed.
    if (_shownEnv != _state->env()) {
        _shownEnv = _state->env();
        Telemetry::screenOf(this, QStringLiteral("project/infra/") + _shownEnv, _state->project().id);
    }
    // In the local environment the cards are left untouched behind the other page. On the way back
    // to the same environment, those with unchanged keys are used again.
    if (!local)
        _rebuildCards();
}

void InfraScreen::_paintHeader()
{
    const QString labels[] = {QStringLiteral("локально"), QStringLiteral("dev"), QStringLiteral("prod")};
    for (int at = 0; at < 3; ++at) {
        _envButtons[at]->setText(labels[at]);
        // Exactly one name matches, since the state only holds local, dev or prod. In an exclusive
        // group the checked button cannot be unchecked directly; checking the matching one is what
        // moves the mark.
        _envButtons[at]->setChecked(_state->env() == envNames[at]);
        // The local environment has no count of unseen errors, so its badge always gets 0 and
        // stays hidden.
        const qint64 unseen = at == 0 ? 0 : _state->errors().unseen(envNames[at]);
        _envBadges[at]->setVisible(unseen > 0);
        _envBadges[at]->setText(QString::number(unseen));
        _envBadges[at]->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 8px; padding: 0 5px; margin-left: 2px; }")
                                          .arg(statuscolour::red.name()));
    }
    if (_state->error().isEmpty()) {
        _errorNotice->hide();
    } else {
        _errorNotice->setError(ErrorSubject::fromText(_state->error()));
        _errorNotice->show();
    }
    // The tick is added only to a note that has text; added to an empty one, it would make the
    // text non-empty and keep the strip visible.
    paintStrip(_noteStrip, _state->note().isEmpty() ? QString() : QStringLiteral("✓ ") + _state->note(), statuscolour::green);
    paintStrip(_warningStrip, _state->warning(), statuscolour::amber);
}

// Works in three passes: list the wanted cards in screen order with a key and a builder, return
// early if the page already matches, otherwise refill the layout from kept and newly built cards.
// A value that a card shows but does not follow by itself must be in its key, or the card will go
// stale.
void InfraScreen::_rebuildCards()
{
    // A record counts by its generation: comparing keys must not cost a dump of every record.
    const auto dumped = [](quint64 generation) { return QString::number(generation); };
    // The part common to all keys, for example "dev|light|e-" for someone who may edit but is not
    // an admin. Switching to prod changes it, so every card is rebuilt.
    const QString base = _state->env() + (TrelkTokens::of(palette()).isDark ? QStringLiteral("|dark|") : QStringLiteral("|light|"))
        + (_state->canEdit() ? QLatin1Char('e') : QLatin1Char('-')) + (_state->isAdmin() ? QLatin1Char('a') : QLatin1Char('-'));
    const auto busy = [this](const char *key) { return _state->busy(QLatin1String(key)) ? QStringLiteral("|busy") : QString(); };
    struct Wanted {
        QString id;
        QString key;
        std::function<QWidget *()> build;
    };
    // Services are keyed by their content and not by a generation, so a new read that brings the
    // same list leaves the card, and a form open in it, as they are.
    Json services = Json::array();
    for (const Json &service : _state->services().list())
        services.push_back(service);
    const QString servicesKey = QString::fromUtf8(json::dump(services));
    QList<Wanted> wanted;
    wanted.append({QStringLiteral("infra"), dumped(_state->deploy().generation()) + busy("infra"), [this] { return new InfraStepsCard(_state, _cards); }});
    // The errors card is wanted only while a deployment exists. When that ends, its old widget is
    // found among the leftovers below and removed.
    if (_state->deploy().exists())
        wanted.append({QStringLiteral("errors"), dumped(_state->errors().generation()) + _state->errors().openErrors(),
                       [this] { return new InfraErrorsCard(_state, _navigator, _cards); }});
    wanted.append({QStringLiteral("builds"), dumped(_state->builds().generation()) + busy("build"),
                   [this] { return new InfraBuildsCard(_state, _cards); }});
    wanted.append({QStringLiteral("components"), dumped(_state->components().generation()), [this] { return new InfraComponentsCard(_state, _cards); }});
    // The components generation is part of this key too, so a new components record also rebuilds
    // the domains card.
    wanted.append({QStringLiteral("domains"), dumped(_state->domains().generation()) + dumped(_state->components().generation()),
                   [this] { return new InfraDomainsCard(_state, _cards); }});
    // Any running action changes this key, not just those of the repository, so the card is
    // rebuilt when the first one starts and again when the last one ends.
    wanted.append({QStringLiteral("repo"),
                   dumped(_state->repo().generation()) + busy("repo") + busy("docs") + (_state->anyBusy() ? QStringLiteral("|busy") : QString())
                       + (_state->repo().hasOwnGitAccess() ? QStringLiteral("|access") : QString()),
                   [this] { return new InfraRepoCard(_state, _cards); }});
    wanted.append({QStringLiteral("jobs"), dumped(_state->jobs().generation()) + (_state->anyBusy() ? QStringLiteral("|busy") : QString()),
                   [this] { return new InfraJobsCard(_state, _cards); }});
    wanted.append({QStringLiteral("services"),
                   // The open form counts by its kind only: what the user types into it must not rebuild it.
                   servicesKey + _state->services().shownService()
                       + (_state->services().newService() ? QStringLiteral("|form:") + json::string(*_state->services().newService(), "kind")
                                                          : QString())
                       + _state->services().newServiceError() + busy("services"),
                   [this] { return new InfraServicesCard(_state, _cards); }});
    if (_state->env() != QLatin1String("local")) {
        // Downloads are not in the key: the card follows them row by row.
        wanted.append({QStringLiteral("files"), dumped(_state->files().generation()) + _state->files().filesPath() + busy("files"),
                       [this] { return new InfraFilesCard(_state, _cards); }});
    }
    wanted.append({QStringLiteral("manifest"), dumped(_state->deploy().generation()), [this] { return new InfraManifestCard(_state, _cards); }});

    // Every card kept in its place: the page is left as it is, not laid out again.
    if (wanted.size() == _shownCards.size() && _cardsLayout->count() == wanted.size() + 1) {
        bool same = true;
        for (qsizetype at = 0; same && at < wanted.size(); ++at) {
            // An unknown id gives an empty ShownCard with a null widget, which counts as a
            // difference. Comparing with the layout item also checks that the card stands in the
            // right place.
            const ShownCard shown = _shownCards.value(wanted.at(at).id);
            same = shown.widget && shown.key == base + wanted.at(at).key && _cardsLayout->itemAt(int(at))->widget() == shown.widget;
        }
        if (same)
            return;
    }
    // Deleting a layout item does not delete its widget. The cards stay children of _cards and can
    // be added again below; the old stretch goes for good.
    while (QLayoutItem *item = _cardsLayout->takeAt(0))
        delete item;
    QHash<QString, ShownCard> kept;
    for (const Wanted &card : wanted) {
        // Taken out of the hash and not just looked up, so that whatever is left in _shownCards
        // after the loop is no longer wanted.
        ShownCard shown = _shownCards.take(card.id);
        if (!shown.widget || shown.key != base + card.key) {
            if (shown.widget) {
                // deleteLater() acts only once control is back in the event loop. Until then the
                // old card, now outside the layout, would still be drawn over the new one.
                shown.widget->hide();
                shown.widget->deleteLater();
            }
            shown = {base + card.key, card.build()};
        }
        // Only a card that was never explicitly shown or hidden gets show() below, so one that has
        // hidden itself stays hidden.
        _cardsLayout->addWidget(shown.widget);
        // Shown now, not at the layout's own later turn: a page laid out for one moment without the card
        // is shorter, and the scroll position would fall back by the card's height.
        if (!shown.widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
            shown.widget->show();
        kept.insert(card.id, shown);
    }
    for (const ShownCard &gone : std::as_const(_shownCards))
        if (gone.widget) {
            gone.widget->hide();
            gone.widget->deleteLater();
        }
    _shownCards = kept;
    // The stretch takes up spare height so that a few cards stay at the top. It must come last and
    // be the only extra item, as the early return counts on it.
    _cardsLayout->addStretch(1);
}

// The parameters are taken by value because a coroutine may outlive its caller's variables. With
// no navigator left to show the question, the answer is no.
QCoro::Task<bool> InfraScreen::confirm(QPointer<Navigator> navigator, QString title, QString text)
{
    if (!navigator)
        co_return false;
    auto asking = showConfirmDialog(navigator, QStringLiteral("infra-confirm"), std::move(title), std::move(text),
                                    QStringLiteral("Продолжить"), QStringLiteral("infra-confirm.yes"));
    const bool yes = co_await std::move(asking);
    co_return yes;
}
