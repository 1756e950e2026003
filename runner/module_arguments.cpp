/*
 * Turns the command line into UTF-8 for the module, checking each text for broken surrogate pairs
 * first.
 */
#include "module_arguments.h"

namespace {

bool isValidUtf16(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<QByteArray> moduleArguments(const QStringList &arguments)
{
    std::vector<QByteArray> utf8;
    // Starts at 1 to skip the program name; an invalid text still takes its slot, so later
    // positions hold.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        utf8.push_back(isValidUtf16(arguments[i]) ? arguments[i].toUtf8() : QByteArray());
    return utf8;
}
