// The lab's own settings, one file for every program of a bench: what certificates name, how
// they are numbered, where the lab keeps its store and how often a transducer is due.
#pragma once

#include <QString>
#include <QStringList>

struct LabConfig {
    static constexpr int kDefaultIntervalDays = 365;

    QString name;
    QString address;
    QString accreditation;
    QString prefix = QStringLiteral("VESK"); // certificate numbers are <prefix>-<year>-<5 digits>
    QString store;                           // a libpq connection string, or a SQLite file
    int intervalDays = kDefaultIntervalDays;
    // Lines that could not be used, each naming the file and line; the defaults stand for them.
    QStringList problems;
};

// <GenericConfigLocation>/vesk/lab.ini, so ~/.config/vesk/lab.ini by default.
QString LabConfigPath();

// Reads "key = value" lines (blank lines, "#" and ";" comments and [section] lines are skipped;
// a value in double quotes keeps its blanks). Values are taken as written, commas included. A
// missing file gives the defaults.
LabConfig ReadLabConfig(const QString& path = LabConfigPath());
