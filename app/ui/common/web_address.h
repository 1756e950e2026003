#pragma once

#include <QString>

// Addresses that come from the platform, a plan or an agent open in the browser only when they are web
// addresses: any other scheme, a file or a network share would hand the text to whatever program the
// system keeps for it.
bool isWebAddress(const QString &address);
// Opens a web address in the system browser; anything else does nothing.
void openWebAddress(const QString &address);
