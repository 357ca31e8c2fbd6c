/*
 * Exercises StabilityJudge, which takes criteria and a start time and is fed timestamped readings
 * through Add. Add returns Waiting until it settles on Stable or NotStable, after which Mean and
 * Slope describe the window it judged. The criteria set a reading band and a set-point band from
 * the span, a window length (stableForMs), a slope limit and a maximum wait. ReadingMean is tested
 * separately: it accumulates readings and reports their spread and whether they moved beyond a
 * given band.
 */
#include "Stability.h"

#include <QTest>

// The declaration lets Verdict be a QTest data column and a QFETCH type.
Q_DECLARE_METATYPE(StabilityJudge::Verdict)

class TestStability : public QObject {
    Q_OBJECT
private slots:
    void judge_data();
    void judge();
    void creep_data();
    void creep();
    void referenceMoved_data();
    void referenceMoved();
};

// Readings every 0.5 s from the set-point request on; a 2500 kPa span, so the readings' band is
// 0.25 kPa and the set-point band 25 kPa.
void TestStability::judge_data() {
    QTest::addColumn<qint64>("stableForMs");
    QTest::addColumn<qint64>("maxWaitMs");
    QTest::addColumn<QList<double>>("readings");
    QTest::addColumn<StabilityJudge::Verdict>("verdict");
    QTest::addColumn<int>("decidedAt"); // the reading that ends the wait
    QTest::addColumn<double>("mean");
    using V = StabilityJudge::Verdict;
    // Readings come every 500 ms from index 0 at the start time, so index i lies i × 500 ms in. A
    // 2000 ms window is first covered at index 4, and a 5000 ms maximum wait ends at index 10.
    const QList<double> steady(30, 1000.0);
    QList<double> noisy;
    for (int i = 0; i < 12; ++i)
        noisy << (i % 2 ? 1000.6 : 1000.0);
    // With the 10 s default window, the first steady verdict comes at index 20, ten seconds after
    // the first reading.
    QTest::newRow("defaults: ten seconds steady")
        << qint64(10000) << qint64(300000) << steady << V::Stable << 20 << 1000.0;
    QTest::newRow("steady, judged on two seconds")
        << qint64(2000) << qint64(300000) << steady << V::Stable << 4 << 1000.0;
    // 999 lies a full kPa from 1000, so the window starts at index 3 (1500 ms), and Stable comes 2
    // s later at index 7. The mean covers only the settled readings.
    QTest::newRow("settling first")
        << qint64(2000) << qint64(300000)
        << QList<double>{990, 995, 999, 1000, 1000, 1000, 1000, 1000, 1000} << V::Stable << 7
        << 1000.0;
    // Alternating 1000.0 and 1000.4 is accepted. The mean over indices 0 to 4 is (3 × 1000 + 2 ×
    // 1000.4) / 5 = 1000.16, showing the window holds both end readings.
    QTest::newRow("noise inside the band")
        << qint64(2000) << qint64(300000)
        << QList<double>{1000.0, 1000.4, 1000.0, 1000.4, 1000.0, 1000.4} << V::Stable << 4
        << 1000.16;
    // A 0.6 kPa swing never passes, so the verdict is NotStable when the 5 s maximum wait runs out
    // at index 10.
    QTest::newRow("noise outside the band")
        << qint64(2000) << qint64(5000) << noisy << V::NotStable << 10 << 0.0;
    // 1024.9 lies 24.9 kPa from the 1000 set-point, inside the 25 kPa band, so it counts as
    // stable. 1025.5 is outside it and times out even though perfectly steady.
    QTest::newRow("steady just inside the set-point band")
        << qint64(2000) << qint64(300000) << QList<double>(6, 1024.9) << V::Stable << 4 << 1024.9;
    QTest::newRow("steady off the set-point")
        << qint64(2000) << qint64(5000) << QList<double>(12, 1025.5) << V::NotStable << 10
        << 1025.5;
    // A 10 s window can never fit in a 5 s wait, so even steady readings end as NotStable at index
    // 10.
    QTest::newRow("never enough readings before max_wait")
        << qint64(10000) << qint64(5000) << steady << V::NotStable << 10 << 1000.0;
}

void TestStability::judge() {
    QFETCH(qint64, stableForMs);
    QFETCH(qint64, maxWaitMs);
    QFETCH(QList<double>, readings);
    QFETCH(StabilityJudge::Verdict, verdict);
    QFETCH(int, decidedAt);
    QFETCH(double, mean);
    StabilityCriteria criteria;
    criteria.spanKpa = 2500;
    criteria.setPointKpa = 1000;
    criteria.stableForMs = stableForMs;
    criteria.maxWaitMs = maxWaitMs;
    // The start is an arbitrary large time. Each reading is stamped start + 500 × i, so the judge
    // must work from times relative to start.
    const qint64 start = 7000000; // any steady clock
    StabilityJudge judge(criteria, start);
    for (int i = 0; i < readings.size(); ++i) {
        const StabilityJudge::Verdict seen = judge.Add(start + 500 * i, readings[i]);
        if (seen == StabilityJudge::Verdict::Waiting)
            continue;
        // The test stops at the first verdict other than Waiting. The mean is checked only for
        // Stable rows.
        QCOMPARE(seen, verdict);
        QCOMPARE(i, decidedAt);
        if (verdict == StabilityJudge::Verdict::Stable)
            QVERIFY(qAbs(judge.Mean() - mean) < 1e-9);
        return;
    }
    QFAIL("the wait never ended");
}

// A steady creep from the set-point on, read every 0.5 s for a minute: the spread inside the
// band is not enough, the slope must be within its limit too (the band per window by default).
void TestStability::creep_data() {
    QTest::addColumn<qint64>("stableForMs");
    QTest::addColumn<double>("maxSlope");
    QTest::addColumn<double>("creep"); // kPa a second
    QTest::addColumn<StabilityJudge::Verdict>("verdict");
    using V = StabilityJudge::Verdict;
    QTest::newRow("0.02 kPa/s in 10 s windows: within the band per window")
        << qint64(10000) << 0.0 << 0.02 << V::Stable;
    QTest::newRow("0.02 kPa/s against a limit of 0.01")
        << qint64(10000) << 0.01 << 0.02 << V::NotStable;
    QTest::newRow("0.06 kPa/s in 5 s windows: the spread alone would pass")
        << qint64(5000) << 0.0 << 0.06 << V::NotStable;
    // An explicit limit of 0.1 kPa/s replaces the default and lets 0.06 pass. A falling creep is
    // judged by its size, so -0.06 fails like +0.06.
    QTest::newRow("0.06 kPa/s against a limit of 0.1") << qint64(5000) << 0.1 << 0.06 << V::Stable;
    QTest::newRow("falling 0.06 kPa/s") << qint64(5000) << 0.0 << -0.06 << V::NotStable;
}

void TestStability::creep() {
    QFETCH(qint64, stableForMs);
    QFETCH(double, maxSlope);
    QFETCH(double, creep);
    QFETCH(StabilityJudge::Verdict, verdict);
    StabilityCriteria criteria;
    criteria.spanKpa = 2500; // a band of 0.25 kPa
    criteria.setPointKpa = 1000;
    criteria.stableForMs = stableForMs;
    criteria.maxSlopeKpaPerS = maxSlope;
    // Readings run from t = 0 to 60000 ms at most, 121 of them, and the loop stops at the first
    // verdict. On the straight-line data the judge's slope equals the creep to within 1e-9.
    criteria.maxWaitMs = 60000;
    StabilityJudge judge(criteria, 0);
    StabilityJudge::Verdict seen = StabilityJudge::Verdict::Waiting;
    for (qint64 t = 0; seen == StabilityJudge::Verdict::Waiting && t <= 60000; t += 500)
        seen = judge.Add(t, 1000.0 + creep * double(t) / 1000.0);
    QCOMPARE(seen, verdict);
    if (verdict == StabilityJudge::Verdict::Stable)
        QVERIFY(qAbs(judge.Slope() - creep) < 1e-9);
}

// The reference read while the transducers are sampled, against a band of 0.25 kPa.
void TestStability::referenceMoved_data() {
    QTest::addColumn<QList<double>>("readings");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<double>("spread");
    // The spread is the largest reading minus the smallest: 1000.2 − 999.8 = 0.4 is not a move
    // against 0.25, while a step to 1000.6 makes 0.6, which is a move.
    QTest::newRow("steady") << QList<double>{1000, 1000, 1000, 1000} << false << 0.0;
    QTest::newRow("noise inside the band")
        << QList<double>{1000.2, 999.8, 1000.2, 999.8} << false << 0.4;
    QTest::newRow("a step during sampling")
        << QList<double>{1000, 1000, 1000, 1000.6, 1000.6, 1000.6} << true << 0.6;
    // A climb of 25 kPa, 1% of a 2500 kPa span, is reported as its full spread. A single reading
    // has spread 0 and never counts as moved.
    QTest::newRow("1 % of the span over the samples")
        << QList<double>{1000, 1005, 1010, 1015, 1020, 1025} << true << 25.0;
    QTest::newRow("one reading") << QList<double>{1000} << false << 0.0;
}

void TestStability::referenceMoved() {
    QFETCH(QList<double>, readings);
    QFETCH(bool, moved);
    QFETCH(double, spread);
    ReadingMean mean;
    for (double kPa : readings)
        mean.Add(kPa);
    QCOMPARE(mean.Moved(0.25), moved);
    QVERIFY(qAbs(mean.Spread() - spread) < 1e-9);
}

QTEST_GUILESS_MAIN(TestStability)
#include "tst_stability.moc"
