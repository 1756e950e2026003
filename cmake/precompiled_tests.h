// Precompiled for the test programs: the screens' set plus Qt Test.
#pragma once

#include "precompiled_widgets.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
