#pragma once

#include <QStringList>

// The machine's and then the user's PATH as the system keeps them, not yet expanded; empty where the
// system has no such store.
QStringList registryPathValues();
