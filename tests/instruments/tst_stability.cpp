#include "Stability.h"

#include <QTest>

Q_DECLARE_METATYPE(StabilityJudge::Verdict)

class TestStability : public QObject {
    Q_OBJECT
private slots:
    void judge_data();
    void judge();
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
    const QList<double> steady(30, 1000.0);
    QList<double> noisy;
    for (int i = 0; i < 12; ++i)
        noisy << (i % 2 ? 1000.6 : 1000.0);
    QTest::newRow("defaults: ten seconds steady")
        << qint64(10000) << qint64(300000) << steady << V::Stable << 20 << 1000.0;
    QTest::newRow("steady, judged on two seconds")
        << qint64(2000) << qint64(300000) << steady << V::Stable << 4 << 1000.0;
    QTest::newRow("settling first")
        << qint64(2000) << qint64(300000)
        << QList<double>{990, 995, 999, 1000, 1000, 1000, 1000, 1000, 1000} << V::Stable << 7
        << 1000.0;
    QTest::newRow("noise inside the band")
        << qint64(2000) << qint64(300000)
        << QList<double>{1000.0, 1000.4, 1000.0, 1000.4, 1000.0, 1000.4} << V::Stable << 4
        << 1000.16;
    QTest::newRow("noise outside the band")
        << qint64(2000) << qint64(5000) << noisy << V::NotStable << 10 << 0.0;
    QTest::newRow("steady just inside the set-point band")
        << qint64(2000) << qint64(300000) << QList<double>(6, 1024.9) << V::Stable << 4 << 1024.9;
    QTest::newRow("steady off the set-point")
        << qint64(2000) << qint64(5000) << QList<double>(12, 1025.5) << V::NotStable << 10
        << 1025.5;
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
    const qint64 start = 7000000; // any steady clock
    StabilityJudge judge(criteria, start);
    for (int i = 0; i < readings.size(); ++i) {
        const StabilityJudge::Verdict seen = judge.Add(start + 500 * i, readings[i]);
        if (seen == StabilityJudge::Verdict::Waiting)
            continue;
        QCOMPARE(seen, verdict);
        QCOMPARE(i, decidedAt);
        if (verdict == StabilityJudge::Verdict::Stable)
            QVERIFY(qAbs(judge.Mean() - mean) < 1e-9);
        return;
    }
    QFAIL("the wait never ended");
}

QTEST_GUILESS_MAIN(TestStability)
#include "tst_stability.moc"
