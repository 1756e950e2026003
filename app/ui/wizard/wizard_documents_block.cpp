/*
 * Draws the wizard's documents and interview blocks for the selected stage, and creates the other
 * blocks by kind. A refresh compares key(), a text of the values a block draws from, with the one
 * last drawn; if it differs, the column is cleared and build() fills it again. Clicks start
 * detached tasks of WizardDocuments, which work on the shared screen state, and a later refresh
 * shows the outcome. Handlers hold that state through a QPointer, since it may be gone when they
 * run. A value newly drawn in build() must also go into key(), or the block stays stale.
 */
#include "ui/wizard/wizard_doc_blocks.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/files/doc_rules.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/divider.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"
#include "ui/critic/critic_card.h"
#include "ui/local_run/run_panel_parts.h"
#include "ui/wizard/doc_block_parts.h"
#include "ui/wizard/wizard_cards.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The document's name as a link to its viewer.
class DocLink : public QLabel {
public:
    DocLink(const QString &text, std::function<void()> open, QWidget *parent) : QLabel(text, parent), _open(std::move(open))
    {
        // The name comes from data, so markup in it is shown as typed instead of being rendered.
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setCursor(Qt::PointingHandCursor);
        // The link can be reached with Tab, which keyPressEvent needs to receive its keys; a click
        // does not move the focus here.
        setFocusPolicy(Qt::TabFocus);
        // The this-> is needed: the new variable already hides the font() method inside its own
        // initialiser.
        QFont font = sizedFont(this->font(), 13, QFont::DemiBold);
        font.setUnderline(true);
        setFont(font);
        docparts::ink(this, wizard::current);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QLabel::mouseReleaseEvent(event);
        // Opens on release inside the label, so a press that is dragged off it is cancelled. The
        // base class has run by now, so nothing of the label is used after _open.
        if (_open && rect().contains(event->position().toPoint()))
            _open();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Key_Return is the main key and Key_Enter the one on the keypad. Keys not handled here go
        // to QLabel, so Tab and the rest keep their usual effect.
        if (_open && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space))
            _open();
        else
            QLabel::keyPressEvent(event);
    }

private:
    std::function<void()> _open;
};

QWidget *spinnerLine(const QString &text, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("wizard.document.generating"));
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new SmallSpinner(holder, 14));
    QLabel *label = docparts::line(text, holder, 12, wizard::current);
    label->setWordWrap(false);
    row->addWidget(label);
    return holder;
}

QLabel *small(const QString &text, QWidget *parent, const QColor &colour, const char *name = nullptr)
{
    QLabel *label = docparts::line(text, parent, 12, colour);
    // Wrapping is off so that the flow layout moves the whole label to the next line instead of
    // breaking its text.
    label->setWordWrap(false);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

// A critic summary as the row shows it, for telling a new one from the same.
QString criticKey(const std::optional<CriticSummary> &summary)
{
    // A real key contains several "|" signs, so this lone dash cannot be mistaken for one.
    if (!summary)
        return QStringLiteral("-");
    const CriticNext next = summary->next();
    // A review "r7" with score 80 adds "r780", and one without a score "r7-1", so a score that
    // arrives later changes the key. The last two digits are the running and failed flags: "10"
    // means running and not failed.
    return criticChipText(summary) + QLatin1Char('|') + next.action + QLatin1Char('|') + next.hint + QLatin1Char('|')
           + (summary->review ? summary->review->id + QString::number(summary->review->score.value_or(-1)) : QString()) + QLatin1Char('|')
           + QString::number(bool(summary->running)) + QString::number(bool(summary->failed));
}

} // namespace

// The column starts empty and is filled by the first refresh(): a call to build() from this
// constructor would not reach the derived block's version.
WizardBlockView::WizardBlockView(WizardScreenState *state, QWidget *parent) : QWidget(parent), _state(state), _column(new QVBoxLayout(this))
{
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
}

bool WizardBlockView::dark() const { return TrelkTokens::of(palette()).isDark; }

void WizardBlockView::refresh()
{
    // The theme is part of the comparison because icons and inks are coloured while building; a
    // switch from light to dark would otherwise leave the old colours.
    const QString now = key() + (dark() ? QStringLiteral("|dark") : QStringLiteral("|light"));
    if (!_built || now != _shown) {
        _built = true;
        // Recorded before the rebuild, so a refresh that arrives during build() with the same key
        // does not start a second one.
        _shown = now;
        // Must come before the clearing, while the old widgets still exist and a block can take
        // from them what it wants to keep.
        keep(_column);
        runparts::clear(_column);
        build(_column);
    }
    update();
}

// Returns null for a kind without a block here, so the caller has to check. A new kind needs its
// own case. The parent, when given, owns the block.
WizardBlockView *makeWizardDocBlock(WizardBlock block, WizardScreenState *state, QWidget *parent)
{
    switch (block) {
    case WizardBlock::documents:
        return new WizardDocumentsBlock(state, parent);
    case WizardBlock::interview:
        return new WizardInterviewBlock(state, parent);
    case WizardBlock::prep:
        return new WizardPrepBlock(state, parent);
    case WizardBlock::components:
        return new WizardComponentsBlock(state, parent);
    case WizardBlock::mockups:
        return new WizardMockupsBlock(state, parent);
    default:
        return nullptr;
    }
}

QString WizardDocumentsBlock::key() const
{
    const Json documents = json::array(_state->stages().selectedStage(), "documents");
    // The busy mark and the rights are here because they enable or hide buttons. The flag for the
    // critic's presence is separate, since without an overview the rows have no chip at all, while
    // with one they show a chip even for a document without a summary.
    QStringList parts{QString::fromUtf8(json::dump(documents)), _state->busy(), QString::number(_state->_allowed(QStringLiteral("documents"))),
                      QString::number(_state->documents()._criticEdit()), QString::number(_state->documents()._analyst()), QString::number(bool(_state->documents().critic()))};
    for (const Json &document : documents)
        if (document.is_object())
            parts << criticKey(_state->documents()._criticOf(document));
    // The separator is a control character not expected in the values, so a change that only moves
    // text from one part to its neighbour still gives a new key.
    return parts.join(QChar(0x1F));
}

void WizardDocumentsBlock::build(QVBoxLayout *column)
{
    column->addSpacing(12);
    column->addWidget(new Divider(Qt::Horizontal, this));
    column->addSpacing(12);
    column->addWidget(docparts::muted(QStringLiteral("Документ получают двумя дорогами: собирает ИИ из материалов или аналитик приносит готовый файл. Word и PDF "
                                                     "сначала показываются текстом — решает аналитик. Нажмите на документ, чтобы прочесть его целиком."),
                                      this));
    column->addSpacing(6);
    for (const Json &document : json::array(_state->stages().selectedStage(), "documents"))
        if (document.is_object())
            column->addWidget(row(document, this));
}

// Builds one line of title, state and buttons that wraps when narrow, with the critic's hint below
// it. The object names and the documentType property let a row and its parts be found from
// outside.
QWidget *WizardDocumentsBlock::row(const Json &document, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("wizard.document"));
    holder->setProperty("documentType", json::asText(json::field(document, "type")));
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    auto *line = new QWidget(holder);
    auto *flow = new FlowLayout(line, 8);
    flow->setCentred(true);
    flow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(line);

    const QString type = json::asText(json::field(document, "type"));
    const bool exists = json::boolean(document, "exists");
    const bool generating = json::boolean(document, "generating");
    flow->addWidget(documentTitle(document, line));
    // The local busy mark covers the time between the click and the load that reports
    // "generating". The spinner wins over the status, so an existing document that is being
    // collected anew shows no version or critic chip meanwhile.
    if (generating || _state->busy() == QStringLiteral("gen-") + type)
        flow->addWidget(spinnerLine(QStringLiteral("ИИ собирает документ…"), line));
    else if (exists)
        addStatus(flow, line, document);
    else
        flow->addWidget(small(QStringLiteral("ещё нет"), line, wizard::other, "wizard.document.none"));

    const Json *gate = json::field(document, "gate");
    // Only an explicit false earns the optional label: {"blocking": false} shows it, while a
    // missing gate or a gate without the field does not.
    if (gate && gate->is_object() && json::field(*gate, "blocking") && !json::boolean(*gate, "blocking", true))
        flow->addWidget(small(QStringLiteral("по желанию"), line, wizard::other));
    addActions(flow, line, document);

    // The critic's hint, under the status column.
    if (const std::optional<CriticSummary> summary = _state->documents()._criticOf(document)) {
        const QString hint = summary->next().hint;
        if (!hint.isEmpty()) {
            QLabel *hintLine = docparts::line(hint, holder, 12, wizard::other);
            hintLine->setObjectName(QStringLiteral("wizard.document.critic-hint"));
            // The indent is the title's fixed width of 240 plus the flow's gap of 8; change it
            // together with either of them.
            hintLine->setContentsMargins(248, 0, 0, 0);
            column->addWidget(hintLine);
        }
    }
    return holder;
}

QWidget *WizardDocumentsBlock::documentTitle(const Json &document, QWidget *line)
{
    const QPointer<WizardScreenState> state(_state);
    const QString label = json::asText(json::field(document, "label"));
    // The name: a link once there is something to read.
    QWidget *title = nullptr;
    if (!json::boolean(document, "exists") || json::boolean(document, "generating")) {
        title = docparts::line(label, line, 13, QColor(), QFont::DemiBold);
    } else {
        // The document is captured by value: the parameter refers to an item of the loop in
        // build(), which is over long before the click.
        title = new DocLink(docparts::breakable(label), Telemetry::on(QStringLiteral("wizard.document.open"), [state, document] {
            if (state)
                runDetached(state->documents()._openDocument(document), "wizard document");
        }), line);
    }
    title->setObjectName(QStringLiteral("wizard.document.title"));
    // The same width in each row lines up the statuses like a column, whatever the length of the
    // name.
    title->setFixedWidth(240);
    return title;
}

void WizardDocumentsBlock::addStatus(FlowLayout *flow, QWidget *line, const Json &document)
{
    const QPointer<WizardScreenState> state(_state);
    auto *chip = new wizard::Chip(docStatusLabel(json::asText(json::field(document, "status"))) + QStringLiteral(" · v")
                                      + json::asText(json::field(document, "version")),
                                  wizard::other, line);
    chip->setObjectName(QStringLiteral("wizard.document.status"));
    flow->addWidget(chip);
    const QString source = json::string(document, "source");
    // An unknown or absent source leaves the mark empty; the label is added all the same.
    QString mark;
    if (source == QLatin1String("ai"))
        mark = QStringLiteral("🤖");
    else if (source == QLatin1String("upload"))
        mark = QStringLiteral("📎");
    else if (source == QLatin1String("edit"))
        mark = QStringLiteral("✏️");
    else if (source == QLatin1String("change"))
        mark = QStringLiteral("🔁");
    flow->addWidget(small(mark, line, QColor(), "wizard.document.source"));
    const auto contradictions = [state, document] {
        if (state)
            runDetached(state->documents()._contradictions(document), "wizard contradictions");
    };
    // An absent or zero count adds no button. This one and the "asked" one below share the same
    // handler, so both lead to the contradictions dialog.
    if (const int count = int(json::number(document, "contradictions")); count > 0) {
        QPushButton *chipButton = docparts::button(QStringLiteral("противоречит ответам заказчика: %1 — разобрать").arg(count),
                                                   QStringLiteral("wizard.document.contradictions"), contradictions, true, line, "text", 12);
        chipButton->setIcon(trelkIcon(TrelkIcon::Warning, wizard::waiting, 16));
        docparts::ink(chipButton, wizard::waiting);
        flow->addWidget(chipButton);
    }
    if (json::number(document, "contradictions_fixing") > 0)
        flow->addWidget(small(QStringLiteral("ИИ правит документ…"), line, wizard::current));
    if (const int asked = int(json::number(document, "contradictions_asked")); asked > 0) {
        QPushButton *askedButton = docparts::button(QStringLiteral("уточняется у заказчика: %1").arg(asked), QStringLiteral("wizard.document.contradictions"),
                                                    contradictions, true, line, "text", 12);
        // Made under the same name as the contradictions button and then renamed, so the two can
        // be told apart when a row has both.
        askedButton->setObjectName(QStringLiteral("wizard.document.asked"));
        docparts::ink(askedButton, wizard::warning);
        flow->addWidget(askedButton);
    }
    if (json::string(document, "audit_state") == QLatin1String("pending"))
        flow->addWidget(small(QStringLiteral("идёт аудит"), line, wizard::other));
    if (_state->documents().critic() && WizardDocuments::isCriticType(json::asText(json::field(document, "type"))))
        addCritic(flow, line, document);
}

void WizardDocumentsBlock::addCritic(FlowLayout *flow, QWidget *line, const Json &document)
{
    const QPointer<WizardScreenState> state(_state);
    const QString busy = _state->busy();
    const std::optional<CriticSummary> summary = _state->documents()._criticOf(document);
    // Stays empty while no critic dialog is installed; the chip then still shows the state but has
    // nothing to open.
    std::function<void()> open;
    if (_state->links().docDialogs().critic)
        open = Telemetry::on(QStringLiteral("wizard.document.critic"), [state, document] {
            if (state)
                runDetached(state->documents()._openCritic(document), "wizard critic");
        });
    flow->addWidget(new CriticChip(summary, std::move(open), line));
    const std::optional<std::pair<TrelkIcon, QString>> look = summary ? criticNextButton(summary->next().action) : std::nullopt;
    // A step the user may not take is left out, not shown disabled. The same return covers a
    // missing summary and an action for which criticNextButton gives no button.
    if (!look || (criticNextNeedsEdit(summary->next().action) && !_state->documents()._criticEdit()))
        return;
    const QString action = summary->next().action;
    // A step that opens the critic waits for the critic dialog to exist.
    const bool opens = action == QLatin1String("proposal") || action == QLatin1String("decide");
    // The handler keeps its own copy of the summary, so _criticNext carries out the step that this
    // button names.
    const CriticSummary taken = *summary;
    // A review or a check needs just an idle wizard. A proposal or a decision needs the dialog as
    // well, because _openCritic would return without doing anything.
    QPushButton *next = docparts::button(look->second, QStringLiteral("wizard.document.critic-") + action, [state, document, taken] {
        if (state)
            runDetached(state->documents()._criticNext(document, taken), "wizard critic step");
    }, busy.isEmpty() && (!opens || bool(_state->links().docDialogs().critic)), line, "text", 13);
    const QColor ink = TrelkTokens::of(line->palette()).legible(wizard::current);
    // Just the row whose document is being worked on spins: the mark "critic-42" matches id "42",
    // and other rows keep their plain icon on a disabled button.
    if (busy == QStringLiteral("critic-") + json::asText(json::field(document, "id")))
        runparts::spinIcon(next, ink);
    else
        next->setIcon(trelkIcon(look->first, ink, 16));
    flow->addWidget(next);
}

void WizardDocumentsBlock::addActions(FlowLayout *flow, QWidget *line, const Json &document)
{
    const QPointer<WizardScreenState> state(_state);
    const QString busy = _state->busy();
    // A signed document offers neither generation nor upload, whatever the user's rights; its
    // history below stays open to read.
    if (_state->_allowed(QStringLiteral("documents")) && json::string(document, "status") != QLatin1String("signed")) {
        // Generation is offered only if the document's "how" list names it, and is disabled during
        // another action. The upload has no such condition and stays enabled while the wizard is
        // busy.
        if (json::stringList(document, "how").contains(QStringLiteral("generate")))
            flow->addWidget(docparts::button(QStringLiteral("🤖 ИИ"), QStringLiteral("wizard.document.generate"), [state, document] {
                if (state)
                    runDetached(state->documents()._generate(document), "wizard generate");
            }, busy.isEmpty() && !json::boolean(document, "generating"), line));
        flow->addWidget(docparts::button(QStringLiteral("📎 Файл"), QStringLiteral("wizard.document.upload"), [state, document] {
            if (state)
                runDetached(state->documents()._upload(document), "wizard upload");
        }, true, line));
    }
    if (json::boolean(document, "exists"))
        flow->addWidget(docparts::button(QStringLiteral("История версий"), QStringLiteral("wizard.document.history"), [state, document] {
            if (state)
                runDetached(state->documents()._history(document), "wizard history");
        }, true, line));
}

QString WizardInterviewBlock::key() const
{
    const Json *snapshot = _state->wizard();
    const Json interview = snapshot ? json::object(*snapshot, "interview") : Json::object();
    // The documents belong to the key because the BRD button depends on them and hands one of them
    // to the generation. Before a snapshot is loaded the interview counts as an empty object.
    return QString::fromUtf8(json::dump(interview)) + QString::fromUtf8(json::dump(json::array(_state->stages().selectedStage(), "documents"))) + _state->busy()
           + QString::number(_state->_allowed(QStringLiteral("interview")));
}

void WizardInterviewBlock::build(QVBoxLayout *column)
{
    const Json *snapshot = _state->wizard();
    const Json interview = snapshot ? json::object(*snapshot, "interview") : Json::object();
    QStringList uncovered;
    for (const Json &topic : json::array(interview, "uncovered"))
        uncovered << json::textForm(topic);
    // Stays an empty object when the stage has no such document, which the button's condition
    // below reads as "nothing to generate". With duplicates the first one is taken.
    Json brd = Json::object();
    for (const Json &document : json::array(_state->stages().selectedStage(), "documents"))
        if (document.is_object() && json::string(document, "type") == QLatin1String("brd")) {
            brd = document;
            break;
        }
    if (!uncovered.isEmpty()) {
        QLabel *line = docparts::line(QStringLiteral("Не покрыто: ") + uncovered.join(QStringLiteral(" · ")), this);
        line->setObjectName(QStringLiteral("wizard.interview.uncovered"));
        column->addWidget(line);
    }
    // A user without the interview right still sees the uncovered topics above, but no buttons.
    if (!_state->_allowed(QStringLiteral("interview")))
        return;
    const bool started = json::boolean(interview, "started");
    const QPointer<WizardScreenState> state(_state);
    QList<QPushButton *> buttons;
    std::function<void()> open;
    if (_state->links().navigation().openInterview)
        open = [state] {
            // Checked again at the click and read from the links then, so a way replaced or
            // removed since the build is respected.
            if (state && state->links().navigation().openInterview)
                state->links().navigation().openInterview();
        };
    QPushButton *toInterview = docparts::button(started ? QStringLiteral("Продолжить интервью") : QStringLiteral("Начать интервью"),
                                                QStringLiteral("wizard.to-interview"), std::move(open), true, this);
    toInterview->setIcon(trelkIcon(TrelkIcon::PersonVoice, TrelkTokens::of(palette()).accent(), 18));
    buttons << toInterview;
    // The button needs a started interview and a BRD entry in the stage. It takes the same path as
    // the row's button, with the confirmation and the "gen-brd" mark.
    if (started && !brd.empty()) {
        QPushButton *brdButton = docparts::button(QStringLiteral("Собрать BRD из интервью"), QStringLiteral("wizard.brd.generate"), [state, brd] {
            if (state)
                runDetached(state->documents()._generate(brd), "wizard brd");
        }, _state->busy().isEmpty(), this);
        brdButton->setIcon(trelkIcon(TrelkIcon::Robot, TrelkTokens::of(palette()).accent(), 18));
        buttons << brdButton;
    }
    column->addSpacing(4);
    column->addWidget(flowRow(buttons, this));
}
