#pragma once

#include <QByteArray>
#include <QStringList>

#include <vector>

// The arguments after the program name, as UTF-8 for the module; one that is not valid UTF-16
// (a lone surrogate) becomes an empty text.
std::vector<QByteArray> moduleArguments(const QStringList &arguments);
