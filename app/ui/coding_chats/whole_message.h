#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

// A message too long for its row shows its beginning with a link; the link opens all of it in the
// system's text viewer, from a file written off the UI thread.
namespace wholemessage {

// The link's text under a cut message of `total` characters.
QString linkText(qsizetype total);
// Writes `text` to a temporary file and opens it; a snack bar on `from` says when that fails.
QCoro::Task<> open(QWidget *from, QString text);

} // namespace wholemessage
