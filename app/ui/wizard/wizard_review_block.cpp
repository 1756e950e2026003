#include "ui/wizard/wizard_review_block.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/divider.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/markdown_view.h"
#include "ui/common/plain_label.h"
#include "ui/wizard/wizard_cards.h"
#include "ui/wizard/wizard_changes_block.h"
#include "ui/wizard/wizard_conclusion_block.h"
#include "ui/wizard/wizard_review_state.h"
#include "ui/wizard/wizard_screen_state.h"

#include <QPointer>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor trackGreen{0x2A, 0x9D, 0x67};
const QColor trackBlue{0x1B, 0x56, 0xCA};
const QColor trackGrey{0x62, 0x6A, 0x75};
const QColor trackAmber{0xD7, 0x96, 0x28};
const QColor trackRed{0xBE, 0x22, 0x2A};

// A box on a fill, with or without a border.
class ReviewBox : public QFrame {
public:
    ReviewBox(QColor fill, QColor border, QWidget *parent) : QFrame(parent), _fill(fill), _border(border) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(_border.isValid() ? QPen(_border, 1) : QPen(Qt::NoPen));
        painter.setBrush(_fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QColor _fill;
    QColor _border;
};

QLabel *reviewLine(const QString &text, QWidget *parent, int pixels = 13, QFont::Weight weight = QFont::Normal)
{
    auto *label = plainLabel(wizard::shown(text), pixels, parent);
    if (weight != QFont::Normal)
        label->setFont(sizedFont(label->font(), pixels, weight));
    return label;
}

QLabel *reviewInked(const QString &text, const QColor &colour, QWidget *parent, int pixels = 13, QFont::Weight weight = QFont::Normal)
{
    auto *label = reviewLine(text, parent, pixels, weight);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(TrelkTokens::of(parent->palette()).legible(colour).name()));
    return label;
}

QLabel *reviewMuted(const QString &text, QWidget *parent, int pixels = 12)
{
    auto *label = reviewLine(text, parent, pixels);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

// Empties a slot: what it showed goes at once from view and is deleted later.
void clearSlot(QWidget *slot)
{
    while (QLayoutItem *item = slot->layout()->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QVBoxLayout *slotColumn(QWidget *slot)
{
    auto *column = new QVBoxLayout(slot);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return column;
}

QString reviewText(const Json &object, const char *key) { return json::asText(json::field(object, key)); }

} // namespace

WizardReviewBlock::WizardReviewBlock(WizardScreenState *wizard, WizardReviewState *review, WizardChangesState *changes,
                                     WizardConclusionState *conclusion, bool withChanges, QWidget *parent)
    : QWidget(parent), _wizard(wizard), _review(review)
{
    setObjectName(QStringLiteral("_review"));
    _builtDark = TrelkTokens::of(palette()).isDark;
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(10);
    _track = new QWidget(this);
    slotColumn(_track);
    _column->addWidget(_track);
    if (withChanges) {
        _changesPart = new QWidget(this);
        auto *part = slotColumn(_changesPart);
        part->addWidget(new WizardChangesBlock(wizard, changes, _changesPart));
        part->addWidget(new Divider(Qt::Horizontal, _changesPart));
        _column->addWidget(_changesPart);
    }
    _full = new QWidget(this);
    slotColumn(_full);
    _column->addWidget(_full);
    _conclusionBlock = new WizardConclusionBlock(wizard, conclusion, this);
    _column->addWidget(_conclusionBlock);
    _reviews = new QWidget(this);
    slotColumn(_reviews);
    _column->addWidget(_reviews);
    _column->addWidget(wizardTasksLink(_wizard, this), 0, Qt::AlignLeft);
    connect(_wizard, &Notifier::changed, this, &WizardReviewBlock::refresh);
    connect(_review, &Notifier::changed, this, &WizardReviewBlock::refresh);
    refresh();
    runDetached(_review->readFolder(), "wizard project folder");
}

QPushButton *wizardTasksLink(WizardScreenState *wizard, QWidget *parent)
{
    auto *toTasks = new QPushButton(QStringLiteral("Эпики и задачи →"), parent);
    toTasks->setObjectName(QStringLiteral("wizard.to-tasks"));
    setStyleRole(toTasks, "variant", QStringLiteral("text"));
    toTasks->setIcon(trelkIcon(TrelkIcon::Kanban, TrelkTokens::of(parent->palette()).accent(), 16));
    toTasks->setEnabled(bool(wizard->links().navigation().openTasks));
    const QPointer<WizardScreenState> state(wizard);
    QObject::connect(toTasks, &QPushButton::clicked, toTasks, Telemetry::on(QStringLiteral("wizard.to-tasks"), [state] {
        if (state && state->links().navigation().openTasks)
            state->links().navigation().openTasks();
    }));
    return toTasks;
}

void WizardReviewBlock::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && TrelkTokens::of(palette()).isDark != _builtDark) {
        _builtDark = !_builtDark;
        QMetaObject::invokeMethod(this, [this] {
            _trackShown.clear();
            _fullShown.clear();
            _reviewsShown.clear();
            refresh();
        }, Qt::QueuedConnection);
    }
}

void WizardReviewBlock::refresh()
{
    if (!_wizard->wizard())
        return;
    const Json &snapshot = *_wizard->wizard();
    const Json *development = json::field(snapshot, "development");
    const bool hasDevelopment = development && development->is_object();
    const QString step = hasDevelopment ? json::string(*development, "step") : QString();
    const bool narrow = hasDevelopment && (step == QLatin1String("prep") || step == QLatin1String("coding"));
    const Json *conclusion = _wizard->reviewLists().conclusion() ? json::field(*_wizard->reviewLists().conclusion(), "conclusion") : nullptr;
    _track->setVisible(hasDevelopment);
    _full->setVisible(!narrow);
    _conclusionBlock->setVisible(!narrow || (conclusion && conclusion->is_object()));
    refreshTrack();
    refreshFull();
    refreshReviews();
}

void WizardReviewBlock::refreshTrack()
{
    const Json *development = json::field(*_wizard->wizard(), "development");
    if (!development || !development->is_object())
        return;
    const bool localGiven = bool(_wizard->links().navigation().openLocal);
    const QString shown = QString::fromUtf8(json::dump(*development)) + _review->folder() + QString::number(_review->synced())
                          + QString::number(_wizard->_allowed(QStringLiteral("review"))) + QString::number(_wizard->_allowed(QStringLiteral("prep")))
                          + _wizard->busy() + QString::number(_review->prepRunning()) + _review->runningPart().value_or(QStringLiteral("-"))
                          + QString::number(_review->mayRunFullReview());
    if (shown == _trackShown)
        return;
    _trackShown = shown;
    clearSlot(_track);
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QColor fill = trackBlue;
    fill.setAlphaF(tokens.isDark ? 0.16 : 0.08);
    QColor border = trackBlue;
    border.setAlphaF(0.3);
    auto *box = new ReviewBox(fill, border, _track);
    box->setObjectName(QStringLiteral("_devTrack"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    const WizardReviewState::Track track = WizardReviewState::track(*development, _review->synced(), _review->folder(),
                                                                    _wizard->_allowed(QStringLiteral("review")), localGiven);
    column->addWidget(reviewLine(track.heading, box, 14, QFont::Bold));
    for (int i = 0; i < track.rows.size(); ++i) {
        column->addLayout(trackRow(box, track.rows[i], i));
        if (i == 1) {
            if (!track.questions.isEmpty())
                column->addWidget(trackQuestions(box, track));
            if (track.decisionsPending > 0)
                column->addWidget(trackPending(box, track));
        }
    }
    if (track.done)
        column->addWidget(reviewInked(QStringLiteral("Разработка закончена — переводите проект на следующий этап (внизу)."), trackGreen, box));
    _track->layout()->addWidget(box);
}

QHBoxLayout *WizardReviewBlock::trackRow(QWidget *box, const WizardReviewState::TrackRow &row, int index)
{
    auto *line = new QHBoxLayout;
    line->setSpacing(0);
    const QColor markColour = row.state == QLatin1String("done") ? trackGreen : row.state == QLatin1String("now") ? trackBlue : trackGrey;
    auto *mark = reviewInked(row.state == QLatin1String("done") ? QStringLiteral("✓") : row.state == QLatin1String("now") ? QStringLiteral("▶") : QStringLiteral("○"),
                             markColour, box, 13, QFont::Bold);
    mark->setFixedWidth(22);
    mark->setWordWrap(false);
    line->addWidget(mark, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString title = QStringLiteral("%1. ").arg(index + 1) + row.title;
    QLabel *heading = row.state == QLatin1String("todo") ? reviewInked(title, trackGrey, box, 13, QFont::Medium)
                                                         : reviewLine(title, box, 13, row.state == QLatin1String("now") ? QFont::Bold : QFont::Medium);
    heading->setObjectName(QStringLiteral("wizardTrackRow"));
    heading->setProperty("state", row.state);
    texts->addWidget(heading);
    if (!row.subtitle.isEmpty())
        texts->addWidget(reviewMuted(row.subtitle, box));
    if (row.state == QLatin1String("now") && !row.actions.isEmpty()) {
        auto *actions = new QWidget(box);
        auto *flow = new FlowLayout(actions, 8);
        flow->setContentsMargins(0, 4, 0, 0);
        for (const QString &name : row.actions)
            flow->addWidget(trackButton(name, actions));
        texts->addWidget(actions);
    }
    line->addLayout(texts, 1);
    return line;
}

QPushButton *WizardReviewBlock::trackButton(const QString &name, QWidget *parent)
{
    const bool idle = _wizard->busy().isEmpty();
    QString label;
    QString variant = QStringLiteral("outlined");
    std::function<void()> run;
    if (name == QLatin1String("wizard.to-files")) {
        label = QStringLiteral("Выбрать папку и синхронизировать");
        variant = QStringLiteral("tonal");
        run = [this] {
            if (_wizard->links().navigation().openFiles)
                _wizard->links().navigation().openFiles();
        };
    } else if (name == QLatin1String("wizard.dev.start") || name == QLatin1String("wizard.dev.continue")) {
        label = name == QLatin1String("wizard.dev.start") ? QStringLiteral("Начать разработку") : QStringLiteral("Продолжить разработку");
        variant = QStringLiteral("filled");
        run = [this] {
            if (_wizard->links().navigation().openCoding)
                _wizard->links().navigation().openCoding(true);
        };
    } else if (name == QLatin1String("wizard.review.full")) {
        const std::optional<QString> part = _review->runningPart();
        label = part ? QStringLiteral("Сверка идёт") + *part + QStringLiteral("…") : QStringLiteral("Полная сверка");
        variant = QStringLiteral("filled");
        if (_review->mayRunFullReview())
            run = [this] { runDetached(_review->_fullReview(), "wizard full review"); };
    } else if (name == QLatin1String("wizard.workplace")) {
        label = QStringLiteral("Рабочее место");
        run = [this] { runDetached(_review->_workplace(), "wizard workplace"); };
    } else if (name == QLatin1String("wizard.open-local")) {
        label = QStringLiteral("Открыть «Локально»");
        variant = QStringLiteral("tonal");
        run = [this] {
            if (_wizard->links().navigation().openLocal)
                _wizard->links().navigation().openLocal();
        };
    } else if (name == QLatin1String("wizard.local.checked")) {
        label = QStringLiteral("Проверено — работает");
        if (idle)
            run = [this] { runDetached(_review->_localChecked(), "wizard local check"); };
    }
    auto *made = new QPushButton(label, parent);
    made->setObjectName(name);
    if (variant != QLatin1String("outlined"))
        setStyleRole(made, "variant", variant);
    made->setEnabled(bool(run));
    if (run)
        connect(made, &QPushButton::clicked, this, Telemetry::on(name == QLatin1String("wizard.dev.continue") ? QStringLiteral("wizard.dev.start") : name, run));
    return made;
}

QWidget *WizardReviewBlock::trackQuestions(QWidget *box, const WizardReviewState::Track &track)
{
    auto *questions = new QWidget(box);
    auto *row = new FlowLayout(questions, 8);
    row->setContentsMargins(22, 0, 0, 0);
    row->addWidget(reviewInked(track.questions, trackAmber, questions, 13, QFont::DemiBold));
    auto *answer = new QPushButton(QStringLiteral("Ответить или спросить заказчика →"), questions);
    answer->setObjectName(QStringLiteral("wizard.dev.questions"));
    setStyleRole(answer, "variant", QStringLiteral("text"));
    connect(answer, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("wizard.dev.questions"), [this] {
        if (_wizard->links().navigation().openCoding)
            _wizard->links().navigation().openCoding(false);
    }));
    row->addWidget(answer);
    return questions;
}

QWidget *WizardReviewBlock::trackPending(QWidget *box, const WizardReviewState::Track &track)
{
    auto *pending = new QWidget(box);
    auto *row = new FlowLayout(pending, 8);
    row->setContentsMargins(22, 0, 0, 0);
    if (_review->prepRunning()) {
        row->addWidget(reviewMuted(QStringLiteral("📝 Ответы на вопросы вносятся в документацию — идёт подготовка"), pending));
        return pending;
    }
    row->addWidget(reviewLine(QStringLiteral("📝 Ответов ждут внесения в документацию: %1 — автопилот внесёт их перед сверкой").arg(track.decisionsPending), pending));
    if (_wizard->_allowed(QStringLiteral("prep"))) {
        auto *apply = new QPushButton(QStringLiteral("Внести сейчас"), pending);
        apply->setObjectName(QStringLiteral("wizard.prep.apply"));
        setStyleRole(apply, "variant", QStringLiteral("text"));
        apply->setEnabled(_wizard->busy().isEmpty());
        connect(apply, &QPushButton::clicked, this,
                Telemetry::on(QStringLiteral("wizard.prep.apply"), [this] { runDetached(_review->_applyPrep(), "wizard prep apply"); }));
        row->addWidget(apply);
    }
    return pending;
}

void WizardReviewBlock::refreshFull()
{
    const Json &snapshot = *_wizard->wizard();
    const Json *matrixField = json::field(snapshot, "matrix");
    const bool hasMatrix = matrixField && matrixField->is_object();
    const Json matrix = hasMatrix ? *matrixField : Json::object();
    const bool registry = json::boolean(matrix, "has_registry");
    const bool here = _review->runningHere();
    const QString shown = QString::fromUtf8(json::dump(matrix)) + QString::number(hasMatrix) + QString::number(_wizard->_allowed(QStringLiteral("review")))
                          + _review->runningPart().value_or(QStringLiteral("-")) + QString::number(here) + QString::number(_review->mayRunFullReview())
                          + (here ? _review->lastNotes().join(QLatin1Char('\n')) : QString());
    if (shown == _fullShown)
        return;
    _fullShown = shown;
    clearSlot(_full);
    auto *content = new QWidget(_full);
    auto *column = slotColumn(content);
    auto *explain = new QWidget(content);
    auto *explainRow = new QHBoxLayout(explain);
    explainRow->setContentsMargins(0, 0, 0, 0);
    explainRow->addWidget(reviewMuted(QStringLiteral("Ревью с каждого пуша видит только изменения. Полная сверка читает весь код в папке проекта и отвечает по каждому требованию реестра."), explain, 13), 1);
    if (_wizard->_allowed(QStringLiteral("review")) && registry) {
        const std::optional<QString> part = _review->runningPart();
        auto *full = new QPushButton(part ? QStringLiteral("Сверка идёт") + *part + QStringLiteral("…") : QStringLiteral("Полная сверка"), explain);
        full->setObjectName(QStringLiteral("wizard.review.full"));
        setStyleRole(full, "variant", QStringLiteral("filled"));
        full->setIcon(trelkIcon(TrelkIcon::DoneAll, TrelkTokens::of(palette()).onAccent(), 16));
        full->setEnabled(_review->mayRunFullReview());
        if (_review->mayRunFullReview())
            connect(full, &QPushButton::clicked, this,
                    Telemetry::on(QStringLiteral("wizard.review.full"), [this] { runDetached(_review->_fullReview(), "wizard full review"); }));
        explainRow->addWidget(full, 0, Qt::AlignTop);
    }
    column->addWidget(explain);
    if (here) {
        const bool dark = TrelkTokens::of(palette()).isDark;
        auto *panel = new ReviewBox(dark ? QColor(0xFF1A2430) : QColor(0xFFEBEFF4), QColor(), content);
        panel->setObjectName(QStringLiteral("wizardReviewProgress"));
        auto *panelColumn = new QVBoxLayout(panel);
        panelColumn->setContentsMargins(10, 8, 10, 8);
        const QStringList notes = _review->lastNotes();
        auto *text = plainLabel(notes.isEmpty() ? QStringLiteral("агент читает код…") : notes.join(QLatin1Char('\n')), 12, panel);
        text->setObjectName(QStringLiteral("wizardReviewNotes"));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(12);
        text->setFont(mono);
        panelColumn->addWidget(text);
        column->addWidget(panel);
    }
    if (!hasMatrix) {
        column->addWidget(reviewMuted(QStringLiteral("Матрица требований появится, когда проект войдёт в разработку."), content, 13));
    } else if (registry) {
        const Json summary = json::object(matrix, "summary");
        auto *chips = new QWidget(content);
        auto *chipRow = new FlowLayout(chips, 8);
        chipRow->setCentred(true);
        chipRow->setContentsMargins(0, 0, 0, 0);
        const auto count = [&summary](const char *key) { return QString::number(qint64(json::number(summary, key))); };
        const QList<std::pair<QString, QColor>> counts{{QStringLiteral("✅ ") + count("implemented"), trackGreen},
                                                       {QStringLiteral("◐ ") + count("partial"), trackAmber},
                                                       {QStringLiteral("✗ ") + count("missing"), trackRed},
                                                       {QStringLiteral("? ") + count(""), trackGrey}};
        for (const auto &[text, colour] : counts) {
            auto *chip = new wizard::Chip(text, colour, chips);
            chip->setObjectName(QStringLiteral("wizardMatrixChip"));
            chipRow->addWidget(chip);
        }
        chipRow->addWidget(reviewMuted(QStringLiteral("из ") + reviewText(matrix, "total"), chips, 13));
        column->addWidget(chips);
        int rows = 0;
        for (const Json &requirement : json::array(matrix, "requirements")) {
            if (!requirement.is_object() || json::string(requirement, "status") == QLatin1String("implemented"))
                continue;
            if (++rows > 30)
                break;
            auto *row = new QWidget(content);
            row->setObjectName(QStringLiteral("wizardRequirement"));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            auto *id = plainLabel(reviewText(requirement, "id"), 12, row, false);
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPixelSize(12);
            id->setFont(mono);
            id->setFixedWidth(90);
            line->addWidget(id, 0, Qt::AlignTop);
            line->addWidget(reviewLine(reviewText(requirement, "title"), row), 1);
            const QString status = json::string(requirement, "status");
            line->addWidget(new wizard::Chip(wizard::shown(reviewText(requirement, "status_label")),
                                             status == QLatin1String("partial") ? trackAmber : status == QLatin1String("missing") ? trackRed : trackGrey, row),
                            0, Qt::AlignTop);
            column->addWidget(row);
        }
    } else {
        column->addWidget(reviewMuted(QStringLiteral("Реестра требований ещё нет — его строит подготовка к разработке."), content, 13));
    }
    _full->layout()->addWidget(content);
}

void WizardReviewBlock::refreshReviews()
{
    QString shown = QString::number(int(TrelkTokens::of(palette()).isDark));
    for (const Json &review : _wizard->reviewLists().reviews())
        shown += QString::fromUtf8(json::dump(review));
    if (shown == _reviewsShown)
        return;
    _reviewsShown = shown;
    clearSlot(_reviews);
    const QList<Json> &reviews = _wizard->reviewLists().reviews();
    if (reviews.isEmpty())
        return;
    auto *content = new QWidget(_reviews);
    auto *column = slotColumn(content);
    column->setSpacing(4);
    column->addWidget(reviewLine(QStringLiteral("Последние ревью"), content, 13, QFont::DemiBold));
    for (qsizetype i = 0; i < reviews.size() && i < 5; ++i) {
        const Json &review = reviews[i];
        const QString title = json::string(review, "kind") == QLatin1String("full")
                                  ? QString(QStringLiteral("🔎 полная сверка · ") + reviewText(review, "verdict"))
                                  : QString(QStringLiteral("⬆️ ") + reviewText(review, "ref") + QStringLiteral(" · ") + reviewText(review, "verdict"));
        auto *tile = new QWidget(content);
        tile->setObjectName(QStringLiteral("wizardReview"));
        auto *tileColumn = new QVBoxLayout(tile);
        tileColumn->setContentsMargins(0, 2, 0, 2);
        tileColumn->setSpacing(2);
        auto *head = new QToolButton(tile);
        head->setObjectName(QStringLiteral("wizardReviewTitle"));
        head->setText(wizard::shown(title));
        head->setToolButtonStyle(Qt::ToolButtonTextOnly);
        head->setCheckable(true);
        head->setFont(sizedFont(head->font(), 13));
        tileColumn->addWidget(head, 0, Qt::AlignLeft);
        tileColumn->addWidget(reviewMuted(WizardReviewState::shownDate(reviewText(review, "created_at")), tile));
        auto *body = new MarkdownView(reviewText(review, "summary_md"), tile);
        body->setVisible(false);
        tileColumn->addWidget(body);
        connect(head, &QToolButton::toggled, body, &QWidget::setVisible);
        column->addWidget(tile);
    }
    _reviews->layout()->addWidget(content);
}
