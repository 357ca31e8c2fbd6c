// Pattern formatting and scans of device text that never depend on the process locale: Qt
// sets the C library locale from the environment, under which "%f" would want "12,345".
#pragma once

#include <QString>

// Formats value by a pattern of the forms "0.##", "#.##", "#,##0.0000", "#,##0.##",
// "#,##0.######": "." as the decimal separator, the system's digit-group separator, rounding
// half away from zero on the exact value of the double. A value that rounds to zero has no sign;
// "#.##" of 0 is the empty text.
QString FormatFloat(const QString& pattern, double value);
// The same with the group separator given as the system would report it.
QString FormatFloat(const QString& pattern, double value, const QString& groupSeparator);

// The group separator FormatFloat uses: the system's, except that "." (German locales) becomes a
// no-break space, so that a grouped number can never be read back as a fraction.
QString GroupSeparator();
QString GroupSeparatorFor(const QString& systemSeparator);

// sscanf(text, "%f") and sscanf(text, "%x") under the C locale: 1 when a value was taken, else 0.
int ScanFloatC(const char* text, float& out);
int ScanHexC(const char* text, unsigned& out);
