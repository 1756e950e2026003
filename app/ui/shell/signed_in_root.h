#pragma once

#include <functional>

class QWidget;

// The first screen of a signed-in user. The projects workspace installs its tab view here; until
// then an empty host stands in.
QWidget *createSignedInRoot();
void setSignedInRootFactory(std::function<QWidget *()> factory);
