/*
 * Shows a project's estimate as one column of widgets that is built once and then updated in
 * place. The state object holds the platform's reply and emits changed; refresh() reads the state,
 * shows, hides or relabels the prebuilt widgets, and ends in syncCards(), which matches the
 * document cards to the reply. Cards live in a hash under cardKey(), so a document whose key is
 * unchanged keeps its widget across loads. build() has to run before the first refresh(), which
 * uses the widgets without null checks. Clicks go back to the state, whose coroutines run
 * detached.
 */
#include "ui/wizard/estimate_view.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "services/wizard/estimate_pdf.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/divider.h"
#include "ui/common/flow_layout.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/snack_bar.h"
#include "ui/wizard/confirm_action.h"
#include "ui/wizard/estimate_doc.h"
#include "ui/wizard/wizard_cards.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *muted(const QString &text, int pixels, QWidget *parent)
{
    auto *label = plainLabel(text, pixels, parent);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

} // namespace

// Creates the state and delegates, so the first load is already started when the body below
// installs the confirmation. load() asks nothing, but cards copy the confirmation when they are
// created, so it has to be in place before a reply brings any.
EstimateView::EstimateView(QString projectId, QString projectName, bool isClient, std::function<void()> onOpenPrep, Navigator *navigator,
                           QWidget *parent)
    : EstimateView(new EstimateViewState(std::move(projectId), std::move(projectName), isClient, std::move(onOpenPrep)), parent)
{
    // The question may be asked long after construction. The guarded pointer turns into null if
    // the navigator is destroyed first, where a raw one would dangle.
    const QPointer<Navigator> to(navigator);
    _state->setConfirm([to](QString title, QString message, QString confirmLabel) {
        return confirmAction(to.data(), std::move(title), std::move(message), std::move(confirmLabel));
    });
}

EstimateView::EstimateView(EstimateViewState *state, QWidget *parent) : QWidget(parent), _state(state)
{
    setObjectName(QStringLiteral("estimateView"));
    // The view takes ownership: the state is deleted with the view's other children.
    _state->setParent(this);
    build();
    connect(_state, &Notifier::changed, this, &EstimateView::refresh);
    connect(_state, &EstimateViewState::snackShown, this, [this](const QString &text) { showSnackBar(this, text); });
    refresh();
    // Started last, after the signals are connected and refresh() has shown the progress bar, so
    // the load's result finds a listener whenever it arrives.
    runDetached(_state->load(), "estimate load");
}

// Runs before the QWidget destructor deletes the child state. From here on alive() is false, so a
// coroutine that resumes during teardown does not notify a half-destroyed view.
EstimateView::~EstimateView() { _state->dispose(); }

// Follows the hash, so the order is unspecified and need not match the order on screen.
QList<EstimateDoc *> EstimateView::cards() const
{
    QList<EstimateDoc *> out;
    for (EstimateDoc *card : _cards)
        out << card;
    return out;
}

// Creates the fixed widgets with their constant texts, in the order they stand on screen.
// Visibility and changing texts are left to refresh().
void EstimateView::build()
{
    // The theme the colours are made for; changeEvent() compares against it.
    _builtDark = TrelkTokens::of(palette()).isDark;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    _progress = new QProgressBar(this);
    // An empty range makes the bar a busy indicator, as the load reports no percentage.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(3);
    column->addWidget(_progress);
    _error = plainLabel(QString(), 13, this);
    _error->setObjectName(QStringLiteral("estimateError"));
    setStyleRole(_error, "role", QStringLiteral("danger"));
    column->addWidget(_error);

    _content = new QWidget(this);
    auto *blocks = new QVBoxLayout(_content);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(10);
    _explanation = muted(QStringLiteral("Смету собирает ИИ по эпикам и задачам подготовки к разработке, утверждённые документы — её контекст; правит, утверждает и показывает заказчику финансовый директор. Заказчик видит её только после «Показать заказчику». По утверждённой смете собирается счёт-договор."),
                         13, _content);
    blocks->addWidget(_explanation);

    _prepNotice = new TintBox(TintBox::Tone::warning, _content);
    _prepNotice->setObjectName(QStringLiteral("estimatePrepNotice"));
    auto *prep = new QVBoxLayout(_prepNotice);
    prep->setContentsMargins(12, 10, 12, 10);
    auto *prepText = plainLabel(QStringLiteral("⚠ Смету считают по задачам подготовки к разработке, а их ещё нет. Сначала подготовка разложит работу на эпики и задачи."), 13, _prepNotice);
    // Labels collected here get their colour from restyle(), now and after a theme switch.
    _tinted << prepText;
    prep->addWidget(prepText);
    auto *toPrep = new QPushButton(QStringLiteral("Перейти к подготовке →"), _prepNotice);
    toPrep->setObjectName(QStringLiteral("estimate.to-prep"));
    // Without a callback the button stays visible but disabled, and no click handler is connected.
    toPrep->setEnabled(_state->mayOpenPrep());
    if (_state->mayOpenPrep())
        connect(toPrep, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("estimate.to-prep"), [this] { _state->openPrep(); }));
    prep->addWidget(toPrep, 0, Qt::AlignLeft);
    blocks->addWidget(_prepNotice);

    _basis = new TintBox(TintBox::Tone::panel, _content);
    _basis->setObjectName(QStringLiteral("estimateBasis"));
    auto *basis = new QVBoxLayout(_basis);
    basis->setContentsMargins(12, 10, 12, 10);
    basis->setSpacing(4);
    auto *basisHead = plainLabel(QStringLiteral("Основа сметы"), 13, _basis);
    basisHead->setFont(sizedFont(basisHead->font(), 13, QFont::DemiBold));
    basis->addWidget(basisHead);
    _basisCounts = plainLabel(QString(), 13, _basis);
    basis->addWidget(_basisCounts);
    _basisDocsLead = plainLabel(QString(), 13, _basis);
    basis->addWidget(_basisDocsLead);
    // A widget around the flow layout, so the row of documents can be hidden as a whole when there
    // are none.
    _basisDocs = new QWidget(_basis);
    _basisDocsFlow = new FlowLayout(_basisDocs, 6);
    _basisDocsFlow->setContentsMargins(0, 0, 0, 0);
    basis->addWidget(_basisDocs);
    blocks->addWidget(_basis);

    _build = new QPushButton(_content);
    _build->setObjectName(QStringLiteral("estimate.generate"));
    setStyleRole(_build, "variant", QStringLiteral("tonal"));
    connect(_build, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("estimate.generate"), [this] { runDetached(_state->_generate(), "estimate build"); }));
    blocks->addWidget(_build, 0, Qt::AlignLeft);

    _buildNotice = new TintBox(TintBox::Tone::info, _content);
    _buildNotice->setObjectName(QStringLiteral("estimateBuildNotice"));
    auto *building = new QHBoxLayout(_buildNotice);
    building->setContentsMargins(12, 10, 12, 10);
    building->setSpacing(10);
    building->addWidget(new SmallSpinner(_buildNotice), 0, Qt::AlignTop);
    building->addWidget(plainLabel(QStringLiteral("ИИ собирает смету по эпикам и задачам — это займёт до минуты"), 13, _buildNotice), 1);
    blocks->addWidget(_buildNotice);

    _staleNotice = new TintBox(TintBox::Tone::warning, _content);
    _staleNotice->setObjectName(QStringLiteral("estimateStale"));
    auto *stale = new QVBoxLayout(_staleNotice);
    stale->setContentsMargins(12, 10, 12, 10);
    auto *staleText = plainLabel(QStringLiteral("⚠ Документы или задачи изменились после составления сметы — пересоберите её."), 13, _staleNotice);
    _tinted << staleText;
    stale->addWidget(staleText);
    blocks->addWidget(_staleNotice);

    blocks->addSpacing(6);
    _empty = muted(QString(), 13, _content);
    _empty->setObjectName(QStringLiteral("estimateEmpty"));
    blocks->addWidget(_empty);
    // A layout of its own keeps the main card above the addenda heading, whenever the card is
    // created.
    _mainSlot = new QVBoxLayout;
    _mainSlot->setContentsMargins(0, 0, 0, 0);
    blocks->addLayout(_mainSlot);

    _addendaHead = new QWidget(_content);
    auto *addendaHead = new QVBoxLayout(_addendaHead);
    addendaHead->setContentsMargins(0, 6, 0, 0);
    addendaHead->addWidget(new Divider(Qt::Horizontal, _addendaHead));
    auto *addendaTitle = plainLabel(QStringLiteral("Доп. работы по правкам заказчика"), 15, _addendaHead);
    addendaTitle->setFont(sizedFont(addendaTitle->font(), 15, QFont::Bold));
    addendaHead->addWidget(addendaTitle);
    blocks->addWidget(_addendaHead);
    _addendaSlot = new QVBoxLayout;
    _addendaSlot->setContentsMargins(0, 0, 0, 0);
    _addendaSlot->setSpacing(10);
    blocks->addLayout(_addendaSlot);
    column->addWidget(_content);
    // Takes the spare height, so the blocks stay packed at the top.
    column->addStretch(1);
    // Has to follow the code that fills _tinted, or the warning texts would miss their first
    // colour.
    restyle();
}

// Chooses one of three looks: no reply and no error shows the progress bar, no reply with an error
// shows its text, and a reply shows the content. Once a reply is held, a later failed load leaves
// the content up and the error label hidden.
void EstimateView::refresh()
{
    const std::optional<Json> &reply = _state->reply();
    _progress->setVisible(!reply && _state->error().isEmpty());
    _error->setVisible(!reply && !_state->error().isEmpty());
    _error->setText(_state->error());
    _content->setVisible(bool(reply));
    if (!reply)
        return;
    const bool client = _state->isClient();
    const Json main = _state->main();
    const bool hasMain = main.is_object();
    const bool manager = _state->manager();
    const bool ready = _state->ready();
    _explanation->setVisible(!client);
    _prepNotice->setVisible(!client && !ready && !hasMain);
    _basis->setVisible(!client && ready);
    refreshBasis();
    // The right and the readiness decide whether the button is seen, mayBuild() whether it can be
    // pressed. For example, a manager whose estimate is ready, signed and has rows sees the
    // rebuild text on a disabled button.
    _build->setVisible(manager && ready);
    _build->setText(_state->mainHasRows() ? QStringLiteral("🤖 Пересобрать") : QStringLiteral("🤖 Собрать смету"));
    _build->setEnabled(_state->mayBuild());
    // busy() covers a build started from this view, including the request before the platform
    // reports anything; generating() covers one that the reply reports, whoever started it.
    _buildNotice->setVisible(_state->busy() || _state->generating());
    _staleNotice->setVisible(hasMain && json::boolean(main, "stale") && manager);
    _empty->setVisible(!hasMain);
    _empty->setText(client ? QStringLiteral("Смета готовится — она появится здесь, когда финансовый директор её утвердит.")
                           : QStringLiteral("Сметы ещё нет."));
    _addendaHead->setVisible(!_state->addenda().isEmpty());
    syncCards();
}

// Compares the serialized basis with the one last drawn and stops when they are equal, so the
// document buttons are not recreated on each change signal.
void EstimateView::refreshBasis()
{
    const Json basis = _state->basis();
    const QString shown = QString::fromUtf8(json::dump(basis));
    if (shown == _basisShown)
        return;
    _basisShown = shown;
    _basisCounts->setText(wizard::shown(QStringLiteral("📋 эпиков: ") + json::asText(json::field(basis, "epics")) + QStringLiteral(", задач: ")
                                        + json::asText(json::field(basis, "tasks")) + QStringLiteral(" — из подготовки к разработке")));
    // takeAt() hands the item over and the item does not own its widget, so both are released
    // here. The widget is hidden at once because deleteLater() waits for the event loop, and the
    // old button would otherwise stay visible until then.
    while (QLayoutItem *item = _basisDocsFlow->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // Entries that are not objects are dropped first, so a list holding nothing else is treated as
    // empty below.
    QList<Json> documents;
    for (const Json &document : json::array(basis, "documents"))
        if (document.is_object())
            documents << document;
    _basisDocs->setVisible(!documents.isEmpty());
    if (documents.isEmpty()) {
        _basisDocsLead->setText(QStringLiteral("📄 утверждённых документов нет — оценка только по задачам"));
        setStyleRole(_basisDocsLead, "role", QStringLiteral("muted"));
        return;
    }
    _basisDocsLead->setText(QStringLiteral("📄 контекст оценки — утверждённые документы:"));
    // Clears the muted role that an earlier pass without documents may have left on the same
    // label.
    setStyleRole(_basisDocsLead, "role", QString());
    for (const Json &document : documents) {
        // A title "План" with version 3 gives the text "План v3".
        auto *button = new QPushButton(wizard::shown(json::asText(json::field(document, "title")) + QStringLiteral(" v")
                                                     + json::asText(json::field(document, "version"))),
                                       _basisDocs);
        button->setObjectName(QStringLiteral("estimate.document"));
        setStyleRole(button, "variant", QStringLiteral("text"));
        button->setFont(sizedFont(button->font(), 12));
        // The click comes after this loop has ended, so the handler keeps its own copies of both
        // ids.
        const QString projectId = _state->projectId();
        const QString id = json::asText(json::field(document, "id"));
        connect(button, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("estimate.document"), [projectId, id] {
            if (EstimateViewState::hooks().showDocument.installed())
                runDetached(EstimateViewState::hooks().showDocument(projectId, id), "estimate basis document");
        }, QStringLiteral("Документ")));
        _basisDocsFlow->addWidget(button);
    }
}

// Returns the card held under the document's key, or creates one. A card that is found is returned
// untouched: doc is not applied to it, which is what preserves edits in progress.
EstimateDoc *EstimateView::cardFor(const Json &doc)
{
    const QString key = EstimateViewState::cardKey(doc);
    if (EstimateDoc *card = _cards.value(key))
        return card;
    EstimateDocState::Services services;
    services.confirm = _state->confirm();
    // The card's state can ask for a reload when the view's state is already gone; it then gets a
    // finished task to await instead of a call on a deleted object.
    const QPointer<EstimateViewState> view(_state);
    services.reload = [view]() -> QCoro::Task<void> {
        if (!view)
            return doneTask();
        return view->load();
    };
    services.exportPdf = [](Json saved, QString projectName, QString label) {
        return EstimatePdf::save(std::move(saved), std::move(projectName), std::move(label));
    };
    services.openFile = [](const QString &path) { EstimateViewState::hooks().openFile(path); };
    // The rights are passed as plain values, so a card that is kept goes on with those of the
    // reply it was created from.
    auto *card = new EstimateDoc(new EstimateDocState(_state->projectId(), _state->projectName(), doc, _state->manager(),
                                                      _state->isClient(), std::move(services)),
                                 _content);
    _cards.insert(key, card);
    return card;
}

// Brings the cards in line with the reply: reuses or creates what it lists, in its order, and
// drops the rest. If the main document goes from version 1 to 2, its key changes, cardFor()
// creates a second card, and the old one is removed at the end.
void EstimateView::syncCards()
{
    QHash<QString, EstimateDoc *> kept;
    const Json main = _state->main();
    if (main.is_object()) {
        EstimateDoc *card = cardFor(main);
        kept.insert(EstimateViewState::cardKey(main), card);
        // Inserting a widget that already sits in a layout moves it, so a reused card does not
        // appear twice.
        _mainSlot->insertWidget(0, card);
    }
    int index = 0;
    for (const Json &addendum : _state->addenda()) {
        const QString key = EstimateViewState::cardKey(addendum);
        // One widget cannot stand in two places, so a repeated key, including the main document's,
        // is skipped and takes no index.
        if (kept.contains(key))
            continue;
        EstimateDoc *card = cardFor(addendum);
        kept.insert(key, card);
        _addendaSlot->insertWidget(index++, card);
    }
    // Hidden at once because the deletion waits for the event loop. _cards itself is replaced
    // after the loop, so the iterator stays valid.
    for (auto it = _cards.begin(); it != _cards.end(); ++it) {
        if (!kept.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();
        }
    }
    _cards = kept;
}

// The colour is written into the style sheet as a fixed value, so it does not follow the palette
// and has to be set again for the other theme.
void EstimateView::restyle()
{
    const QColor ink = TintBox::inkOf(TintBox::Tone::warning, TrelkTokens::of(palette()).isDark);
    for (QWidget *widget : std::as_const(_tinted))
        widget->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
}

void EstimateView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Palette changes also arrive when the theme's darkness stays the same; the comparison lets
    // through just a real switch between light and dark.
    if (event->type() == QEvent::PaletteChange && TrelkTokens::of(palette()).isDark != _builtDark) {
        // Flipped before the call is queued, so further palette events of the same switch do not
        // queue another one.
        _builtDark = !_builtDark;
        // Queued so the style sheets are set after the current event has been handled. With this
        // as context, the call is dropped if the view is destroyed first.
        QMetaObject::invokeMethod(this, [this] { restyle(); }, Qt::QueuedConnection);
    }
}
