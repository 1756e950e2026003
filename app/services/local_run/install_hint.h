#pragma once

#include <QString>

// Where the user gets a program that a build or a local run needs; "" for a program we know nothing of.
QString installHint(const QString &program);
