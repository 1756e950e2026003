/*
 * Draws the promo page from PromoScreenState and sends clicks back to it as detached tasks. Each
 * refresh lists the parts the page should have, each with a key and a digest of what it shows, and
 * KeyedRows makes again just those whose digest changed, so a widget under the mouse survives
 * unrelated updates. The cards of the two kinds have an empty digest: they stay in place and run
 * the same scheme inside themselves through their own show(). State changes and palette changes
 * both lead to _refresh() by way of _schedule(). Code that makes a widget may read the state
 * directly, while click handlers, which run later, go through a QPointer.
 */
#include "ui/admin/promo_screen.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/admin/promo_service.h"
#include "services/agent_sessions/agent_runner.h"
#include "services/platform_client/telemetry.h"
#include "ui/admin/admin_card.h"
#include "ui/admin/promo_brief_dialog.h"
#include "ui/admin/promo_screen_state.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/keyed_rows.h"
#include "ui/common/message_banner.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/scroll_content.h"
#include "ui/common/text_elide.h"
#include "ui/local_run/run_panel_parts.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel *promoMuted(const QString &text, QWidget *parent, int pixels = 12)
{
    QLabel *label = plainLabel(text, pixels, parent);
    label->setMinimumWidth(0);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

QLabel *promoText(const QString &text, QWidget *parent, int pixels = 13)
{
    QLabel *label = plainLabel(text, pixels, parent);
    label->setMinimumWidth(0);
    return label;
}

QString kindsText(const QSet<QString> &kinds)
{
    // Whatever is not "pdf" counts as video, and is named once. A set of "pdf" alone has size 1,
    // which is not above 1, so only the presentation is named; "pdf" with another kind has size 2
    // and names both; another kind alone has size 1, above 0, and names the video. An empty set
    // gives an empty string.
    QStringList names;
    if (kinds.contains(QStringLiteral("pdf")))
        names << QStringLiteral("презентации");
    if (kinds.size() > (kinds.contains(QStringLiteral("pdf")) ? 1 : 0))
        names << QStringLiteral("видео");
    return names.join(QStringLiteral(", "));
}

// One line of a note, cut with an ellipsis.
QString oneLine(const QString &text)
{
    // The ellipsis also marks dropped lines, not just a long first one: "Done\nmore" becomes
    // "Done…", though nothing of its first line was cut. A single line of exactly 120 characters
    // stays whole, and one of 121 loses its last character to the ellipsis.
    const QString first = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    return first.size() > 120 || text.contains(QLatin1Char('\n')) ? first.left(120) + QStringLiteral("…") : first;
}

// One part of the page or of a card: its key, what it shows, and how it is made.
struct PromoPart {
    // Names the row across refreshes and must be unique within its list. The page also finds the
    // kinds' cards again by it.
    QString key;
    // Must cover everything `make` captures that can change, including colours and values used by
    // click handlers. Whatever is left out stays stale on the screen, as the old widget is kept.
    QByteArray digest;
    std::function<QWidget *()> make;
};

// A line of parts in a layout, each made again only when what it shows changed.
void showParts(KeyedRows &rows, const QList<PromoPart> &parts, const KeyedRows::Update &update = {})
{
    // Only keys and digests are handed over; the makers stay in `parts`. The callback holds
    // `parts` by reference, so it must not be kept beyond this call.
    QList<KeyedRows::Item> items;
    items.reserve(parts.size());
    for (const PromoPart &part : parts)
        items << KeyedRows::Item{part.key, part.digest};
    rows.show(items, [&parts](int index) { return parts[index].make(); }, update);
}

// A widget holding one row of `parts`.
QWidget *rowOf(QWidget *parent, const std::function<void(QHBoxLayout *row, QWidget *holder)> &fill)
{
    // `fill` runs before this returns, which is why callers may capture their locals by reference
    // in it. Handlers connected inside it run later and need copies.
    auto *holder = new QWidget(parent);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    fill(row, holder);
    return holder;
}

} // namespace

// A kind's card: the build button in its title row, then what is missing, the build's status and its
// last notes, and a row per variant. An agent's note changes the status alone, so the variants'
// buttons stay under a press.
class PromoKindCard : public AdminCard {
public:
    PromoKindCard(PromoScreenState *state, const QString &kind, QWidget *parent)
        : AdminCard(kind == QLatin1String("pdf") ? QStringLiteral("promoPdf") : QStringLiteral("promoVideo"), QString(), parent), _state(state), _kind(kind)
    {
        // The card's own sheet names it: no dots in the name.
        const bool pdf = kind == QLatin1String("pdf");
        // After the card's own (empty) heading: the icon, the title, the button.
        QHBoxLayout *head = titleRow();
        // Counted before the title is added, so it is the title's own place at first. If the
        // heading row holds one item, `first` is 1: the icon goes in at 1 and pushes the title to
        // 2, and the button takes 3, that is `first + 2`. This counts on show() filling the icon
        // before the button.
        const int first = head->count();
        QLabel *title = plainLabel(pdf ? QStringLiteral("Презентация-инструкция (PDF)") : QStringLiteral("Видео: обучающее или продающее"), 15, this, false);
        title->setFont(sizedFont(title->font(), 15, QFont::DemiBold));
        head->addWidget(title, 1);
        _icon = KeyedRows(head, first);
        _button = KeyedRows(head, first + 2);
        _body = KeyedRows(content());
    }

    // Hides QWidget::show(), which is not virtual: a call through a QWidget pointer would only
    // make the card visible and not update it. The page therefore casts to this class first.
    void show();

private:
    QPointer<PromoScreenState> _state;
    QString _kind;
    // The icon and the button hold one part each in the title row, and the body holds all that
    // lies below. Being separate lists, they are compared separately.
    KeyedRows _icon;
    KeyedRows _button;
    KeyedRows _body;
};

void PromoKindCard::show()
{
    if (!_state)
        return;
    const QString kind = _kind;
    const TrelkTokens tokens = TrelkTokens::of(palette());
    // These two colours stand for the palette in the digests. When either changes, the parts that
    // include them are made again with fresh colours.
    const QByteArray theme = tokens.muted().name().toUtf8() + tokens.legible(runparts::blue).name().toUtf8();
    showParts(_icon, {{QStringLiteral("icon"), theme, [this, kind, tokens] {
                           return runparts::iconLabel(kind == QLatin1String("pdf") ? TrelkIcon::Article : TrelkIcon::PlayCircle, tokens.legible(runparts::blue),
                                                      this, 20);
                       }}});
    PromoService &service = _state->promo();
    const QString label = _state->label();
    // Null when there is no run for this version and kind. A finished run can still be returned,
    // so `done` has to be looked at as well; its error is shown further down.
    const PromoRun *run = service.runOf(label, kind);
    const bool running = run && !run->done;
    const QList<PromoTool> missing = _state->missing(kind);
    const bool exists = _state->folderExists();
    const QPointer<PromoScreenState> state = _state;
    // An empty tool list means that the check has given no result yet, which _toolsCard() shows as
    // a spinner. Nothing missing is therefore not enough to allow a build.
    const bool buildable = !running && missing.isEmpty() && !_state->tools().isEmpty();
    const int next = _state->_nextVariant(kind);
    // The digest spells out what the button depends on: with 3 as the next variant it begins "3b"
    // when a build may start, "3r" while one runs and "3" when something is lacking. "r" and "b"
    // exclude each other, as a running build is not buildable.
    showParts(_button, {{QStringLiteral("build"), QByteArray::number(next) + (running ? "r" : "") + (buildable ? "b" : "") + theme, [=, this]() -> QWidget * {
                             QPushButton *build = runparts::button(running ? QStringLiteral("Собирается…")
                                                                           : QStringLiteral("Новый вариант ") + QString::number(next) + QStringLiteral("…"),
                                                                   QStringLiteral("promo.build"),
                                                                   [state, kind] {
                                                                       // No variant is passed, which asks for a new one;
                                                                       // the rework button below calls the same _build()
                                                                       // with the variant to start from.
                                                                       if (state)
                                                                           runDetached(state->_build(kind, std::nullopt), "promo build");
                                                                   },
                                                                   buildable, this, "filled");
                             // Both kinds' buttons are made with the same "promo.build"; the
                             // object name then adds the kind, so the two cards' buttons can be
                             // told apart.
                             build->setObjectName(QStringLiteral("promo.") + kind + QStringLiteral(".build"));
                             if (running)
                                 runparts::spinIcon(build, tokens.muted());
                             return build;
                         }}});

    QList<PromoPart> parts;
    if (!missing.isEmpty()) {
        QStringList names;
        for (const PromoTool &tool : missing)
            names << tool.name;
        const QString text = QStringLiteral("Не хватает: ") + names.join(QStringLiteral(", ")) + QStringLiteral(" — см. выше, как поставить.");
        // The digest holds the whole sentence, so a change in the list of missing tools remakes
        // this line and an unchanged list leaves it alone.
        parts << PromoPart{QStringLiteral("missing"), text.toUtf8() + theme, [this, text, kind] {
                               QLabel *lack = note(text, QStringLiteral("promo.") + kind + QStringLiteral(".missing"));
                               AdminCard::tint(lack, TrelkTokens::warning());
                               return lack;
                           }};
    }
    if (running) {
        const QString status = QStringLiteral("Вариант ") + QString::number(run->variant) + QStringLiteral(": ") + run->status;
        QStringList lines;
        // A run may have no agent yet or any more; the status then stands without notes.
        if (run->runner) {
            const QStringList notes = run->runner->notes();
            // The last three notes, in their order. Five notes start at index 2; two notes would
            // start at -1, which the maximum lifts to 0. The size is signed, so the subtraction
            // cannot wrap round.
            for (qsizetype at = std::max<qsizetype>(0, notes.size() - 3); at < notes.size(); ++at)
                lines << oneLine(notes.at(at));
        }
        // Status and notes go into this one digest and into no other, so an agent's new note
        // replaces this box and leaves the variants' rows in place.
        parts << PromoPart{QStringLiteral("status"), (status + QLatin1Char('\n') + lines.join(QLatin1Char('\n'))).toUtf8() + theme, [this, status, lines, kind] {
                               auto *box = new QWidget(this);
                               auto *column = new QVBoxLayout(box);
                               column->setContentsMargins(0, 0, 0, 0);
                               QLabel *shown = promoText(status, box);
                               shown->setObjectName(QStringLiteral("promo.") + kind + QStringLiteral(".status"));
                               column->addWidget(shown);
                               for (const QString &text : lines) {
                                   QLabel *line = promoMuted(text, box);
                                   // One note takes one row; without this a long note would wrap
                                   // and push the variants further down.
                                   line->setWordWrap(false);
                                   column->addWidget(line);
                               }
                               return box;
                           }};
    } else if (run && !run->error.isEmpty()) {
        // Reached only when no build is running, so the failure of the last run gives way to the
        // status as soon as a new one starts.
        const QString text = QStringLiteral("Вариант ") + QString::number(run->variant) + QStringLiteral(" не собрался: ") + run->error;
        parts << PromoPart{QStringLiteral("failed"), text.toUtf8() + theme, [this, text, kind] {
                               QLabel *failed = note(text, QStringLiteral("promo.") + kind + QStringLiteral(".failed"));
                               AdminCard::tint(failed, TrelkTokens::danger());
                               failed->setTextInteractionFlags(Qt::TextSelectableByMouse);
                               return failed;
                           }};
    }
    const QList<Json> variants = _state->_variants(kind);
    // During the first build the status line already stands here, so the remark about having no
    // variants is left out.
    if (variants.isEmpty() && !running)
        parts << PromoPart{QStringLiteral("none"), theme, [this] { return promoMuted(QStringLiteral("Вариантов ещё нет."), this); }};
    // A rework builds on the helper files of the earlier build, so the version's folder must still
    // exist; a new variant does not need it.
    const bool reworkable = !running && exists && missing.isEmpty();
    for (const Json &variant : variants) {
        // Serves as the row's key and as the start of its buttons' object names: variant 2 of
        // "pdf" gives "promo.pdf.2" and then "promo.pdf.2.open".
        const QString prefix = QStringLiteral("promo.") + kind + QLatin1Char('.') + QString::number(int(json::number(variant, "variant")));
        // The full record is in the digest because the handlers capture the variant: a change in
        // any of its fields must give them the new copy. "w" stands for the enabled rework button
        // and "e" for the folder, which decides the tooltip.
        parts << PromoPart{prefix, json::dump(variant) + (reworkable ? "w" : "") + (exists ? "e" : "") + theme, [=, this] {
                               return rowOf(this, [&](QHBoxLayout *row, QWidget *holder) {
                                   const bool accepted = json::boolean(variant, "accepted");
                                   QLabel *line = promoText(PromoScreenState::variantLine(variant, kind), holder);
                                   line->setObjectName(QStringLiteral("promo.") + kind + QStringLiteral(".variant"));
                                   if (accepted) {
                                       AdminCard::tint(line, TrelkTokens::success());
                                       line->setFont(sizedFont(line->font(), 13, QFont::Bold));
                                   }
                                   row->addWidget(line, 1);
                                   QPushButton *open = runparts::button(QStringLiteral("Открыть"), QStringLiteral("promo.open"),
                                                                        [state, variant, kind] {
                                                                            if (state)
                                                                                runDetached(state->_open(variant, kind), "promo open");
                                                                        },
                                                                        holder, "text");
                                   open->setObjectName(prefix + QStringLiteral(".open"));
                                   row->addWidget(open);
                                   QPushButton *rework = runparts::button(QStringLiteral("Доработать…"), QStringLiteral("promo.rework"),
                                                                          [state, variant, kind] {
                                                                              if (state)
                                                                                  runDetached(state->_build(kind, variant), "promo rework");
                                                                          },
                                                                          reworkable, holder, "text");
                                   rework->setObjectName(prefix + QStringLiteral(".rework"));
                                   // Explains just the missing folder. A rework that is disabled
                                   // because a build is running or a tool is missing gets no
                                   // tooltip, as the card already says so above.
                                   if (!exists)
                                       setPlainToolTip(rework, QStringLiteral("Вспомогательные файлы убраны — доработка недоступна"));
                                   row->addWidget(rework);
                                   // One button for both directions: _toggleAccepted() gets the
                                   // variant as it was drawn, and the text names the step that its
                                   // present mark allows.
                                   QPushButton *publish = runparts::button(accepted ? QStringLiteral("Снять «принят»") : QStringLiteral("Принять"),
                                                                           QStringLiteral("promo.publish"),
                                                                           [state, variant] {
                                                                               if (state)
                                                                                   runDetached(state->_toggleAccepted(variant), "promo accept");
                                                                           },
                                                                           holder, "text");
                                   publish->setObjectName(prefix + QStringLiteral(".publish"));
                                   row->addWidget(publish);
                               });
                           }};
    }
    showParts(_body, parts);
}


PromoScreen::PromoScreen(Project project, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _state(new PromoScreenState(std::move(project), this))
{
    setObjectName(QStringLiteral("promoScreen"));
    // The order matters from here on: the dialogs are set and the change signal is connected
    // before start(), so that work begun there can already ask questions and have its changes
    // drawn. The _refresh() in between gives the page its first content.
    _state->setDialogs(promoDialogs(navigator));
    _scroll = fillWithScroll(this);
    ScrollContent content(_scroll);
    _page = content.widget();
    _parts = KeyedRows(content.column());
    // The stretch follows the parts and takes up the spare height, which keeps a short page at the
    // top.
    content.column()->addStretch(1);
    content.show();
    connect(_state, &Notifier::changed, this, &PromoScreen::_schedule);
    _refresh();
    _state->start();
}

// The state is a child of this widget and is destroyed only after this body has run, so it is
// still there to be disposed of.
PromoScreen::~PromoScreen() { _state->dispose(); }

void PromoScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours are fixed into the widgets as they are made, so a new palette needs a refresh; the
    // digests that include the theme then differ.
    if (event->type() == QEvent::PaletteChange)
        _schedule();
}

// Both sources of change share `_pending` and this one path, so the page is not rebuilt from
// inside the signal or event that reported the change.
void PromoScreen::_schedule() { runparts::callSoon(this, _pending, [this] { _refresh(); }); }

void PromoScreen::_refresh()
{
    QWidget *page = _page;
    const TrelkTokens tokens = TrelkTokens::of(palette());
    // Each part is made again only when what it shows changed: a build's notes leave the rest alone.
    const QByteArray theme = tokens.legible(runparts::blue).name().toUtf8() + tokens.muted().name().toUtf8();
    // While loading, the spinner is the one part listed and the rest of the page is not looked at,
    // as the state has no versions to show yet.
    if (_state->loading()) {
        showParts(_parts, {{QStringLiteral("loading"), {}, [page] {
                                return rowOf(page, [](QHBoxLayout *row, QWidget *holder) {
                                    row->addStretch(1);
                                    QWidget *spinner = runparts::spinner(holder);
                                    spinner->setObjectName(QStringLiteral("promo.loading"));
                                    row->addWidget(spinner);
                                    row->addStretch(1);
                                });
                            }}});
        return;
    }
    PromoService &service = _state->promo();
    const bool busy = service.busy();
    const QPointer<PromoScreenState> state = _state;
    QList<PromoPart> parts;

    const auto shownVersion = _state->version();
    // Empty when no version is chosen. It is part of the header's digest, so choosing another
    // version makes the box again with the right entry selected.
    const QString shownId = shownVersion ? json::asText(json::field(*shownVersion, "id")) : QString();
    // Besides the shown id, the digest takes in the busy flag, which locks the box, and each
    // version's full record. As long as all of these stay equal, the header is left alone, even if
    // the user has the list open.
    QByteArray versions = shownId.toUtf8() + (busy ? "b" : "") + theme;
    for (const Json &entry : _state->versions())
        versions += json::dump(entry);
    parts << PromoPart{QStringLiteral("header"), versions, [this, page, tokens, shownId, busy, state] {
                           return rowOf(page, [&](QHBoxLayout *header, QWidget *holder) {
                               header->addWidget(runparts::iconLabel(TrelkIcon::Rocket, tokens.legible(runparts::blue), holder, 22));
                               QLabel *title = plainLabel(QStringLiteral("Промо"), 18, holder, false);
                               title->setFont(sizedFont(title->font(), 18, QFont::DemiBold));
                               header->addWidget(title);
                               header->addStretch(1);
                               if (!_state->versions().isEmpty()) {
                                   auto *choice = new QComboBox(holder);
                                   choice->setObjectName(QStringLiteral("promo.version"));
                                   for (const Json &entry : _state->versions()) {
                                       const QString id = json::asText(json::field(entry, "id"));
                                       // The user sees the label, while the id travels as the
                                       // item's data and is what select() receives.
                                       choice->addItem(QStringLiteral("Версия ") + json::asText(json::field(entry, "label")), id);
                                       if (id == shownId)
                                           choice->setCurrentIndex(choice->count() - 1);
                                   }
                                   // Locked while the service is busy, so the version cannot be
                                   // switched from here in the middle of a build.
                                   choice->setEnabled(!busy);
                                   // activated comes only from the user's own choice, so filling
                                   // the box and setting its index above do not select a version
                                   // again.
                                   connect(choice, &QComboBox::activated, holder, Telemetry::on(QStringLiteral("promo.version"), [state, choice] {
                                               if (state)
                                                   state->select(choice->currentData().toString());
                                           }));
                                   header->addWidget(choice);
                               }
                               header->addWidget(runparts::iconButton(TrelkIcon::Sync, QStringLiteral("Обновить"), QStringLiteral("promo.refresh"),
                                                                      [state] {
                                                                          if (!state)
                                                                              return;
                                                                          // The two tasks are started one after the other and
                                                                          // neither waits for the other; the tools are checked
                                                                          // again even if loading the versions fails.
                                                                          runDetached(state->load(), "promo");
                                                                          runDetached(state->_checkTools(), "promo tools");
                                                                      },
                                                                      holder));
                           });
                       }};
    // The text is fixed, so an empty digest is enough and the label is made once.
    parts << PromoPart{QStringLiteral("about"), {}, [page] {
                           QLabel *about = promoMuted(
                               QStringLiteral("Инструкция по продукту в двух форматах: презентация в PDF — пошаговое руководство, как продукт решает "
                                              "главную проблему заказчика, — и видео-презентация. Собирает агент на этой машине в папке проекта "
                                              ".trelk/promo/<версия>; готовое — в «Артефакты», оттуда — ссылкой заказчику. Промпты — «Настройки» → «Работа "
                                              "с ИИ» → «Тонкая настройка»."),
                               page);
                           about->setObjectName(QStringLiteral("promo.about"));
                           return about;
                       }};
    if (const QString error = _state->error(); !error.isEmpty())
        parts << PromoPart{QStringLiteral("error"), error.toUtf8() + theme,
                           [page, error] { return messageBanner(error, TrelkTokens::danger(), page, "promo.error"); }};
    if (const QString message = _state->message(); !message.isEmpty())
        parts << PromoPart{QStringLiteral("message"), message.toUtf8() + theme,
                           [page, message] { return messageBanner(message, TrelkTokens::success(), page, "promo.message"); }};
    QByteArray tools = theme;
    for (const PromoTool &tool : _state->tools()) {
        QStringList needed(tool.neededFor.begin(), tool.neededFor.end());
        // A QSet has no fixed order, so the kinds are sorted first: a set of "video" and "pdf"
        // always gives "pdf,video". Otherwise equal data could produce a different digest and
        // remake the card for nothing.
        needed.sort();
        tools += (QStringList{tool.name, tool.role, tool.found, tool.install, needed.join(QLatin1Char(','))}.join(QLatin1Char('\n')) + QLatin1Char('\t')).toUtf8();
    }
    parts << PromoPart{QStringLiteral("tools"), tools, [this, page] { return _toolsCard(page); }};
    // The checks go from the more basic need to the next: without a project folder just that is
    // reported, even if there are no versions either. The kinds' cards need both.
    if (service.projectDir().isEmpty()) {
        parts << PromoPart{QStringLiteral("noFolder"), theme, [page] {
                               return messageBanner(
                                   QStringLiteral("Не выбрана папка проекта — промо собирается в ней (.trelk/promo/<версия>). Выберите её во «Файлах»."),
                                   TrelkTokens::warning(), page, "promo.noFolder");
                           }};
    } else if (!shownVersion) {
        parts << PromoPart{QStringLiteral("noVersions"), {}, [page] {
                               QLabel *none = promoText(QStringLiteral("Версий продукта ещё нет — они появляются в «Артефактах» при фиксации версии "
                                                                       "экспресса, выпуске или кнопкой «Новая версия»."),
                                                        page);
                               none->setObjectName(QStringLiteral("promo.noVersions"));
                               return none;
                           }};
    } else {
        const bool exists = _state->folderExists();
        // The line is its own digest, so both another path and the folder's coming or going change
        // it.
        const QString folderLine = QStringLiteral("Папка: ") + _state->folder() + (exists ? QString() : QStringLiteral(" (ещё не создана или убрана)"));
        parts << PromoPart{QStringLiteral("folder"), folderLine.toUtf8(), [page, folderLine] {
                               QLabel *folder = promoMuted(folderLine, page);
                               folder->setObjectName(QStringLiteral("promo.folder"));
                               folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
                               return folder;
                           }};
        // The kinds' cards stay and update themselves.
        for (const QString &kind : {QStringLiteral("pdf"), QStringLiteral("video")})
            parts << PromoPart{QStringLiteral("kind.") + kind, {}, [this, page, kind] {
                                   // Runs once per card while the part stays listed. The card
                                   // fills itself at once here; the loop after showParts() then
                                   // updates it together with cards kept from before, and finds
                                   // nothing changed in a new one.
                                   auto *card = new PromoKindCard(_state, kind, page);
                                   card->show();
                                   return card;
                               }};
        if (exists) {
            const QString label = _state->label();
            // The label has to be in the digest because the handler captures it: with a stale
            // button, the cleanup would be asked for the version shown before. "b" covers the
            // disabled state while the service is busy.
            parts << PromoPart{QStringLiteral("cleanup"), label.toUtf8() + (busy ? "b" : ""), [page, label, busy, state] {
                                   return rowOf(page, [&](QHBoxLayout *row, QWidget *holder) {
                                       QPushButton *cleanup = runparts::button(QStringLiteral("Убрать вспомогательные файлы с машины"), QStringLiteral("promo.cleanup"),
                                                                               [state, label] {
                                                                                   if (state)
                                                                                       runDetached(state->_cleanup(label), "promo cleanup");
                                                                               },
                                                                               !busy, holder, "outlined");
                                       cleanup->setObjectName(QStringLiteral("promo.cleanup"));
                                       row->addWidget(cleanup);
                                       row->addStretch(1);
                                   });
                               }};
        }
    }
    showParts(_parts, parts);
    // With an empty digest the cards are not made again by showParts(), so they have to be told to
    // look at the state. The cast relies on the "kind." keys being given to PromoKindCard alone;
    // when the page has no folder or no version there is no such row, and the null check skips it.
    for (const QString &kind : {QStringLiteral("pdf"), QStringLiteral("video")})
        if (auto *card = static_cast<PromoKindCard *>(_parts.row(QStringLiteral("kind.") + kind)))
            card->show();
}

QWidget *PromoScreen::_toolsCard(QWidget *parent)
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const QList<PromoTool> &tools = _state->tools();
    // No tools means that the check is still under way, not that nothing is needed, so a spinner
    // takes the card's place. The first result changes the digest and brings the card.
    if (tools.isEmpty()) {
        auto *checking = new QWidget(parent);
        checking->setObjectName(QStringLiteral("promo.tools.checking"));
        auto *row = new QHBoxLayout(checking);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(runparts::spinner(checking));
        row->addWidget(promoMuted(QStringLiteral("Проверяю программы на этой машине…"), checking), 1);
        return checking;
    }
    // One missing tool for either kind is enough for the title and the closing hint to change.
    // This asks missing() and does not look at the marks drawn below.
    const bool lacking = !_state->missing(QStringLiteral("pdf")).isEmpty() || !_state->missing(QStringLiteral("video")).isEmpty();
    auto *card = new AdminCard(QStringLiteral("promoTools"),
                               lacking ? QStringLiteral("Чего не хватает на этой машине") : QStringLiteral("Всё нужное для промо на этой машине есть"), parent);
    for (const PromoTool &tool : tools) {
        auto *row = new QHBoxLayout;
        const bool found = !tool.found.isEmpty();
        const bool needed = !tool.neededFor.isEmpty();
        // Found wins over everything, then need decides: a found tool gets the green check, a tool
        // that is needed for some kind but not found the red error, and one that is merely
        // desirable the warning.
        const TrelkIcon icon = found ? TrelkIcon::CheckCircle : needed ? TrelkIcon::Error : TrelkIcon::Warning;
        const QColor colour = found ? TrelkTokens::success() : needed ? TrelkTokens::danger() : TrelkTokens::warning();
        QLabel *mark = runparts::iconLabel(icon, tokens.legible(colour), card, 18);
        row->addWidget(mark, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A role that already says in brackets how much it matters gets no second remark.
        const QString remark = needed                              ? QStringLiteral(" (нужно для: ") + kindsText(tool.neededFor) + QStringLiteral(")")
                               : tool.role.endsWith(QLatin1Char(')')) ? QString()
                                                                      : QStringLiteral(" (желательно)");
        // A found tool that is needed still says what for; the remark depends on the need and not
        // on the result of the check.
        QLabel *name = promoText(tool.name + QStringLiteral(" — ") + tool.role + remark, card);
        name->setObjectName(QStringLiteral("promo.tool.") + tool.name);
        texts->addWidget(name);
        if (found) {
            texts->addWidget(promoMuted(tool.found, card));
        } else {
            auto *install = new QHBoxLayout;
            QLabel *how = promoText(QStringLiteral("Как поставить: ") + tool.install, card, 12);
            how->setTextInteractionFlags(Qt::TextSelectableByMouse);
            install->addWidget(how, 1);
            // The click comes long after this loop and perhaps after the tool list was replaced,
            // so the handler keeps its own copy of the text.
            const QString text = tool.install;
            QPushButton *copy = runparts::iconButton(TrelkIcon::Copy, QStringLiteral("Скопировать"), QStringLiteral("promo.tool.copy-install"),
                                                     [text] { QApplication::clipboard()->setText(text); }, card);
            copy->setObjectName(QStringLiteral("promo.tool.") + tool.name + QStringLiteral(".copy"));
            install->addWidget(copy, 0, Qt::AlignTop);
            texts->addLayout(install);
        }
        row->addLayout(texts, 1);
        card->content()->addLayout(row);
    }
    if (lacking)
        card->content()->addWidget(card->note(QStringLiteral("Поставьте недостающее и нажмите «Обновить» вверху — проверка повторится."),
                                              QStringLiteral("promo.tools.again")));
    return card;
}
