// The dispatcher's rows of the calibration chains.
#include "DispatcherSteps.h"

int CalibReadRow(int, const char*) { return 0; }
int CalibWriteRow(int, const char*) { return 0; }
int CalibEndRow(int, const char*) { return 0; }
