// The coding chat's message list with 50 and with 5,000 messages: the time from an empty list to its
// last screen painted, and the time of one scroll step (a new part of the chat drawn) far from the
// end. Prints both sizes and their ratios; exits with 1 when opening 5,000 takes 100 ms or more or a
// scroll step of 5,000 stalls past 16 ms (at the 95th percentile: the machine is shared).
#include "ui/coding_chats/coding_message_model.h"
#include "ui/coding_chats/coding_message_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace std::chrono;

namespace {

ChatPtr chatOf(int count)
{
    auto chat = std::make_shared<CodingChat>(QString(), QStringLiteral("1"), QString(), QStringLiteral("Вход по коду"));
    const QDateTime at = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        switch (i % 4) {
        case 0:
            chat->messages.append(CodingMsg(QStringLiteral("user"), QStringLiteral("Добавь проверку срока кода %1 и тесты к ней.").arg(i), {}, {}, at));
            break;
        case 1:
            chat->messages.append(CodingMsg(QStringLiteral("tool"), QStringLiteral("{\"command\":\"npm test -- login_%1\"}").arg(i),
                                            QStringLiteral("Bash"), {}, at));
            break;
        case 2:
            chat->messages.append(CodingMsg(QStringLiteral("assistant"),
                                            QStringLiteral("Сделал шаг %1:\n\n- проверка срока в `login.ts`;\n- тест `codeExpired`;\n\n"
                                                           "```ts\nexport const lifetimeMs = 10 * 60 * 1000;\n```\n\nВсе проверки **прошли**.")
                                                .arg(i),
                                            {}, {}, at));
            break;
        default:
            chat->messages.append(CodingMsg(QStringLiteral("assistant"),
                                            QStringLiteral("Короткий ответ %1: готово, `scripts/verify.sh` прошёл без замечаний.").arg(i), {}, {}, at));
            break;
        }
    }
    return chat;
}

double percentile(std::vector<double> values, double part)
{
    std::sort(values.begin(), values.end());
    return values[size_t(std::min<double>(double(values.size() - 1), part * double(values.size())))];
}

struct Chat {
    CodingMessageView view;
    ChatPtr chat;

    explicit Chat(int count) : chat(chatOf(count))
    {
        view.resize(1000, 560);
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
    }

    // From no rows to the last screen painted.
    double open()
    {
        view.refresh(CodingMessageModel::Source{});
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        CodingMessageModel::Source source;
        source.chat = chat;
        view.setFollow(true);
        view.refresh(source);
        view.jumpToEnd();
        view.viewport()->repaint();
        return double(clock.nsecsElapsed()) / 1e6;
    }

    double scrollStep(int i)
    {
        QScrollBar *bar = view.verticalScrollBar();
        QElapsedTimer clock;
        clock.start();
        bar->setValue(bar->value() - (i % 5 == 4 ? -bar->pageStep() / 2 : bar->pageStep()));
        view.viewport()->repaint();
        return double(clock.nsecsElapsed()) / 1e6;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    Chat small(50);
    Chat large(5000);
    std::vector<double> smallOpen, largeOpen;
    for (int i = 0; i < 7; ++i) {
        smallOpen.push_back(small.open());
        largeOpen.push_back(large.open());
    }
    // Scrolling up from the end, a page at a time with a step back now and then: every step draws rows
    // not drawn before.
    small.view.setFollow(false);
    large.view.setFollow(false);
    std::vector<double> smallScroll, largeScroll;
    for (int i = 0; i < 200; ++i) {
        if (small.view.verticalScrollBar()->value() <= 0)
            small.view.jumpToEnd();
        smallScroll.push_back(small.scrollStep(i));
        largeScroll.push_back(large.scrollStep(i));
    }
    const double open50 = *std::min_element(smallOpen.begin(), smallOpen.end());
    const double open5000 = *std::min_element(largeOpen.begin(), largeOpen.end());
    const double scroll50 = percentile(smallScroll, 0.5), scroll5000 = percentile(largeScroll, 0.5);
    const double stall50 = percentile(smallScroll, 0.95), stall5000 = percentile(largeScroll, 0.95);
    const double worst5000 = *std::max_element(largeScroll.begin(), largeScroll.end());
    std::printf("open to the last screen: %.2f ms at 50, %.2f ms at 5000, ratio %.2f (bound 100 ms)\n", open50, open5000, open5000 / open50);
    std::printf("scroll step, median: %.3f ms at 50, %.3f ms at 5000, ratio %.2f\n", scroll50, scroll5000, scroll5000 / scroll50);
    std::printf("scroll step, 95th percentile: %.3f ms at 50, %.3f ms at 5000, ratio %.2f (bound 16 ms); slowest at 5000 %.2f ms\n",
                stall50, stall5000, stall5000 / stall50, worst5000);
    const bool ok = open5000 < 100 && stall5000 < 16;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
