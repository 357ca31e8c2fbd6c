// The arithmetic of a verification run: points and tolerance as typed, the order of the points,
// typed references, each point's verdict and the digits its numbers are printed with.
#include "Verification.h"
#include "VerifyReport.h"

#include <QtTest>

#include <cmath>

using Doubles = QList<double>;

// Checks the arithmetic a verification run rests on, in process and without a device. Typed
// tolerances, point lists and references are parsed, points are converted to the device's unit,
// and PlanPoints orders them into the sequence to visit. Evaluate turns a point's samples,
// reference, span and tolerance into mean, deviation, error, percent of span and verdict, and
// EvaluateHysteresis compares a down point with its up point. VerifyRun derives span, tolerance
// and printing digits from the device's unit, decimals and range, and FixedText prints with those
// digits. Each slot reads its rows from its _data partner.
class TestVerification : public QObject {
    Q_OBJECT
private slots:
    void tolerance_data();
    void tolerance();
    void points_data();
    void points();
    void windowPoints_data();
    void windowPoints();
    void plan_data();
    void plan();
    void typedReference_data();
    void typedReference();
    void verdict_data();
    void verdict();
    void decision_data();
    void decision();
    void hysteresis_data();
    void hysteresis();
    void fixedText_data();
    void fixedText();
};

// With a span of 2500, 0.1% becomes 2.5 and " 2 % " becomes 50, while an absolute 0.5 stays 0.5.
void TestVerification::tolerance_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("inUnitOfSpan2500");
    QTest::newRow("percent") << "0.1%" << true << 2.5;
    QTest::newRow("absolute") << "0.5" << true << 0.5;
    QTest::newRow("blanks") << " 2 % " << true << 50.0;
    QTest::newRow("zero") << "0" << false << 0.0;
    QTest::newRow("negative") << "-0.1%" << false << 0.0;
    QTest::newRow("comma") << "0,1%" << false << 0.0;
    QTest::newRow("infinite") << "inf" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
}

void TestVerification::tolerance() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, inUnitOfSpan2500);
    Tolerance t;
    QCOMPARE(ParseTolerance(text, &t), valid);
    if (valid)
        QCOMPARE(t.InUnit(2500.0), inUnitOfSpan2500);
}

// kpaPerUnit is the kPa in one device unit: with 100, "250kPa" becomes 2.5 and "1000 kPa" becomes
// 10, while the bare 5 is already in the device's unit.
void TestVerification::points_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("kpaPerUnit");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<Doubles>("expected");
    QTest::newRow("device unit") << "0,500,1000" << 1.0f << true << Doubles{0, 500, 1000};
    QTest::newRow("kPa into bar") << "0, 250kPa ,1000 kPa, 5" << 100.0f << true
                                  << Doubles{0, 2.5, 10, 5};
    QTest::newRow("any order, repeats kept") << "10,0,10" << 1.0f << true << Doubles{10, 0, 10};
    QTest::newRow("empty item") << "0,,5" << 1.0f << false << Doubles{};
    QTest::newRow("other unit") << "1bar" << 1.0f << false << Doubles{};
}

void TestVerification::points() {
    QFETCH(QString, text);
    QFETCH(float, kpaPerUnit);
    QFETCH(bool, valid);
    QFETCH(Doubles, expected);
    QList<TypedPoint> points;
    QString bad;
    QCOMPARE(ParsePoints(text, &points, &bad), valid);
    if (valid)
        QCOMPARE(PointsInUnit(points, kpaPerUnit), expected);
    else
        QVERIFY(!bad.isNull());
}

// The window's field separates points with semicolons and reads a comma as the decimal separator;
// a trailing separator adds no point.
void TestVerification::windowPoints_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Doubles>("expected"); // empty: refused
    QTest::addColumn<QString>("bad");
    QTest::newRow("decimal comma") << "0; 312,5; 625" << Doubles{0, 312.5, 625} << "";
    QTest::newRow("decimal point, no blanks") << "0;312.5;625" << Doubles{0, 312.5, 625} << "";
    QTest::newRow("trailing separator") << "0; 625;" << Doubles{0, 625} << "";
    QTest::newRow("one point with a comma") << "312,5" << Doubles{312.5} << "";
    // Commas between points make a decimal comma unreadable: refused as a whole.
    QTest::newRow("commas and decimal commas") << "0, 312,5, 625" << Doubles{} << "0, 312,5, 625";
    QTest::newRow("commas only") << "0,1000,2000" << Doubles{} << "0,1000,2000";
    // The refused text is the offending item when one stands out, otherwise the whole trimmed
    // input, so " ; " gives ";".
    QTest::newRow("a bad item") << "0; 1,000,5; 2" << Doubles{} << "1,000,5";
    QTest::newRow("nothing") << " ; " << Doubles{} << ";";
}

void TestVerification::windowPoints() {
    QFETCH(QString, text);
    QFETCH(Doubles, expected);
    QFETCH(QString, bad);
    QList<TypedPoint> points;
    QString refused;
    QCOMPARE(ParseWindowPoints(text, &points, &refused), !expected.isEmpty());
    if (expected.isEmpty())
        QCOMPARE(refused, bad);
    else
        QCOMPARE(PointsInUnit(points, 1000.0f), expected);
}

void TestVerification::plan_data() {
    QTest::addColumn<Doubles>("points");
    QTest::addColumn<bool>("upDown");
    QTest::addColumn<Doubles>("nominals");
    QTest::addColumn<QString>("directions");
    // Without upDown the points keep their order and get a direction neither Up nor Down, shown as
    // 'g'.
    QTest::newRow("as given") << Doubles{500, 0, 1000} << false << Doubles{500, 0, 1000} << "ggg";
    // Up and down sorts the points, climbs to the top and comes back without repeating it: {1000,
    // 0, 500} gives 0, 500, 1000, 500, 0.
    QTest::newRow("up and down, top once")
        << Doubles{1000, 0, 500} << true << Doubles{0, 500, 1000, 500, 0} << "uuudd";
    // A repeated nominal counts once: {0, 5, 5} gives 0 and 5 going up, then 0 going down; a
    // single point is only visited going up.
    QTest::newRow("up and down, repeats once")
        << Doubles{0, 5, 5} << true << Doubles{0, 5, 0} << "uud";
    QTest::newRow("one point up and down") << Doubles{7} << true << Doubles{7} << "u";
}

void TestVerification::plan() {
    QFETCH(Doubles, points);
    QFETCH(bool, upDown);
    QFETCH(Doubles, nominals);
    QFETCH(QString, directions);
    const QList<PlannedPoint> plan = PlanPoints(points, upDown);
    QCOMPARE(plan.size(), nominals.size());
    for (int i = 0; i < plan.size(); ++i) {
        QCOMPARE(plan[i].nominal, nominals[i]);
        const char d = plan[i].direction == Direction::Up     ? 'u'
                       : plan[i].direction == Direction::Down ? 'd'
                                                              : 'g';
        QCOMPARE(d, directions[i].toLatin1());
    }
}

void TestVerification::typedReference_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");
    QTest::newRow("point") << "999.9" << true << 999.9;
    QTest::newRow("comma, as the window's field") << "999,5" << true << 999.5;
    QTest::newRow("slash, Russian layout") << "12/5" << true << 12.5;
    QTest::newRow("blanks around") << "  -3  " << true << -3.0;
    QTest::newRow("exponent") << "1e3" << true << 1000.0;
    // Anything besides one number, a unit included, refuses the entry.
    QTest::newRow("trailing text") << "100 kPa" << false << 0.0;
    QTest::newRow("two numbers") << "1 2" << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
}

void TestVerification::typedReference() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, value);
    double parsed = 0.0;
    QCOMPARE(ParseTypedReference(text, &parsed), valid);
    if (valid)
        QCOMPARE(parsed, value);
}

// Evaluate gets a span of 2500, so errorPercent is 100 * (mean - reference) / 2500: 0.25 gives
// 0.01, 0.5 gives 0.02 and -10 gives -0.4. A single sample has no deviation.
void TestVerification::verdict_data() {
    QTest::addColumn<QList<float>>("samples");
    QTest::addColumn<double>("reference");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("deviation"); // -1: none
    QTest::addColumn<double>("errorPercent");
    QTest::addColumn<bool>("pass");
    QTest::newRow("within") << QList<float>{1000.25f, 1000.25f} << 1000.0 << 0.5 << 1000.25 << 0.0
                            << 0.01 << true;
    QTest::newRow("on the tolerance")
        << QList<float>{1000.5f} << 1000.0 << 0.5 << 1000.5 << -1.0 << 0.02 << true;
    // The deviation divides by n - 1: 989 and 991 about their mean 990 give sqrt((1 + 1) / 1) =
    // sqrt(2).
    QTest::newRow("outside, below") << QList<float>{989.0f, 991.0f} << 1000.0 << 0.5 << 990.0
                                    << std::sqrt(2.0) << -0.4 << false;
    // Summed in single precision these gave 1000.4001 and a deviation of 7.5e-5.
    QTest::newRow("identical readings: exactly their value")
        << QList<float>{1000.4f, 1000.4f, 1000.4f} << double(1000.4f) << 0.5 << double(1000.4f)
        << 0.0 << 0.0 << true;
    // Rounded to the device's digits this error would read 0.500 and pass.
    QTest::newRow("just above the tolerance")
        << QList<float>{1000.5004f} << 1000.0 << 0.5 << double(1000.5004f) << -1.0
        << 100.0 * (double(1000.5004f) - 1000.0) / 2500.0 << false;
    // An error equal to the tolerance passes, as the 1000.5 row shows, and anything above it
    // fails, so the verdict uses the error before any rounding.
    QTest::newRow("further above the tolerance")
        << QList<float>{1000.5006f} << 1000.0 << 0.5 << double(1000.5006f) << -1.0
        << 100.0 * (double(1000.5006f) - 1000.0) / 2500.0 << false;
}

void TestVerification::verdict() {
    QFETCH(QList<float>, samples);
    QFETCH(double, reference);
    QFETCH(double, tolerance);
    QFETCH(double, mean);
    QFETCH(double, deviation);
    QFETCH(double, errorPercent);
    QFETCH(bool, pass);
    PointResult r;
    r.reference = reference;
    for (float s : samples)
        r.samples.append({QDateTime(), s});
    Evaluate(&r, 2500.0, tolerance);
    QCOMPARE(r.mean, mean);
    QCOMPARE(r.deviation.has_value(), deviation >= 0.0);
    if (r.deviation)
        QCOMPARE(*r.deviation, deviation);
    // The error must be exactly mean - reference; the percent, which passes through a division,
    // only within 1e-9.
    QCOMPARE(r.error, mean - reference);
    QVERIFY(std::fabs(r.errorPercent - errorPercent) < 1e-9);
    QCOMPARE(r.pass, pass);
}

// Each row gives the device's unit and decimals, one mean against a reference, the verdict, and
// the error, percent and tolerance as FixedText prints them with the run's digits.
void TestVerification::decision_data() {
    QTest::addColumn<int>("unit"); // the device's code: 0 MPa, 1 kPa
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("reference");
    QTest::addColumn<float>("mean");
    QTest::addColumn<bool>("pass");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("tolerance");
    // 0..2500 kPa with 0.25 % of the span: 0.00625 MPa, 6.25 kPa.
    QTest::newRow("MPa, 3 decimals, 0.255 % fails")
        << 0 << 3 << 2.5 << 2.506375f << false << "0.0064"
        << "0.255"
        << "0.0063";
    // 2.506 - 2.5 = 0.006 is 0.240 % of 2.5 MPa, inside 0.00625; the 2.506375 above is off by
    // 0.006375, which is 0.255 %, and fails.
    QTest::newRow("MPa, 3 decimals, within") << 0 << 3 << 2.5 << 2.506f << true << "0.0060"
                                             << "0.240"
                                             << "0.0063";
    // 0.675 - 0.625 = 0.05, which is eight times 0.00625 and 2 % of the span.
    QTest::newRow("MPa, 1 decimal, 8 tolerances fail")
        << 0 << 1 << 0.625 << 0.675f << false << "0.0500"
        << "2.000"
        << "0.0063";
    // -0.0063 fails by 0.00005; at four decimals both magnitudes would print 0.0063, so this row
    // prints five: -0.00630 against 0.00625.
    QTest::newRow("MPa, 1 decimal, below the reference")
        << 0 << 1 << 1.25 << 1.2437f << false << "-0.00630"
        << "-0.252"
        << "0.00625";
    // 6.25 kPa from both sides: one float step of the mean each way.
    QTest::newRow("kPa, just above 6.25")
        << 1 << 3 << 1250.0 << 1256.25048828125f << false << "6.2505"
        << "0.25002"
        << "6.2500";
    // An error of exactly 6.25 equals the tolerance and passes at three decimals; the mean
    // 0.00048828125 higher fails and prints a fourth decimal, 6.2505 against 6.2500.
    QTest::newRow("kPa, on 6.25") << 1 << 3 << 1250.0 << 1256.25f << true << "6.250"
                                  << "0.250"
                                  << "6.250";
    QTest::newRow("kPa, just below 6.25")
        << 1 << 3 << 1250.0 << 1256.24951171875f << true << "6.250"
        << "0.250"
        << "6.250";
}

void TestVerification::decision() {
    QFETCH(int, unit);
    QFETCH(int, decimals);
    QFETCH(double, reference);
    QFETCH(float, mean);
    QFETCH(bool, pass);
    VerifyRun run;
    run.device.unit = unit;
    run.device.decimals = decimals;
    run.device.rangeHighKpa = 2500.0f;
    run.tolerance = {true, 0.25};
    PointResult r;
    r.reference = reference;
    r.complete = true;
    r.samples = {{QDateTime(), mean}};
    // Span and ToleranceInUnit follow device.unit, so the same 0.25 serves both the MPa and the
    // kPa rows.
    Evaluate(&r, run.Span(), run.ToleranceInUnit());
    QCOMPARE(r.pass, pass);
    // Digits is asked only once run.results holds the evaluated point; digits.unit prints both
    // error and tolerance.
    run.results = {r};
    const ResultDigits digits = run.Digits();
    QTEST(FixedText(r.error, digits.unit), "error");
    QTEST(FixedText(r.errorPercent, digits.percent), "percent");
    QTEST(FixedText(run.ToleranceInUnit(), digits.unit), "tolerance");
}

void TestVerification::fixedText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // A tiny negative error printed as "-0.000" reads as a fault that is not there.
    QTest::newRow("negative, rounds to zero") << -0.0004 << "0.000";
    QTest::newRow("negative zero") << -0.0 << "0.000";
    QTest::newRow("negative, shown") << -0.002 << "-0.002";
}

void TestVerification::fixedText() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(FixedText(value, 3), text);
}

// expected is the down error minus the up error at nominal 5; the up error is always 0.25, so a
// down mean of 5.5 against 5 gives 0.25, and 5.625 gives 0.375, beyond 0.3. A hysteresis equal to
// the tolerance passes.
void TestVerification::hysteresis_data() {
    QTest::addColumn<double>("upReference");
    QTest::addColumn<double>("downReference");
    QTest::addColumn<double>("downMean");
    QTest::addColumn<double>("tolerance"); // 0: none
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("pass");
    // On the way up the point reads 0.25 above its reference.
    QTest::newRow("no tolerance") << 5.0 << 5.0 << 5.5 << 0.0 << 0.25 << true;
    QTest::newRow("within") << 5.0 << 5.0 << 5.5 << 0.3 << 0.25 << true;
    QTest::newRow("beyond") << 5.0 << 5.0 << 5.625 << 0.3 << 0.375 << false;
    QTest::newRow("on the tolerance") << 5.0 << 5.0 << 5.5 << 0.25 << 0.25 << true;
    // The same mean both ways, but 4.5 was applied on the way down: the errors differ by 0.5.
    QTest::newRow("other references up and down") << 5.0 << 4.5 << 5.25 << 0.3 << 0.5 << false;
}

// Up points at 0, 5 and 9, then 5 on the way down; only the down point at index 3 receives a
// hysteresis.
void TestVerification::hysteresis() {
    QFETCH(double, upReference);
    QFETCH(double, downReference);
    QFETCH(double, downMean);
    QFETCH(double, tolerance);
    QFETCH(double, expected);
    QFETCH(bool, pass);
    auto point = [](double nominal, Direction d, double reference, double mean) {
        PointResult r;
        r.plan = {nominal, d};
        r.reference = reference;
        r.mean = mean;
        r.error = mean - reference;
        r.complete = true;
        return r;
    };
    QList<PointResult> results{
        point(0, Direction::Up, 0.0, 0.1), point(5, Direction::Up, upReference, upReference + 0.25),
        point(9, Direction::Up, 9.0, 9.0), point(5, Direction::Down, downReference, downMean)};
    // Up points carry no hysteresis of their own, the one at 5 included.
    QVERIFY(!Hysteresis(results, 0));
    QVERIFY(!Hysteresis(results, 1));
    const std::optional<double> limit =
        tolerance > 0 ? std::optional<double>(tolerance) : std::nullopt;
    for (int i = 0; i < results.size(); ++i)
        EvaluateHysteresis(&results, i, limit);
    QVERIFY(std::fabs(*results[3].hysteresis - expected) < 1e-12);
    QCOMPARE(results[3].hysteresisPass, pass);
    // The up point at 5 keeps hysteresisPass true even when its pair fails.
    QVERIFY(results[1].hysteresisPass);
}

QTEST_GUILESS_MAIN(TestVerification)
#include "tst_verification.moc"
