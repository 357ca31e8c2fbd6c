// What a certificate is made of once its files are read, and its body in the order a lab reads
// it: the lab and the number, the item, the method, the references, the conditions, the results
// before and after an adjustment, the statements, the files, the signatures, and the budget.
#pragma once

#include "CalibrationRecord.h"
#include "CertificateRun.h"
#include "CertificateSource.h"
#include "PrintedProtocol.h"

#include <QList>
#include <QString>

#include <optional>

struct CertificateAdjustment {
    CalibrationRecord record;
    QJsonObject json;
    QString fileName;
    QString sha256;
};

struct CertificateParts {
    CertificateSource source;
    QList<CertificateRun> runs; // as-found, as-left; or the one run
    std::optional<CertificateAdjustment> adjustment;
};

// The title and the body; each run's uncertainty budget on pages of its own.
void FillCertificate(const CertificateParts& parts, PrintedProtocol* protocol);
