/*
 * Builds the widgets for one video once and keeps them in step with its VideoRecordingState.
 * Clicks call the state; its changed signal runs _refresh(), which rewrites texts and visibility,
 * and its snack signal becomes a message on screen. A recording that is no longer available gets a
 * single line of text and no controls.
 */
#include "ui/standups/video_recording_view.h"

#include "core/detached.h"
#include "core/plural.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"
#include "ui/standups/standup_rows.h"
#include "ui/standups/video_recording_state.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

using namespace standups;

namespace {

// "30 дней", "1 день", "2 дня".
QString keepingDays(qint64 days) { return plural::counted(days, QStringLiteral("день"), QStringLiteral("дня"), QStringLiteral("дней")); }

} // namespace

VideoRecordingView::VideoRecordingView(Json record, QWidget *parent) : VideoRecordingView(new VideoRecordingState(std::move(record)), parent)
{
    // Possible only after the delegated constructor, when this object can take children. It makes
    // the view own a state it created itself; a state passed to the other constructor keeps its
    // own owner.
    _state->setParent(this);
}

VideoRecordingView::VideoRecordingView(VideoRecordingState *state, QWidget *parent) : QWidget(parent), _state(state)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (!_state->available()) {
        QLabel *gone = mutedLine(QStringLiteral("Видеозапись удалена по сроку хранения — осталась стенограмма."), this);
        gone->setObjectName(QStringLiteral("videoGone"));
        column->addWidget(gone);
        // Leaves _keeping, _save, _saving and _reset null. _refresh() uses them unchecked, so it
        // must not be called or connected on this path.
        return;
    }
    const TrelkTokens tokens = TrelkTokens::current();
    auto *watch = new QPushButton(trelkIcon(TrelkIcon::PlayCircle, tokens.onAccent()), QStringLiteral("Смотреть видео в браузере"), this);
    watch->setObjectName(QStringLiteral("video.open"));
    setStyleRole(watch, "variant", QStringLiteral("filled"));
    connect(watch, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("video.open"), [this] { _open(); }));
    column->addWidget(watch, 0, Qt::AlignLeft);
    auto *row = new QWidget(this);
    auto *flow = new FlowLayout(row, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    _keeping = mutedLine(QString(), row);
    _keeping->setObjectName(QStringLiteral("keeping"));
    flow->addWidget(_keeping);
    _save = new QPushButton(trelkIcon(TrelkIcon::Download, tokens.accent()), QStringLiteral("Сохранить видео"), row);
    _save->setObjectName(QStringLiteral("video.save"));
    // A click handler cannot wait for a coroutine, so the save is started detached and reports its
    // outcome through the snack signal.
    connect(_save, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("video.save"), [this] { runDetached(_state->save(), "video save"); }));
    flow->addWidget(_save);
    _saving = mutedLine(QString(), row);
    _saving->setObjectName(QStringLiteral("saving"));
    flow->addWidget(_saving);
    _reset = new QPushButton(trelkIcon(TrelkIcon::Renew, tokens.accent()), QStringLiteral("Сбросить счётчик"), row);
    _reset->setObjectName(QStringLiteral("video.keep"));
    // Set once and not in _refresh(), because the number of days comes from the record, which
    // stays the same for the state's lifetime.
    setPlainToolTip(_reset, QStringLiteral("Видео нужно дольше — хранить ещё ") + keepingDays(_state->keepDays()) + QStringLiteral(" с сегодняшнего дня"));
    connect(_reset, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("video.keep"), [this] { runDetached(_state->reset(), "video keep"); }));
    flow->addWidget(_reset);
    column->addWidget(row);
    // A state passed in may outlive this view. Both connections are tied to this view, so they end
    // with it.
    connect(_state, &Notifier::changed, this, &VideoRecordingView::_refresh);
    connect(_state, &VideoRecordingState::snack, this, [this](const QString &text) { _snack(this, text); });
    // The two muted lines were created empty. This first call fills them, and shows the progress
    // at once if the state is already downloading.
    _refresh();
}

void VideoRecordingView::_refresh()
{
    _keeping->setText(QStringLiteral("Видео хранится на сервере ") + keepingDays(_state->keepDays()) + QStringLiteral(" и будет удалено ")
                      + VideoRecordingState::dateText(_state->deleteAt()) + QLatin1Char('.'));
    const std::optional<double> progress = _state->progress();
    // The save button and the progress line replace each other: just one of them is set visible.
    _save->setVisible(!progress);
    _saving->setVisible(bool(progress));
    // A fraction of 0.256 reads as 26%. At 0, when the size is unknown or nothing has arrived yet,
    // an ellipsis stands in for the percentage.
    if (progress)
        _saving->setText(QStringLiteral("⟳ Сохраняю видео")
                         + (*progress > 0 ? QStringLiteral(" · ") + QString::number(qRound(*progress * 100)) + QLatin1Char('%') : QStringLiteral("…")));
    _reset->setEnabled(!_state->extending());
}

void VideoRecordingView::_open()
{
    QString refusal;
    // Worked out on each click, so it follows the server address currently in the settings. A
    // refusal is shown as a message and no browser opens.
    const QUrl address = _state->url(&refusal);
    if (!address.isValid()) {
        _snack(this, refusal);
        return;
    }
    QDesktopServices::openUrl(address);
}
