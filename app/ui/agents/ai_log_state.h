#pragma once

#include "services/agents/ai_log.h"
#include "core/notifier.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <utility>

// The working data of the AI log screen: the filters, the follow switch, the long entries shown in
// full, the copy mark and the visible entries. A burst of appended agent output (the usual change)
// is applied in steps proportional to the burst, not to the log.
class AiLogState : public Notifier {
    Q_OBJECT
public:
    static constexpr int longChars = 2000;
    static constexpr int longLines = 30;
    static constexpr std::chrono::milliseconds copiedFor{1500};

    // What the last refresh did to the visible list: either it was rebuilt, or `trimmed` entries left
    // its start and `appended` came at its end.
    struct Change {
        bool rebuilt = true;
        int trimmed = 0;
        int appended = 0;
    };

    explicit AiLogState(AiLog &log = AiLog::instance(), QObject *parent = nullptr);

    AiLog &log() const { return _log; }
    const QList<AiLogEntry> &visible() const { return _visible; }
    // Every source among all entries, in ascending order.
    const QStringList &sources() const { return _sources; }
    bool hasEntries() const { return !_log.entries().isEmpty(); }
    Change lastChange() const { return _change; }

    QString sourceFilter() const { return _sourceFilter; }
    bool showTools() const { return _showTools; }
    bool follow() const { return _follow; }
    bool isExpanded(qint64 seq) const { return _expanded.contains(seq); }
    qint64 copiedSeq() const { return _copiedSeq; }

    void showAll();
    // The chip of a source: that source, or all again when it already is the filter.
    void chooseSource(const QString &source);
    void setShowTools(bool on);
    void setFollow(bool on);
    void toggleExpanded(qint64 seq);
    void copyEntry(qint64 seq);
    void copyVisible();
    void clearLog();

    // More than 2,000 characters or more than 30 lines.
    static bool isLong(const QString &body);
    // The first 30 lines, cut to 2,000 characters, and "…".
    static QString shortBody(const QString &body);
    // "Свернуть", or "Показать целиком: N символов, строк M".
    static QString expandLabel(const QString &body, bool expanded);
    static QString kindLabel(AiLogKind kind);

private:
    void logChanged();
    bool applyGrowth();
    void rebuild();
    bool passes(const AiLogEntry &entry) const;
    void countSource(const QString &source, int delta);
    void copy(const QString &text, qint64 mark);

    AiLog &_log;
    QString _sourceFilter;
    bool _showTools = true;
    bool _follow = true;
    QSet<qint64> _expanded;
    qint64 _copiedSeq = 0;
    QTimer _copiedTimer;

    QList<AiLogEntry> _visible;
    QStringList _sources;
    bool _sourcesStale = false;
    // The seq and source of every entry of the log in its order, as last seen, and the newest seq seen.
    std::deque<std::pair<qint64, QString>> _order;
    QHash<QString, int> _sourceCounts;
    qint64 _lastSeq = 0;
    Change _change;
};
