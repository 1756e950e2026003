/*
 * Turns the matching rows of the table into one set of ports, so overlapping ranges count once.
 */
#include "platform/excluded_ports.h"

#include <QRegularExpression>

QSet<int> parseExcludedTcpPorts(const QString &output)
{
    static const QRegularExpression row(QStringLiteral(R"(^\s*(\d{1,5})\s+(\d{1,5})\s*\*?\s*$)"));
    QSet<int> ports;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = row.match(line);
        if (!match.hasMatch())
            continue;
        const int start = match.captured(1).toInt();
        const int end = match.captured(2).toInt();
        // Five digits reach 99999, hence the check; a row of 5000 and 4999 passes but adds
        // nothing.
        if (start < 1 || end > 65535)
            continue;
        for (int port = start; port <= end; ++port)
            ports.insert(port);
    }
    return ports;
}
