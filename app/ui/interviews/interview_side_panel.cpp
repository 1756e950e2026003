/*
 * Builds the side column of the interview tab once, as a stack of cards, and then keeps it in step
 * with InterviewScreenState. The state's change signal leads to refresh(), which fills the cards
 * once a first interview state is there. Texts and visibility are set on each pass, while lists
 * are rebuilt only when a signature of their data differs from the one last shown, so rows and
 * players survive frequent repaints. Clicks go the other way, into the state's detached tasks,
 * whose reloads come back as the next change. Paths of downloaded recordings are kept in the
 * panel, because its tiles are replaced on a rebuild.
 */
#include "ui/interviews/interview_side_panel.h"

#include "core/detached.h"
#include "core/files.h"
#include "core/trelk_tokens.h"
#include "core/worker.h"
#include "services/interviews/interview_audio.h"
#include "services/meetings/audio_playback.h"
#include "services/meetings/interview_recorder.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/elided_label.h"
#include "ui/common/flow_layout.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "ui/common/snack_bar.h"
#include "ui/common/wrap_combo_box.h"
#include "ui/interviews/interview_dialogs.h"
#include "ui/interviews/interview_recorder_card.h"
#include "ui/interviews/interview_screen_state.h"
#include "ui/meetings/audio_player_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace {

QLabel *cardTitle(const QString &text, QWidget *parent)
{
    QLabel *title = plainLabel(text, 15, parent);
    title->setFont(sizedFont(title->font(), 15, QFont::DemiBold));
    return title;
}

QLabel *mutedLine(const QString &text, int pixels, QWidget *parent)
{
    QLabel *label = plainLabel(text, pixels, parent);
    setStyleRole(label, "role", QStringLiteral("muted"));
    return label;
}

// Empties the layout for a rebuild, nested layouts included. Widgets are hidden at once because
// deleteLater() acts only when control is back in the event loop; until then the old ones would
// still be drawn beside the new.
void clear(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *inner = item->layout())
            clear(static_cast<QVBoxLayout *>(inner));
        // This frees the layout's entry, or the nested layout itself; a widget is not owned by its
        // entry and goes through deleteLater() above.
        delete item;
    }
}

// A recording of the platform: a box to tap until its local copy is known, then the player bar.
class RecordingTile : public QWidget {
public:
    // A non-empty `known` path means the audio was already fetched for an earlier tile, so the
    // player is shown straight away. Otherwise the box waits for a tap, and a failed fetch leaves
    // it ready for another.
    RecordingTile(QString label, int seconds, std::function<QCoro::Task<std::optional<QString>>()> fetch, QString known,
                  std::function<void(QString)> found, QWidget *parent)
        : QWidget(parent), _label(std::move(label)), _seconds(seconds), _fetch(std::move(fetch)), _found(std::move(found))
    {
        setObjectName(QStringLiteral("interview.recording"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        _box = new InterviewCard(InterviewCard::Tint::soft, this);
        _box->setObjectName(QStringLiteral("interview.recording.open"));
        _box->setCursor(Qt::PointingHandCursor);
        _box->column()->setContentsMargins(10, 6, 10, 6);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        _spinner = new SmallSpinner(_box, 14);
        _play = interviewIcon(TrelkIcon::PlayCircle, 18, _box, TrelkTokens::current().accent());
        row->addWidget(_spinner);
        row->addWidget(_play);
        auto *name = new ElidedLabel(_box);
        name->setFullText(_label);
        name->setFont(sizedFont(name->font(), 12));
        // The name takes all spare width and is cut when too long, while the time stays whole on
        // one line.
        row->addWidget(name, 1);
        QLabel *time = mutedLine(formatElapsed(std::chrono::seconds(_seconds)), 12, _box);
        time->setWordWrap(false);
        row->addWidget(time);
        _box->column()->addLayout(row);
        // The box is a plain card without a click signal, so its mouse releases are caught here.
        _box->installEventFilter(this);
        layout->addWidget(_box);
        if (!known.isEmpty())
            _showPlayer(known);
        else
            _refresh();
    }

protected:
    // A release during a download is ignored, so a second tap cannot start a second fetch. The
    // telemetry wrapper returns a callable, which is called on the spot. The event is passed on in
    // either case.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _box && event->type() == QEvent::MouseButtonRelease && !_loading
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            Telemetry::on(QStringLiteral("interview.recording.open"), [this] { runDetached(_open(), "recording open"); })();
        return QWidget::eventFilter(watched, event);
    }

private:
    QCoro::Task<void> _open()
    {
        // A rebuild of the recordings card can delete this tile during the download. The task then
        // ends without touching members, and the path is not handed to the panel either.
        const QPointer<RecordingTile> self(this);
        _loading = true;
        _refresh();
        auto fetching = _fetch();
        const std::optional<QString> path = co_await std::move(fetching);
        if (!self)
            co_return;
        _loading = false;
        _refresh();
        if (!path) {
            showSnackBar(this, QStringLiteral("Запись не скачалась"));
            co_return;
        }
        // The panel learns the path before the player appears, so a tile built later for the same
        // recording starts as a player.
        if (_found)
            _found(*path);
        _showPlayer(*path);
        // One tap both fetches and plays: the user need not press again in the player that
        // replaced the box.
        AudioPlayback::instance().toggle(*path);
    }

    void _refresh()
    {
        _spinner->setVisible(_loading);
        _play->setVisible(!_loading);
    }

    // Swaps the box for the player for the rest of the tile's life; nothing shows the box again.
    // The player takes milliseconds, and the seconds are widened before the multiplication so that
    // it is done in 64 bits: 90 s gives 90000.
    void _showPlayer(const QString &path)
    {
        _box->hide();
        layout()->addWidget(new AudioPlayerBar(path, qint64(_seconds) * 1000, _label, this));
    }

    QString _label;
    int _seconds;
    std::function<QCoro::Task<std::optional<QString>>()> _fetch;
    // Tells the owner of the tile where the local copy is; may be empty.
    std::function<void(QString)> _found;
    InterviewCard *_box;
    SmallSpinner *_spinner;
    QLabel *_play;
    bool _loading = false;
};

// One job of this project's queue; its status, progress and buttons follow the job in place.
class JobRow : public QWidget {
public:
    // Builds the fixed parts once; whatever depends on the job's progress is left to refresh(),
    // which reads the job again each time. The click handlers hold their own reference to the job.
    JobRow(TranscribeJobRef job, InterviewScreenState *state, Navigator *navigator, QWidget *parent)
        : QWidget(parent), _job(job)
    {
        setObjectName(QStringLiteral("interview.job"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(8);
        _icon = new QLabel(this);
        _icon->setTextFormat(Qt::PlainText);
        _icon->setFixedSize(20, 20);
        row->addWidget(_icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new ElidedLabel(this);
        title->setFullText(_job->kind == JobKind::full ? QStringLiteral("Вся встреча")
                                                        : (_job->questionTitle.isEmpty() ? QStringLiteral("Ответ") : _job->questionTitle));
        texts->addWidget(title);
        _status = mutedLine(QString(), 12, this);
        _status->setObjectName(QStringLiteral("interview.job.status"));
        texts->addWidget(_status);
        _bar = new QProgressBar(this);
        _bar->setObjectName(QStringLiteral("interview.job.progress"));
        _bar->setTextVisible(false);
        _bar->setFixedHeight(3);
        texts->addWidget(_bar);
        row->addLayout(texts, 1);
        _play = new QToolButton(this);
        _play->setObjectName(QStringLiteral("interview.job.play"));
        _play->setAutoRaise(true);
        // Stays hidden until the file check has found the recording on disk.
        _play->hide();
        connect(_play, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("interview.job.play"), [job] {
            AudioPlayback::instance().toggle(job->file);
        }));
        row->addWidget(_play, 0, Qt::AlignTop);
        _text = new QToolButton(this);
        _text->setObjectName(QStringLiteral("interview.job.text"));
        _text->setAutoRaise(true);
        setPlainToolTip(_text, QStringLiteral("Показать текст"));
        _text->setIcon(trelkIcon(TrelkIcon::TextDocument, TrelkTokens::current().muted(), 18));
        // The navigator is not owned by the row and may be gone by the time of a click, hence the
        // guarded pointer.
        const QPointer<Navigator> nav(navigator);
        connect(_text, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("interview.job.text"), [job, nav] {
            showTranscript(nav, job->kind == JobKind::full ? QStringLiteral("Полная транскрибация интервью") : QStringLiteral("Расшифровка ответа"),
                           job->transcript);
        }));
        row->addWidget(_text, 0, Qt::AlignTop);
        _retry = new QToolButton(this);
        _retry->setObjectName(QStringLiteral("interview.job.retry"));
        _retry->setAutoRaise(true);
        setPlainToolTip(_retry, QStringLiteral("Повторить"));
        _retry->setIcon(trelkIcon(TrelkIcon::Renew, TrelkTokens::current().muted(), 18));
        connect(_retry, &QToolButton::clicked, this, Telemetry::on(QStringLiteral("interview.job.retry"), [job, state] {
            state->queue().retry(job);
        }));
        row->addWidget(_retry, 0, Qt::AlignTop);
        // The first paint does not wait for the disk: the row appears without its play button, and
        // _checkFile() paints it again when the answer is in.
        refresh();
        runDetached(_checkFile(), "queued file check");
    }

    // Brings the row up to date without recreating it, so it can be called for each step of
    // progress. It is also the only place that sets the visibility of the text and retry buttons.
    void refresh()
    {
        const TranscribeJob &job = *_job;
        const TrelkTokens tokens = TrelkTokens::of(palette());
        TrelkIcon icon = TrelkIcon::Clock;
        switch (job.status) {
        case JobStatus::selecting:
        case JobStatus::queued:
            icon = TrelkIcon::Clock;
            break;
        case JobStatus::transcribing:
            icon = TrelkIcon::Hourglass;
            break;
        case JobStatus::sending:
            icon = TrelkIcon::Send;
            break;
        case JobStatus::uploadQueued:
            icon = TrelkIcon::Cloud;
            break;
        case JobStatus::uploadingAudio:
            icon = TrelkIcon::Upload;
            break;
        case JobStatus::done:
            icon = TrelkIcon::CheckCircle;
            break;
        case JobStatus::failed:
            icon = TrelkIcon::Error;
            break;
        }
        _icon->setPixmap(trelkPixmap(icon, 20, job.status == JobStatus::failed ? TrelkTokens::danger() : tokens.muted()));
        _status->setText(interviewJobText(job));
        // Only these three steps show the bar; waiting, finished and failed jobs have the status
        // line alone.
        const bool moving = job.status == JobStatus::transcribing || job.status == JobStatus::uploadingAudio || job.status == JobStatus::sending;
        _bar->setVisible(moving);
        // A known share is shown in thousandths: 0.42 becomes 420 of 1000. Sending, or a step that
        // has not reported progress yet, falls to the 0..0 range, which Qt draws as a bar busy
        // without an end.
        if (moving && job.status != JobStatus::sending && job.progress > 0) {
            _bar->setRange(0, 1000);
            _bar->setValue(int(job.progress * 1000));
        } else {
            _bar->setRange(0, 0);
        }
        // Playback is matched by file, so the button turns into a stop button only in the row
        // whose file is playing.
        const bool playing = AudioPlayback::instance().isPlaying(job.file);
        _play->setVisible(_fileThere);
        setPlainToolTip(_play, playing ? QStringLiteral("Остановить") : QStringLiteral("Послушать запись"));
        _play->setIcon(trelkIcon(playing ? TrelkIcon::Stop : TrelkIcon::PlayCircle, tokens.muted(), 18));
        _text->setVisible(!job.transcript.isEmpty());
        _retry->setVisible(job.status == JobStatus::failed);
    }

private:
    // Looks for the file on a worker thread, so a slow disk does not hold up the interface. It
    // runs once per row, at construction.
    QCoro::Task<void> _checkFile()
    {
        const QPointer<JobRow> self(this);
        const QString file = _job->file;
        // The lambda carries a copy of the path and no `this`: it runs on another thread, where
        // the widget must not be touched.
        auto looking = onWorker([file] { return files::kindOf(file) == files::Kind::File; });
        const bool there = co_await std::move(looking);
        if (!self)
            co_return;
        _fileThere = there;
        refresh();
    }

    TranscribeJobRef _job;
    QLabel *_icon;
    QLabel *_status;
    QProgressBar *_bar;
    QToolButton *_play;
    QToolButton *_text;
    QToolButton *_retry;
    // Result of _checkFile(); false until it has come back.
    bool _fileThere = false;
};

} // namespace

// Creates all cards up front, including those that may stay hidden, so refresh() can use their
// pointers without testing them. `express` changes only the wording and icon of the ready block;
// where its button leads is decided by `onDocuments`.
InterviewSidePanel::InterviewSidePanel(InterviewScreenState *state, Navigator *navigator, std::function<void()> onDocuments,
                                       bool express, QWidget *parent)
    : QScrollArea(parent), _state(state), _navigator(navigator), _onDocuments(std::move(onDocuments)), _express(express)
{
    setObjectName(QStringLiteral("interview.side"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // With no horizontal scrolling the content has to fit the width, which is why long texts here
    // wrap, flow or are cut.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);

    _coverageCard = new InterviewCard(InterviewCard::Tint::plain, content);
    _coverageCard->setObjectName(QStringLiteral("interview.coverage"));
    QVBoxLayout *coverage = _coverageCard->column();
    coverage->addWidget(cardTitle(QStringLiteral("Сценарий обследования"), _coverageCard));
    _scenario = new WrapComboBox(_coverageCard);
    _scenario->setObjectName(QStringLiteral("interview.scenario"));
    _scenario->setPlaceholderText(QStringLiteral("подбирается по материалам"));
    // activated is sent for a choice by the user, not when code sets the index. With
    // currentIndexChanged, refilling the list in _coverage() would itself send a scenario to the
    // platform.
    connect(_scenario, &QComboBox::activated, this, Telemetry::onArg<int>(QStringLiteral("interview.scenario"), [this](int index) {
        runDetached(_state->side()._pickScenario(_scenario->itemData(index).toString()), "interview scenario");
    }));
    coverage->addWidget(_scenario);
    _scenarioNote = mutedLine(QStringLiteral("Подбор — догадка платформы: свой сценарий выбирается руками"), 12, _coverageCard);
    coverage->addWidget(_scenarioNote);
    _scenarioTitle = plainLabel(QString(), 13, _coverageCard);
    _scenarioTitle->setObjectName(QStringLiteral("interview.scenario.title"));
    coverage->addWidget(_scenarioTitle);
    _coverageBar = new QProgressBar(_coverageCard);
    _coverageBar->setObjectName(QStringLiteral("interview.coverage.bar"));
    _coverageBar->setTextVisible(false);
    _coverageBar->setFixedHeight(6);
    coverage->addWidget(_coverageBar);
    _chips = new QWidget(_coverageCard);
    _chipFlow = new FlowLayout(_chips, 6);
    coverage->addWidget(_chips);
    _ready = new InterviewCard(InterviewCard::Tint::tertiary, _coverageCard);
    auto *readyRow = new QHBoxLayout;
    readyRow->addWidget(interviewIcon(TrelkIcon::Verified, 20, _ready), 0, Qt::AlignTop);
    _readyText = plainLabel(_express ? QStringLiteral("Вопросы закрыты: дальше — прототип и макет. Бриф собирается по интервью сам")
                                     : QStringLiteral("Тем достаточно: можно собирать бизнес-требования (BRD) — первичный документ требований"),
                            13, _ready);
    readyRow->addWidget(_readyText, 1);
    _ready->column()->addLayout(readyRow);
    _readyButton = styledButton(_express ? QStringLiteral("К прототипу и макету") : QStringLiteral("К BRD в ИИ-мастере"), QStringLiteral("text"),
                                QStringLiteral("interview.documents"), _ready);
    const std::function<void()> toDocuments = _onDocuments;
    // Without a handler the button is left unconnected and is disabled below, so it does not look
    // as if it would react.
    if (toDocuments)
        connect(_readyButton, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("interview.documents"), toDocuments));
    _readyButton->setEnabled(bool(toDocuments));
    _ready->column()->addWidget(_readyButton, 0, Qt::AlignRight);
    coverage->addWidget(_ready);
    _noLlm = mutedLine(QStringLiteral("LLM-шлюз платформы выключен: новые вопросы агент поднимать не будет"), 12, _coverageCard);
    coverage->addWidget(_noLlm);
    column->addWidget(_coverageCard);

    _digestCard = new InterviewCard(InterviewCard::Tint::plain, content);
    _digestCard->setObjectName(QStringLiteral("interview.digest"));
    QVBoxLayout *digest = _digestCard->column();
    digest->addWidget(cardTitle(QStringLiteral("Сводка материалов"), _digestCard));
    _digestText = plainLabel(QString(), 12, _digestCard);
    _digestText->setObjectName(QStringLiteral("interview.digest.text"));
    digest->addWidget(_digestText);
    _audit = new QWidget(_digestCard);
    auto *auditRow = new QHBoxLayout(_audit);
    auditRow->setContentsMargins(0, 0, 0, 0);
    auditRow->addWidget(new SmallSpinner(_audit, 12), 0, Qt::AlignTop);
    auditRow->addWidget(mutedLine(QStringLiteral("Сверка со всеми материалами идёт в фоне — новые вопросы появятся в списке"), 12, _audit), 1);
    digest->addWidget(_audit);
    // Created without a parent; addLayout() below places it in the card.
    auto *digestButtons = new FlowLayout(nullptr, 8);
    _digestOpen = styledButton(QStringLiteral("Открыть"), QString(), QStringLiteral("interview.digest.open"), _digestCard);
    connect(_digestOpen, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("interview.digest.open"), [this] {
        runDetached(_state->side()._openDigest(), "digest open");
    }));
    _digestRebuild = styledButton(QStringLiteral("Собрать заново"), QStringLiteral("text"), QStringLiteral("interview.digest.rebuild"), _digestCard);
    connect(_digestRebuild, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("interview.digest.rebuild"), [this] {
        runDetached(_state->side().rebuildDigest(), "digest rebuild");
    }));
    digestButtons->addWidget(_digestOpen);
    digestButtons->addWidget(_digestRebuild);
    digest->addLayout(digestButtons);
    column->addWidget(_digestCard);

    _recorder = new InterviewRecorderCard(_state, content);
    column->addWidget(_recorder);

    _recordings = new InterviewCard(InterviewCard::Tint::plain, content);
    _recordings->setObjectName(QStringLiteral("interview.recordings"));
    column->addWidget(_recordings);

    _queue = new InterviewCard(InterviewCard::Tint::plain, content);
    _queue->setObjectName(QStringLiteral("interview.queue"));
    _queue->column()->addWidget(cardTitle(QStringLiteral("Расшифровка и отправка"), _queue));
    // The rows have a layout of their own, so clearing them leaves the card's title in place.
    _queueRows = new QVBoxLayout;
    _queueRows->setSpacing(4);
    _queue->column()->addLayout(_queueRows);
    column->addWidget(_queue);
    // Takes up the spare height, so the cards keep to the top when few are visible.
    column->addStretch(1);
    setWidget(content);
    connect(_state, &Notifier::changed, this, &InterviewSidePanel::refresh);
    // The state may have loaded before the panel was made, and then no signal would come to fill
    // it.
    refresh();
}

// Icons are drawn into pixmaps with the colours of the moment, so a new palette does not reach
// those already made. Forgetting the signatures makes the next refresh() rebuild these lists. The
// scenario list is left alone, since its entries are plain text.
void InterviewSidePanel::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // Cards made for the other theme are made again.
        _recordingsShown.clear();
        _queueShown.clear();
        _topicsShown.clear();
        refresh();
    }
}

// The two button icons come before the check for a loaded state, so they are there, in the right
// colours, before the first reply.
void InterviewSidePanel::refresh()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    _readyButton->setIcon(trelkIcon(_express ? TrelkIcon::Layout : TrelkIcon::Document, tokens.accent(), 18));
    _digestOpen->setIcon(trelkIcon(TrelkIcon::Document, tokens.accent(), 18));
    if (!_state->state())
        return;
    _coverage();
    _digest();
    _recorder->refresh();
    _recordingsCard();
    _queueCard();
}

// Shows the list of scenarios when the platform gave one, and otherwise only the title of the
// current scenario as text.
void InterviewSidePanel::_coverage()
{
    const InterviewState &state = *_state->state();
    const bool listed = !state.scenarios.isEmpty();
    _scenario->setVisible(listed);
    _scenarioNote->setVisible(listed);
    _scenarioTitle->setVisible(!listed);
    _scenarioTitle->setText(state.scenarioTitle.isEmpty() ? QStringLiteral("подбирается по материалам") : state.scenarioTitle);
    // The chosen id is part of the signature, so a different choice refills the box even when the
    // list itself is the same. An unchanged signature leaves the box alone, and with it a popup
    // the user may have open.
    QString scenarios = state.scenarioId;
    for (const Json &scenario : state.scenarios)
        scenarios += QLatin1Char('\n') + QString::fromUtf8(json::dump(scenario));
    if (scenarios != _scenariosShown) {
        _scenariosShown = scenarios;
        _scenario->clear();
        for (const Json &scenario : state.scenarios) {
            // A scenario that belongs to no workgroup is the platform's own and is marked as such
            // in the list.
            const bool platform = json::scalarText(scenario, "workgroup_id").isEmpty();
            _scenario->addItem(json::scalarText(scenario, "title") + (platform ? QStringLiteral(" · платформенный") : QString()),
                               json::scalarText(scenario, "id"));
        }
        // Index -1 selects nothing and lets the placeholder show. findData() gives the same -1
        // when the chosen id is not in the list.
        _scenario->setCurrentIndex(state.scenarioId.isEmpty() ? -1 : _scenario->findData(state.scenarioId));
    }

    // With nothing to count the bar is hidden rather than set to 0 of 0, which Qt would draw as
    // endless work.
    const bool counted = state.total > 0;
    _coverageBar->setVisible(counted);
    _chips->setVisible(counted);
    if (counted) {
        _coverageBar->setRange(0, state.total);
        // QProgressBar ignores a value above its maximum, so 9 done of 8 would leave the old value
        // standing; the lesser number makes it 8, a full bar.
        _coverageBar->setValue(std::min(state.done, state.total));
        // One line per topic, its title followed by + or -, so a topic that becomes covered
        // changes the signature as much as a new title does. Two topics could give "Сроки+" and
        // "Бюджет-".
        QString topics;
        for (const Topic &topic : state.topics)
            topics += topic.title + QLatin1Char(topic.covered ? '+' : '-') + QLatin1Char('\n');
        if (topics != _topicsShown) {
            _topicsShown = topics;
            // The same steps as in clear(), written out because the chips lie in a flow layout.
            while (QLayoutItem *item = _chipFlow->takeAt(0)) {
                if (QWidget *chip = item->widget()) {
                    chip->hide();
                    chip->deleteLater();
                }
                delete item;
            }
            const TrelkTokens tokens = TrelkTokens::of(palette());
            for (const Topic &topic : state.topics) {
                auto *chip = new QWidget(_chips);
                chip->setObjectName(QStringLiteral("interview.topic"));
                auto *row = new QHBoxLayout(chip);
                row->setContentsMargins(6, 2, 8, 2);
                row->setSpacing(4);
                row->addWidget(interviewIcon(topic.covered ? TrelkIcon::CheckCircle : TrelkIcon::Circle, 14, chip,
                                             topic.covered ? TrelkTokens::success() : tokens.muted()));
                row->addWidget(plainLabel(topic.title, 12, chip, false));
                _chipFlow->addWidget(chip);
            }
        }
    }
    // Set outside the counted block: readiness is a flag of its own and does not depend on there
    // being topics to count.
    _ready->setVisible(state.readyForRequirements);
    _noLlm->setVisible(!state.llm);
}

// A ready digest is looked at before one being built. While a new one replaces an outdated one,
// the card therefore says that the old one still serves and keeps it open for reading.
void InterviewSidePanel::_digest()
{
    const InterviewState &state = *_state->state();
    _digestCard->setVisible(state.digestNeeded() || state.digestReady());
    QString text;
    if (state.digestReady())
        text = state.digestFresh() ? QStringLiteral("Готова: ответы заказчика разбираются по ней за десятки секунд, а со всеми материалами разговор сверяется фоном.")
                                   : QStringLiteral("Документы поменялись — собирается новая; пока ходы идут по прежней.");
    else
        text = state.digestBuilding() ? QStringLiteral("Собирается: модель читает все материалы целиком — несколько минут. До этого ответы разбираются по всем материалам, медленнее.")
                                      : QStringLiteral("Ещё не собрана — соберётся, как только откроете интервью.");
    _digestText->setText(text);
    _audit->setVisible(state.auditing());
    _digestOpen->setVisible(state.digestReady());
    // Hidden during a build, so a second build cannot be asked for from here.
    _digestRebuild->setVisible(!state.digestBuilding());
}

void InterviewSidePanel::_recordingsCard()
{
    // A list not loaded yet is treated like an empty one: the card stays hidden.
    const QList<Json> list = _state->side().recordings().value_or(QList<Json>());
    _recordings->setVisible(!list.isEmpty());
    // The signature is the whole JSON of each recording, so a change in any field, such as
    // stt_state, rebuilds the card. An unchanged list returns early and leaves players and running
    // downloads untouched.
    QString signature;
    for (const Json &recording : list)
        signature += QString::fromUtf8(json::dump(recording)) + QLatin1Char('\n');
    if (signature == _recordingsShown)
        return;
    _recordingsShown = signature;
    QVBoxLayout *column = _recordings->column();
    // Done before the test for an empty list, so rows of recordings that are gone do not stay
    // behind.
    clear(column);
    if (list.isEmpty())
        return;
    auto *head = new QHBoxLayout;
    head->addWidget(interviewIcon(TrelkIcon::AudioTrack, 18, _recordings));
    head->addWidget(cardTitle(QStringLiteral("Записи интервью"), _recordings), 1);
    head->addWidget(mutedLine(QString::number(list.size()), 12, _recordings));
    column->addLayout(head);

    InterviewScreenState *owner = _state;
    // First pass: status rows for recordings whose transcription is waiting, failed or superseded.
    // A recording in another state gets no such row, but may still get a tile below.
    for (const Json &recording : list) {
        const QString stt = json::scalarText(recording, "stt_state");
        if (stt != QLatin1String("queued") && stt != QLatin1String("failed") && stt != QLatin1String("superseded"))
            continue;
        auto *row = new QWidget(_recordings);
        row->setObjectName(QStringLiteral("interview.recording.status"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(plainLabel(json::scalarText(recording, "kind") == QLatin1String("full") ? QStringLiteral("Вся встреча")
                                                                                                : json::scalarText(recording, "question"),
                                    13, row));
        // A failure shows the platform's own text from stt_error; the last branch is left for
        // "queued", the only other state let through above.
        const QString subtitle = stt == QLatin1String("failed")       ? json::scalarText(recording, "stt_error")
                                 : stt == QLatin1String("superseded") ? QStringLiteral("Запись обработана. Сохранён ранее принятый ответ.")
                                                                      : QStringLiteral("Расшифровывается на сервере");
        QLabel *sub = mutedLine(subtitle, 12, row);
        sub->setObjectName(QStringLiteral("interview.recording.stt"));
        texts->addWidget(sub);
        line->addLayout(texts, 1);
        if (stt == QLatin1String("failed")) {
            // Copied for the click handler, which runs long after this loop and its list have
            // ended.
            const QString id = json::scalarText(recording, "id");
            QPushButton *again = styledButton(QStringLiteral("Повторить"), QStringLiteral("text"), QStringLiteral("interview.recording.retry"), row);
            connect(again, &QPushButton::clicked, this, [owner, id] { runDetached(owner->side().retryRecording(id), "recording retry"); });
            line->addWidget(again, 0, Qt::AlignTop);
        }
        column->addWidget(row);
    }
    const QString projectId = _state->project().id;
    const QPointer<InterviewSidePanel> self(this);
    // The helper itself captures by reference, as it is used only within this call. The two
    // lambdas it hands to a tile live as long as the tile, so they hold copies of the project id,
    // the recording and its id.
    auto tile = [&](const Json &recording, const QString &label) {
        const QString id = json::scalarText(recording, "id");
        const int seconds = int(json::number(recording, "duration_s"));
        auto fetch = [projectId, recording]() { return InterviewAudio::path(projectId, recording); };
        // Runs when a download ends, which is why it reaches the panel through a guarded pointer.
        auto found = [self, id](QString path) {
            if (self)
                self->_paths.insert(id, path);
        };
        // An id without a stored path gives an empty string, and the tile starts as a box to tap.
        // After a rebuild, a recording fetched earlier comes back directly as a player.
        column->addWidget(new RecordingTile(label, seconds, fetch, _paths.value(id), found, _recordings));
    };
    // Whole meetings get their tiles in this pass, and answers are only counted, since their
    // number stands in the heading above them. A second pass then adds the answers, so they follow
    // the meetings whatever the order of the list.
    int answers = 0;
    for (const Json &recording : list) {
        if (json::scalarText(recording, "kind") == QLatin1String("full")) {
            const QString when = interviewShortDate(json::scalarText(recording, "created_at"));
            const bool dated = !json::scalarText(recording, "created_at").isEmpty();
            tile(recording, QStringLiteral("Вся встреча") + (dated ? QStringLiteral(" · ") + when : QString()));
        } else if (json::scalarText(recording, "kind") == QLatin1String("answer")) {
            ++answers;
        }
    }
    if (answers > 0) {
        column->addSpacing(4);
        column->addWidget(mutedLine(QStringLiteral("Ответы заказчика: ") + QString::number(answers), 12, _recordings));
        for (const Json &recording : list)
            if (json::scalarText(recording, "kind") == QLatin1String("answer"))
                tile(recording, QStringLiteral("Ответ · ") + interviewShortDate(json::scalarText(recording, "created_at")));
    }
}

void InterviewSidePanel::_queueCard()
{
    const QList<TranscribeJobRef> jobs = _state->projectJobs();
    _queue->setVisible(!jobs.isEmpty());
    // Made from the addresses of the jobs, not their contents: it changes when a job is added,
    // removed or moved, but not when one makes progress. That keeps the rows, and the buttons
    // under the pointer, in place while a job runs.
    QString signature;
    for (const TranscribeJobRef &job : jobs)
        signature += QString::number(quintptr(job.get()), 16) + QLatin1Char(' ');
    if (signature != _queueShown) {
        _queueShown = signature;
        clear(_queueRows);
        for (const TranscribeJobRef &job : jobs)
            _queueRows->addWidget(new JobRow(job, _state, _navigator, _queue));
        // New rows have already refreshed themselves in their constructor.
        return;
    }
    // The same jobs in the same order: each row rereads its own job. Rows waiting for deletion are
    // no longer in the layout, so they are not reached.
    for (int i = 0; i < _queueRows->count(); ++i)
        if (auto *row = dynamic_cast<JobRow *>(_queueRows->itemAt(i)->widget()))
            row->refresh();
}
