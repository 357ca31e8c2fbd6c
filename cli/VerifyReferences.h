// Where a verification's references come from: the operator at a prompt, or a script file
// written by whatever drives the pressure controller.
#pragma once

#include "ExitCode.h"

#include <QList>
#include <QString>
#include <QStringList>

class VerifyReferences {
public:
    // The lines of a script; each must be empty or a number. Read before anything is sent.
    bool LoadScript(const QString& path, Failure* failure);
    bool FromScript() const { return !scriptPath_.isEmpty(); }
    // The range references must lie in (widened by 5 % of the span, as in the window).
    void SetRange(float low, float high, const QString& unit);
    // Why a reference is refused, or nothing.
    QString OutOfRange(double reference) const;
    // A script needs a line a point, each within the range; checked before the first point.
    bool CheckScript(const QList<double>& nominals, Failure* failure) const;

    // The reference for point k of m: the nominal, or the number entered. typed says which.
    bool Next(int k, int m, double nominal, double* reference, bool* typed, Failure* failure);

private:
    bool Prompt(int k, int m, double nominal, double* reference, bool* typed, Failure* failure);

    QString scriptPath_;
    QStringList script_;
    float low_ = 0.0f;
    float high_ = 0.0f;
    QString unit_;
};

// An empty line, or the nominal typed out, is the nominal; anything else must be a number.
bool ReferenceFromLine(const QString& line, double nominal, double* reference, bool* typed);
