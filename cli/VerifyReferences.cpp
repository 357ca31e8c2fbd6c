/*
 * Supplies each verification point's reference, either from a script loaded before the run or from
 * a prompt on stdin. Lines are read through ReferenceFromLine. LoadScript only checks that each
 * line is empty or a number, because the plan is not known yet. CheckScript runs after SetRange
 * and matches the line count to the planned points and each value to the widened range. Next then
 * hands line k-1 to point k, or prompts until an acceptable number or the end of input arrives.
 */
#include "VerifyReferences.h"

#include "CalibMath.h"
#include "Interrupt.h"
#include "LineInput.h"
#include "Output.h"
#include "Verification.h"

#include <QFile>

bool ReferenceFromLine(const QString& line, double nominal, double* reference, bool* typed) {
    *reference = nominal;
    *typed = false;
    // A blank line keeps the nominal with typed false.
    if (line.trimmed().isEmpty())
        return true;
    // The nominal typed out is the nominal, as the window records it.
    if (!ParseTypedReference(line, reference))
        return false;
    *typed = *reference != nominal;
    return true;
}

bool VerifyReferences::LoadScript(const QString& path, Failure* failure) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return Fail(failure, ExitCode::Usage,
                    QStringLiteral("%1: %2").arg(path, file.errorString()));
    // For example, "1\n\n3\n" splits into "1", "", "3" and "". Only the empty piece after the
    // final line end is dropped, so the blank second line still stands for its point.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The line end of the last line does not start another.
    if (lines.constLast().isEmpty())
        lines.removeLast();
    for (int i = 0; i < lines.size(); ++i) {
        double reference = 0.0;
        bool typed = false;
        // The nominal 0 is a placeholder, because only the syntax can be checked here, before the
        // plan exists.
        if (!ReferenceFromLine(lines[i], 0.0, &reference, &typed))
            return Fail(
                failure, ExitCode::Usage,
                QStringLiteral("%1:%2: not a number: \"%3\"").arg(path).arg(i + 1).arg(lines[i]));
    }
    scriptPath_ = path;
    script_ = lines;
    return true;
}

void VerifyReferences::SetRange(float low, float high, const QString& unit) {
    low_ = low;
    high_ = high;
    unit_ = unit;
}

QString VerifyReferences::OutOfRange(double reference) const {
    return ::OutOfRange(reference, low_, high_, unit_);
}

bool VerifyReferences::CheckScript(const QList<double>& nominals, Failure* failure) const {
    if (!FromScript())
        return true;
    // Counted only now: points in kPa and in the unit may turn out to be one point.
    if (script_.size() != nominals.size())
        return Fail(failure, ExitCode::Usage,
                    QStringLiteral("%1: %2 line(s) for %3 point(s)")
                        .arg(scriptPath_)
                        .arg(script_.size())
                        .arg(nominals.size()));
    for (int i = 0; i < script_.size(); ++i) {
        double reference = 0.0;
        bool typed = false;
        // The result is ignored because LoadScript already refused every line that is not a
        // number. A blank line here becomes that point's nominal and is range-checked like any
        // other value.
        ReferenceFromLine(script_[i], nominals[i], &reference, &typed);
        const QString refused = OutOfRange(reference);
        if (!refused.isEmpty())
            return Fail(failure, ExitCode::Usage,
                        QStringLiteral("script line %1: %2").arg(i + 1).arg(refused));
    }
    return true;
}

bool VerifyReferences::Next(int k, int m, double nominal, double* reference, bool* typed,
                            Failure* failure) {
    if (!FromScript())
        return Prompt(k, m, nominal, reference, typed, failure);
    // k counts from 1. CheckScript has made the line count equal the plan size, and the script
    // values are not range-checked again here.
    ReferenceFromLine(script_[k - 1], nominal, reference, typed);
    PrintErr(
        QStringLiteral("point %1/%2: reference %3 %4\n").arg(k).arg(m).arg(*reference).arg(unit_));
    return true;
}

bool VerifyReferences::Prompt(int k, int m, double nominal, double* reference, bool* typed,
                              Failure* failure) {
    // What was typed while the previous point was sampled answers no prompt.
    LineInput& input = LineInput::Stdin();
    input.DiscardTypedAhead();
    for (;;) {
        PrintErr(QStringLiteral("point %1/%2: set %3 %4, then press Enter (or type the reference "
                                "actually applied)\n")
                     .arg(k)
                     .arg(m)
                     .arg(nominal, 0, 'g', 7)
                     .arg(unit_));
        QString line;
        // End of input maps to ExitCode::Interrupted with the point number. An interrupt takes
        // whatever code Interrupt reports.
        switch (input.Next(&line)) {
        case LineInput::Result::End:
            return Fail(failure, ExitCode::Interrupted,
                        QStringLiteral("the input ended at point %1/%2").arg(k).arg(m));
        case LineInput::Result::Interrupted:
            return Fail(failure, Interrupt::Code(), QStringLiteral("interrupted"));
        case LineInput::Result::Line:
            break;
        }
        // A line that is not a number reprints the prompt for the same point. Only End or
        // Interrupted leave the loop without a value.
        if (!ReferenceFromLine(line, nominal, reference, typed)) {
            PrintErr(QStringLiteral("vesk-cli: not a number: \"%1\"\n").arg(line));
            continue;
        }
        // A number outside the range is refused in the same way, and the operator is asked again.
        const QString refused = OutOfRange(*reference);
        if (refused.isEmpty())
            return true;
        PrintErr(QStringLiteral("vesk-cli: %1\n").arg(refused));
    }
}
