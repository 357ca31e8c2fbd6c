// The dispatcher's rows of the link check and of the settings read and write.
#include "DispatcherSteps.h"

int SettingsReadRow(int, const char*) { return 0; }
int SettingsWriteRow(int, const char*) { return 0; }
int LinkCheckRow(int, const char*) { return 0; }
