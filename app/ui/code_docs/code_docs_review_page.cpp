/*
 * Builds the cards on which the user picks parts of a finished run's result, and keeps them in
 * step with the wizard state. The constructor makes the cards once from the result; later changes
 * go through refresh(). A click writes to the state and does not touch other widgets, while
 * refresh() reads the state back into the boxes, previews and heading with signals blocked, so the
 * two directions do not loop. Question rows are the exception to building at once: they are added
 * in batches as the scroll position or range changes.
 */
#include "ui/code_docs/code_docs_review_page.h"

#include "core/json.h"
#include "core/trelk_tokens.h"
#include "services/code_docs/code_docs_run.h"
#include "services/platform_client/telemetry.h"
#include "ui/code_docs/code_docs_widgets.h"
#include "ui/code_docs/code_docs_wizard_state.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/markdown_view.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int reviewPreviewHeight = 360;
// With 100 questions the batches hold 40, 40 and 20 rows.
constexpr int questionBatch = 40;

// size() counts UTF-16 units, so 12340 of them read as 12.3 thousand.
QString thousandsOfCharacters(const QString &text) { return QString::number(text.size() / 1000.0, 'f', 1) + QStringLiteral(" тыс. знаков"); }

// Stack and platforms are added only when present, so a component without them ends after its path
// with no dangling separator. One with stack "Qt" and platforms "linux" and "windows" ends in " ·
// Qt · linux, windows".
QString componentLine(const Json &component)
{
    QString line = QStringLiteral("• ") + json::text(component, "name") + QStringLiteral(" — ") + json::text(component, "kind") + QStringLiteral(", ")
                   + json::text(component, "path");
    const QString stack = json::text(component, "stack");
    if (!stack.isEmpty())
        line += QStringLiteral(" · ") + stack;
    QStringList platforms;
    for (const Json &platform : json::array(component, "platforms"))
        platforms << json::textForm(platform);
    if (!platforms.isEmpty())
        line += QStringLiteral(" · ") + platforms.join(QStringLiteral(", "));
    return line;
}

// The document on a fill in the theme's highest surface colour, with rounded corners.
class ReviewPreviewFill : public QWidget {
public:
    explicit ReviewPreviewFill(QWidget *content)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 8, 12, 8);
        column->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TrelkTokens::of(palette()).fill());
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// A box that scrolls the document past 360 pixels.
class ReviewPreviewBox : public QScrollArea {
public:
    ReviewPreviewBox(QWidget *content, QWidget *parent) : QScrollArea(parent)
    {
        setWidget(new ReviewPreviewFill(content));
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setObjectName(QStringLiteral("codeDocsPreview"));
        setMaximumHeight(reviewPreviewHeight);
    }
    QSize sizeHint() const override
    {
        // Wrapped text gets taller as the box gets narrower, so the height is asked for at the
        // viewport's width. The floor of 200 covers the time before layout, when the viewport may
        // still be tiny and would give a huge height.
        const int content = widget() ? widget()->heightForWidth(std::max(200, viewport()->width())) : 0;
        // heightForWidth() gives -1 for a widget whose height does not depend on width; the floor
        // of 40 covers that too. Content of 100 pixels asks for 104, and content of 500 is held at
        // 360 and scrolls.
        return {QScrollArea::sizeHint().width(), std::min(reviewPreviewHeight, std::max(40, content) + 4)};
    }
    // The minimum height equals the preferred one, so a layout short of space does not squeeze a
    // short document into a scrolling strip.
    QSize minimumSizeHint() const override { return {80, std::min(reviewPreviewHeight, sizeHint().height())}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        // The new width changes the height sizeHint() reports, so the layout has to ask for it
        // again.
        updateGeometry();
    }
};

} // namespace

// The run must already have its result, since the cards are made from it here. The order of the
// cards follows the order of the calls below.
CodeDocsReviewPage::CodeDocsReviewPage(CodeDocsWizardState *state, QWidget *parent) : QWidget(parent), _state(state)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(codeDocsText(QStringLiteral("Агент закончил. Посмотрите, что он восстановил, и отметьте, что записать в проект. Документы "
                                                  "запишутся черновиками; состав компонентов, прототип и макет — утверждёнными: вы подтверждаете их "
                                                  "этой отметкой."),
                                   this));
    _error = codeDocsText(QString(), this, 13, false, "danger");
    _error->setObjectName(QStringLiteral("codeDocsError"));
    column->addWidget(_error);

    // Set before the cards are made, because questionsBlock() connects to this area's scroll bar.
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *cards = new QWidget(_scroll);
    auto *list = new QVBoxLayout(cards);
    list->setContentsMargins(0, 0, 10, 0);
    list->setSpacing(8);
    const CodeDocsResult &result = *state->run().result();
    // The outer loop fixes the order of the cards to that of documentKeys(), whatever order the
    // result holds them in. A document whose key is not in that list gets no card.
    for (const QString &key : CodeDocsResult::documentKeys())
        for (const auto &[documentKey, text] : result.documents)
            if (documentKey == key)
                list->addWidget(docCard(key, text));
    if (!result.components.isEmpty())
        list->addWidget(componentsCard());
    // The index is the prototype's identity in the wizard state, and the ascending order makes
    // _protoBoxes match it position by position.
    for (int i = 0; i < result.prototypes.size(); ++i)
        list->addWidget(prototypeCard(i));
    // The layout is made per ticked prototype, so without prototypes there is nothing to offer.
    if (!result.prototypes.isEmpty())
        list->addWidget(designCard());
    if (!result.questions.isEmpty())
        list->addWidget(questionsBlock());
    list->addStretch(1);
    _scroll->setWidget(cards);
    column->addWidget(_scroll, 1);
    // The boxes are still unticked at this point; this brings in the state's selections and the
    // preview labels.
    refresh();
}

// The checkbox itself has no text: the title and subtitle are separate labels beside it, so they
// can wrap and be styled on their own. The caller gets the box unconnected and sets its name,
// state and handler. An empty subtitle adds no label.
QCheckBox *CodeDocsReviewPage::checkRow(QWidget *card, QVBoxLayout *column, const QString &title, const QString &subtitle, const char *subtitleRole)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *box = new QCheckBox(card);
    row->addWidget(box, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(codeDocsText(title, card, 13, true));
    if (!subtitle.isEmpty())
        texts->addWidget(codeDocsText(subtitle, card, 12, false, subtitleRole));
    row->addLayout(texts, 1);
    column->addLayout(row);
    return box;
}

// Whether screensLine is null decides what the box holds: null renders the markdown, any other
// string becomes a plain muted line. The key names the preview in the wizard state, so it has to
// differ between cards; document keys are used as they are and prototypes use "proto:" with their
// index.
void CodeDocsReviewPage::addPreview(QWidget *card, QVBoxLayout *column, const QString &key, const QString &show, const QString &hide,
                                    const QString &markdown, const QString &screensLine)
{
    auto *button = new QPushButton(show, card);
    button->setObjectName(QStringLiteral("preview:") + key);
    setStyleRole(button, "variant", QStringLiteral("text"));
    QPointer<CodeDocsWizardState> guard = _state;
    const QString action = key.startsWith(QLatin1String("proto:")) ? QStringLiteral("code-docs.prototype.screens") : QStringLiteral("code-docs.preview");
    // The click flips the stored flag and leaves the widgets alone; refresh() then opens or closes
    // the box. The guard covers a state destroyed before the page.
    connect(button, &QPushButton::clicked, this, Telemetry::on(action, [guard, key] {
                if (guard)
                    guard->toggleExpanded(key);
            }));
    column->addWidget(button, 0, Qt::AlignLeft);
    QWidget *box = nullptr;
    if (screensLine.isNull()) {
        box = new ReviewPreviewBox(new MarkdownView(markdown), card);
    } else {
        box = codeDocsText(screensLine, card, 12, false, "muted");
    }
    box->setVisible(false);
    column->addWidget(box);
    // refresh() walks this list and looks up the two captions by button.
    _previews.append(Preview{key, button, box});
    _previewTexts.insert(button, {show, hide});
}

QWidget *CodeDocsReviewPage::docCard(const QString &key, const QString &text)
{
    auto *card = new CodeDocsCard;
    card->setObjectName(QStringLiteral("doc:") + key);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    // A non-empty string is the reason the document cannot be written. It takes the place of the
    // length under the title, and the box is disabled and left unconnected, yet the text can still
    // be previewed.
    const QString blocked = codeDocBlocked(key, _state->run().task());
    QCheckBox *box = checkRow(card, column, codeDocLongLabel(key), blocked.isEmpty() ? thousandsOfCharacters(text) : blocked);
    box->setObjectName(QStringLiteral("pick:") + key);
    _docBoxes.insert(key, box);
    if (blocked.isEmpty()) {
        QPointer<CodeDocsWizardState> guard = _state;
        connect(box, &QCheckBox::toggled, this, Telemetry::onArg<bool>(QStringLiteral("code-docs.pick"), [guard, key](bool on) {
                    if (guard)
                        guard->setDocTicked(key, on);
                }));
    } else {
        box->setEnabled(false);
    }
    // The idea is edited in place instead of previewed. When it is blocked it falls through to the
    // ordinary read-only preview.
    if (key == QLatin1String("idea") && blocked.isEmpty()) {
        // The text comes from the state, not from the result, so edits made earlier survive a
        // rebuilt page. Passing it to the constructor also means it is set before textChanged is
        // connected.
        auto *edit = new QPlainTextEdit(_state->idea(), card);
        edit->setObjectName(QStringLiteral("codeDocsIdea"));
        const int line = QFontMetrics(edit->font()).lineSpacing();
        // Room for 3 to 8 lines plus 18 pixels for the frame and margins: a 16-pixel line gives 66
        // to 146.
        edit->setMinimumHeight(line * 3 + 18);
        edit->setMaximumHeight(line * 8 + 18);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QPointer<CodeDocsWizardState> guard = _state;
        connect(edit, &QPlainTextEdit::textChanged, this, [guard, edit] {
            if (guard)
                guard->setIdea(edit->toPlainText());
        });
        column->addWidget(edit);
        column->addWidget(codeDocsText(QStringLiteral("Поправьте, если агент понял не так"), card, 12, false, "muted"));
    } else {
        addPreview(card, column, key, QStringLiteral("Показать"), QStringLiteral("Скрыть"), text, QString());
    }
    return card;
}

QWidget *CodeDocsReviewPage::componentsCard()
{
    // A reference into the run's result, used only while the card is being built; the handler
    // below captures the guard alone.
    const QList<Json> &components = _state->run().result()->components;
    auto *card = new CodeDocsCard;
    card->setObjectName(QStringLiteral("components"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    _componentsBox = checkRow(card, column,
                              QStringLiteral("Компоненты проекта (") + QString::number(components.size()) + QStringLiteral(") — утверждённым составом"),
                              QStringLiteral("по настоящим папкам и файлам сборки; уже известные компоненты не дублируются"));
    _componentsBox->setObjectName(QStringLiteral("pick:components"));
    QPointer<CodeDocsWizardState> guard = _state;
    connect(_componentsBox, &QCheckBox::toggled, this, Telemetry::onArg<bool>(QStringLiteral("code-docs.components"), [guard](bool on) {
                if (guard)
                    guard->setComponentsTicked(on);
            }));
    for (const Json &component : components) {
        QLabel *line = codeDocsText(componentLine(component), card, 12);
        line->setContentsMargins(30, 0, 0, 0);
        column->addWidget(line);
    }
    return card;
}

QWidget *CodeDocsReviewPage::prototypeCard(int index)
{
    const CodePrototype &prototype = _state->run().result()->prototypes.at(index);
    auto *card = new CodeDocsCard;
    card->setObjectName(QStringLiteral("proto:") + QString::number(index));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    QCheckBox *box = checkRow(card, column,
                              QStringLiteral("Прототип") + CodeDocsRun::quotedName(prototype.component) + QStringLiteral(" — экранов: ")
                                  + QString::number(prototype.screens()) + QStringLiteral(", утверждённым"),
                              QStringLiteral("все экраны работающего интерфейса из элементов библиотеки"));
    box->setObjectName(QStringLiteral("pick:proto:") + QString::number(index));
    // The position here must equal index, because refresh() asks protoTicked() by position.
    _protoBoxes.append(box);
    QPointer<CodeDocsWizardState> guard = _state;
    connect(box, &QCheckBox::toggled, this, Telemetry::onArg<bool>(QStringLiteral("code-docs.prototype.pick"), [guard, index](bool on) {
                if (guard)
                    guard->setProtoTicked(index, on);
            }));
    addPreview(card, column, QStringLiteral("proto:") + QString::number(index), QStringLiteral("Какие экраны"), QStringLiteral("Скрыть экраны"), QString(),
               prototype.screenTitles().join(QStringLiteral(" · ")));
    return card;
}

QWidget *CodeDocsReviewPage::designCard()
{
    auto *card = new CodeDocsCard;
    card->setObjectName(QStringLiteral("design"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    // Missing colour tokens change only the explanation under the title. Whether the box can be
    // ticked is decided by designEnabled() in refresh().
    const bool noTokens = _state->run().result()->tokens.empty();
    _designBox = checkRow(card, column, QStringLiteral("Макет по работающему дизайну — выбранным для разработки"),
                          noTokens ? QStringLiteral("агент не снял палитру с кода — макет соберёте в «Прототип и дизайн» по брифу")
                                   : QStringLiteral("после записи агент сверстает его по настоящим цветам, шрифтам и картинкам из кода — для каждого "
                                                    "отмеченного прототипа; это ещё 10–20 минут, окно можно свернуть"));
    _designBox->setObjectName(QStringLiteral("pick:design"));
    QPointer<CodeDocsWizardState> guard = _state;
    connect(_designBox, &QCheckBox::toggled, this, Telemetry::onArg<bool>(QStringLiteral("code-docs.design.pick"), [guard](bool on) {
                if (guard)
                    guard->setDesignTicked(on);
            }));
    return card;
}

QWidget *CodeDocsReviewPage::questionsBlock()
{
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("questions"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(6);
    // Left empty here; refresh() writes the count, which changes with each tick.
    _questionsHeading = codeDocsText(QString(), block, 14, true);
    _questionsHeading->setObjectName(QStringLiteral("codeDocsQuestionsHeading"));
    column->addWidget(_questionsHeading);
    // moreQuestions() puts its rows into these two, so they are set before the first call.
    _questionsHolder = block;
    _questionsColumn = column;
    moreQuestions();
    QScrollBar *bar = _scroll->verticalScrollBar();
    // A changed value means the user scrolled. A changed range covers the rest: the first layout,
    // a resized window, a preview opened or closed, and the batch just added.
    connect(bar, &QScrollBar::valueChanged, this, &CodeDocsReviewPage::fillQuestionsSoon);
    connect(bar, &QScrollBar::rangeChanged, this, &CodeDocsReviewPage::fillQuestionsSoon);
    return block;
}

void CodeDocsReviewPage::moreQuestions()
{
    const auto &questions = _state->run().result()->questions;
    QPointer<CodeDocsWizardState> guard = _state;
    // The number of boxes made so far is also the index of the next question. Rows are appended in
    // order and stay, so box i belongs to question i: with 100 questions the calls cover 0–39,
    // 40–79 and 80–99.
    const int from = int(_questionBoxes.size());
    const int to = std::min(int(questions.size()), from + questionBatch);
    // A batch is a widget of its own: adding one lays out its rows alone, the earlier batches keep the
    // heights they were given.
    auto *batch = new QWidget(_questionsHolder);
    auto *rows = new QVBoxLayout(batch);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    _questionsColumn->addWidget(batch);
    for (int i = from; i < to; ++i) {
        QCheckBox *box = checkRow(batch, rows, questions.at(i).value(QStringLiteral("question")), questions.at(i).value(QStringLiteral("why")));
        box->setObjectName(QStringLiteral("pick:question:") + QString::number(i));
        // Set before the connection below, so restoring a tick neither writes to the state nor
        // counts as a user action. Rows made after the last refresh() get their state here.
        box->setChecked(_state->questionTicked(i));
        _questionBoxes.append(box);
        connect(box, &QCheckBox::toggled, this, Telemetry::onArg<bool>(QStringLiteral("code-docs.question"), [guard, i](bool on) {
                    if (guard)
                        guard->setQuestionTicked(i, on);
                }));
    }
}

// Asks for one check on the next turn of the event loop. Scrolling can send many signals in a row,
// and _fillDue folds them into a single timer. Once each question has a row, the calls return at
// once.
void CodeDocsReviewPage::fillQuestionsSoon()
{
    if (_fillDue || !_questionsHolder || _questionBoxes.size() >= _state->run().result()->questions.size())
        return;
    _fillDue = true;
    // After the turn: the scroll area's range follows the rows just made.
    QTimer::singleShot(0, this, [this] {
        // Cleared first, otherwise the call to fillQuestionsSoon() below would return without
        // arming a new check.
        _fillDue = false;
        if (_questionBoxes.isEmpty() || _questionBoxes.size() >= _state->run().result()->questions.size())
            return;
        const QScrollBar *bar = _scroll->verticalScrollBar();
        // Measured within the scrolled content, so it is on the same scale as the scroll bar's
        // value.
        const int last = _questionBoxes.last()->mapTo(_scroll->widget(), QPoint(0, 0)).y();
        // A screen ahead of what is seen.
        if (last < bar->value() + 2 * _scroll->viewport()->height()) {
            moreQuestions();
            // Goes through the timer again instead of looping, so the new rows are laid out before
            // the last one's position is read.
            fillQuestionsSoon();
        }
    });
}

// Copies the state into the widgets that already exist and creates none. The error is shown even
// without a result; the rest needs one.
void CodeDocsReviewPage::refresh()
{
    const CodeDocsRun &run = _state->run();
    _error->setText(run.error());
    _error->setVisible(!run.error().isEmpty());
    if (!run.result())
        return;
    for (auto it = _docBoxes.cbegin(); it != _docBoxes.cend(); ++it) {
        // Without the blocker setChecked() would emit toggled, which writes the value back to the
        // state and reports a pick the user did not make. The same holds for each box below.
        const QSignalBlocker blocker(it.value());
        it.value()->setChecked(_state->docTicked(it.key()));
    }
    for (int i = 0; i < _protoBoxes.size(); ++i) {
        const QSignalBlocker blocker(_protoBoxes.at(i));
        _protoBoxes.at(i)->setChecked(_state->protoTicked(i));
    }
    // Covers the rows made so far; the later ones read their tick in moreQuestions().
    for (int i = 0; i < _questionBoxes.size(); ++i) {
        const QSignalBlocker blocker(_questionBoxes.at(i));
        _questionBoxes.at(i)->setChecked(_state->questionTicked(i));
    }
    if (_componentsBox) {
        const QSignalBlocker blocker(_componentsBox);
        _componentsBox->setChecked(_state->componentsTicked());
    }
    if (_designBox) {
        const QSignalBlocker blocker(_designBox);
        _designBox->setEnabled(_state->designEnabled());
        // A disabled option shows as unticked whatever the state remembers, and with signals
        // blocked the remembered tick stays and shows again once the option is enabled.
        _designBox->setChecked(_state->designEnabled() && _state->designTicked());
    }
    // The total comes from the result, not from the rows, so it is right before all batches are
    // made.
    if (_questionsHeading)
        _questionsHeading->setText(QStringLiteral("Вопросы заказчику — в интервью (") + QString::number(_state->chosenQuestions()) + QStringLiteral(" из ")
                                   + QString::number(run.result()->questions.size()) + QLatin1Char(')'));
    for (const Preview &preview : std::as_const(_previews)) {
        const bool open = _state->expanded(preview.key);
        // value() returns a temporary pair; binding it to a const reference keeps it alive for the
        // rest of the loop body.
        const auto &[show, hide] = _previewTexts.value(preview.button);
        preview.button->setText(open ? hide : show);
        preview.button->setIcon(trelkIcon(open ? TrelkIcon::ChevronUp : TrelkIcon::ChevronDown, TrelkTokens::of(palette()).accent(), 16));
        preview.box->setVisible(open);
    }
}
