/*
 * Pulls a pressure or an on/off state from the last word of a reply line, after simplified() has
 * dropped the line end and collapsed blanks.
 */
#include "ReplyParser.h"

#include <QList>
#include <QRegularExpression>

#include <cmath>

namespace {

// SCPI answers 9.9E37 for an overflow and 9.91E37 for "not a number".
constexpr double kScpiOverflow = 9.9e37;

// Only ASCII letters make a unit, so "kPa" is dropped but "%" is not.
bool IsUnit(const QByteArray& word) {
    for (char c : word) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return !word.isEmpty();
}

std::optional<double> Number(const QByteArray& word) {
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    const QString text = QString::fromLatin1(word);
    if (!number.match(text).hasMatch())
        return std::nullopt;
    const double value = text.toDouble();
    // Both SCPI markers are at least 9.9e37, so they give no reading rather than a huge pressure.
    if (!std::isfinite(value) || std::fabs(value) >= kScpiOverflow)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> ParseReading(const QByteArray& line) {
    QList<QByteArray> words = line.simplified().split(' ');
    // A lone word is never dropped as a unit. An empty line leaves one empty word, which gives
    // nothing.
    if (words.size() > 1 && IsUnit(words.last()))
        words.removeLast();
    return Number(words.last());
}

std::optional<bool> ParseOutputState(const QByteArray& line) {
    // Matching ignores case, so "on" counts as ON.
    const QByteArray word = line.simplified().split(' ').last().toUpper();
    if (word == "ON" || word == "1")
        return true;
    if (word == "OFF" || word == "0")
        return false;
    return std::nullopt;
}
