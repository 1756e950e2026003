/*
 * Lays out every part of the recogniser block once and then only shows, hides and refills them. A
 * click on the install button starts the state's coroutine; progress comes back through the
 * changed signal, and _refresh() reads a new RecogniserStatus each time.
 */
#include "ui/meetings/recogniser_settings.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/icons.h"
#include "ui/common/plain_label.h"
#include "ui/meetings/recogniser_settings_state.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

RecogniserSettings::RecogniserSettings(QWidget *parent) : QWidget(parent), _state(new RecogniserSettingsState(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    _readyIcon = new QLabel(this);
    _readyIcon->setTextFormat(Qt::PlainText);
    _readyIcon->setPixmap(trelkIcon(TrelkIcon::CheckCircle, TrelkTokens::success(), 20).pixmap(20, 20));
    line->addWidget(_readyIcon, 0, Qt::AlignTop);
    _text = plainLabel(QString(), 13, this);
    _text->setObjectName(QStringLiteral("whisperStatus"));
    line->addWidget(_text, 1);
    column->addLayout(line);
    _bar = new QProgressBar(this);
    // The percentage stands in the status text, so the bar carries none.
    _bar->setTextVisible(false);
    _bar->setMaximumHeight(6);
    column->addWidget(_bar);
    _log = new QLabel(this);
    _log->setObjectName(QStringLiteral("whisperLog"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(11);
    _log->setFont(mono);
    _log->setWordWrap(true);
    _log->setTextFormat(Qt::PlainText);
    _log->setFrameShape(QFrame::StyledPanel);
    _log->setMargin(8);
    column->addWidget(_log);
    _install = new QPushButton(QStringLiteral("Установить whisper и модель"), this);
    _install->setObjectName(QStringLiteral("settings.whisper.install"));
    setStyleRole(_install, "variant", QStringLiteral("filled"));
    connect(_install, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("settings.whisper.install"), [this] { runDetached(_state->install(), "whisper install"); }));
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(_install);
    buttonRow->addStretch(1);
    column->addLayout(buttonRow);

    connect(_state, &Notifier::changed, this, &RecogniserSettings::_refresh);
    _refresh();
}

// Sets every part on every call, including those to be hidden or emptied, so nothing stays behind
// from an earlier status, such as the red text of a failure after a new attempt begins.
void RecogniserSettings::_refresh()
{
    const RecogniserStatus status = _state->status();
    using Shown = RecogniserStatus::Shown;
    _readyIcon->setVisible(status.shown == Shown::ready);
    _text->setText(status.text);
    // Only a failure can be selected with the mouse, so its message can be copied; the same goes
    // for the log below.
    _text->setTextInteractionFlags(status.failed ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    setStyleRole(_text, "role", status.failed ? QStringLiteral("danger") : QString());
    _bar->setVisible(status.shown == Shown::working);
    if (status.shown == Shown::working) {
        if (status.progress < 0) {
            // Equal limits of zero turn the bar into Qt's moving busy indicator, for work whose
            // progress is not known.
            _bar->setRange(0, 0);
        } else {
            // The range is set again before the value, because an earlier call may have left it at
            // 0 to 0. Thousandths move the bar more finely than the text does: 0.457 gives 457
            // here and "46%" there.
            _bar->setRange(0, 1000);
            _bar->setValue(int(std::lround(status.progress * 1000)));
        }
    }
    // An empty log is hidden, or its frame would stand there as an empty box.
    _log->setVisible(!status.log.isEmpty());
    _log->setText(status.log);
    _log->setTextInteractionFlags(status.failed ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    // Visible only with the offer, so no second installation can be started from here while one is
    // running.
    _install->setVisible(status.shown == Shown::offer);
    // On the filled button the icon takes the window's colour, as its text does.
    _install->setIcon(trelkIcon(TrelkIcon::Download, palette().color(QPalette::Window), 18));
}
