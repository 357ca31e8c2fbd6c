// The uncertainty budget of each sequence worked by hand, the decision rules at their edges, U as
// shown, and the stated conditions.
#include "Conditions.h"
#include "DecisionRule.h"
#include "Uncertainty.h"

#include <QJsonArray>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// A reading other than the nominal: the mean x of its samples and the reference; with a spread
// d its samples are x - d and x + d (s/√n = d), without one x alone.
struct Taken {
    // 1-based, as in M1, M2. Readings compares it with the plan's 0-based series + 1.
    int series; // M1 is 1
    int point;
    double x;
    double reference;
    double spread = 0.0;
};

// Stands for none in the tables. Near takes a NaN expectation to mean no value at all.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// A verdict entry meaning the rule cannot decide because the budget has no uncertainty.
constexpr int kNeedsU = -1;

// Each planned reading starts as perfect: one sample and a reference, both equal to the nominal.
// It is replaced by any Taken with the same series and point, and a later match would win. With
// spread d, the samples x − d and x + d have mean x and s = d√2, so s/√2 = d.
QList<SeriesReading> Readings(const SequencePlan& plan, const QList<Taken>& taken) {
    QList<SeriesReading> readings;
    for (const SequenceReading& r : plan.readings) {
        Taken t{r.series + 1, r.point, plan.points[r.point], plan.points[r.point]};
        for (const Taken& given : taken)
            if (given.series == r.series + 1 && given.point == r.point)
                t = given;
        const QList<double> samples =
            t.spread > 0.0 ? QList<double>{t.x - t.spread, t.x + t.spread} : QList<double>{t.x};
        readings.append({samples, t.reference});
    }
    return readings;
}

// NaN in a table stands for none.
std::optional<double> Given(double value) {
    return std::isnan(value) ? std::nullopt : std::optional<double>(value);
}

// A NaN expectation passes only when there is no value. Otherwise the value must exist and lie
// within a relative 1e-9, plus an absolute 1e-15 so that an expected 0 is met only by a near-exact
// zero. For 0.0175 the allowed gap is about 1.75e-11.
bool Near(const std::optional<double>& actual, double expected) {
    if (std::isnan(expected))
        return !actual;
    return actual && std::fabs(*actual - expected) <= 1e-9 * std::fabs(expected) + 1e-15;
}

// 15 significant digits, so failure messages show the small differences Near checks.
QString Text(const std::optional<double>& value) {
    return value ? QString::number(*value, 'g', 15) : QStringLiteral("none");
}

} // namespace

// Needed so Taken and its lists can be QTest data columns.
Q_DECLARE_METATYPE(Taken)
Q_DECLARE_METATYPE(QList<Taken>)

class TestUncertainty : public QObject {
    Q_OBJECT
private slots:
    void budget_data();
    void budget();
    void decide_data();
    void decide();
    void shownExpanded_data();
    void shownExpanded();
    void conditions_data();
    void conditions();
};

// Each row plans a sequence over 0..high, feeds hand-picked readings and checks one point index.
// standard is u_ref, u_res, u_f0, u_b', u_h; combined is u, U and |Δp| + U. u_res is r / 2√3 with
// r = 10^-decimals, e.g. 0.001 / 3.4641 = 0.000288675. expandedPercent is U as a percentage of
// high: for dkd-a, 0.00860232526704 / 8 · 100 = 0.107529065838. shown is U rounded up to two
// significant digits, e.g. 0.0086 to 0.0087.
void TestUncertainty::budget_data() {
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<bool>("upDown");
    QTest::addColumn<QList<double>>("given"); // none: the sequence's own over low..high
    QTest::addColumn<double>("high");         // the range starts at 0
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("uncertainty"); // the reference's entry; empty: typed as free text
    QTest::addColumn<double>("k");
    QTest::addColumn<QList<Taken>>("taken");
    QTest::addColumn<int>("point");
    // At that point, NaN for none: Δp, b', h, f0; u_ref, u_res, u_f0, u_b', u_h; u, U, |Δp| + U.
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QList<double>>("standard");
    QTest::addColumn<QList<double>>("combined");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("expandedPercent");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<QList<int>>("verdicts"); // simple, guarded, nonbinary for the whole run

    const int pass = int(Conformity::Pass);
    const int conditionalPass = int(Conformity::ConditionalPass);
    const int conditionalFail = int(Conformity::ConditionalFail);
    const int fail = int(Conformity::Fail);
    // In these sums 2√3 is 3.46410161514 and (x / 2√3)² is x² / 12.

    // kPa, points 0..8, r = 0.001; U_ref = 0.05 % rdg + 0.002 kPa, k = 2.
    // At 4: e = 4.010 - 4.000 = 0.010, 4.018 - 3.998 = 0.020, 0.014, 4.028 - 4.002 = 0.026;
    // the references average 4.000, so the series' differing references are no hysteresis.
    // Δp = 0.070 / 4 = 0.0175; b' = max(|0.014 - 0.010|, |0.026 - 0.020|) = 0.006;
    // h = (0.010 + 0.012) / 2 = 0.011. Zeros 0.001, 0.003, 0.002, 0.006: f0 = 0.004.
    // u_ref = (0.0005 · 4 + 0.002) / 2 = 0.002; u² = 0.002² + (0.001² + 0.004² + 0.006² +
    // 0.011²) / 12 = 0.000004 + 0.000174 / 12 = 0.0000185; u = 0.00430116263352.
    // T = 0.02: T - U = 0.01140 < 0.0175 ≤ T. The zero point (Δp 0.003, U 0.00396) passes.
    QTest::newRow("dkd-a") << "dkd-a" << false << QList<double>{} << 8.0 << 1 << 3
                           << "0.05% rdg + 0.002 kPa" << 2.0
                           << QList<Taken>{{1, 4, 4.010, 4.000}, {2, 4, 4.018, 3.998},
                                           {3, 4, 4.014, 4.000}, {4, 4, 4.028, 4.002},
                                           {1, 0, 0.001, 0.0},   {2, 0, 0.003, 0.0},
                                           {3, 0, 0.002, 0.0},   {4, 0, 0.006, 0.0}}
                           << 4 << QList<double>{0.0175, 0.006, 0.011, 0.004}
                           << QList<double>{0.002, 0.000288675134595, 0.00115470053838,
                                            0.00173205080757, 0.00317542648054}
                           << QList<double>{0.00430116263352, 0.00860232526704, 0.0261023252670}
                           << "0.0087" << 0.107529065838 << 0.02
                           << QList<int>{pass, fail, conditionalPass};

    // bar, points 0..8, r = 0.001 bar; U_ref = 0.02 % rdg + 0.5 kPa (0.005 bar), k = 2.
    // At the top, taken twice: e = 0.004, 0.010, 0.006; Δp = 0.020 / 3 = 0.00666666666667;
    // b' = |0.006 - 0.004| = 0.002; h = |0.010 - 0.004| = 0.006. Zeros 0, 0.002, -0.001:
    // f0 = 0.003. u_ref = (0.0002 · 8 + 0.005) / 2 = 0.0033; u² = 0.0033² + (0.001² + 0.003² +
    // 0.002² + 0.006²) / 12 = 0.00001089 + 0.00005 / 12 = 0.0000150566667.
    // T = 0.006 < Δp ≤ T + U = 0.01376.
    QTest::newRow("dkd-b, in bar, the constant in kPa")
        << "dkd-b" << false << QList<double>{} << 8.0 << 6 << 3 << "0.02% rdg + 0.5 kPa" << 2.0
        << QList<Taken>{{1, 8, 8.004, 8.0},
                        {2, 8, 8.010, 8.0},
                        {3, 8, 8.006, 8.0},
                        {2, 0, 0.002, 0.0},
                        {3, 0, -0.001, 0.0}}
        << 8 << QList<double>{0.00666666666667, 0.002, 0.006, 0.003}
        << QList<double>{0.0033, 0.000288675134595, 0.000866025403784, 0.000577350269190,
                         0.00173205080757}
        << QList<double>{0.00388029208523, 0.00776058417045, 0.0144272508371} << "0.0078"
        << 0.0970073021306 << 0.006 << QList<int>{fail, fail, conditionalFail};

    // MPa, points 0..4, r = 0.0001 MPa; U_ref = 0.01 % rdg + 0.1 kPa (0.0001 MPa), k = 3.
    // At 2: e = 0.0010 (samples ± 0.0002), 0.0016 (± 0.0003); Δp = 0.0013; no b', so u_b' is the
    // larger s/√n, 0.0003; h = 0.0006. Zeros 0, 0.0004: f0 = 0.0004.
    // u_ref = (0.0001 · 2 + 0.0001) / 3 = 0.0001; u² = 0.0001² + 0.0003² + (0.0001² + 0.0004² +
    // 0.0006²) / 12 = 0.0000001 + 0.00000053 / 12 = 0.000000144166667.
    // T = 0.0025 ≥ Δp + U.
    QTest::newRow("dkd-c, in MPa, k = 3")
        << "dkd-c" << false << QList<double>{} << 4.0 << 0 << 4 << "0.01% rdg + 0.1 kPa" << 3.0
        << QList<Taken>{{1, 2, 2.0010, 2.0, 0.0002},
                        {2, 2, 2.0016, 2.0, 0.0003},
                        {2, 0, 0.0004, 0.0}}
        << 2 << QList<double>{0.0013, kNone, 0.0006, 0.0004}
        << QList<double>{0.0001, 0.0000288675134595, 0.000115470053838, 0.0003, 0.000173205080757}
        << QList<double>{0.000379692858330, 0.000759385716660, 0.00205938571666} << "0.00076"
        << 0.0189846429165 << 0.0025 << QList<int>{pass, pass, pass};

    // kPa, points 0..5, r = 0.001; U_ref = 0.05 % rdg, k = 2. Repeat points 0 and 3 (60 %).
    // At 3: e = 0.004 (M1), 0.008 (M2), 0.002 (M3), 0.005 (M4); Δp = 0.019 / 4 = 0.00475;
    // h = |0.008 - 0.004| = 0.004. Upward at 3: 0.004, 0.002, 0.005, range 0.003; at 0:
    // 0, 0.001, 0.001, range 0.001: b' = 0.003 everywhere. Zeros 0, 0.002, 0.001, 0.001: f0 =
    // 0.002. u_ref = 0.0005 · 3 / 2 = 0.00075; u² = 0.00075² + (0.001² + 0.002² + 0.003² +
    // 0.004²) / 12 = 0.0000005625 + 0.0000025 = 0.0000030625; u = 0.00175.
    // T = 0.001: Δp > T + U = 0.0045.
    QTest::newRow("cg17-basic") << "cg17-basic" << false << QList<double>{} << 5.0 << 1 << 3
                                << "0.05% rdg" << 2.0
                                << QList<Taken>{{1, 3, 3.004, 3.0}, {2, 3, 3.008, 3.0},
                                                {3, 3, 3.002, 3.0}, {4, 3, 3.005, 3.0},
                                                {2, 0, 0.002, 0.0}, {3, 0, 0.001, 0.0},
                                                {4, 0, 0.001, 0.0}}
                                << 3 << QList<double>{0.00475, 0.003, 0.004, 0.002}
                                << QList<double>{0.00075, 0.000288675134595, 0.000577350269190,
                                                 0.000866025403784, 0.00115470053838}
                                << QList<double>{0.00175, 0.0035, 0.00825} << "0.0035" << 0.07
                                << 0.001 << QList<int>{fail, fail, fail};

    // kPa, points 0, 50, 100 up and down, r = 0.01; U_ref = 0.01 % rdg + 0.01 kPa, k = 2.
    // At 50: e = 0.03 (± 0.02), 0.07 (± 0.01); Δp = 0.05; u_b' = 0.02; h = 0.04. Zeros 0.01,
    // 0.04: f0 = 0.03. u_ref = (0.005 + 0.01) / 2 = 0.0075; u² = 0.0075² + 0.02² + (0.01² +
    // 0.03² + 0.04²) / 12 = 0.00045625 + 0.0026 / 12 = 0.000672916667.
    // T = 0.1: T - U = 0.0481 < 0.05 ≤ T.
    QTest::newRow("points up and down")
        << "points" << true << QList<double>{0, 50, 100} << 100.0 << 1 << 2
        << "0.01% rdg + 0.01 kPa" << 2.0
        << QList<Taken>{{1, 1, 50.03, 50.0, 0.02},
                        {2, 1, 50.07, 50.0, 0.01},
                        {1, 0, 0.01, 0.0},
                        {2, 0, 0.04, 0.0}}
        << 1 << QList<double>{0.05, kNone, 0.04, 0.03}
        << QList<double>{0.0075, 0.00288675134595, 0.00866025403784, 0.02, 0.0115470053838}
        << QList<double>{0.0259406373605, 0.0518812747209, 0.101881274721} << "0.052"
        << 0.0518812747209 << 0.1 << QList<int>{pass, fail, conditionalPass};

    // The same points once, one sample each: no b', no s/√n, no h, f0 = 0. At 50: e = 0.02;
    // u² = 0.0075² + 0.01² / 12 = 0.00005625 + 0.00000833333 = 0.0000645833333; U = 0.01607...
    // shown 0.017, rounded up. T = 0.04 ≥ Δp + U.
    QTest::newRow("points as given, one sample")
        << "points" << false << QList<double>{0, 50, 100} << 100.0 << 1 << 2
        << "0.01% rdg + 0.01 kPa" << 2.0 << QList<Taken>{{1, 1, 50.02, 50.0}} << 1
        << QList<double>{0.02, kNone, kNone, 0.0}
        << QList<double>{0.0075, 0.00288675134595, 0.0, kNone, kNone}
        << QList<double>{0.00803637563416, 0.0160727512683, 0.0360727512683} << "0.017"
        << 0.0160727512683 << 0.04 << QList<int>{pass, pass, pass};

    // Without a parsed reference entry there is no u_ref, and so no u, U, span, shown U or
    // percent. The simple rule still decides from Δp = 0.02 ≤ T, while guarded and nonbinary need
    // U.
    QTest::newRow("points, a reference typed as free text")
        << "points" << false << QList<double>{0, 50, 100} << 100.0 << 1 << 2 << "" << 2.0
        << QList<Taken>{{1, 1, 50.02, 50.0}} << 1 << QList<double>{0.02, kNone, kNone, 0.0}
        << QList<double>{kNone, 0.00288675134595, 0.0, kNone, kNone}
        << QList<double>{kNone, kNone, kNone} << "" << kNone << 0.04
        << QList<int>{pass, kNeedsU, kNeedsU};
}

void TestUncertainty::budget() {
    QFETCH(QString, sequence);
    QFETCH(bool, upDown);
    QFETCH(QList<double>, given);
    QFETCH(double, high);
    QFETCH(int, unit);
    QFETCH(int, decimals);
    QFETCH(QString, uncertainty);
    QFETCH(double, k);
    QFETCH(QList<Taken>, taken);
    QFETCH(int, point);
    QFETCH(QList<double>, values);
    QFETCH(QList<double>, standard);
    QFETCH(QList<double>, combined);
    // Concatenated in the order of actual and names below: four values, five standard and three
    // combined, twelve in all.
    const QList<double> expected = values + standard + combined;
    QFETCH(QString, shown);
    QFETCH(double, expandedPercent);
    QFETCH(double, tolerance);
    QFETCH(QList<int>, verdicts);

    SequenceKind kind{};
    QVERIFY(ParseSequence(sequence, &kind));
    SequencePlan plan;
    QString error;
    QVERIFY2(PlanSequence(kind, given, upDown, 0.0, high, &plan, &error), qPrintable(error));
    // The reference stays std::nullopt for free text. Otherwise it is the parsed entry with the
    // row's k written over.
    BudgetInputs inputs{high, decimals, unit, std::nullopt};
    if (!uncertainty.isEmpty()) {
        ReferenceEntry entry;
        QVERIFY2(ParseReferenceUncertainty(uncertainty, &entry, &error), qPrintable(error));
        entry.k = k;
        inputs.reference = entry;
    }
    const UncertaintyBudget budget = EvaluateBudget(plan, Readings(plan, taken), inputs);

    // There is one PointBudget per planned point, not per reading, so point indexes plan.points.
    QCOMPARE(budget.points.size(), plan.points.size());
    const PointBudget& p = budget.points[point];
    const std::optional<double> actual[] = {
        p.error, p.repeatability,  p.hysteresis,  budget.zeroDeviation, p.uReference, p.uResolution,
        p.uZero, p.uRepeatability, p.uHysteresis, p.combined,           p.expanded,   p.errorSpan};
    const char* names[] = {"Δp",   "b'",   "h",   "f0", "u_ref", "u_res",
                           "u_f0", "u_b'", "u_h", "u",  "U",     "span"};
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(Near(actual[i], expected[i]),
                 qPrintable(QStringLiteral("%1 is %2, not %3")
                                .arg(QString::fromUtf8(names[i]), Text(actual[i]),
                                     Text(Given(expected[i])))));
    // A point without U must show as an empty string.
    QCOMPARE(p.expanded ? ShownExpanded(*p.expanded) : QString(), shown);
    const QJsonObject row = budget.ToJson()[QStringLiteral("points")].toArray()[point].toObject();
    const QJsonValue percent = row[QStringLiteral("expanded_percent")];
    // A missing or null expanded_percent reads as NaN, which Given turns into no value, and only
    // kNone then matches.
    QVERIFY(Near(Given(percent.toDouble(std::nan(""))), expandedPercent));

    const DecisionRule rules[] = {DecisionRule::Simple, DecisionRule::Guarded,
                                  DecisionRule::NonBinary};
    for (int r = 0; r < 3; ++r) {
        // A rule is skipped exactly when it needs U and the budget was not evaluated, and that
        // must be the rows marked kNeedsU.
        QCOMPARE(NeedsUncertainty(rules[r]) && !budget.evaluated, verdicts[r] == kNeedsU);
        if (verdicts[r] == kNeedsU)
            continue;
        QList<Conformity> points;
        for (const PointBudget& b : budget.points)
            points << Decide(rules[r], b.error, tolerance, b.expanded.value_or(0.0));
        QCOMPARE(int(Worst(points)), verdicts[r]);
    }
}

// With T = 0.5 and U = 0.25, guarded passes up to |Δp| = T − U = 0.25. Nonbinary passes up to
// 0.25, passes conditionally up to 0.5, fails conditionally up to 0.75 and fails beyond. Each
// bound is included, as the rows at the exact edges show, and negative errors are judged by their
// size.
void TestUncertainty::decide_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<double>("error");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<double>("expanded");
    QTest::addColumn<QString>("russian");
    QTest::addColumn<QString>("english");
    // T = 0.5 and U = 0.25: T - U, T and T + U are exact in binary.
    QTest::newRow("simple at T") << "simple" << 0.5 << 0.5 << 0.25 << "годен"
                                 << "pass";
    QTest::newRow("simple at -T") << "simple" << -0.5 << 0.5 << 0.25 << "годен"
                                  << "pass";
    QTest::newRow("simple past T") << "simple" << 0.625 << 0.5 << 0.25 << "не годен"
                                   << "fail";
    QTest::newRow("guarded at T - U") << "guarded" << 0.25 << 0.5 << 0.25 << "годен"
                                      << "pass";
    QTest::newRow("guarded at -(T - U)") << "guarded" << -0.25 << 0.5 << 0.25 << "годен"
                                         << "pass";
    QTest::newRow("guarded past T - U") << "guarded" << 0.375 << 0.5 << 0.25 << "не годен"
                                        << "fail";
    QTest::newRow("guarded at T") << "guarded" << 0.5 << 0.5 << 0.25 << "не годен"
                                  << "fail";
    // U above T leaves T − U below zero, so guarded fails even with no error.
    QTest::newRow("guarded, U above T, no error") << "guarded" << 0.0 << 0.25 << 0.5 << "не годен"
                                                  << "fail";
    QTest::newRow("nonbinary at T - U") << "nonbinary" << 0.25 << 0.5 << 0.25 << "годен"
                                        << "pass";
    QTest::newRow("nonbinary past T - U") << "nonbinary" << 0.375 << 0.5 << 0.25 << "условно годен"
                                          << "conditional pass";
    QTest::newRow("nonbinary at T") << "nonbinary" << 0.5 << 0.5 << 0.25 << "условно годен"
                                    << "conditional pass";
    QTest::newRow("nonbinary past T") << "nonbinary" << 0.625 << 0.5 << 0.25 << "условно не годен"
                                      << "conditional fail";
    QTest::newRow("nonbinary at T + U") << "nonbinary" << 0.75 << 0.5 << 0.25 << "условно не годен"
                                        << "conditional fail";
    QTest::newRow("nonbinary at -(T + U)")
        << "nonbinary" << -0.75 << 0.5 << 0.25 << "условно не годен"
        << "conditional fail";
    QTest::newRow("nonbinary past T + U") << "nonbinary" << 0.875 << 0.5 << 0.25 << "не годен"
                                          << "fail";
    // Here zero error lies within T but not within T − U, which nonbinary makes a conditional
    // pass.
    QTest::newRow("nonbinary, U above T, no error")
        << "nonbinary" << 0.0 << 0.25 << 0.5 << "условно годен"
        << "conditional pass";
}

// The rule name must round-trip, and the verdict word is checked in both locales.
void TestUncertainty::decide() {
    QFETCH(QString, rule);
    QFETCH(double, error);
    QFETCH(double, tolerance);
    QFETCH(double, expanded);
    QFETCH(QString, russian);
    QFETCH(QString, english);
    DecisionRule parsed{};
    QVERIFY(ParseDecisionRule(rule, &parsed));
    QCOMPARE(DecisionRuleName(parsed), rule);
    const Conformity conformity = Decide(parsed, error, tolerance, expanded);
    QCOMPARE(ConformityWord(conformity, QLocale::Russian), russian);
    QCOMPARE(ConformityWord(conformity, QLocale::English), english);
}

// Two significant digits, rounded up, without a binary form a hair off a two-digit value pushing
// it to the next digit. A real excess such as 0.0120001 does go up to 0.013. Trailing zeros keep
// two digits, and 9.91 becomes 10 while 1234 becomes 1300.
void TestUncertainty::shownExpanded_data() {
    QTest::addColumn<double>("expanded");
    QTest::addColumn<QString>("shown");
    QTest::newRow("two digits held a little high in binary") << 0.0035 << "0.0035";
    QTest::newRow("two digits held a little low in binary") << 0.012 << "0.012";
    QTest::newRow("a trace over two digits") << 0.0120001 << "0.013";
    QTest::newRow("a power of ten keeps two digits") << 0.001 << "0.0010";
    QTest::newRow("up to the next power of ten") << 0.0991 << "0.10";
    QTest::newRow("up to a whole number") << 9.91 << "10";
    QTest::newRow("large") << 1234.0 << "1300";
    QTest::newRow("none") << 0.0 << "0";
}

void TestUncertainty::shownExpanded() {
    QFETCH(double, expanded);
    QFETCH(QString, shown);
    QCOMPARE(ShownExpanded(expanded), shown);
}

// Entries are key=value pairs split at commas, with blanks trimmed and keys t, rh and p in any
// order, each at most once. Ranges are t −50 to 100 °C, rh 0 to 100 % and p above 0 up to 200 kPa.
// For refused text the russian column holds the error and english is empty.
void TestUncertainty::conditions_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("russian"); // or the refusal
    QTest::addColumn<QString>("english");
    QTest::newRow("all three")
        << "t=21.5,rh=45,p=99.8"
        << "температура 21.5 °C, относительная влажность 45 %, атмосферное давление 99.8 кПа"
        << "temperature 21.5 °C, relative humidity 45 %, ambient pressure 99.8 kPa";
    QTest::newRow("none") << ""
                          << "не указаны"
                          << "not stated";
    QTest::newRow("one, blanks around")
        << " rh = 45 "
        << "температура не указана, относительная влажность 45 %, атмосферное давление не указано"
        << "temperature not stated, relative humidity 45 %, ambient pressure not stated";
    QTest::newRow("any order, below zero")
        << "p=101.3,t=-5"
        << "температура -5 °C, относительная влажность не указана, атмосферное давление 101.3 кПа"
        << "temperature -5 °C, relative humidity not stated, ambient pressure 101.3 kPa";
    // The comma splits this into t=21 and 5, and it is the entry "5" that is refused.
    QTest::newRow("a decimal comma") << "t=21,5"
                                     << "5: not key=value (t=21.5,rh=45,p=99.8)"
                                     << "";
    QTest::newRow("unknown key") << "T=21"
                                 << "T: unknown; the keys are t, rh and p"
                                 << "";
    QTest::newRow("twice") << "t=21,t=22"
                           << "t: given twice"
                           << "";
    QTest::newRow("no value") << "t="
                              << "t: not a temperature from -50 to 100 °C"
                              << "";
    QTest::newRow("not finite") << "t=inf"
                                << "t: not a temperature from -50 to 100 °C"
                                << "";
    QTest::newRow("humidity above 100") << "rh=100.5"
                                        << "rh: not a relative humidity from 0 to 100 %"
                                        << "";
    // 998 is above 200, so a value in hPa is refused.
    QTest::newRow("pressure in hPa") << "p=998"
                                     << "p: not an ambient pressure above 0 up to 200 kPa"
                                     << "";
    QTest::newRow("pressure 0") << "p=0"
                                << "p: not an ambient pressure above 0 up to 200 kPa"
                                << "";
}

void TestUncertainty::conditions() {
    QFETCH(QString, text);
    QFETCH(QString, russian);
    QFETCH(QString, english);
    Conditions read;
    QString error;
    const bool parsed = ParseConditions(text, &read, &error);
    // Parsing must succeed exactly when english is non-empty. The russian column then holds the
    // stated text, otherwise the error.
    QCOMPARE(parsed, !english.isEmpty());
    QCOMPARE(parsed ? read.Text(QLocale::Russian) : error, russian);
    if (parsed)
        QCOMPARE(read.Text(QLocale::English), english);
}

QTEST_GUILESS_MAIN(TestUncertainty)
#include "tst_uncertainty.moc"
