#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Request headers in the order they are sent.
using HttpHeaders = QList<QPair<QString, QString>>;
