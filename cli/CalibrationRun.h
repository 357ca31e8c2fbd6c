// A bench calibration driven from the terminal: the references typed at prompts when no
// instrument gives them, one confirmation for every transducer, and signals held while the
// tables are written. calibrate and cycle both run it.
#pragma once

#include "BenchCalibration.h"
#include "CommandLine.h"
#include "ExitCode.h"

CalibrationSettings CalibrationSettingsOf(const CliOptions& o);

// Runs bench to its end.
void DriveCalibration(BenchCalibration& bench, const CliOptions& o);

// The exit status of a finished calibration: 0 when every table was written, read back the
// same and recorded, and the controller was seen stopped.
Failure CalibrationResult(const BenchCalibration& bench, const QString& controller);
// One transducer's exit code: Ok when its table was written.
ExitCode AdjustmentCode(const Adjustment& a);
// One transducer's outcome in a few words.
QString AdjustmentText(const Adjustment& a);
