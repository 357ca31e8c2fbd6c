// The commands of vesk-cli. Each returns its failure, or a Failure with code Ok.
#pragma once

#include "CommandLine.h"
#include "ExitCode.h"

Failure RunPorts(const CliOptions& options);
Failure RunInfo(const CliOptions& options);
Failure RunRead(const CliOptions& options);
Failure RunCoef(const CliOptions& options);
Failure RunVerify(const CliOptions& options);
Failure RunRestore(const CliOptions& options);
Failure RunCalibrate(const CliOptions& options);
Failure RunCycle(const CliOptions& options);
Failure RunReport(const CliOptions& options);
Failure RunRefs(const CliOptions& options);
Failure RunHistory(const CliOptions& options);
Failure RunDue(const CliOptions& options);
Failure RunAudit(const CliOptions& options);
Failure RunStore(const CliOptions& options);
Failure RunCertificate(const CliOptions& options);

// The whole program after the application object: parse, run, report; the exit status.
int RunCli(const QStringList& words);
