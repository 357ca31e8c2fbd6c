// vesk-cli's command line: one command, its options, and the help text.
#pragma once

#include "ExitCode.h"

#include <QString>
#include <QStringList>

struct CliOptions {
    QString command;
    QStringList arguments; // after the command
    bool help = false;
    bool version = false;

    QString port;
    int address = -1; // -1: ask address 0 and use the one that replies
    int timeoutMs = 1000;
    int repeats = 1;

    int count = 1; // read; 0 = until interrupted
    double intervalSeconds = 1.0;

    QString points; // verify
    QString tolerance;
    int samples = 10;
    double settleSeconds = 5.0;
    bool upDown = false;
    QString script;
    QString out;
    bool overwrite = false;
    QString hysteresisTolerance;
    QString controller; // a reference instrument's port
    QString profile;
    double stabilityPercent = 0.01;
    double stableForSeconds = 10.0;
    double maxWaitSeconds = 300.0;
    double maxSlope = 0.0; // kPa a second; 0: the stability band per --stable-for

    bool asFound = false; // restore
    bool asLeft = false;
    bool yes = false;
    bool force = false;

    QString low; // calibrate, cycle
    QString high;
    QString adjust = QStringLiteral("failed"); // cycle

    QString store;       // every command: the lab's store
    bool json = false;   // history, due
    int withinDays = 30; // due
    QString serial;      // audit, refs add
    QString since;       // audit
    bool verifyTrail = false;
    QString certificate; // refs add
    QString calibrated;
    QString due;
    QString uncertainty;
    QString coverage; // --k
    QString approver; // certificate
};

// false with a usage failure when the words do not make a command.
bool ParseCommandLine(const QStringList& words, CliOptions* options, Failure* failure);
QString HelpText();
