// calibrate: the two-point adjustment of every transducer on the bench, with the references from
// a controller or typed at prompts, one confirmation, and the tables written concurrently.
#include "BenchOptions.h"
#include "CalibrationRun.h"
#include "Commands.h"
#include "Instrument.h"
#include "Interrupt.h"
#include "LineInput.h"
#include "Output.h"
#include "VerifyReferences.h"

#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

namespace {

// Seven significant digits show a single without the tail that widening adds: 0.1f is
// 0.100000001490116 as a double, and it prints as 0.1.
QString Value(float value) {
    return QString::number(double(value), 'g', 7);
}

// One header row, then one row per transducer in bench order. A transducer that is not Ready gets
// dashes for the six coefficients and its outcome text in the record column. Its serial shows only
// when its settings were read.
QString ConfirmationTable(const BenchCalibration& bench) {
    QList<QStringList> rows{{"port", "serial", "E1", "E2", "M1", "M2", "S", "O, kPa", "record"}};
    for (int i = 0; i < bench.Count(); ++i) {
        const Adjustment& a = bench.At(i);
        if (a.state != Adjustment::State::Ready) {
            rows << QStringList{a.port,
                                a.device.HasSettings() ? a.device.SerialText() : "-",
                                "-",
                                "-",
                                "-",
                                "-",
                                "-",
                                "-",
                                AdjustmentText(a)};
            continue;
        }
        rows << QStringList{a.port,      a.device.SerialText(), Value(a.E1), Value(a.E2),
                            Value(a.M1), Value(a.M2),           Value(a.S),  Value(a.O),
                            a.recordPath};
    }
    return TextTable(rows);
}

// "yes" at the terminal; anything else, the end of input or no terminal at all is a no.
bool Confirmed(int count, QString* why) {
    // With no terminal on stdin there is nobody to ask, so the answer is no at once rather than a
    // piped line. --yes is the way DriveCalibration writes without a terminal.
    if (!isatty(STDIN_FILENO)) {
        *why = QStringLiteral("not confirmed: no terminal and no --yes");
        return false;
    }
    LineInput& input = LineInput::Stdin();
    // Only what is typed after the question answers it.
    input.DiscardTypedAhead();
    PrintErr(QStringLiteral("Type yes to write these tables to %1 transducer(s): ").arg(count));
    QString answer;
    // Only a whole line counts, and any other result of Next is a no. The match after trimming is
    // exact, so "Yes" or "y" is also a no.
    const bool line = input.Next(&answer) == LineInput::Result::Line;
    if (line && answer.trimmed() == QLatin1String("yes"))
        return true;
    *why = Interrupt::Requested() ? Interrupt::Reason() : QStringLiteral("not confirmed");
    return false;
}

int ReadyCount(const BenchCalibration& bench) {
    int n = 0;
    for (int i = 0; i < bench.Count(); ++i)
        n += bench.At(i).state == Adjustment::State::Ready;
    return n;
}

// The operator at the prompt: P min and P max typed (checked against the first range), or set
// by hand for a reference meter to read.
void AnswerAtPrompt(BenchCalibration& bench, VerifyReferences& references) {
    // Each time the measurement is ready, the range of the first session not yet ended becomes the
    // one that references checks typed values against. Ended sessions are passed over.
    BenchVerification& m = bench.Measurement();
    QObject::connect(&m, &BenchVerification::ready, &bench, [&m, &references] {
        for (int i = 0; i < m.Count(); ++i)
            if (!m.Session(i).Ended()) {
                const DeviceInfo& d = m.Session(i).Run().device;
                references.SetRange(d.RangeLow(), d.RangeHigh(), d.UnitName());
                return;
            }
    });
    // Makes one slot per signal. With typed true, the value goes to SupplyReference for
    // referenceNeeded. With false, it only waits for the operator to set the pressure and then
    // calls Proceed for pressureNeeded.
    const auto answer = [&bench, &m, &references](bool typed) {
        return [&bench, &m, &references, typed](int k, int n, double nominal) {
            // Answered from the event loop, not from inside the engine.
            QTimer::singleShot(0, &bench, [=, &bench, &m, &references] {
                double value = 0.0;
                bool wasTyped = false;
                Failure failure;
                // When references gives no value, the whole bench is aborted with its text, not
                // only the current point.
                if (!references.Next(k, n, nominal, &value, &wasTyped, &failure))
                    return bench.Abort(failure.text);
                if (typed)
                    m.SupplyReference(value, wasTyped);
                else
                    m.Proceed();
            });
        };
    };
    QObject::connect(&m, &BenchVerification::referenceNeeded, &bench, answer(true));
    QObject::connect(&m, &BenchVerification::pressureNeeded, &bench, answer(false));
}

} // namespace

// The limits stay text here. Parse in RunCalibrate turns low and high into values and reports a
// bad one as a usage failure before any port is opened.
CalibrationSettings CalibrationSettingsOf(const CliOptions& o) {
    CalibrationSettings s;
    s.lowText = o.low;
    s.highText = o.high;
    s.samples = o.samples;
    s.settleSeconds = o.settleSeconds;
    s.timeoutMs = o.timeoutMs;
    s.repeats = o.repeats;
    s.address = o.address;
    s.programVersion = QStringLiteral(VESK_VERSION);
    s.force = o.force;
    return s;
}

QString AdjustmentText(const Adjustment& a) {
    switch (a.state) {
    case Adjustment::State::Written:
        return QStringLiteral("written");
    case Adjustment::State::WriteFailed:
        // Three endings: the table was committed, no row was acknowledged, or a partial count. For
        // example, 4 reads "4 of 10 rows were acknowledged" with the hint to restore the as-found
        // table.
        return QStringLiteral("write stopped at %1; %2")
            .arg(a.reason,
                 a.committed ? QStringLiteral("the table was committed")
                 : a.acknowledgedRows == 0
                     ? QStringLiteral("no row was acknowledged")
                     : QStringLiteral("%1 of 10 rows were acknowledged: the device may hold a "
                                      "mixed table; restore --as-found puts the old one back")
                           .arg(a.acknowledgedRows));
    case Adjustment::State::ReadBackFailed:
        return QStringLiteral("written, but %1").arg(a.reason);
    case Adjustment::State::Refused:
        return QStringLiteral("refused: ") + a.reason;
    case Adjustment::State::Failed:
        return QStringLiteral("not adjusted: ") + a.reason;
    case Adjustment::State::NotWritten:
        return QStringLiteral("not written: ") + a.reason;
    case Adjustment::State::Measuring:
    case Adjustment::State::Ready:
    case Adjustment::State::Writing:
        break;
    }
    return QStringLiteral("not finished");
}

// Every connection is made before Start, so no signal is missed. The decision is deferred from
// measured to the event loop, so the prompt does not block inside the bench's emission.
// Interrupt::Hold comes right before Write, so signals from then on wait for the tables.
void DriveCalibration(BenchCalibration& bench, const CliOptions& o) {
    VerifyReferences references;
    AnswerAtPrompt(bench, references);
    if (!o.controller.isEmpty())
        PrintReferenceProgress(bench.Measurement());
    QObject::connect(&bench, &BenchCalibration::measured, &bench, [&bench, &o] {
        PrintOut(ConfirmationTable(bench));
        QTimer::singleShot(0, &bench, [&bench, &o] {
            QString why;
            if (Interrupt::Requested())
                return bench.Decline(Interrupt::Reason());
            if (!o.yes && !Confirmed(ReadyCount(bench), &why))
                return bench.Decline(why);
            // From the first write on a signal only waits: no table is cut in half.
            Interrupt::Hold(QStringLiteral("writing the tables; they will be finished first"));
            PrintErr(QStringLiteral("vesk-cli: writing %1 table(s)\n").arg(ReadyCount(bench)));
            bench.Write();
        });
    });
    QObject::connect(&Interrupt::Instance(), &Interrupt::Arrived, &bench,
                     [&bench] { bench.Abort(Interrupt::Reason()); });
    QEventLoop loop;
    QObject::connect(&bench, &BenchCalibration::finished, &loop, &QEventLoop::quit);
    bench.Start();
    // A signal already requested by now aborts here, whether or not Arrived reached the slot
    // above.
    if (Interrupt::Requested())
        bench.Abort(Interrupt::Reason());
    // Start can finish the bench by itself, and then finished was emitted before exec. The loop
    // would wait for a quit that never comes.
    if (!bench.Finished())
        loop.exec();
    Interrupt::Release();
}

ExitCode AdjustmentCode(const Adjustment& a) {
    switch (a.state) {
    case Adjustment::State::WriteFailed:
        return ExitCode::WriteIncomplete;
    case Adjustment::State::ReadBackFailed:
        return a.readBackDiffers ? ExitCode::ReadBackMismatch : ExitCode::NoReply;
    case Adjustment::State::Refused:
        return ExitCode::AdjustmentRefused;
    case Adjustment::State::NotWritten:
        // The prefix covers both texts that Confirmed gives when it declines. Any other unwritten
        // table ends with the signal's code or as a file error.
        if (a.reason.startsWith(QLatin1String("not confirmed")))
            return ExitCode::NotConfirmed;
        return Interrupt::Requested() ? Interrupt::Code() : ExitCode::FileError;
    case Adjustment::State::Failed:
        return a.end == SessionEnd::Aborted ? Interrupt::Code() : CodeOf(a.end);
    case Adjustment::State::Written:
        // A table in the device that its record does not tell is a lost file.
        return a.recordError.isEmpty() ? ExitCode::Ok : ExitCode::FileError;
    case Adjustment::State::Measuring:
    case Adjustment::State::Ready:
    case Adjustment::State::Writing:
        break;
    }
    return ExitCode::Ok;
}

// The first transducer in bench order whose code is not Ok decides. With COM1 Written, COM2
// Refused and COM3 WriteFailed, the result is AdjustmentRefused. WithSafety, called last, can
// still replace it.
Failure CalibrationResult(const BenchCalibration& bench, const QString& controller) {
    Failure result;
    for (int i = 0; i < bench.Count() && result.code == ExitCode::Ok; ++i)
        result.code = AdjustmentCode(bench.At(i));
    // A signal held while the tables were written still ends the command as a signal.
    if (result.code == ExitCode::Ok && Interrupt::Requested())
        result = Interrupt::Failed(Interrupt::Reason() + QStringLiteral("; the tables were "
                                                                        "written first"));
    return WithSafety(result, bench.Measurement(), controller);
}

Failure RunCalibrate(const CliOptions& o) {
    // Settings are parsed before OpenBench, so a bad --low or --high fails without touching a
    // port.
    CalibrationSettings settings = CalibrationSettingsOf(o);
    QString error;
    if (!settings.Parse(&error))
        return {ExitCode::Usage, error};
    QStringList ports;
    std::unique_ptr<Instrument> instrument;
    Failure failure;
    if (!OpenBench(o, &ports, &instrument, &failure))
        return failure;
    const QuietLinkMessages quiet;
    // Declared after the instrument and before the bench, so quiet and guard end after the bench
    // and before the instrument is destroyed.
    const ControllerGuard guard(instrument.get());
    BenchCalibration bench(settings, ports);
    // Without --controller no instrument is opened, and every reference comes from the prompts.
    if (instrument)
        bench.SetInstrument(instrument.get(), o.controller, CriteriaOf(o));
    DriveCalibration(bench, o);
    for (int i = 0; i < bench.Count(); ++i) {
        const Adjustment& a = bench.At(i);
        const QString who =
            a.port + QLatin1Char(' ') + (a.device.HasSettings() ? a.device.SerialText() : "-");
        // Each transducer's outcome goes to stderr once the run has ended. A record that could not
        // be updated gets its own line.
        PrintErr(QStringLiteral("vesk-cli: %1: %2\n").arg(who, AdjustmentText(a)));
        if (!a.recordError.isEmpty())
            PrintErr(QStringLiteral("vesk-cli: %1: the record %2 was not updated: %3\n")
                         .arg(who, a.recordPath, a.recordError));
    }
    return CalibrationResult(bench, o.controller);
}
