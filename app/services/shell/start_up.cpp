#include "services/shell/start_up.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

struct Entry {
    int order;
    QString name;
    StartUp::Step step;
};

std::vector<Entry> &entries()
{
    static std::vector<Entry> all;
    return all;
}

std::vector<Entry> sorted()
{
    std::vector<Entry> copy = entries();
    std::stable_sort(copy.begin(), copy.end(), [](const Entry &a, const Entry &b) { return a.order < b.order; });
    return copy;
}

} // namespace

bool StartUp::add(int order, QString name, Step step)
{
    entries().push_back({order, std::move(name), std::move(step)});
    return true;
}

void StartUp::runAll()
{
    for (const Entry &entry : sorted()) {
        try {
            entry.step();
        } catch (const std::exception &error) {
            qWarning().noquote() << "start-up step" << entry.name << "failed:" << error.what();
        } catch (...) {
            qWarning().noquote() << "start-up step" << entry.name << "failed";
        }
    }
}

QStringList StartUp::names()
{
    QStringList list;
    for (const Entry &entry : sorted())
        list << entry.name;
    return list;
}
