#pragma once

#include <QString>

// The folder of the module that holds this code: data/ beside the runner, and the build's data/ folder
// of its variant for a test program that links the module.
QString moduleFolder();
