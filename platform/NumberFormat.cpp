/*
 * Formats doubles by a small decimal pattern and scans device text, both independent of the
 * process locale. FormatFloat turns the pattern into digit counts, writes the absolute value as
 * its exact decimal digits under a temporary C locale, rounds that digit string half away from
 * zero, trims and pads it, then adds the sign and group separators. The scans switch the thread to
 * the C locale only for the length of one sscanf.
 */
#include "NumberFormat.h"

#include <QLocale>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <locale.h>
#include <string>
#include <vector>

namespace {

locale_t CLocale() {
    // Created on first use and shared by every later call.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// Switches this thread to the C locale for as long as it lives.
class InCLocale {
public:
    // uselocale changes only the calling thread's locale and returns the previous one, which the
    // destructor puts back, so other threads keep theirs.
    InCLocale() : previous_(uselocale(CLocale())) {}
    ~InCLocale() { uselocale(previous_); }
    InCLocale(const InCLocale&) = delete;
    InCLocale& operator=(const InCLocale&) = delete;

private:
    locale_t previous_;
};

struct Pattern {
    bool grouping = false;
    int minInt = 0;
    int minFrac = 0;
    int maxFrac = 0;
};

// Only counts characters: "#,##0.0###" gives grouping true, minInt 1, minFrac 1, maxFrac 4; "#.##"
// gives minInt 0, minFrac 0, maxFrac 2.
Pattern ParsePattern(const QString& text) {
    const int dot = text.indexOf(QLatin1Char('.'));
    const QString intPart = dot < 0 ? text : text.left(dot);
    const QString fracPart = dot < 0 ? QString() : text.mid(dot + 1);
    Pattern p;
    p.grouping = intPart.contains(QLatin1Char(','));
    p.minInt = int(intPart.count(QLatin1Char('0')));
    p.minFrac = int(fracPart.count(QLatin1Char('0')));
    p.maxFrac = p.minFrac + int(fracPart.count(QLatin1Char('#')));
    return p;
}

// The exact decimal expansion of a finite non-negative double: as many fraction digits as its
// lowest set bit needs, so "%f" has nothing left to round.
std::string ExactDecimal(double value) {
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent);
    // frexp gives a mantissa in [0.5, 1), so scaling by 2^53 yields the whole significand as an
    // integer; for 0 it is 0 and the loop below does nothing.
    auto bits = std::uint64_t(std::ldexp(mantissa, 53));
    int binaryExponent = exponent - 53;
    // Stripping trailing zero bits finds the lowest set bit: 0.75 is 3 times 2^-2, so two fraction
    // digits print "0.75" with nothing to round.
    while (bits != 0 && (bits & 1u) == 0) {
        bits >>= 1;
        ++binaryExponent;
    }
    const int fractionDigits = binaryExponent < 0 ? -binaryExponent : 0;
    InCLocale c;
    // The first call only measures; the second writes into a buffer one larger for the terminator.
    const int length = std::snprintf(nullptr, 0, "%.*f", fractionDigits, value);
    std::vector<char> text(std::size_t(length) + 1);
    std::snprintf(text.data(), text.size(), "%.*f", fractionDigits, value);
    return std::string(text.data(), std::size_t(length));
}

} // namespace

// Only a "." separator is replaced, by U+00A0; any other text, an empty one included, is returned
// as given.
QString GroupSeparatorFor(const QString& systemSeparator) {
    return systemSeparator == QLatin1String(".") ? QString(QChar(0x00A0)) : systemSeparator;
}

QString GroupSeparator() {
    return GroupSeparatorFor(QLocale::system().groupSeparator());
}

QString FormatFloat(const QString& pattern, double value) {
    return FormatFloat(pattern, value, QLocale::system().groupSeparator());
}

QString FormatFloat(const QString& pattern, double value, const QString& groupSeparator) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    const Pattern p = ParsePattern(pattern);
    const std::string exact = ExactDecimal(std::fabs(value));
    const std::size_t point = exact.find('.');
    const std::string intDigits = exact.substr(0, point);
    std::string fracDigits = point == std::string::npos ? std::string() : exact.substr(point + 1);
    // Pads or cuts the fraction to exactly maxFrac digits plus one guard digit, so the digit at
    // index maxFrac always exists for rounding.
    fracDigits.resize(std::size_t(p.maxFrac) + 1, '0');

    // Half away from zero: the first dropped digit alone decides, as the expansion is exact.
    std::string kept = intDigits + fracDigits.substr(0, std::size_t(p.maxFrac));
    // Example: 0.125 with "0.##" keeps "012" with guard '5' and becomes "013", printed 0.13; 99.5
    // with "0" keeps "99", the carry turns it into "00" and a leading '1' gives "100".
    if (fracDigits[std::size_t(p.maxFrac)] >= '5') {
        std::size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9')
            kept[--i] = '0';
        if (i == 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[i - 1];
    }
    // The rounded digits decide the sign, so -0.001 with "0.##" prints "0", not "-0".
    const bool zero = kept.find_first_not_of('0') == std::string::npos;

    std::string intText = kept.substr(0, kept.size() - std::size_t(p.maxFrac));
    std::string fracText = kept.substr(kept.size() - std::size_t(p.maxFrac));
    // Leading zeros are stripped and then padded back to minInt: 0.5 gives ".5" with "#.##" and
    // "0.5" with "0.##".
    intText.erase(0, std::min(intText.find_first_not_of('0'), intText.size()));
    if (int(intText.size()) < p.minInt)
        intText.insert(0, std::size_t(p.minInt) - intText.size(), '0');
    while (int(fracText.size()) > p.minFrac && fracText.back() == '0')
        fracText.pop_back();

    QString out;
    if (value < 0 && !zero)
        out += QLatin1Char('-');
    const QString separator = GroupSeparatorFor(groupSeparator);
    // A separator goes before each digit that has a multiple of three digits to its right, so
    // 1234567 becomes 1,234,567 with GroupSeparatorFor's separator.
    for (std::size_t i = 0; i < intText.size(); ++i) {
        if (p.grouping && i > 0 && (intText.size() - i) % 3 == 0)
            out += separator;
        out += QLatin1Char(intText[i]);
    }
    // A fraction trimmed to nothing also drops the decimal point, so "#,##0.##" of 12 gives "12".
    if (!fracText.empty())
        out += QLatin1Char('.') + QString::fromLatin1(fracText.data(), qsizetype(fracText.size()));
    return out;
}

int ScanFloatC(const char* text, float& out) {
    if (!text)
        return 0;
    InCLocale c;
    // 1 only when sscanf converted a value; a matching failure or empty input gives 0 and out is
    // not assigned.
    return std::sscanf(text, "%f", &out) == 1 ? 1 : 0;
}

int ScanHexC(const char* text, unsigned& out) {
    if (!text)
        return 0;
    InCLocale c;
    return std::sscanf(text, "%x", &out) == 1 ? 1 : 0;
}
