#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// Every child tree the process layer started and has not yet seen end: the process layer adds and
// drops them itself, so no feature keeps its own list. When the program quits, the exit guard ends
// what is left of them after the services' own stops, within its time.
namespace ChildTrees {

void add(qint64 root, QString program);
void remove(qint64 root);
// The roots of the trees that run now, oldest first.
QList<qint64> live();
// Ends every live tree at once, each logged as work cut by the quit; returns once they are gone.
QCoro::Task<void> endAll();

} // namespace ChildTrees
