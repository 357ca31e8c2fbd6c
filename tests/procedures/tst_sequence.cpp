// The order of readings each calibration sequence takes, its points and its zeros.
#include "Sequence.h"

#include <QTest>

namespace {

// "M2d7": series M2, on the way down, at point index 7 ("u" up, "g" as given).
QString Readings(const SequencePlan& plan) {
    // plan.series is 0-based and printed 1-based. point is the index into plan.points, not a
    // pressure, so dkd-b's 312.5 prints as point 1.
    QStringList words;
    for (const SequenceReading& r : plan.readings) {
        const char way = r.direction == Direction::Up     ? 'u'
                         : r.direction == Direction::Down ? 'd'
                                                          : 'g';
        words << QStringLiteral("M%1%2%3").arg(r.series + 1).arg(QLatin1Char(way)).arg(r.point);
    }
    return words.join(QLatin1Char(' '));
}

// series is already 1-based here. Up(1, 0, 2) gives M1u0 M1u1 M1u2, and Down(2, 2, 0) counts down
// to give M2d2 M2d1 M2d0.
QString Up(int series, int first, int last) {
    QStringList words;
    for (int p = first; p <= last; ++p)
        words << QStringLiteral("M%1u%2").arg(series).arg(p);
    return words.join(QLatin1Char(' '));
}

QString Down(int series, int first, int last) {
    QStringList words;
    for (int p = first; p >= last; --p)
        words << QStringLiteral("M%1d%2").arg(series).arg(p);
    return words.join(QLatin1Char(' '));
}

} // namespace

class TestSequence : public QObject {
    Q_OBJECT
private slots:
    void plan_data();
    void plan();
    void refused_data();
    void refused();
};

// For cg17-basic the third and fourth series only repeat two points upward. Over 0..5, M1 takes
// readings 0 to 5, M2 takes 6 to 11 with its zero last, M3 takes 12 and 13, and M4 takes 14 and
// 15, hence zeros 0, 11, 12, 14.
void TestSequence::plan_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<double>>("given");
    QTest::addColumn<bool>("upDown");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<int>("preloads");
    QTest::addColumn<QList<double>>("points");
    QTest::addColumn<QString>("readings");
    // Zeros are indices into plan.readings. For dkd-a, M1 up is readings 0 to 8, M2 down is 9 to
    // 17 ending at point 0, M3 starts at 18, and M4 ends at 35.
    QTest::addColumn<QList<int>>("zeros"); // the zero reading of M1, M2, ...

    QTest::newRow("points as given, repeats kept")
        << "points" << QList<double>{500, 0, 1000, 0} << false << 0.0 << 1000.0 << 0
        << QList<double>{500, 0, 1000, 0} << "M1g0 M1g1 M1g2 M1g3" << QList<int>{1};
    // Given points are sorted and deduplicated, so 1000, 0, 500, 500 becomes 0, 500, 1000. The way
    // down skips the top, so M2's zero is reading 4.
    QTest::newRow("points up and down, the top once")
        << "points" << QList<double>{1000, 0, 500, 500} << true << 0.0 << 1000.0 << 0
        << QList<double>{0, 500, 1000} << "M1u0 M1u1 M1u2 M2d1 M2d0" << QList<int>{0, 4};
    QTest::newRow("dkd-a over 0..8")
        << "dkd-a" << QList<double>{} << false << 0.0 << 8.0 << 3
        << QList<double>{0, 1, 2, 3, 4, 5, 6, 7, 8}
        << Up(1, 0, 8) + ' ' + Down(2, 8, 0) + ' ' + Up(3, 0, 8) + ' ' + Down(4, 8, 0)
        << QList<int>{0, 17, 18, 35};
    // dkd-b splits 0..2500 into 8 equal steps of 312.5.
    QTest::newRow("dkd-b over 0..2500")
        << "dkd-b" << QList<double>{} << false << 0.0 << 2500.0 << 2
        << QList<double>{0, 312.5, 625, 937.5, 1250, 1562.5, 1875, 2187.5, 2500}
        << Up(1, 0, 8) + ' ' + Down(2, 8, 0) + ' ' + Up(3, 0, 8) << QList<int>{0, 17, 18};
    // A range below zero is split the same way: (100 − (−100)) / 4 = 50.
    QTest::newRow("dkd-c over a range below zero")
        << "dkd-c" << QList<double>{} << false << -100.0 << 100.0 << 1
        << QList<double>{-100, -50, 0, 50, 100} << Up(1, 0, 4) + ' ' + Down(2, 4, 0)
        << QList<int>{0, 9};
    // Given points replace the sequence's own after sorting and dropping the repeat. The sequence
    // keeps its own up-down order whatever upDown says.
    QTest::newRow("dkd-c, points given unsorted with a repeat, up-down ignored")
        << "dkd-c" << QList<double>{4, 0, 2, 1, 3, 2} << true << 0.0 << 4.0 << 1
        << QList<double>{0, 1, 2, 3, 4} << Up(1, 0, 4) + ' ' + Down(2, 4, 0) << QList<int>{0, 9};
    // 60 % of 0..5 is 3, a point of its own.
    QTest::newRow("cg17-basic over 0..5")
        << "cg17-basic" << QList<double>{} << false << 0.0 << 5.0 << 1
        << QList<double>{0, 1, 2, 3, 4, 5}
        << Up(1, 0, 5) + ' ' + Down(2, 5, 0) + " M3u0 M3u3 M4u0 M4u3" << QList<int>{0, 11, 12, 14};
    // 60 % of 0..10 is 6: 6.5 is nearer than 5; 0 % is nearest 0.5.
    QTest::newRow("cg17-basic, the repeat points nearest 0 % and 60 %")
        << "cg17-basic" << QList<double>{0.5, 1, 2, 5, 6.5, 9, 10} << false << 0.0 << 10.0 << 1
        << QList<double>{0.5, 1, 2, 5, 6.5, 9, 10}
        << Up(1, 0, 6) + ' ' + Down(2, 6, 0) + " M3u0 M3u4 M4u0 M4u4" << QList<int>{0, 13, 14, 16};
}

// Also checks that the name parses and that SequenceName gives it back unchanged.
void TestSequence::plan() {
    QFETCH(QString, name);
    QFETCH(QList<double>, given);
    QFETCH(bool, upDown);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(int, preloads);
    QFETCH(QList<double>, points);
    QFETCH(QString, readings);
    QFETCH(QList<int>, zeros);
    SequenceKind kind{};
    QVERIFY(ParseSequence(name, &kind));
    QCOMPARE(SequenceName(kind), name);
    SequencePlan plan;
    QString error;
    QVERIFY2(PlanSequence(kind, given, upDown, low, high, &plan, &error), qPrintable(error));
    QCOMPARE(plan.preloads, preloads);
    QCOMPARE(plan.points, points);
    QCOMPARE(Readings(plan), readings);
    QList<int> zeroReadings;
    for (int series = 0; series < plan.SeriesCount(); ++series)
        zeroReadings << plan.ZeroReading(series);
    QCOMPARE(zeroReadings, zeros);
}

// The counts are of different points: dkd-c's 0, 1, 1, 2, 3 has only 4.
void TestSequence::refused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<double>>("given");
    QTest::addColumn<QString>("error"); // empty: the name itself is refused
    QTest::newRow("dkd-a, 8 points") << "dkd-a" << QList<double>{0, 1, 2, 3, 4, 5, 6, 7}
                                     << "dkd-a needs at least 9 different points; 8 given";
    QTest::newRow("dkd-c, a repeat leaves 4") << "dkd-c" << QList<double>{0, 1, 1, 2, 3}
                                              << "dkd-c needs at least 5 different points; 4 given";
    QTest::newRow("cg17-basic, 5 points")
        << "cg17-basic" << QList<double>{0, 1, 2, 3, 4}
        << "cg17-basic needs at least 6 different points; 5 given";
    QTest::newRow("unknown name") << "dkd-d" << QList<double>{} << "";
    QTest::newRow("names are lower case") << "DKD-A" << QList<double>{} << "";
}

void TestSequence::refused() {
    QFETCH(QString, name);
    QFETCH(QList<double>, given);
    QFETCH(QString, error);
    SequenceKind kind{};
    // A refused name must fail to parse. A known name must parse, and then PlanSequence over 0..10
    // must fail with exactly the expected message.
    QCOMPARE(ParseSequence(name, &kind), !error.isEmpty());
    if (error.isEmpty())
        return;
    SequencePlan plan;
    QString why;
    QVERIFY(!PlanSequence(kind, given, false, 0.0, 10.0, &plan, &why));
    QCOMPARE(why, error);
}

QTEST_GUILESS_MAIN(TestSequence)
#include "tst_sequence.moc"
