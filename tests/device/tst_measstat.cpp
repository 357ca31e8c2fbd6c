/*
 * Tests the running statistics record. MeasStatReset clears it, and MeasStatAdd puts a sample into
 * a ring and updates the count, mean, deviation, last, min and max. The table rows trace every
 * field after a run of adds; the other tests pin down single-precision summing, ring wrap-around
 * and a null record.
 */
#include "MeasStat.h"

#include <QtTest>

#include <cstring>

using Samples = QList<float>;
// Declared so that a QList<float> column can go through QFETCH.
Q_DECLARE_METATYPE(Samples)

class TestMeasStat : public QObject {
    Q_OBJECT
private slots:
    void adds_data();
    void adds();
    void singlePrecisionSum();
    void ringOverwritesOldest();
    void missingRecord();
};

void TestMeasStat::adds_data() {
    QTest::addColumn<int>("window");
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<int>("count");
    QTest::addColumn<float>("mean");
    QTest::addColumn<float>("deviation");
    QTest::addColumn<float>("last");
    QTest::addColumn<int>("valid");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<int>("next");

    // After the first add, last and valid stay 0. Five and seven give mean 6 and deviation √2 =
    // 1.41421354, which is the n − 1 form.
    QTest::newRow("first add") << 10 << Samples{5} << 1 << 5.f << 0.f << 0.f << 0 << 5.f << 5.f
                               << 1;
    QTest::newRow("second add") << 10 << Samples{5, 7} << 2 << 6.f << 1.41421354f << 7.f << 1 << 5.f
                                << 7.f << 2;
    // Eleven adds into ten slots keep 2…11: mean 6.5 and deviation √(110/12) ≈ 3.0277, yet min
    // still holds 1, so min covers every add and not just the window.
    QTest::newRow("window 10, eleven adds")
        << 10 << Samples{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11} << 10 << 6.5f << 3.02765036f << 11.f
        << 1 << 1.f << 11.f << 1;
    // A window of 0 or 1, or a negative one, behaves as a single slot: count 1, mean equal to the
    // latest sample, next 0.
    QTest::newRow("window 0") << 0 << Samples{3, 4, 5} << 1 << 5.f << 0.f << 0.f << 0 << 3.f << 5.f
                              << 0;
    QTest::newRow("window 1") << 1 << Samples{3, 4, 5} << 1 << 5.f << 0.f << 0.f << 0 << 3.f << 5.f
                              << 0;
    QTest::newRow("negative window")
        << -3 << Samples{3, 4} << 1 << 4.f << 0.f << 0.f << 0 << 3.f << 4.f << 0;
    QTest::newRow("equal samples")
        << 10 << Samples{2, 2, 2} << 3 << 2.f << 0.f << 2.f << 1 << 2.f << 2.f << 3;
}

void TestMeasStat::adds() {
    QFETCH(int, window);
    QFETCH(Samples, samples);
    MeasStat stat;
    // Filling the record with 0x5A first proves that the reset sets every field checked below.
    std::memset(&stat, 0x5A, sizeof stat);
    QCOMPARE(MeasStatReset(&stat), 0);
    stat.window = window;
    for (float x : samples)
        QCOMPARE(MeasStatAdd(&stat, x), 0);
    QTEST(int(stat.count), "count");
    QTEST(stat.mean, "mean");
    QTEST(stat.deviation, "deviation");
    QTEST(stat.last, "last");
    QTEST(int(stat.valid), "valid");
    QTEST(stat.min, "min");
    QTEST(stat.max, "max");
    QTEST(int(stat.next), "next");
    QVERIFY(stat.window >= 0);
}

void TestMeasStat::singlePrecisionSum() {
    // 2^24 + 1 + 1 summed in single precision stays 2^24; a double sum would give 5592406.
    MeasStat stat;
    MeasStatReset(&stat);
    stat.window = 10;
    for (float x : {16777216.f, 1.f, 1.f})
        MeasStatAdd(&stat, x);
    // Plain == is used here because QCOMPARE's fuzzy float compare could let a slightly different
    // mean through.
    QVERIFY(stat.mean == 16777216.f / 3.f);
    QVERIFY(stat.mean != float(16777218.0 / 3.0));
}

void TestMeasStat::ringOverwritesOldest() {
    MeasStat stat;
    MeasStatReset(&stat);
    stat.window = 150; // outside the ring: treated as its 100 slots
    for (int i = 0; i < 250; ++i)
        MeasStatAdd(&stat, float(i));
    // 250 adds into 100 slots: the count is capped at 100, next = 250 mod 100 = 50, slot 0 was
    // last written by 200, the mean of 150…249 is 199.5, and min keeps the 0 of the very first
    // add.
    QCOMPARE(int(stat.count), 100);
    QCOMPARE(int(stat.next), 50);
    QCOMPARE(stat.samples[0], 200.f);
    QCOMPARE(stat.mean, 199.5f);
    QCOMPARE(stat.min, 0.f);
}

void TestMeasStat::missingRecord() {
    // A null record is refused with −1 rather than touched.
    QCOMPARE(MeasStatAdd(nullptr, 1.f), -1);
}

QTEST_APPLESS_MAIN(TestMeasStat)
#include "tst_measstat.moc"
