#include "platform/process_interrupt.h"

// Agent processes run without a console of their own, so no console control event reaches them.
bool interruptProcess(qint64) { return false; }
