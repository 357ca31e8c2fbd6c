// The audit trail's hash chain: each row's SHA-256 covers its own fields and the hash of the row
// before it, so a row changed or taken out afterwards breaks the chain at that row.
#pragma once

#include <QString>

#include <optional>

struct AuditRow {
    qint64 seq = 0; // 1, 2, 3 ... in the order the rows were appended
    QString timeUtc;
    QString bench;
    QString osUser;
    QString event;
    QString serial;
    QString details; // compact JSON, hashed as it is stored
    QString prevHash;
    QString hash;
};

// The previous hash of the first row.
QString AuditGenesisHash();

// The SHA-256 (lower-case hex) of every field but hash itself. Each field is hashed with its
// length in front, so no two different rows hash the same text.
QString AuditRowHash(const AuditRow& row);

// Checks rows fed in the order of seq and names the first that breaks the chain.
class AuditChainCheck {
public:
    struct Break {
        qint64 row = 0;
        QString reason;
    };

    // false once the chain is broken (at this row or before).
    bool Add(const AuditRow& row);
    qint64 Count() const { return count_; }
    QString LastHash() const { return lastHash_; }
    const std::optional<Break>& Broken() const { return broken_; }

private:
    qint64 count_ = 0;
    qint64 lastSeq_ = 0;
    QString lastHash_ = AuditGenesisHash();
    std::optional<Break> broken_;
};
