// Why a verification ended before its last point, kept as its values so that vesk-cli can say it
// in English and the window and the protocols in Russian, and so that a report can carry it.
#pragma once

#include <QJsonObject>
#include <QString>

// The chains of the window that take the line from a verification.
enum class OtherChain { Measurement, SettingsRead, SettingsWrite, LinkCheck, Calibration, Exit };

struct RunReason {
    enum class Kind {
        None,             // the run is complete
        NotFinished,      // the run goes on
        NotPortName,      // port
        PortUnusable,     // port
        NoReply,          // port; seconds when the safety bound ran out
        DeviceStatus,     // number: the status
        NoSettings,       // text: the device type
        UnknownType,      // text: the device type
        Undecodable,      // number: the parameter; text: the reply
        PointOutOfRange,  // value, unit, low, high
        NotSamePressures, // port: the transducer whose points the others must share
        FileError,        // text: the file and the system's reason
        InstrumentFault,  // text: the instrument's reason
        NotStable,        // value: the set point in kPa; seconds
        Cancelled,        // the operator's "Отмена"
        Interrupted,      // Ctrl+C, or text: the signal's name ("SIGTERM")
        OutputClosed,     // standard output or error closed under vesk-cli
        InternalError,    // text: what went wrong
        PhaseBound,       // text: the bench's phase ("opening", "sampling", "closing"); seconds
        ReferenceMoved,   // value: how far, kPa; number: the point; low: its nominal in unit;
                          // high: the band, kPa
        NothingAnswers,   // text: what the run waited for
        RunEnded,         // the bench ended around a session still running
        InputEnded,       // number of count: the point that had no reference
        Closed,           // the verification's owner went away
        ChainStarted,     // chain
        Text,             // text, as given: a reason nobody gave a structure
    };

    Kind kind = Kind::None;
    QString port;
    int number = 0;
    int count = 0;
    double value = 0.0;
    double low = 0.0;
    double high = 0.0;
    double seconds = 0.0;
    QString unit;
    QString text;
    OtherChain chain = OtherChain::Measurement;

    static RunReason Of(Kind kind) {
        RunReason r;
        r.kind = kind;
        return r;
    }
    static RunReason OnPort(Kind kind, const QString& port);
    static RunReason NoReplyWithin(const QString& port, double seconds);
    static RunReason WithText(Kind kind, const QString& text);
    static RunReason DeviceStatus(int status);
    static RunReason Undecodable(int parameter, const QString& reply);
    static RunReason PointOutOfRange(double value, double low, double high, const QString& unit);
    static RunReason NotStable(double kPa, double seconds);
    static RunReason InputEnded(int k, int m);
    static RunReason Chain(OtherChain chain);
    static RunReason PhaseBound(const QString& phase, double seconds);
    static RunReason ReferenceMoved(double kPa, int point, double nominal, const QString& unit,
                                    double bandKpa);

    bool IsNone() const { return kind == Kind::None; }
    QString English() const;
    QString Russian() const;

    // The values, for a report; FromJson gives Kind::None for an object it does not know.
    QJsonObject ToJson() const;
    static RunReason FromJson(const QJsonObject& json);
};

// "3000 кПа is above the range 0..2500 plus 5 % of its span" (below when value < low), for a value
// the caller has found outside the range widened by 5 % of its span.
QString OutOfRangeText(double value, double low, double high, const QString& unit);
