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

QString Value(float value) {
    return QString::number(double(value), 'g', 7);
}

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
    if (!isatty(STDIN_FILENO)) {
        *why = QStringLiteral("not confirmed: no terminal and no --yes");
        return false;
    }
    PrintErr(QStringLiteral("Type yes to write these tables to %1 transducer(s): ").arg(count));
    LineInput input;
    QString answer;
    const bool line = input.Next(&answer) == LineInput::Result::Line;
    if (line && answer.trimmed() == QLatin1String("yes"))
        return true;
    *why = Interrupt::Requested() ? QStringLiteral("interrupted") : QStringLiteral("not confirmed");
    return false;
}

int ReadyCount(const BenchCalibration& bench) {
    int n = 0;
    for (int i = 0; i < bench.Count(); ++i)
        n += bench.At(i).state == Adjustment::State::Ready;
    return n;
}

// Typed references: P min and P max at the prompt, checked against the first range.
void AnswerAtPrompt(BenchCalibration& bench, VerifyReferences& references) {
    BenchVerification& m = bench.Measurement();
    QObject::connect(&m, &BenchVerification::ready, &bench, [&m, &references] {
        for (int i = 0; i < m.Count(); ++i)
            if (!m.Session(i).Ended()) {
                const DeviceInfo& d = m.Session(i).Run().device;
                references.SetRange(d.RangeLow(), d.RangeHigh(), d.UnitName());
                return;
            }
    });
    QObject::connect(&m, &BenchVerification::referenceNeeded, &bench,
                     [&bench, &m, &references](int k, int n, double nominal) {
                         QTimer::singleShot(0, &bench, [=, &bench, &m, &references] {
                             double value = 0.0;
                             bool typed = false;
                             Failure failure;
                             if (!references.Next(k, n, nominal, &value, &typed, &failure))
                                 return bench.Abort(failure.text);
                             m.SupplyReference(value, typed);
                         });
                     });
}

} // namespace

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
    return s;
}

QString AdjustmentText(const Adjustment& a) {
    switch (a.state) {
    case Adjustment::State::Written:
        return QStringLiteral("written");
    case Adjustment::State::WriteFailed:
        return QStringLiteral("write stopped at %1; %2")
            .arg(a.reason,
                 a.committed ? QStringLiteral("the table was committed")
                 : a.acknowledgedRows == 0
                     ? QStringLiteral("no row was acknowledged")
                     : QStringLiteral("row %1 of 10 was the last acknowledged: the device may "
                                      "hold a mixed table; restore --as-found puts the old one "
                                      "back")
                           .arg(a.acknowledgedRows));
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

void DriveCalibration(BenchCalibration& bench, const CliOptions& o) {
    VerifyReferences references;
    if (o.controller.isEmpty())
        AnswerAtPrompt(bench, references);
    QObject::connect(&bench, &BenchCalibration::measured, &bench, [&bench, &o] {
        PrintOut(ConfirmationTable(bench));
        QTimer::singleShot(0, &bench, [&bench, &o] {
            QString why;
            if (Interrupt::Requested())
                return bench.Decline(QStringLiteral("interrupted"));
            if (!o.yes && !Confirmed(ReadyCount(bench), &why))
                return bench.Decline(why);
            // From the first write on a signal only waits: no table is cut in half.
            Interrupt::Hold(QStringLiteral("writing the tables; they will be finished first"));
            PrintErr(QStringLiteral("vesk-cli: writing %1 table(s)\n").arg(ReadyCount(bench)));
            bench.Write();
        });
    });
    QObject::connect(&Interrupt::Instance(), &Interrupt::Arrived, &bench,
                     [&bench] { bench.Abort(QStringLiteral("interrupted")); });
    QEventLoop loop;
    QObject::connect(&bench, &BenchCalibration::finished, &loop, &QEventLoop::quit);
    bench.Start();
    loop.exec();
    Interrupt::Release();
}

ExitCode AdjustmentCode(const Adjustment& a) {
    switch (a.state) {
    case Adjustment::State::WriteFailed:
        return ExitCode::WriteIncomplete;
    case Adjustment::State::Refused:
        return ExitCode::AdjustmentRefused;
    case Adjustment::State::NotWritten:
        if (a.reason.startsWith(QLatin1String("interrupted")))
            return Interrupt::Code();
        return a.reason.startsWith(QLatin1String("not confirmed")) ? ExitCode::NotConfirmed
                                                                   : ExitCode::FileError;
    case Adjustment::State::Failed:
        return a.end == SessionEnd::Aborted ? Interrupt::Code() : CodeOf(a.end);
    case Adjustment::State::Measuring:
    case Adjustment::State::Ready:
    case Adjustment::State::Writing:
    case Adjustment::State::Written:
        break;
    }
    return ExitCode::Ok;
}

Failure CalibrationResult(const BenchCalibration& bench) {
    for (int i = 0; i < bench.Count(); ++i) {
        const ExitCode code = AdjustmentCode(bench.At(i));
        if (code != ExitCode::Ok)
            return {code, QString()};
    }
    return {};
}

Failure RunCalibrate(const CliOptions& o) {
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
    BenchCalibration bench(settings, ports);
    if (instrument)
        bench.SetInstrument(instrument.get(), o.controller, CriteriaOf(o));
    DriveCalibration(bench, o);
    for (int i = 0; i < bench.Count(); ++i) {
        const Adjustment& a = bench.At(i);
        PrintErr(QStringLiteral("vesk-cli: %1 %2: %3\n")
                     .arg(a.port, a.device.HasSettings() ? a.device.SerialText() : "-",
                          AdjustmentText(a)));
    }
    return CalibrationResult(bench);
}
