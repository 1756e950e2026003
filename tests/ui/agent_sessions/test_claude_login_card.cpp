/*
 * Drives the sign-in card of Claude and Codex in real windows and checks its wording, buttons and
 * visibility against the sign-in state. That state lives in two process-wide ClaudeLogin objects:
 * a test usually calls report() on one, shows a card or an overlay of the matching agent, clicks,
 * and reads both sides back. The objects outlive a test, so cleanup() dismisses their reports and
 * puts the refusing launchers back. Effects that arrive through the event loop are awaited with
 * the QTRY macros; the rest must hold as soon as a click returns.
 */
#include "services/agent_sessions/claude_login.h"
#include "ui/agent_sessions/claude_login_card.h"
#include "ui/agent_sessions/claude_login_overlay.h"

#include "ui/common/app_style.h"

#include "layout_check.h"
#include "queued_run.h"
#include "test_env.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A panel-wide page holding the card, as the coding screen holds it.
std::unique_ptr<QWidget> page(ClaudeLoginCard *card)
{
    auto window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    // Adding the card to the layout makes it a child of the window, so the returned pointer owns
    // both and the tests never delete a card themselves.
    layout->addWidget(card);
    layout->addStretch(1);
    return window;
}

} // namespace

class TestClaudeLoginCard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        applyTrelkTheme(false);
        refuseConsoles();
    }

    void cleanup()
    {
        ClaudeLogin::instance().dismiss();
        ClaudeLogin::codex().dismiss();
        refuseConsoles();
    }

    // No test opens a real console window.
    static void refuseConsoles()
    {
        // Both logins get a launcher whose program does not exist, so pressing the sign-in button
        // leads to a failed start instead of a terminal.
        for (ClaudeLogin *login : {&ClaudeLogin::instance(), &ClaudeLogin::codex()})
            login->setWindowLaunchers([](const QString &, const QStringList &) { return QList<TerminalLauncher>{{"/nonexistent/terminal", {}}}; });
    }

    void floatingCardClosesWithoutResuming()
    {
        ClaudeLogin &login = ClaudeLogin::instance();
        bool resumed = false;
        login.report("Чат 1", "c1", ClaudeLogin::Resume([&resumed]() -> QCoro::Task<void> { resumed = true; co_return; }));
        // The second argument is the action of the close button. A card built without it, as in
        // the next test, has no such button.
        auto *card = new ClaudeLoginCard("claude", [&login] { login.dismiss(); });
        auto window = page(card);
        window->resize(layoutcheck::panelSize);
        window->show();
        QVERIFY(card->isVisible());
        QVERIFY(card->closeButton() && card->closeButton()->isVisible());
        QVERIFY(card->explanation().startsWith("Claude Code не смог продлить вход по подписке"));
        QVERIFY(card->explanation().endsWith(" в браузере."));
        LAYOUT_CHECK(window.get(), layoutcheck::panelSize, "floating sign-in card");
        card->closeButton()->click();
        QVERIFY(!login.expired());
        QVERIFY(!card->isVisible());
        // Lets queued work run first, so that a late resume would be caught by the check after it.
        QVERIFY(testenv::queuedRun());
        QVERIFY(!resumed);
    }

    void continueBeforeReloginResumes()
    {
        ClaudeLogin &login = ClaudeLogin::codex();
        bool resumed = false;
        login.report("Экспресс", "e", ClaudeLogin::Resume([&resumed]() -> QCoro::Task<void> { resumed = true; co_return; }));
        auto *card = new ClaudeLoginCard("codex");
        auto window = page(card);
        window->show();
        QVERIFY(!card->closeButton());
        QVERIFY(card->explanation().startsWith("Сервер OpenAI не принял Codex"));
        card->continueButton()->click();
        QTRY_VERIFY(resumed);
        QVERIFY(!login.expired());
        QVERIFY(!card->isVisible());
    }

    // A console that does not open keeps the first wording, shows the command and an outlined "Продолжить".
    void reloginOutcomes()
    {
        ClaudeLogin &login = ClaudeLogin::instance();
        login.report("Проект А · Очень длинное название первого чата, которое займёт почти всю строку");
        login.report("Проект Б · Второй чат с длинным названием, которое переносится на следующую строку");
        login.report("Экспресс-сборка версии 3 проекта В с ещё более длинным названием, чем у остальных");
        auto *card = new ClaudeLoginCard("claude", {}, false);
        auto window = page(card);
        window->resize(layoutcheck::panelSize);
        window->show();
        QTRY_VERIFY(card->contextsLabel()->isVisible());
        const QString contexts = card->contextsLabel()->text();
        QVERIFY(contexts.startsWith("Встало: Проект А"));
        // One line break means two lines of text, and the ending U+2026 is the ellipsis of a cut
        // text; the tooltip still names the second chat.
        QVERIFY2(contexts.count('\n') == 1 && contexts.endsWith(QChar(0x2026)), qPrintable(contexts));
        QVERIFY(card->contextsLabel()->toolTip().contains("; Проект Б · Второй чат"));

        card->reloginButton()->click();
        QTRY_VERIFY(card->hintLabel()->isVisible());
        QVERIFY(card->hintLabel()->text().startsWith("Окно терминала не открылось. Откройте терминал сами и выполните: "));
        QVERIFY(card->hintLabel()->text().endsWith(" auth login"));
        QVERIFY(card->explanation().startsWith("Claude Code не смог продлить"));
        QCOMPARE(card->continueButton()->property("variant").toString(), QString());
        LAYOUT_CHECK(window.get(), layoutcheck::panelSize, "sign-in card with hint");

        // The program `true` starts and exits at once with success, which is enough to count as an
        // opened terminal without showing one.
        login.setWindowLaunchers([](const QString &, const QStringList &) { return QList<TerminalLauncher>{{"true", {}}}; });
        card->reloginButton()->click();
        QTRY_VERIFY(!card->hintLabel()->isVisible());
        QVERIFY(card->explanation().startsWith("В открывшемся терминале идёт вход: войдите аккаунтом Claude в браузере"));
        QCOMPARE(card->continueButton()->property("variant").toString(), QStringLiteral("tonal"));
    }

    void showAlwaysWithoutExpiry()
    {
        // Nothing was reported here: the third argument alone keeps the card visible.
        auto *card = new ClaudeLoginCard("codex", {}, true);
        auto window = page(card);
        window->resize(layoutcheck::panelSize);
        window->show();
        QVERIFY(card->isVisible());
        QVERIFY(!card->contextsLabel()->isVisible());
        QVERIFY(card->reloginButton()->isVisible() && card->continueButton()->isVisible());
        LAYOUT_CHECK(window.get(), layoutcheck::panelSize, "sign-in card shown always");
    }

    // The floating card stays away while an in-screen card of its agent is shown, and comes back after.
    void overlayYieldsToInScreenCards()
    {
        QWidget frame;
        frame.resize(layoutcheck::windowSize);
        // Declared after frame, so the overlays are destroyed before it and leave its list of
        // children; frame would otherwise delete objects that live on the stack.
        ClaudeLoginOverlay claude("claude", &frame);
        ClaudeLoginOverlay codex("codex", &frame);
        frame.show();
        QVERIFY(!claude.isVisible());
        ClaudeLogin::codex().report("Кодекс-чат");
        QTRY_VERIFY(codex.isVisible());
        // QRect::bottom() is y + height - 1, hence the + 1: a card at y 500 with height 88 has
        // bottom() 587 and its edge at 588.
        QTRY_COMPARE(codex.geometry().bottom() + 1, frame.height() - ClaudeLoginOverlay::margin);
        QCOMPARE(codex.x(), 12);
        QCOMPARE(codex.width(), 420);
        ClaudeLogin::instance().report("Чат");
        QTRY_VERIFY(claude.isVisible());
        // With both shown, Claude keeps the place 12 px above the frame's bottom and Codex moves
        // up to 200 px.
        QTRY_COMPARE(codex.geometry().bottom() + 1, frame.height() - 200);
        QCOMPARE(claude.geometry().bottom() + 1, frame.height() - 12);

        {
            // The inner block ends the life of `window` and its card, which is what brings the
            // count of in-screen cards back to 0.
            auto *inScreen = new ClaudeLoginCard("claude");
            auto window = page(inScreen);
            window->show();
            QTRY_COMPARE(ClaudeLogin::instance().inlineCards(), 1);
            QVERIFY(!claude.isVisible());
            QTRY_COMPARE(codex.geometry().bottom() + 1, frame.height() - 12);
        }
        QTRY_COMPARE(ClaudeLogin::instance().inlineCards(), 0);
        QTRY_VERIFY(claude.isVisible());
        claude.card()->closeButton()->click();
        QVERIFY(!ClaudeLogin::instance().expired());
        QVERIFY(!claude.isVisible());
        QVERIFY(ClaudeLogin::codex().expired());
    }
};

TRELK_TEST_MAIN(TestClaudeLoginCard)
#include "test_claude_login_card.moc"
