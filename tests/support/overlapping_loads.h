#pragma once

#include "core/notifier.h"
#include "test_env.h"

#include <QStringList>
#include <QTest>

#include <algorithm>
#include <functional>
#include <vector>

namespace testenv {

// Starts a load every 100 ms, as a poll against a slow server does, until a reply is shown (twelve at
// most), then waits for them all. Gives what the screen showed, one entry per change of `shownNow`
// ("" while nothing is shown): each entry is a reply's label "v<n>", n counting the server's replies.
inline QStringList overlappingLoads(Notifier *state, const std::function<QCoro::Task<void>()> &load,
                                    const std::function<QString()> &shownNow)
{
    QStringList shown;
    const QMetaObject::Connection watching = QObject::connect(state, &Notifier::changed, state, [&] {
        const QString now = shownNow();
        if (!now.isEmpty() && (shown.isEmpty() || shown.last() != now))
            shown << now;
    });
    std::vector<QCoro::Task<void>> loads;
    for (int i = 0; i < 12 && shown.isEmpty(); ++i) {
        loads.push_back(load());
        // The poll's period, cut short by a shown reply.
        waitFor([&shown] { return !shown.isEmpty(); }, 100);
    }
    for (QCoro::Task<void> &started : loads)
        if (!awaitVoid(std::move(started)))
            shown << QStringLiteral("<a load did not end>");
    QObject::disconnect(watching);
    return shown;
}

// Whether the labels "v<n>" came in the order of the replies: an older reply never covered a newer one.
inline bool inReplyOrder(const QStringList &shown)
{
    return std::is_sorted(shown.cbegin(), shown.cend(), [](const QString &a, const QString &b) { return a.mid(1).toInt() < b.mid(1).toInt(); });
}

} // namespace testenv
