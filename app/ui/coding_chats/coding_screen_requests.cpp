// The agent's questions and permission requests under the coding screen's messages, and their answers.
#include "ui/coding_chats/coding_screen_requests.h"

#include "core/detached.h"
#include "services/platform_client/telemetry.h"
#include "ui/coding_chats/coding_screen.h"
#include "ui/coding_chats/coding_widgets.h"
#include "ui/common/flow_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Shows the agent's pending questions and permission request and hands the user's reply to the
// service's permissions. Both banners are built once, and refresh() shows each while its request
// is pending. Most replies go straight to the permissions, but answering questions first opens the
// screen's dialog through _answerQuestions(). No button hides its banner: it disappears at the
// first refresh() after the request is gone, so the owner has to call that after a reply.
CodingScreenRequests::CodingScreenRequests(CodingScreen &screen, QWidget *parent)
    : QWidget(parent)
    , _screen(screen)
    , _column(new QVBoxLayout(this))
{
    _column->setContentsMargins(12, 4, 12, 4);
    _column->setSpacing(6);
    buildQuestionBanner();
    buildPermissionBanner();
}

void CodingScreenRequests::buildQuestionBanner()
{
    _questionBanner = new TintBox(TintBox::Tone::info, this);
    _questionBanner->setObjectName(QStringLiteral("coding.questions.banner"));
    {
        auto *line = blockRow(_questionBanner, 12);
        _questionText = wrappedLabel(QString(), _questionBanner);
        // Caps the label at two lines plus 2 pixels, so a long question cannot push the messages
        // away: a line spacing of 17 gives 36. The font is measured once, here.
        _questionText->setMaximumHeight(2 * _questionText->fontMetrics().lineSpacing() + 2);
        line->addWidget(_questionText, 1);
        QPushButton *decline = styledButton(QStringLiteral("Пусть спросит текстом"), QString(), QStringLiteral("coding.questions.decline"), _questionBanner);
        // Declining needs no dialog, so this button works even where none is installed.
        connect(decline, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.questions.decline"), [this] { _screen.state()->svc().permissions().declineQuestions(); }));
        QPushButton *answer = styledButton(QStringLiteral("Ответить"), QStringLiteral("filled"), QStringLiteral("coding.questions.answer"), _questionBanner);
        // Looked up once, while the banner is built, and refresh() does not repeat it. The hook
        // has to be installed before this widget is made, or the answer button stays disabled.
        if (CodingScreenState::hooks().questionsDialog.installed())
            connect(answer, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.questions.answer"), [this] {
                // Runs detached, so the click handler returns at once while the dialog waits for
                // the user.
                runDetached(_screen._answerQuestions(), "agent questions dialog");
            }));
        answer->setEnabled(CodingScreenState::hooks().questionsDialog.installed());
        line->addWidget(decline);
        line->addWidget(answer);
    }
    _column->addWidget(_questionBanner);
}

void CodingScreenRequests::buildPermissionBanner()
{
    _permissionBanner = new TintBox(TintBox::Tone::warning, this);
    _permissionBanner->setObjectName(QStringLiteral("coding.permission"));
    {
        // The request over the whole width, its answers under it: beside the answers a narrow screen
        // left the request no room.
        auto *asked = new QVBoxLayout(_permissionBanner);
        asked->setContentsMargins(12, 6, 12, 6);
        asked->setSpacing(6);
        _permissionText = wrappedLabel(QString(), _permissionBanner);
        // The same two-line cap as for the questions; it keeps the answers below in view when the
        // request is a long command.
        _permissionText->setMaximumHeight(2 * _permissionText->fontMetrics().lineSpacing() + 2);
        asked->addWidget(_permissionText);
        QPushButton *deny = styledButton(QStringLiteral("Запретить"), QString(), QStringLiteral("coding.permission.deny"), _permissionBanner);
        connect(deny, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.permission.deny"), [this] { _screen.state()->svc().permissions().answerPermission(false); }));
        _always = styledButton(QStringLiteral("Всегда"), QString(), QStringLiteral("coding.permission.always"), _permissionBanner);
        // The second true is what sets this answer apart from a plain permission, which passes
        // only the first.
        connect(_always, &QPushButton::clicked, this,
                Telemetry::on(QStringLiteral("coding.permission.always"), [this] { _screen.state()->svc().permissions().answerPermission(true, true); }));
        QPushButton *allow = styledButton(QStringLiteral("Разрешить"), QStringLiteral("filled"), QStringLiteral("coding.permission.allow"), _permissionBanner);
        connect(allow, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("coding.permission.allow"), [this] { _screen.state()->svc().permissions().answerPermission(true); }));
        // The answers stand in a flow layout and can wrap on a narrow screen. The middle one may
        // be hidden by refresh().
        asked->addWidget(flowRow({deny, _always, allow}, _permissionBanner));
    }
    _column->addWidget(_permissionBanner);
}

// The last line asks isHidden(), not isVisible(): a child of a hidden widget is never visible, so
// with isVisible() this widget, once hidden, could not come back. isHidden() gives only what
// setVisible() set on the banner itself.
void CodingScreenRequests::refresh()
{
    const CodingService &service = _screen.state()->svc();
    _questionBanner->setVisible(service.permissions().pendingQuestions().has_value());
    // The text is set even with nothing pending, so questionText(), like permissionText() below,
    // is also called without a request and has to cope with that.
    _questionText->setText(_screen.state()->prompts().questionText());
    _permissionBanner->setVisible(service.permissions().permission().has_value());
    _permissionText->setText(_screen.state()->prompts().permissionText());
    // The request is tested before its suggestions are read, as the optional may be empty. A
    // request without suggestions can only be allowed or denied.
    _always->setVisible(service.permissions().permission() && !service.permissions().permission()->suggestions.isEmpty());
    // Empty, the row takes no room, as a layout of hidden items takes none.
    setVisible(!_questionBanner->isHidden() || !_permissionBanner->isHidden());
}
