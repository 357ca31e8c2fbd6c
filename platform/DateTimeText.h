// Dates and times as the system's regional settings write them.
#pragma once

#include <QString>

class QLocale;
class QTime;

// The long time format without a time zone (Qt's long format appends one).
QString LongTimeText(const QTime& time);
QString LongTimeText(const QTime& time, const QLocale& locale);
