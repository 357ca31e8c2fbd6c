/*
 * Computes and checks the audit hash chain: AuditRowHash gives the hash each row must carry, and
 * AuditChainCheck takes rows in seq order, carrying the last accepted seq and hash. The first row
 * whose seq, previous hash or own hash does not fit is recorded, and every row after it is
 * refused.
 */
#include "AuditChain.h"

#include <QCryptographicHash>

QString AuditGenesisHash() {
    // As long as a hex SHA-256, so row 1's prevHash has the same form as any other.
    return QString(64, QLatin1Char('0'));
}

QString AuditRowHash(const AuditRow& row) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A fixed prefix before the fields keeps this hash apart from any other use of SHA-256 over
    // the same fields.
    hash.addData(QByteArrayLiteral("vesk-audit-1"));
    const QString fields[] = {QString::number(row.seq),
                              row.timeUtc,
                              row.bench,
                              row.osUser,
                              row.event,
                              row.serial,
                              row.details,
                              row.prevHash};
    for (const QString& field : fields) {
        const QByteArray bytes = field.toUtf8();
        // Byte length, a colon, then the UTF-8 bytes: fields "ab","c" hash as "2:ab1:c" and
        // "a","bc" as "1:a2:bc", so moving text between fields changes the hash.
        hash.addData(QByteArray::number(bytes.size()) + ':');
        hash.addData(bytes);
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool AuditChainCheck::Add(const AuditRow& row) {
    if (broken_)
        return false;
    const qint64 expected = lastSeq_ + 1;
    // Example after rows 1..4: row 6 breaks as row 5 missing, row 3 as out of order; both record
    // 5.
    if (row.seq != expected)
        broken_ = Break{expected, row.seq > expected
                                      ? QStringLiteral("row %1 is missing: row %2 follows row %3")
                                            .arg(expected)
                                            .arg(row.seq)
                                            .arg(lastSeq_)
                                      : QStringLiteral("row %1 is out of order: it follows row %2")
                                            .arg(row.seq)
                                            .arg(lastSeq_)};
    else if (row.prevHash != lastHash_)
        broken_ = Break{row.seq, lastSeq_ == 0
                                     ? QStringLiteral("row 1 does not start the chain: its "
                                                      "previous hash is not the chain's start")
                                     : QStringLiteral("row %1 does not follow row %2: its previous "
                                                      "hash is not that row's hash")
                                           .arg(row.seq)
                                           .arg(lastSeq_)};
    else if (AuditRowHash(row) != row.hash)
        broken_ = Break{row.seq, QStringLiteral("row %1 was changed after it was written: its hash "
                                                "does not match its content")
                                     .arg(row.seq)};
    if (broken_)
        return false;
    ++count_;
    lastSeq_ = row.seq;
    lastHash_ = row.hash;
    return true;
}
