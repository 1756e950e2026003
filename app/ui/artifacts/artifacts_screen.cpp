/*
 * Draws the artifacts section from ArtifactsScreenState and redraws only what changed. The state
 * announces a change, _schedule() puts off the work, and _rebuild() describes the whole screen as
 * a list of parts, each with a key, a digest and a function that makes its widget. KeyedRows
 * compares that list with what is on screen and calls the functions for the parts it needs. Clicks
 * go back to the state as detached tasks, whose results arrive as further changes. A digest must
 * therefore cover whatever its part draws from the state, or the part goes stale.
 */
#include "ui/artifacts/artifacts_screen.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/artifacts/artifact_widgets.h"
#include "ui/artifacts/artifacts_dialogs.h"
#include "ui/artifacts/artifacts_screen_state.h"
#include "ui/artifacts/version_card.h"
#include "ui/common/app_style.h"
#include "ui/common/message_banner.h"
#include "ui/common/scroll_content.h"
#include "ui/local_run/run_panel_parts.h"
#include "services/local_run/version_runs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>

#include <functional>
#include <QVBoxLayout>

using namespace artifactwidgets;

// The state is a child of the screen and starts its first load in its own constructor. The dialogs
// can be set after that, because loading doesn't ask the user anything; only the actions do.
ArtifactsScreen::ArtifactsScreen(Project project, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _state(new ArtifactsScreenState(std::move(project), this)), _scroll(fillWithScroll(this))
{
    setObjectName(QStringLiteral("artifactsScreen"));
    _state->setDialogs(artifactsDialogs(_state, navigator));
    ScrollContent content(_scroll);
    _page = content.widget();
    _column = content.column();
    _column->addStretch(1);
    _parts = KeyedRows(_column);
    content.show();
    connect(_state, &Notifier::changed, this, &ArtifactsScreen::_schedule);
    // The first build runs directly, so the screen has content before the event loop turns; later
    // ones go through _schedule().
    _rebuild();
}

void ArtifactsScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The parts take their colours when made: a new theme makes them again.
        _parts.clear();
        // The digests hold no colours. Without the clear above, a rebuild would find the same
        // digests and keep the widgets in the old theme's colours.
        _schedule();
    }
}

void ArtifactsScreen::_schedule()
{
    // Not at once: the change may come from a click on a button that the rebuild removes.
    runparts::callSoon(this, _pending, [this] { _rebuild(); });
}

// What a version's card shows beside its record: a card is made again only when this changed.
QString ArtifactsScreen::_cardDigest(const Json &version) const
{
    const QString id = json::string(version, "id");
    // Marks that don't apply are joined as empty strings, not left out, so each one keeps its
    // place in the digest. The copy on this machine isn't part of the platform's record, which is
    // why it needs a mark of its own.
    QStringList marks{QString::fromStdString(version.dump()), _state->idle() ? QStringLiteral("idle") : QString(),
                      json::string(_state->devVersion(), "version_id") == id ? QStringLiteral("dev") : QString(),
                      VersionRuns::prepared(_state->project(), json::string(version, "label")) ? QStringLiteral("local") : QString()};
    // The open state is looked up under the prefix plus the version's id: for id "7" that is
    // "version-report-7" and "version-operations-7".
    for (const QString &section : {QStringLiteral("version-report-"), QStringLiteral("version-operations-")})
        marks << (_state->sectionOpen(section + id) ? QStringLiteral("open") : QString());
    // A busy key names the version or one of its files after its colon.
    const QString busy = _state->busy().section(QLatin1Char(':'), 1);
    // Busy "build:7" gives "7" and marks the version with that id; "dl:a3" gives "a3" and marks
    // the version holding that file. A key without a colon, such as "new", gives an empty string,
    // and the emptiness checks keep it from matching a record that has no id.
    bool mine = !busy.isEmpty() && busy == id;
    for (const Json &file : json::array(version, "artifacts"))
        mine = mine || (!busy.isEmpty() && json::string(file, "id") == busy);
    // The whole key goes in, not just the fact of being busy, so passing from "tag:7" to "build:7"
    // also changes the digest.
    marks << (mine ? _state->busy() : QString());
    // The separator keeps neighbouring marks from running into one another.
    return marks.join(QChar(0x1f));
}

// The screen by parts, each under a key: a reload, a busy mark or an opened section touches only the
// parts whose digest changed, so the other cards (and a run panel or a press in them) stay.
void ArtifactsScreen::_rebuild()
{
    // `key` says which part it is, `digest` what it currently shows, and `make` builds it when it
    // is needed. Any value that `make` takes from the state belongs in `digest`.
    struct Part {
        QString key;
        QString digest;
        std::function<QWidget *()> make;
    };
    QList<Part> parts;
    QWidget *page = _page;
    // The click handlers live in buttons and can't count on the state still being there, so they
    // hold it weakly and check before each call.
    const QPointer<ArtifactsScreenState> guard = _state;
    // While loading, the ring is the only part listed. load() sets this flag to false and never
    // back to true, so a later reload leaves the cards standing instead of replacing them with the
    // ring.
    if (_state->loading()) {
        parts << Part{QStringLiteral("loading"), QString(), [page]() -> QWidget * {
                          auto *holder = new QWidget(page);
                          auto *column = new QVBoxLayout(holder);
                          auto *ring = new QProgressBar(holder);
                          ring->setObjectName(QStringLiteral("loading"));
                          // Equal limits of 0 turn QProgressBar into a moving bar with no
                          // percentage.
                          ring->setRange(0, 0);
                          ring->setTextVisible(false);
                          ring->setFixedWidth(160);
                          column->addStretch(1);
                          column->addWidget(ring, 0, Qt::AlignHCenter);
                          column->addStretch(1);
                          return holder;
                      }};
    } else {
        const bool idle = _state->idle();
        // The header depends on two things: whether the buttons may be pressed and whether the new
        // version's ring turns. Idle gives "idle" and an empty mark; while a version is being
        // created the second mark is "new".
        parts << Part{QStringLiteral("header"), QStringList{idle ? QStringLiteral("idle") : QString(), _state->busy() == QLatin1String("new") ? QStringLiteral("new") : QString()}.join(QChar(0x1f)),
                      [this, page, guard, idle]() -> QWidget * {
                          const TrelkTokens tokens = TrelkTokens::of(palette());
                          auto *holder = new QWidget(page);
                          auto *header = new QHBoxLayout(holder);
                          header->setContentsMargins(0, 0, 0, 0);
                          header->setSpacing(10);
                          header->addWidget(runparts::iconLabel(TrelkIcon::Kanban, tokens.mainText(), holder, 22));
                          QLabel *title = text(QStringLiteral("Артефакты"), holder, 20, nullptr, true);
                          title->setWordWrap(false);
                          header->addWidget(title);
                          header->addStretch(1);
                          // When the state isn't idle the callback is empty, and actionButton()
                          // then disables the button.
                          QPushButton *create = actionButton(QStringLiteral("Новая версия"), QStringLiteral("artifacts.version.new"),
                                                             idle ? std::function<void()>([guard] {
                                                                 if (guard)
                                                                     start(guard->newVersion());
                                                             })
                                                                  : std::function<void()>(),
                                                             holder, "filled");
                          create->setObjectName(QStringLiteral("newVersion"));
                          // The same key that newVersion() passes to act().
                          spin(create, *_state, QStringLiteral("new"), TrelkIcon::Commit, tokens.onAccent());
                          header->addWidget(create);
                          // Refreshing stays possible during an action: load() numbers its
                          // requests, so overlapping ones can't put an older reply over a newer
                          // one.
                          QPushButton *refresh = iconAction(TrelkIcon::Renew, QStringLiteral("Обновить"), QStringLiteral("artifacts.refresh"), [guard] {
                              if (guard)
                                  start(guard->load());
                          }, holder);
                          refresh->setObjectName(QStringLiteral("refresh"));
                          header->addWidget(refresh);
                          return holder;
                      }};
        // Any value other than "s3" is shown as the platform's disk.
        const QString storage = _state->storage() == QLatin1String("s3") ? QStringLiteral("S3 Trelk") : QStringLiteral("диск платформы");
        parts << Part{QStringLiteral("about"), storage, [page, storage]() -> QWidget * {
                          return muted(QStringLiteral("Версии продукта: метка в git, сборки клиентов по ней, промо-материалы и файлы. Заказчику — "
                                                      "ссылкой на прямое скачивание. Хранилище: ")
                                           + storage + QLatin1Char('.'),
                                       page);
                      }};
        // The text is its own digest, so another message makes a new banner while a repeated one
        // leaves the banner alone. Error and notice are separate parts and can stand together, as
        // after restoring documents when some were skipped.
        if (const QString error = _state->error(); !error.isEmpty())
            parts << Part{QStringLiteral("error"), error, [page, error] { return messageBanner(error, TrelkTokens::danger(), page, "errorBanner"); }};
        if (const QString notice = _state->notice(); !notice.isEmpty())
            parts << Part{QStringLiteral("notice"), notice, [page, notice] { return messageBanner(notice, TrelkTokens::success(), page, "noticeBanner"); }};
        // load() stores an empty object when dev doesn't show a chosen version, so emptiness is
        // the test for the strip.
        if (!_state->devVersion().empty()) {
            const QString label = json::string(_state->devVersion(), "label");
            parts << Part{QStringLiteral("dev"), QStringList{label, idle ? QStringLiteral("idle") : QString(), _state->busy() == QLatin1String("dev-reset") ? QStringLiteral("busy") : QString()}.join(QChar(0x1f)),
                          [this, page, guard, idle, label]() -> QWidget * { return _devStrip(page, label, idle, guard); }};
        }
        // Nothing here depends on the state, so the digest is empty and the heading stays until a
        // theme change clears the parts.
        parts << Part{QStringLiteral("versions"), QString(), [page]() -> QWidget * { return text(QStringLiteral("Версии"), page, 16, nullptr, true); }};
        parts << Part{QStringLiteral("versions.note"), QString(), [page]() -> QWidget * {
                          return muted(QStringLiteral("Версию с меткой можно запустить на этой машине, пока в папке проекта готовится следующая: у неё "
                                                      "своя копия кода, свои порты и своя база с демо-данными."),
                                       page);
                      }};
        if (_state->versions().isEmpty())
            parts << Part{QStringLiteral("versions.none"), QString(), [page]() -> QWidget * {
                              QLabel *empty = muted(QStringLiteral("Версий ещё нет. Зафиксируйте версию экспресса, выпустите релиз или заведите версию кнопкой "
                                                                   "«Новая версия»."),
                                                    page, 13);
                              empty->setObjectName(QStringLiteral("noVersions"));
                              empty->setContentsMargins(0, 24, 0, 24);
                              return empty;
                          }};
        // The id in the key ties a card to its version: when a new version joins the list, the
        // others keep their keys and their widgets. The record is copied into the function, so it
        // doesn't refer to the state's list.
        for (const Json &version : _state->versions())
            parts << Part{QStringLiteral("version:") + json::string(version, "id"), _cardDigest(version),
                          [this, page, version]() -> QWidget * { return new VersionCard(_state, version, page); }};
    }
    QList<KeyedRows::Item> items;
    items.reserve(parts.size());
    // Items are added in the order of `parts`, because show() hands back an index that is used to
    // look up the part below.
    for (const Part &part : std::as_const(parts))
        items << KeyedRows::Item{part.key, part.digest.toUtf8()};
    // `parts` is a local taken by reference, so this function may be called only while show() runs
    // and must not be kept.
    _parts.show(items, [&parts](int index) { return parts[index].make(); });
}

// Makes the warning that dev shows a chosen version, with the button that takes it back. `label`
// and `idle` come from the caller because they are already in this part's digest; reading other
// values from the state here would call for more marks there.
QWidget *ArtifactsScreen::_devStrip(QWidget *page, const QString &label, bool idle, QPointer<ArtifactsScreenState> guard)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QWidget *strip = tinted(TrelkTokens::warning(), page);
    strip->setObjectName(QStringLiteral("devStrip"));
    auto *line = new QHBoxLayout(strip);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(10);
    line->addWidget(runparts::iconLabel(TrelkIcon::Dns, tokens.legible(TrelkTokens::warning()), strip, 18));
    line->addWidget(text(QStringLiteral("dev сейчас показывает версию ") + label
                             + QStringLiteral(", а не текущую разработку. Новая сборка dev выкатит разработку поверх."),
                         strip, 13),
                    1);
    // As in the header, an empty callback disables the button while another action runs.
    QPushButton *back = actionButton(QStringLiteral("Вернуть dev"), QStringLiteral("artifacts.dev-reset"),
                                     idle ? std::function<void()>([guard] {
                                         if (guard)
                                             start(guard->resetDev());
                                     })
                                          : std::function<void()>(),
                                     strip);
    back->setObjectName(QStringLiteral("devReset"));
    // Must equal the key resetDev() gives to act(), and the one tested in this part's digest.
    spin(back, *_state, QStringLiteral("dev-reset"), TrelkIcon::Restore, tokens.legible(runparts::blue));
    line->addWidget(back);
    return strip;
}
