/*
 * Shows a run's streamed output in a dialog and copies all of it on request. JobConsoleState owns
 * the text and emits changed; the dialog answers by arming a one-shot timer, whose timeout pulls
 * the tail, the cut flag and the ended flag into the widgets. The stream starts at the end of the
 * constructor, once the widgets and connections it will reach exist. Closing stops the stream
 * through the state's dispose.
 */
#include "ui/infra/job_console.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/bounded_text_view.h"
#include "ui/common/navigator.h"
#include "ui/infra/infra_glyphs.h"
#include "ui/infra/infra_screen.h"
#include "ui/infra/job_console_state.h"
#include "ui/local_run/run_panel_parts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

using runparts::button;
using runparts::label;
using runparts::spinner;
using statuscolour::grey;

JobConsole::JobConsole(QString projectId, Json run, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("job-console"));
    _state = new JobConsoleState(std::move(projectId), std::move(run), this);
    const QString title = json::scalarText(_state->run(), "name") + QStringLiteral(" · ") + json::scalarText(_state->run(), "env");
    setWindowTitle(title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    auto *head = new QHBoxLayout;
    QLabel *heading = label(title, this, 16);
    heading->setWordWrap(false);
    setStyleRole(heading, "role", QStringLiteral("title"));
    head->addWidget(heading);
    _spinner = spinner(this);
    _spinner->setObjectName(QStringLiteral("jobConsoleSpinner"));
    head->addWidget(_spinner, 0, Qt::AlignVCenter);
    head->addStretch(1);
    column->addLayout(head);

    _pages = new QStackedWidget(this);
    _pages->setFixedSize(760, 460);
    _pages->setStyleSheet(QStringLiteral("QStackedWidget, QPlainTextEdit, QLabel#jobConsoleWaiting { background: #14161a; color: #ffffff; border-radius: 8px; }"));
    _cut = label(QStringLiteral("Показан конец вывода; «Скопировать» копирует его целиком."), this, 12, &grey);
    _cut->setObjectName(QStringLiteral("jobConsoleCut"));
    _cut->hide();
    column->addWidget(_cut);
    QLabel *waiting = label(QStringLiteral("Ожидание вывода…"), _pages, 13);
    waiting->setObjectName(QStringLiteral("jobConsoleWaiting"));
    waiting->setAlignment(Qt::AlignCenter);
    _pages->addWidget(waiting);
    _output = new BoundedTextView(QStringLiteral("jobConsoleOutput"), _pages);
    _output->editor()->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono = infraMonoFont(font(), 12);
    mono.setPointSizeF(11.5 * 0.75);
    _output->editor()->setFont(mono);
    _pages->addWidget(_output);
    column->addWidget(_pages);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(button(QStringLiteral("Скопировать"), QStringLiteral("job-console.copy"), [this] { runDetached(_copy(), "job console copy"); }, this, "text"));
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    column->addLayout(buttons);

    _frame.setSingleShot(true);
    _frame.setInterval(16);
    connect(&_frame, &QTimer::timeout, this, &JobConsole::_flush);
    connect(_state, &JobConsoleState::changed, this, &JobConsole::_onChanged);
    _state->start();
}

// Covers a dialog destroyed without passing through done. The state is a child object, deleted
// after this body has run, so it can still be called here.
JobConsole::~JobConsole() { _state->dispose(); }

void JobConsole::done(int result)
{
    // accept and reject both end in done, so this override covers the close button and Esc alike.
    // The pending frame is dropped because nobody will see it.
    _frame.stop();
    _state->dispose();
    QDialog::done(result);
}

void JobConsole::_onChanged()
{
    // A running timer is left alone: restarting it for every piece would keep pushing the timeout
    // away, and a fast stream would never be painted. Fifty changes within 16 ms end in one
    // _flush.
    if (!_frame.isActive())
        _frame.start(16);
}

void JobConsole::_flush()
{
    // The version test skips text that is already on view. The empty test keeps the waiting page
    // when the stream ends without output, since the end raises the version too.
    if (_shown != _state->version() && !_state->empty()) {
        _shown = _state->version();
        QScrollBar *bar = _output->editor()->verticalScrollBar();
        // Must be read before setText, which changes the scroll range. Only a view that stood at
        // its end is moved to the new end afterwards.
        const bool atEnd = bar->value() >= bar->maximum();
        // The tail is one piece of the view: set whole, it shows where the output ends.
        _output->setText(_state->tail());
        _cut->setVisible(_state->cut());
        _pages->setCurrentWidget(_output);
        if (atEnd)
            bar->setValue(bar->maximum());
    }
    // Outside the block above, so the spinner also goes when a run ends without any text.
    _spinner->setVisible(!_state->ended());
}

QCoro::Task<void> JobConsole::_copy()
{
    // The dialog may be destroyed while the file is being read; the clipboard is then left as it
    // was.
    const QPointer<JobConsole> self(this);
    auto reading = _state->whole();
    const QString text = co_await std::move(reading);
    if (self)
        QGuiApplication::clipboard()->setText(text);
}

QCoro::Task<void> InfraScreen::showJobConsole(QPointer<Navigator> navigator, QString projectId, Json run)
{
    if (!navigator)
        co_return;
    auto *console = new JobConsole(std::move(projectId), std::move(run));
    auto showing = navigator->showDialog(console, Telemetry::dialog(QStringLiteral("job-console")));
    co_await std::move(showing);
}
