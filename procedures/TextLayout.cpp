/*
 * Lays text out for reading. TextTable sizes each column to its widest cell and right-aligns every
 * cell. JsonText walks a JSON object recursively through Append, indenting four blanks a level,
 * and keeps a nested container of plain values on one line when its compact form fits in
 * kLineWidth bytes.
 */
#include "TextLayout.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

constexpr int kLineWidth = 100;

bool IsContainer(const QJsonValue& value) {
    return value.isObject() || value.isArray();
}

bool Flat(const QJsonValue& value) {
    if (value.isArray()) {
        const QJsonArray items = value.toArray();
        return std::none_of(items.begin(), items.end(), IsContainer);
    }
    const QJsonObject members = value.toObject();
    for (auto it = members.begin(); it != members.end(); ++it)
        if (IsContainer(it.value()))
            return false;
    return true;
}

// QJsonDocument writes only objects and arrays, so a plain value is wrapped in a one-element array
// and the two brackets are cut: the string a comes out quoted, as "a". Keys go through here too,
// so they come out quoted and escaped.
QByteArray Compact(const QJsonValue& value) {
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

void Append(QByteArray& out, const QJsonValue& value, int depth) {
    // The top level (depth 0) always opens up. Below it, [1,2,3] is seven bytes and stays on one
    // line.
    if (!IsContainer(value) || (depth > 0 && Flat(value) && Compact(value).size() <= kLineWidth)) {
        out += Compact(value);
        return;
    }
    const QByteArray inner(4 * (depth + 1), ' ');
    const bool object = value.isObject();
    out += object ? "{\n" : "[\n";
    // Both views are taken. The one that does not match the value is empty, and count picks the
    // other.
    const QJsonObject members = value.toObject();
    const QStringList keys = members.keys();
    const QJsonArray items = value.toArray();
    const qsizetype count = object ? keys.size() : items.size();
    for (qsizetype i = 0; i < count; ++i) {
        out += inner;
        if (object) {
            out += Compact(keys.at(i)) + ": ";
            Append(out, members.value(keys.at(i)), depth + 1);
        } else {
            Append(out, items.at(i), depth + 1);
        }
        out += i + 1 < count ? ",\n" : "\n";
    }
    out += QByteArray(4 * depth, ' ') + (object ? "}" : "]");
}

} // namespace

QString TextTable(const QList<QStringList>& rows) {
    QList<int> widths;
    for (const QStringList& row : rows)
        for (int i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = std::max(widths[i], int(row[i].size()));
        }
    QString out;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (int i = 0; i < row.size(); ++i)
            cells << row[i].rightJustified(widths[i]);
        QString line = cells.join(QStringLiteral("  "));
        // Empty or blank-ended last cells would leave trailing blanks, so they are cut.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out += line + QLatin1Char('\n');
    }
    return out;
}

QByteArray JsonText(const QJsonObject& object) {
    QByteArray out;
    Append(out, object, 0);
    return out + '\n';
}
