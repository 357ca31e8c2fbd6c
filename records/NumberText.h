// Numbers as reports, tables and protocols print them.
#pragma once

#include <QString>

// The fixed-point text of a value; one that rounds to zero reads "0.000", never "-0.000".
QString FixedText(double value, int decimals);
