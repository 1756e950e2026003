/*
 * Shows the output of one child process in a dialog with a status, a busy mark and buttons to
 * copy, stop and close. The state object owns the process and the text; each change it announces
 * runs _showOutput(), which brings the text field up to date with the smallest edit it can, and
 * then _refresh(), which derives the status and the buttons from the exit code. Both the dialog's
 * finished signal and its destructor abandon the state, so a process cannot outlive the console.
 * The static show() wraps all this into one awaitable yes or no.
 */
#include "ui/local_run/process_console.h"

#include "core/text_cut.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_text.h"

#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QColor consoleBackground(0x1E, 0x21, 0x26);
const QColor runningColour(0x5B, 0x6B, 0x82); // blue-grey

// The small turning circle beside "выполняется".
class BusyMark : public QWidget {
public:
    explicit BusyMark(QWidget *parent) : QWidget(parent), _spin(new QTimer(this))
    {
        setFixedSize(14, 14);
        // 12 degrees every 33 ms make a full turn in 30 steps, about one second.
        _spin->setInterval(33);
        connect(_spin, &QTimer::timeout, this, [this] {
            _angle = (_angle + 12) % 360;
            update();
        });
    }

    void setColour(const QColor &colour)
    {
        _colour = colour;
        update();
    }

protected:
    // The timer follows visibility, so hiding the mark in _refresh() also ends its repaints.
    void showEvent(QShowEvent *) override { _spin->start(); }
    void hideEvent(QHideEvent *) override { _spin->stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(_colour, 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt takes arc angles in sixteenths of a degree and counts them counterclockwise, hence
        // the factor 16 and the minus for a clockwise turn. The span of 270 degrees leaves a
        // quarter open, which makes the turning visible. The inset of 1.5 keeps the 2 px pen
        // inside the widget.
        painter.drawArc(QRectF(1.5, 1.5, width() - 3, height() - 3), -_angle * 16, 270 * 16);
    }

private:
    QTimer *_spin;
    QColor _colour = runningColour;
    int _angle = 0;
};

} // namespace

// The state sets the starter going in its own constructor, before the widgets exist, so the
// constructor ends with its own _refresh() rather than waiting for a first change.
ProcessConsole::ProcessConsole(QString title, ProcessStarter starter, QString hint, QWidget *parent)
    : QDialog(parent), _hint(std::move(hint)), _state(new ProcessConsoleState(std::move(starter), this))
{
    setObjectName(QStringLiteral("process-console"));
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);
    // The dialog keeps to its size hint: it grows by itself when the hint label appears, and the
    // user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(trelkTextStyles(font()).titleMedium);
    heading->setMinimumWidth(0);
    // With the width hint ignored, a long title is clipped instead of widening the dialog; the
    // tooltip carries it in full.
    heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setPlainToolTip(heading, title);
    _busy = new BusyMark(this);
    _status = new QLabel(this);
    _status->setTextFormat(Qt::PlainText);
    _status->setFont(trelkTextStyles(font()).labelLarge);
    header->addWidget(heading, 1);
    header->addWidget(_busy, 0, Qt::AlignVCenter);
    header->addWidget(_status, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    _output = new QPlainTextEdit;
    _output->setObjectName(QStringLiteral("process-console.output"));
    _output->setReadOnly(true);
    _output->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _output->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The style sheet's minimum height of text fields would win over a fixed size of the field itself.
    auto *outputArea = new QWidget(this);
    outputArea->setFixedSize(outputSize);
    auto *outputLayout = new QVBoxLayout(outputArea);
    outputLayout->setContentsMargins(0, 0, 0, 0);
    outputLayout->addWidget(_output);
    _output->setPlaceholderText(QStringLiteral("Ожидание вывода…"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    _output->setFont(mono);
    QPalette outputPalette = _output->palette();
    outputPalette.setColor(QPalette::PlaceholderText, QColor(0xA8, 0xB0, 0xBB));
    _output->setPalette(outputPalette);
    layout->addWidget(outputArea);

    _hintLabel = new QLabel(_hint, this);
    _hintLabel->setTextFormat(Qt::PlainText);
    _hintLabel->setWordWrap(true);
    // A wrapping label needs a fixed width to get the right height, and this one lines up with the
    // output.
    _hintLabel->setFixedWidth(outputSize.width());
    QFont hintFont = font();
    hintFont.setPixelSize(12);
    _hintLabel->setFont(hintFont);
    _hintLabel->hide();
    layout->addWidget(_hintLabel);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *copy = new QPushButton(QStringLiteral("Скопировать"), this);
    _stop = new QPushButton(QStringLiteral("Остановить"), this);
    _close = new QPushButton(this);
    setStyleRole(_close, "variant", QStringLiteral("filled"));
    buttons->addWidget(copy);
    buttons->addStretch(1);
    buttons->addWidget(_stop);
    buttons->addWidget(_close);
    layout->addLayout(buttons);

    connect(copy, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("console.copy"), [this] {
        QGuiApplication::clipboard()->setText(_state->output());
    }));
    connect(_stop, &QPushButton::clicked, this,
            Telemetry::on(QStringLiteral("console.stop"), [this] { _state->stop(); }));
    // While the process runs the exit code is empty and compares unequal to 0, so closing early
    // counts as rejected, like a failure.
    connect(_close, &QPushButton::clicked, this, [this] { done(_state->exitCode() == 0 ? Accepted : Rejected); });
    // Whichever way the dialog goes, a process that still runs goes with it.
    connect(this, &QDialog::finished, _state, &ProcessConsoleState::abandon);
    connect(_state, &ProcessConsoleState::changed, this, [this] {
        _showOutput();
        _refresh();
    });
    _refresh();
}

// Covers a dialog deleted without having finished. The state is a child and still alive here, and
// a second abandon() does nothing.
ProcessConsole::~ProcessConsole() { _state->abandon(); }

QCoro::Task<bool> ProcessConsole::show(Navigator *context, QString title, ProcessStarter starter, QString hint)
{
    // Without a navigator the starter is never called, so no process is started.
    if (!context)
        co_return false;
    auto *console = new ProcessConsole(std::move(title), std::move(starter), std::move(hint));
    auto showing = context->showDialog(console, Telemetry::dialog(QStringLiteral("process-console")));
    const int result = co_await std::move(showing);
    co_return result == QDialog::Accepted;
}

// Exactly 200,000 characters come back unchanged. For 200,001 the cut starts at 100,001; if the
// next line feed is at 100,050 it moves to 100,051, so the kept text begins with a whole line.
QString ProcessConsole::tail(const QString &text)
{
    if (text.size() <= ProcessConsoleState::outputCap)
        return text;
    qsizetype cut = text.size() - ProcessConsoleState::outputKept;
    const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'), cut);
    // A line feed that is the very last character is passed over, as cutting after it would leave
    // nothing but the marker.
    if (lineFeed >= 0 && lineFeed < text.size() - 1)
        cut = lineFeed + 1;
    return QStringLiteral("… начало вывода обрезано …\n") + textcut::from(text, cut);
}

// The counters are compared before the size because size alone misses changes: "10%" overwritten
// by "20%" is as long as before. Cuts come first, since after a cut the remembered offsets no
// longer fit the text.
void ProcessConsole::_showOutput()
{
    const QString &output = _state->output();
    if (_state->cuts() != _shownCuts) {
        _shownCuts = _state->cuts();
        _output->setPlainText(output);
    } else if (_state->rewrites() != _shownRewrites) {
        // Only the last line shown can have been written over: it is shown anew from its start.
        QTextCursor line(_output->document());
        // A document counts a line break as one position, so offsets into the output serve as
        // cursor positions. With "a\n10%" shown, the last line starts at 2, and everything from
        // there on is replaced.
        line.setPosition(int(_shownStable));
        line.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        line.insertText(output.mid(_shownStable));
    } else if (output.size() > _shown) {
        QTextCursor end(_output->document());
        end.movePosition(QTextCursor::End);
        end.insertText(output.mid(_shown));
    }
    // Recorded after whichever branch ran; the next call relies on these describing exactly what
    // the field holds.
    _shownRewrites = _state->rewrites();
    _shown = output.size();
    _shownStable = _state->lineStart();
    if (_scrollScheduled)
        return;
    // The jump to the end waits for the event loop, so several pieces arriving in one pass share a
    // single scroll.
    _scrollScheduled = true;
    QTimer::singleShot(0, this, [this] {
        _scrollScheduled = false;
        _output->verticalScrollBar()->setValue(_output->verticalScrollBar()->maximum());
    });
}

// Runs on each change of the state and on a palette change, so it must give the same result when
// repeated. An empty code means running, 0 means done, and any other value is an error.
void ProcessConsole::_refresh()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    const std::optional<int> code = _state->exitCode();
    QColor colour;
    if (!code) {
        _status->setText(QStringLiteral("выполняется"));
        colour = tokens.legible(runningColour);
    } else if (*code == 0) {
        _status->setText(QStringLiteral("готово"));
        colour = tokens.legible(TrelkTokens::success());
    } else {
        _status->setText(QStringLiteral("ошибка, код %1").arg(*code));
        colour = tokens.legible(TrelkTokens::danger());
    }
    // The program's style sheet colours labels, so the state's colour goes in the same way.
    _status->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    // On the dark theme's surface the panel needs its edge to stand out.
    _output->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: #FFFFFF; border: 1px solid %2; "
                                          "border-radius: 8px; padding: 8px; selection-background-color: #3D5A99; }")
                               .arg(consoleBackground.name(), tokens.isDark ? tokens.border().name() : consoleBackground.name()));
    // The member is declared as a plain QWidget because BusyMark is local to this source; the
    // constructor puts nothing else there, so the cast holds.
    static_cast<BusyMark *>(_busy)->setColour(colour);
    _busy->setVisible(!code);
    _stop->setVisible(!code);
    _hintLabel->setVisible(code == 0 && !_hint.isEmpty());
    _close->setText(code ? QStringLiteral("Закрыть") : QStringLiteral("Закрыть и прервать"));
}

void ProcessConsole::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Palette events can arrive while the constructor is still building. The close button is the
    // last widget made of those _refresh() touches, so once it exists the others do too.
    if (event->type() == QEvent::PaletteChange && _close)
        _refresh();
}
