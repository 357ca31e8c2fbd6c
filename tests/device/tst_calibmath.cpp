/*
 * Checks the calibration arithmetic: CalcNewCalib's two-point correction of a coefficient table
 * and its refusals, CheckReference's bounds on a typed reference, and the parsing of typed
 * references and of displayed readings. Each refusal case copies the table first and compares
 * bytes afterwards, so a refused pair must leave the table exactly as it was. Tables come from
 * FillTable, whose rows other than row 0 act as markers that a correction must not disturb.
 */
#include "CalibMath.h"

#include <QtTest>

#include <cmath>
#include <cstring>

namespace {

// Row 0 = 0, 1, 0, 0, 0, 7 (a device reading its raw signal); rows 1..8 small; row 9 marked.
void FillTable(CalibTable& t) {
    // Zeroing first makes every cell not set below exactly 0, so byte comparisons stay meaningful.
    std::memset(t, 0, sizeof t);
    t[0][1] = 1.f;
    t[0][5] = 7.f;
    for (int i = 1; i < 9; ++i)
        t[i][2] = 0.5f * float(i);
    for (float& v : t[9])
        v = 3.f;
}

// What the device computes from the first row alone, in kilopascals.
double RowZero(const CalibTable& t, double s) {
    // Adds up a0 + a1·s + … + a4·s⁴ from columns 0 to 4; column 5 takes no part. For FillTable's
    // row 0 this is simply p = s, so s = 3 gives 3.
    double p = 0, power = 1;
    for (int j = 0; j < 5; ++j, power *= s)
        p += double(t[0][j]) * power;
    return p;
}

} // namespace

class TestCalibMath : public QObject {
    Q_OBJECT
private slots:
    void unitGain();
    void correctionHitsReferences_data();
    void correctionHitsReferences();
    void degeneratePairsRefused_data();
    void degeneratePairsRefused();
    void referenceBounds_data();
    void referenceBounds();
    void referenceText_data();
    void referenceText();
    void measuredText_data();
    void measuredText();
};

void TestCalibMath::unitGain() {
    CalibTable t, before;
    FillTable(t);
    std::memcpy(before, t, sizeof t);
    // With K = 1, references 0 and 100 read as 1 and 101: the gain is 1 and the offset −1. Only
    // t[0][0] may change, and it must drop by exactly 1.
    QCOMPARE(CalcNewCalib(t, 1.f, 0.f, 100.f, 1.f, 101.f), CalibPair::Ok);
    QCOMPARE(t[0][0], before[0][0] - 1.f);
    // Restoring the one changed cell lets the byte comparison prove that nothing else moved.
    t[0][0] = before[0][0];
    QVERIFY(std::memcmp(t, before, sizeof t) == 0);
}

void TestCalibMath::correctionHitsReferences_data() {
    QTest::addColumn<float>("K");
    QTest::addColumn<float>("E1");
    QTest::addColumn<float>("E2");
    QTest::addColumn<float>("M1");
    QTest::addColumn<float>("M2");
    // In the first row the readings 0.2 and 10.4 span 10.2 against a reference span of 10, which
    // corresponds to the gain of 1.02 in the name.
    QTest::newRow("bar, gain 1.02") << 100.f << 0.f << 10.f << 0.2f << 10.4f;
    QTest::newRow("МПа, reads low") << 1000.f << 0.1f << 2.4f << 0.098f << 2.35f;
    QTest::newRow("psi, negative offset") << 6.89476f << 5.f << 300.f << 6.25f << 301.5f;
}

void TestCalibMath::correctionHitsReferences() {
    QFETCH(float, K);
    QFETCH(float, E1);
    QFETCH(float, E2);
    QFETCH(float, M1);
    QFETCH(float, M2);
    CalibTable t;
    FillTable(t);
    // K turns readings into kilopascals, so row 0 is evaluated at K·M and compared with K·E.
    QCOMPARE(CalcNewCalib(t, K, E1, E2, M1, M2), CalibPair::Ok);
    // The old readings M1 and M2 now come out as the references.
    QVERIFY(std::fabs(RowZero(t, double(K * M1)) - double(K * E1)) < 1e-3 * K);
    // The tolerance grows with K; for the МПа row, K = 1000 allows an error of 1.
    QVERIFY(std::fabs(RowZero(t, double(K * M2)) - double(K * E2)) < 1e-3 * K);
    // Column 5 of row 0 and the marked row 9 must survive the correction untouched.
    QCOMPARE(t[0][5], 7.f);
    for (float v : t[9])
        QCOMPARE(v, 3.f);
}

void TestCalibMath::degeneratePairsRefused_data() {
    QTest::addColumn<float>("E1");
    QTest::addColumn<float>("E2");
    QTest::addColumn<float>("M1");
    QTest::addColumn<float>("M2");
    QTest::addColumn<CalibPair>("result");
    QTest::newRow("equal references") << 5.f << 5.f << 1.f << 2.f << CalibPair::EqualReferences;
    QTest::newRow("equal measured") << 1.f << 2.f << 4.f << 4.f << CalibPair::EqualMeasured;
    // These three rows cover a gain that is infinite, zero or not a number; each must be refused
    // as BadGain.
    QTest::newRow("infinite gain") << 0.f << 1e-30f << -3e38f << 3e38f << CalibPair::BadGain;
    QTest::newRow("zero gain") << 0.f << 3e38f << 0.f << 1e-30f << CalibPair::BadGain;
    QTest::newRow("not a number") << 0.f << 1.f << NAN << 2.f << CalibPair::BadGain;
    // A negative gain is refused either way round: references falling while readings rise, or
    // readings falling while references rise.
    QTest::newRow("references typed the wrong way round")
        << 100.f << 0.f << 1.f << 101.f << CalibPair::InvertedGain;
    QTest::newRow("readings falling as pressure rises")
        << 0.f << 100.f << 50.f << -50.f << CalibPair::InvertedGain;
    // A gain this small leaves the device reading "inf".
    QTest::newRow("corrected table overflows")
        << 0.f << 1000.f << 0.f << 1e-38f << CalibPair::NonFiniteTable;
}

void TestCalibMath::degeneratePairsRefused() {
    QFETCH(float, E1);
    QFETCH(float, E2);
    QFETCH(float, M1);
    QFETCH(float, M2);
    CalibTable t, before;
    FillTable(t);
    std::memcpy(before, t, sizeof t);
    // K is fixed at 1, since every refusal here depends only on the two pairs.
    QTEST(CalcNewCalib(t, 1.f, E1, E2, M1, M2), "result");
    QVERIFY(std::memcmp(t, before, sizeof t) == 0);
}

void TestCalibMath::referenceBounds_data() {
    QTest::addColumn<float>("low");
    QTest::addColumn<float>("high");
    QTest::addColumn<float>("value");
    QTest::addColumn<ReferenceBound>("bound");
    // On a span of 100 the accepted band reaches 5 past each end, while a span of 0 accepts only
    // the value 0 itself.
    QTest::newRow("lowest accepted") << 0.f << 100.f << -5.f << ReferenceBound::Inside;
    QTest::newRow("highest accepted") << 0.f << 100.f << 105.f << ReferenceBound::Inside;
    QTest::newRow("below") << 0.f << 100.f << -5.01f << ReferenceBound::BelowMinimum;
    QTest::newRow("above") << 0.f << 100.f << 105.01f << ReferenceBound::AboveMaximum;
    // NaN is reported as above the maximum rather than as inside.
    QTest::newRow("not a number") << 0.f << 100.f << float(NAN) << ReferenceBound::AboveMaximum;
    QTest::newRow("range unread, zero") << 0.f << 0.f << 0.f << ReferenceBound::Inside;
    QTest::newRow("range unread, above") << 0.f << 0.f << 0.001f << ReferenceBound::AboveMaximum;
    QTest::newRow("range unread, below") << 0.f << 0.f << -0.001f << ReferenceBound::BelowMinimum;
}

void TestCalibMath::referenceBounds() {
    QFETCH(float, low);
    QFETCH(float, high);
    QFETCH(float, value);
    QTEST(CheckReference(value, low, high), "bound");
}

void TestCalibMath::referenceText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<float>("value");
    QTest::newRow("plain") << "1.5" << true << 1.5f;
    QTest::newRow("blanks around") << " 12 " << true << 12.f;
    QTest::newRow("negative") << "-5" << true << -5.f;
    QTest::newRow("exponent") << "1e2" << true << 100.f;
    QTest::newRow("leading point") << ".5" << true << 0.5f;
    QTest::newRow("trailing minus sign") << "12-5" << false << 0.f;
    QTest::newRow("two points") << "1.5.3" << false << 0.f;
    QTest::newRow("nan") << "nan" << false << 0.f;
    QTest::newRow("inf") << "inf" << false << 0.f;
    QTest::newRow("hexadecimal") << "0x10" << false << 0.f;
    QTest::newRow("sign only") << "-" << false << 0.f;
    QTest::newRow("empty") << "" << false << 0.f;
}

void TestCalibMath::referenceText() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    float value = 0.f;
    // The test starts value at 0 and expects 0 after each refusal, so a refused text must not
    // leave any other number behind.
    QCOMPARE(ParseReference(text, &value), ok);
    QTEST(value, "value");
}

void TestCalibMath::measuredText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<float>("value");
    // U+00A0, the no-break space, used as the grouping separator in some rows.
    const QString nbsp(QChar(0x00A0));
    QTest::newRow("no grouping") << "12.5000 кПа"
                                 << "," << true << 12.5f;
    QTest::newRow("comma grouping") << "1,234.5000 кПа"
                                    << "," << true << 1234.5f;
    QTest::newRow("no-break space grouping")
        << "1" + nbsp + "234.5000 кПа" << nbsp << true << 1234.5f;
    QTest::newRow("millions") << "-2" + nbsp + "500" + nbsp + "000.0000 Па" << nbsp << true
                              << -2500000.f;
    // The dashed placeholder shown before any reading has arrived must be refused.
    QTest::newRow("no value yet") << "- - - - -"
                                  << "," << false << 0.f;
    QTest::newRow("empty") << ""
                           << "," << false << 0.f;
}

void TestCalibMath::measuredText() {
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(bool, ok);
    float value = 0.f;
    // The number is read from the start of the text; the unit after it and the given grouping
    // separator do not stop the parse.
    QCOMPARE(ParseLeadingNumber(text, separator, &value), ok);
    QTEST(value, "value");
}

QTEST_APPLESS_MAIN(TestCalibMath)
#include "tst_calibmath.moc"
