// What the simulator's request log says, in the form the tests compare.
#pragma once

#include <QRegularExpression>
#include <QStringList>

// ":241;37;00008B;4090" → "241;37;00008B": the address and the body, without the request mark
// and the checksum.
inline QStringList Bodies(const QStringList& requests) {
    static const QRegularExpression frame(QStringLiteral("^:(.*);\\d+$"));
    QStringList bodies;
    for (const QString& request : requests) {
        const QRegularExpressionMatch match = frame.match(request);
        bodies << (match.hasMatch() ? match.captured(1) : request);
    }
    return bodies;
}

// The reads of the identity and settings, in chain order, to one address.
inline QStringList IdentityReads(int address) {
    QStringList reads;
    for (const char* parameter :
         {"00008B", "00001C", "00004C", "000034", "00001E", "00000E", "00000C", "00006F", "00009E"})
        reads << QStringLiteral("%1;37;%2").arg(address).arg(QLatin1String(parameter));
    return reads;
}

inline QString AccessWrite(int address) {
    return QStringLiteral("%1;38;000024;C3A9").arg(address);
}
