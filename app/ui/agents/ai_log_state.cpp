/*
 * Keeps a filtered copy of a log's entries in step with the log. A change in the log first goes
 * through a cheap incremental path, and a full rebuild takes over when the log no longer looks
 * like a continuation of what was last seen. Changing a filter goes straight to the rebuild.
 * _change records what was done to the visible list, so a listener can patch its rows instead of
 * reloading them.
 */
#include "ui/agents/ai_log_state.h"

#include "core/plural.h"
#include "core/text_cut.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <algorithm>

AiLogState::AiLogState(AiLog &log, QObject *parent)
    : Notifier(parent)
    , _log(log)
{
    _copiedTimer.setSingleShot(true);
    _copiedTimer.setInterval(copiedFor);
    // 0 means that nothing carries the copy mark; -1 marks a copy of the whole visible list.
    connect(&_copiedTimer, &QTimer::timeout, this, [this] {
        _copiedSeq = 0;
        notifyChanged();
    });
    connect(&_log, &Notifier::changed, this, &AiLogState::logChanged);
    rebuild();
}

void AiLogState::showAll()
{
    // Only the source filter is dropped; the tools switch keeps its setting.
    _sourceFilter.clear();
    rebuild();
    notifyChanged();
}

void AiLogState::chooseSource(const QString &source)
{
    // With "a" as the filter, choosing "b" switches to "b", and choosing "b" again shows all
    // sources.
    _sourceFilter = source == _sourceFilter ? QString() : source;
    rebuild();
    notifyChanged();
}

void AiLogState::setShowTools(bool on)
{
    _showTools = on;
    rebuild();
    notifyChanged();
}

void AiLogState::setFollow(bool on)
{
    _follow = on;
    // The visible list is untouched, so the previous trim and append counts must not be left for a
    // listener to apply a second time.
    _change = {false, 0, 0};
    notifyChanged();
}

void AiLogState::toggleExpanded(qint64 seq)
{
    // remove() returns false when the seq was not in the set, which is the case where it has to be
    // added.
    if (!_expanded.remove(seq))
        _expanded.insert(seq);
    _change = {false, 0, 0};
    notifyChanged();
}

void AiLogState::copyEntry(qint64 seq)
{
    // Only visible entries are searched: a seq that is filtered out or already trimmed leaves the
    // clipboard and the mark alone.
    for (const AiLogEntry &entry : std::as_const(_visible))
        if (entry.seq == seq)
            return copy(entry.copyText(), seq);
}

void AiLogState::copyVisible()
{
    // Without this check an empty view would overwrite the clipboard with an empty text.
    if (_visible.isEmpty())
        return;
    QStringList texts;
    texts.reserve(_visible.size());
    for (const AiLogEntry &entry : std::as_const(_visible))
        texts << entry.copyText();
    copy(texts.join(QStringLiteral("\n\n")), -1);
}

void AiLogState::copy(const QString &text, qint64 mark)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->setText(text);
    _copiedSeq = mark;
    // Starting a running timer restarts it, so a second copy gets its full display time.
    _copiedTimer.start();
    _change = {false, 0, 0};
    notifyChanged();
}

void AiLogState::clearLog()
{
    // The lists here are not touched directly; they follow through logChanged once the log signals
    // its change.
    _log.clear();
}

bool AiLogState::isLong(const QString &body)
{
    return body.size() > longChars || body.count(QLatin1Char('\n')) + 1 > longLines;
}

QString AiLogState::shortBody(const QString &body)
{
    qsizetype end = -1;
    for (int line = 0; line < longLines; ++line) {
        // Each pass finds the next line break, so after 30 passes `end` is the 30th one and the
        // cut before it keeps exactly 30 lines. A body with 29 breaks runs out first, `end`
        // becomes -1 and the body is taken whole.
        end = body.indexOf(QLatin1Char('\n'), end + 1);
        if (end < 0)
            break;
    }
    QString shown = end < 0 ? body : body.left(end);
    if (shown.size() > longChars)
        shown = textcut::left(shown, longChars);
    return shown + QStringLiteral("…");
}

QString AiLogState::expandLabel(const QString &body, bool expanded)
{
    if (expanded)
        return QStringLiteral("Свернуть");
    // For "a\nb" the counts are 3 characters and 2 lines: the break is itself a character.
    return QStringLiteral("Показать целиком: ")
        + plural::counted(body.size(), QStringLiteral("символ"), QStringLiteral("символа"), QStringLiteral("символов"))
        + QStringLiteral(", строк ")
        + QString::number(body.count(QLatin1Char('\n')) + 1);
}

QString AiLogState::kindLabel(AiLogKind kind)
{
    switch (kind) {
    case AiLogKind::request: return QStringLiteral("→ запрос");
    case AiLogKind::response: return QStringLiteral("← ответ");
    case AiLogKind::tool: return QStringLiteral("⚙ инструмент");
    case AiLogKind::toolResult: return QStringLiteral("↩ результат");
    case AiLogKind::info: return QStringLiteral("· событие");
    case AiLogKind::error: return QStringLiteral("✕ ошибка");
    }
    return {};
}

bool AiLogState::passes(const AiLogEntry &entry) const
{
    // An entry must pass both filters. Hiding tools drops calls and their results alike, while
    // errors and other kinds stay.
    return (_sourceFilter.isEmpty() || entry.source == _sourceFilter)
        && (_showTools || (entry.kind != AiLogKind::tool && entry.kind != AiLogKind::toolResult));
}

void AiLogState::countSource(const QString &source, int delta)
{
    int &count = _sourceCounts[source];
    // The list of sources changes only when a count leaves or reaches zero: 0 to 1 and 1 to 0 mark
    // it stale, 1 to 2 does not. This spares a sort for ordinary bursts.
    if ((count == 0) != (count + delta == 0))
        _sourcesStale = true;
    count += delta;
    if (count == 0)
        _sourceCounts.remove(source);
}

void AiLogState::logChanged()
{
    if (!applyGrowth())
        rebuild();
    if (_sourcesStale) {
        _sources = _sourceCounts.keys();
        std::sort(_sources.begin(), _sources.end());
        _sourcesStale = false;
    }
    notifyChanged();
}

// The usual change: the oldest entries trimmed and the new ones at the end, all of them still there.
bool AiLogState::applyGrowth()
{
    const QList<AiLogEntry> &entries = _log.entries();
    const qint64 added = _log.lastSeq() - _lastSeq;
    const qsizetype size = entries.size();
    // More new seqs than entries held means some came and went unseen, so the steps can't be
    // replayed. A newest seq lower than before is no continuation either.
    if (added < 0 || added > size)
        return false;
    // Example: seqs 1–5 were seen and the log now holds 3–7. Then added is 2, kept is 3 and
    // trimmed is 2; the kept part must start at _order[2], seq 3, and end at seq 5. Nothing is
    // modified until all checks pass, so returning false leaves the state intact for rebuild.
    const qsizetype kept = size - qsizetype(added);
    const qsizetype trimmed = qsizetype(_order.size()) - kept;
    if (trimmed < 0)
        return false;
    for (qsizetype i = kept; i < size; ++i)
        if (entries.at(i).seq <= _lastSeq)
            return false;
    if (kept > 0 && (entries.at(0).seq != _order[size_t(trimmed)].first || entries.at(kept - 1).seq != _order.back().first))
        return false;

    _change = {false, 0, 0};
    for (qsizetype i = 0; i < trimmed; ++i) {
        // The pair is copied, because pop_front destroys the original while its seq and source are
        // still needed.
        const auto [seq, source] = _order.front();
        _order.pop_front();
        countSource(source, -1);
        _expanded.remove(seq);
        // Visible entries keep the log's order, so a trimmed entry that was visible can only be
        // the first one.
        if (!_visible.isEmpty() && _visible.constFirst().seq == seq) {
            _visible.removeFirst();
            ++_change.trimmed;
        }
    }
    for (qsizetype i = kept; i < size; ++i) {
        const AiLogEntry &entry = entries.at(i);
        _order.emplace_back(entry.seq, entry.source);
        countSource(entry.source, 1);
        if (passes(entry)) {
            _visible.append(entry);
            ++_change.appended;
        }
    }
    _lastSeq = _log.lastSeq();
    return true;
}

void AiLogState::rebuild()
{
    const QList<AiLogEntry> &entries = _log.entries();
    _visible.clear();
    _order.clear();
    _sourceCounts.clear();
    QSet<qint64> present;
    for (const AiLogEntry &entry : entries) {
        _order.emplace_back(entry.seq, entry.source);
        ++_sourceCounts[entry.source];
        present.insert(entry.seq);
        if (passes(entry))
            _visible.append(entry);
    }
    // Entries that have left the log lose their expanded mark, so the set can't grow beyond the
    // log.
    _expanded &= present;
    _lastSeq = _log.lastSeq();
    _sourcesStale = true;
    _sources = _sourceCounts.keys();
    std::sort(_sources.begin(), _sources.end());
    _sourcesStale = false;
    _change = {true, 0, 0};
}
