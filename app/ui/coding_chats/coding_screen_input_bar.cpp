// The coding screen's input bar: the text to the shown chat, or the stop of the turn under way.
#include "ui/coding_chats/coding_screen_input_bar.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_input_field.h"
#include "ui/coding_chats/coding_screen.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/app_style.h"
#include "ui/common/divider.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Takes the user's text to the shown chat and turns its send button into a stop button while a
// turn runs there. submit() drops blank text and starts _submit(), which waits for the state's
// input to send it. The field is not cleared on that path but by the inputTaken signal, so a text
// that was not taken stays for another try. refresh() redraws the buttons and the note from the
// state and has to be called after changes.
CodingScreenInputBar::CodingScreenInputBar(CodingScreen &screen, QWidget *parent)
    : QWidget(parent)
    , _screen(screen)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new Divider(Qt::Horizontal, this));
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 4);
    bar->setSpacing(8);
    _allowAll = styledButton(QStringLiteral("Разрешать всё"), QString(), QStringLiteral("coding.allow-all"), this);
    setStyleRole(_allowAll, "chip", QStringLiteral("true"));
    _allowAll->setCheckable(true);
    // Connected to clicked rather than to the button's toggled signal: the setChecked() in
    // refresh() emits no clicked, so showing the stored value does not write it back.
    connect(_allowAll, &QPushButton::clicked, this,
            [this, toggled = Telemetry::onValue<bool>(QStringLiteral("coding.allow-all"), std::function<void(bool)>([this](bool on) {
                 runDetached(_screen.state()->input().setAllowAll(on), "allow all");
             }))](bool on) { toggled(on); });
    bar->addWidget(_allowAll, 0, Qt::AlignBottom);
    _input = new CodingInputField(this);
    // Submitting from the field skips the test for a running turn. It always means sending, and
    // never interrupts as the button can.
    connect(_input, &CodingInputField::submitted, this, Telemetry::on(QStringLiteral("coding.send"), [this] { submit(); }));
    bar->addWidget(_input, 1, Qt::AlignBottom);
    _send = new QPushButton(this);
    _send->setObjectName(QStringLiteral("coding.send"));
    _send->setFixedSize(40, 36);
    connect(_send, &QPushButton::clicked, this, [this] {
        // The turn is looked up at the click, not judged by the icon. If the turn ended after the
        // last refresh, the click sends instead of interrupting.
        if (_screen.state()->input().turnInShownChat()) {
            Telemetry::tap(QStringLiteral("coding.interrupt"));
            runDetached(_screen.state()->input().interrupt(), "interrupt");
        } else {
            Telemetry::tap(QStringLiteral("coding.send"));
            submit();
        }
    });
    bar->addWidget(_send, 0, Qt::AlignBottom);
    column->addLayout(bar);
    _inputNote = new QLabel(this);
    _inputNote->setTextFormat(Qt::PlainText);
    _inputNote->setObjectName(QStringLiteral("coding.input.note"));
    _inputNote->setWordWrap(true);
    _inputNote->setContentsMargins(12, 0, 12, 6);
    column->addWidget(_inputNote);
    connect(&_screen.state()->input(), &CodingScreenInput::inputTaken, this, [this](const QString &text) {
        // The user may type on while the text is being sent. If "fix tests" was taken and the
        // field now holds "fix tests and docs", nothing is cleared. Only the field's side is
        // trimmed, so the signal has to carry trimmed text to match.
        if (_input->toPlainText().trimmed() == text)
            _input->clear();
    });
}

void CodingScreenInputBar::refresh()
{
    const CodingService &service = _screen.state()->svc();
    const TrelkTokens tokens = TrelkTokens::of(_screen.palette());
    // Read back from the permissions rather than from the button, so after a click that changed
    // nothing the button returns to the true value.
    const bool allowAll = CodingPermissions::allowAll();
    _allowAll->setChecked(allowAll);
    _allowAll->setIcon(trelkIcon(allowAll ? TrelkIcon::LockOpen : TrelkIcon::Lock, allowAll ? tokens.legible(TrelkTokens::warning()) : tokens.muted(), 16));
    setPlainToolTip(_allowAll, allowAll ? QStringLiteral("Агенту разрешено всё: команды, правки файлов, сеть — без вопросов. Нажмите, чтобы снова спрашивать.")
                                   : QStringLiteral("Разрешать агенту все действия без вопросов. Включайте, когда доверяете заданию целиком."));
    if (_screen.state()->input().turnInShownChat()) {
        setStyleRole(_send, "variant", QStringLiteral("tonal"));
        _send->setIcon(trelkIcon(TrelkIcon::Stop, tokens.accent(), 20));
        setPlainToolTip(_send, _screen.state()->input().interruptTooltip());
        _send->setEnabled(true);
        // The name follows the role, so a lookup by object name finds the button under the same id
        // that its click reports to telemetry.
        _send->setObjectName(QStringLiteral("coding.interrupt"));
    } else {
        setStyleRole(_send, "variant", QStringLiteral("filled"));
        _send->setIcon(trelkIcon(TrelkIcon::Send, tokens.onAccent(), 20));
        setPlainToolTip(_send, _screen.state()->input().sendTooltip());
        // Busy without a turn in the shown chat still blocks sending, and sendTooltip() supplies
        // the text for the greyed button too.
        _send->setEnabled(!service.chatSession().busy());
        _send->setObjectName(QStringLiteral("coding.send"));
    }
    _inputNote->setText(_screen.state()->input().inputNote());
    // An empty note is hidden, so its margins take no room under the field.
    _inputNote->setVisible(!_screen.state()->input().inputNote().isEmpty());
    setLabelInk(_inputNote, tokens.dangerText());
}

void CodingScreenInputBar::submit()
{
    const QString text = _input->toPlainText();
    // Trimming serves only this test: spaces and line breaks alone are dropped, while other text
    // is passed on exactly as typed.
    if (text.trimmed().isEmpty())
        return;
    runDetached(_submit(text), "coding message");
}

QCoro::Task<void> CodingScreenInputBar::_submit(QString text)
{
    // The text came in by value, so the coroutine owns it and the field may change during the
    // wait.
    auto sending = _screen.state()->input().send(std::move(text));
    const bool taken = co_await std::move(sending);
    Q_UNUSED(taken); // the state tells the field through inputTaken
}
