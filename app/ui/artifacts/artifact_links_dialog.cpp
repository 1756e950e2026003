/*
 * Shows the customer links of one file and turns button presses into operations on an
 * ArtifactLinksState. The dialog keeps no copy of the data: an operation changes the state, the
 * state notifies, and the dialog schedules a rebuild of its whole content from the new values.
 * Buttons that talk to the platform get no action while the state is busy. The dialog owns the
 * state, so closing it can end the state's life while a request is still running, which is why the
 * handlers hold guarded pointers.
 */
#include "ui/artifacts/artifact_links_dialog.h"

#include "core/dates.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/artifacts/artifact_texts.h"
#include "ui/artifacts/artifact_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/divider.h"
#include "ui/common/flow_layout.h"
#include "ui/common/navigator.h"
#include "ui/local_run/run_panel_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace artifactwidgets;

ArtifactLinksDialog::ArtifactLinksDialog(ArtifactLinksState *state, QWidget *parent) : QDialog(parent), _state(state)
{
    // Takes ownership: the state is destroyed together with the dialog, so nobody else may delete
    // it or keep using it after the dialog is gone.
    state->setParent(this);
    QVBoxLayout *column = dialogColumn(this, QStringLiteral("artifact-links"),
                                       QStringLiteral("Ссылка заказчику: ") + json::string(state->artifact(), "title"), 10);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("linksScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedWidth(600);
    scroll->setMinimumHeight(320);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it along with _content.
    auto *inner = new QWidget;
    _content = new QVBoxLayout(inner);
    _content->setContentsMargins(0, 0, 8, 0);
    _content->setSpacing(10);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("artifact-links.close"));
    setStyleRole(close, "variant", QStringLiteral("text"));
    close->setAutoDefault(false);
    buttons->addWidget(close);
    column->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Goes through _schedule instead of straight to _rebuild because clearUntil() notifies while
    // its own button's click is still being handled, and rebuilding at that point would clear the
    // row that holds this button.
    connect(state, &Notifier::changed, this, &ArtifactLinksDialog::_schedule);
    // The first fill is made directly, so the dialog has its content before it is shown.
    _rebuild();
}

void ArtifactLinksDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Icon colours are worked out from the palette while the content is built, so a theme switch
    // needs a new build to recolour them.
    if (event->type() == QEvent::PaletteChange)
        _schedule();
}

void ArtifactLinksDialog::_schedule()
{
    // State changes and palette changes both arrive here and share the one _pending flag.
    runparts::callSoon(this, _pending, [this] { _rebuild(); });
}

// Drops the current content and builds it again from the state: the note, the expiry row with the
// create button, the error, then the links. Nothing is carried over between builds, so whatever
// must survive one has to live in the state.
void ArtifactLinksDialog::_rebuild()
{
    runparts::clear(_content);
    QWidget *page = _content->parentWidget();
    // The handlers below capture this guarded pointer rather than _state, so one that runs after
    // the state is destroyed does nothing.
    const QPointer<ArtifactLinksState> state = _state;
    // Read once per build. It stays correct because the state notifies both when it becomes busy
    // and when it stops, and each notification leads to a new build.
    const bool idle = !_state->busy();
    // Wraps a state operation as a click handler. While the state is busy it returns an empty
    // function, so a button built then carries no action and cannot start a second request beside
    // the running one.
    const auto gated = [idle, state](std::function<QCoro::Task<void>(ArtifactLinksState *)> action) -> std::function<void()> {
        if (!idle)
            return {};
        return [state, action] {
            if (state)
                start(action(state.data()));
        };
    };

    _content->addWidget(muted(QStringLiteral("Заказчик откроет страницу с кнопкой «Скачать» без входа в Trelk. Каждое открытие и скачивание — в "
                                             "журнале проекта."),
                              page));
    auto *untilRow = new QHBoxLayout;
    untilRow->setSpacing(8);
    const std::optional<QDateTime> until = _state->until();
    // artifacttexts::date() takes an ISO text inside Json, so the local time is written out as UTC
    // here and turned back into local time there.
    QLabel *untilText = text(until ? QStringLiteral("До ") + artifacttexts::date(json::str(dates::isoUtc(*until)))
                                   : QStringLiteral("Без срока"),
                             page, 13);
    untilText->setObjectName(QStringLiteral("until"));
    untilText->setWordWrap(false);
    untilRow->addWidget(untilText);
    QPushButton *pick = actionButton(QStringLiteral("Срок…"), QStringLiteral("artifact-links.until"),
                                     gated([](ArtifactLinksState *s) { return s->chooseUntil(); }), page, "text");
    pick->setObjectName(QStringLiteral("artifact-links.until"));
    untilRow->addWidget(pick);
    if (until) {
        // Not gated: this resets a value held in the state and sends no request, so it may run
        // during one. The copy button below is ungated for the same reason.
        QPushButton *clear = actionButton(QStringLiteral("Без срока"), QStringLiteral("artifact-links.until.clear"), [state] {
            if (state)
                state->clearUntil();
        }, page, "text");
        clear->setObjectName(QStringLiteral("artifact-links.until.clear"));
        untilRow->addWidget(clear);
    }
    untilRow->addStretch(1);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QPushButton *create = actionButton(QStringLiteral("Новая ссылка"), QStringLiteral("artifact-links.create"),
                                       gated([](ArtifactLinksState *s) { return s->create(); }), page, "filled");
    create->setObjectName(QStringLiteral("artifact-links.create"));
    create->setIcon(trelkIcon(TrelkIcon::Link, tokens.onAccent(), 16));
    untilRow->addWidget(create);
    _content->addLayout(untilRow);
    if (!_state->error().isEmpty()) {
        const QColor red = TrelkTokens::danger();
        QLabel *error = text(_state->error(), page, 12, &red);
        error->setObjectName(QStringLiteral("linksError"));
        _content->addWidget(error);
    }
    _content->addWidget(new Divider(Qt::Horizontal, page));
    if (_state->links().isEmpty()) {
        QLabel *none = muted(QStringLiteral("Ссылок ещё нет."), page, 13);
        none->setObjectName(QStringLiteral("noLinks"));
        _content->addWidget(none);
    }
    const QList<Json> links = _state->links();
    // Walks the list backwards, so links stored as A, B, C are shown as C, B, A. The local copy
    // above keeps the iterators valid on its own.
    for (auto it = links.crbegin(); it != links.crend(); ++it) {
        // Copied by value because the handlers keep it after this loop ends, and a refresh
        // replaces the state's list.
        const Json link = *it;
        auto *box = new QWidget(page);
        box->setObjectName(QStringLiteral("link"));
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        const QString url = json::string(link, "url");
        QLabel *address = text(url, box, 13);
        address->setObjectName(QStringLiteral("linkUrl"));
        address->setTextInteractionFlags(Qt::TextSelectableByMouse);
        address->setWordWrap(true);
        lines->addWidget(address);
        QString facts = artifacttexts::linkStatus(link) + QStringLiteral(" · открывали: ") + QString::number(json::integer(link, "opens"));
        // A link that was never opened has this field missing or null, and the phrase is left out.
        if (artifacttexts::linkHas(link, "last_opened_at"))
            facts += QStringLiteral(" · последний раз ") + artifacttexts::date(link["last_opened_at"]);
        QLabel *status = muted(facts, box);
        status->setObjectName(QStringLiteral("linkStatus"));
        lines->addWidget(status);
        auto *holder = new QWidget(box);
        auto *flow = new FlowLayout(holder, 4);
        QPushButton *copy = actionButton(QStringLiteral("Копировать"), QStringLiteral("artifact-links.copy"), [state, url] {
            if (state)
                state->copy(url);
        }, holder, "text");
        copy->setObjectName(QStringLiteral("artifact-links.copy"));
        copy->setIcon(trelkIcon(TrelkIcon::Copy, tokens.legible(runparts::blue), 16));
        flow->addWidget(copy);
        // Adds a gated button to this link's row; the action name doubles as the object name. It
        // captures by reference, which is fine only because it is called within the same loop
        // pass.
        const auto add = [&](const QString &title, const QString &action, std::function<QCoro::Task<void>(ArtifactLinksState *)> what) {
            QPushButton *pushed = actionButton(title, action, gated(std::move(what)), holder, "text");
            pushed->setObjectName(action);
            flow->addWidget(pushed);
        };
        // Decided by revoked_at and not by the active flag, so a link that has merely expired
        // still offers to be revoked.
        if (artifacttexts::linkHas(link, "revoked_at"))
            add(QStringLiteral("Вернуть"), QStringLiteral("artifact-links.restore"), [link](ArtifactLinksState *s) { return s->restore(link); });
        else
            add(QStringLiteral("Отозвать"), QStringLiteral("artifact-links.revoke"), [link](ArtifactLinksState *s) { return s->revoke(link); });
        add(QStringLiteral("Срок…"), QStringLiteral("artifact-links.extend"), [link](ArtifactLinksState *s) { return s->extend(link); });
        if (artifacttexts::linkHas(link, "expires_at"))
            add(QStringLiteral("Снять срок"), QStringLiteral("artifact-links.until.remove"),
                [link](ArtifactLinksState *s) { return s->removeExpiry(link); });
        lines->addWidget(holder);
        _content->addWidget(box);
    }
    // Takes up the spare height, so a short list stays at the top.
    _content->addStretch(1);
}

// Without a navigator it returns before anything is allocated. The state starts with no parent and
// is adopted by the dialog's constructor.
QCoro::Task<void> showArtifactLinksDialog(Navigator *navigator, QString projectId, Json artifact,
                                          std::function<QCoro::Task<void>()> onChanged, ArtifactLinksState::Platform platform)
{
    if (!navigator)
        co_return;
    auto *state = new ArtifactLinksState(std::move(projectId), std::move(artifact), std::move(onChanged), std::move(platform));
    auto *dialog = new ArtifactLinksDialog(state);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("artifact-links")));
    co_await std::move(showing);
}
