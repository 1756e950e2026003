#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

// One program that the promotion agent calls: whether it is here, what it is for, how to get it.
struct PromoTool {
    QString name;
    QString role;
    // The path where it was found, or a text that stands for it; empty when it is not here.
    QString found;
    QString install;
    // The kinds ("pdf", "video") that cannot be built without it; empty for a program only desirable.
    QSet<QString> neededFor;
};

// Looks for the programs of the promotion agent; installs nothing and changes no setting.
class PromoTools {
public:
    // The agent, the browser, ffmpeg, the voice and Python, always in this order; never fails.
    static QCoro::Task<QList<PromoTool>> check();
    // The first match of the program on the PATH that child processes get, or "".
    static QCoro::Task<QString> which(QString name);
    // Google Chrome or Chromium: at its fixed install places (Windows), else on the PATH.
    static QCoro::Task<QString> _chrome();
    // The tools that a build of `kind` lacks, in list order.
    static QList<PromoTool> missing(const QList<PromoTool> &tools, const QString &kind);
    // The agent row's engine: "codex" or "kimi" as routed, "claude" for anything else.
    static QString agentEngine();
};
