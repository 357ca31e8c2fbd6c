#include "Output.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kLineWidth = 100;

// The first reason standard output could not be written; empty while every write went out.
QString g_outError;

bool Write(std::FILE* stream, const QByteArray& bytes) {
    errno = 0;
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream) ==
                             std::size_t(bytes.size()) &&
                         std::fflush(stream) == 0;
    if (!written)
        std::clearerr(stream);
    return written;
}

void WriteOut(const QByteArray& bytes) {
    if (!g_outError.isEmpty())
        return;
    if (!Write(stdout, bytes))
        g_outError = QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO));
}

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

QByteArray Compact(const QJsonValue& value) {
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

void Append(QByteArray& out, const QJsonValue& value, int depth) {
    if (!IsContainer(value) || (depth > 0 && Flat(value) && Compact(value).size() <= kLineWidth)) {
        out += Compact(value);
        return;
    }
    const QByteArray inner(4 * (depth + 1), ' ');
    const bool object = value.isObject();
    out += object ? "{\n" : "[\n";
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

void PrintOut(const QString& text) {
    WriteOut(text.toUtf8());
}

void PrintJson(const QJsonObject& object) {
    WriteOut(JsonText(object));
}

bool OutputLost(Failure* failure) {
    return !g_outError.isEmpty() &&
           !Fail(failure, ExitCode::FileError,
                 QStringLiteral("standard output cannot be written: ") + g_outError);
}

void PrintErr(const QString& text) {
    Write(stderr, text.toUtf8());
}
