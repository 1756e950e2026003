#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The task file of one run: ".trelk-task-" and a random part, ".md", in the run's folder, so two runs
// in one folder never read each other's task. The local agent programs are told to read it.
class AgentTaskFile {
public:
    // A fresh task file name: ".trelk-task-" + eight hexadecimal digits + ".md".
    static QString newName();
    // The prompt that tells a local agent program to do what the task file says.
    static QString prompt(const QString &taskFile);

    // A new task file of this run's own in the folder, written on a worker; the name is set at once.
    QCoro::Task<void> write(QString dir, QString task);
    // Removes it on a worker, not awaited.
    void remove(const QString &dir) const;
    // The current run's task file name ("" before the first write).
    const QString &name() const { return _name; }

private:
    QString _name;
};
