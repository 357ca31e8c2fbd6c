/*
 * Names the three decision rules, states them for reports, and judges a point's error against its
 * tolerance under a chosen rule. kRules holds each rule's name and its statement in both
 * languages; the name list, name lookup, parsing and statement all read it, so its order is the
 * order DecisionRuleNames returns. Decide classifies one point, Worst combines the points through
 * the declared order of Conformity, and ConformityWord gives the word printed for a result.
 */
#include "DecisionRule.h"

#include <algorithm>
#include <cmath>

namespace {

struct RuleText {
    DecisionRule rule;
    const char* name;
    const char* russian;
    const char* english;
};

const RuleText kRules[] = {
    {DecisionRule::Simple, "simple",
     "Правило принятия решения: простая приёмка (ILAC-G8). Точка годна, если модуль её "
     "погрешности не больше допуска: |Δp| ≤ T; неопределённость измерений в решении не "
     "учитывается.",
     "Decision rule: simple acceptance (ILAC-G8). A point passes when the magnitude of its error "
     "does not exceed the tolerance: |Δp| ≤ T; the measurement uncertainty is not taken into "
     "account."},
    {DecisionRule::Guarded, "guarded",
     "Правило принятия решения: приёмка с защитной полосой w = U (ILAC-G8). Точка годна, если "
     "|Δp| ≤ T − U, иначе не годна; U — расширенная неопределённость в точке.",
     "Decision rule: guarded acceptance with the guard band w = U (ILAC-G8). A point passes when "
     "|Δp| ≤ T − U and fails otherwise; U is the expanded uncertainty at the point."},
    {DecisionRule::NonBinary, "nonbinary",
     "Правило принятия решения: небинарное, с защитной полосой w = U (ILAC-G8). Годен: "
     "|Δp| ≤ T − U; условно годен: T − U < |Δp| ≤ T; условно не годен: T < |Δp| ≤ T + U; "
     "не годен: |Δp| > T + U; U — расширенная неопределённость в точке.",
     "Decision rule: non-binary with the guard band w = U (ILAC-G8). Pass: |Δp| ≤ T − U; "
     "conditional pass: T − U < |Δp| ≤ T; conditional fail: T < |Δp| ≤ T + U; fail: "
     "|Δp| > T + U; U is the expanded uncertainty at the point."},
};

// Finds the row for rule by scanning kRules; the result is dereferenced directly, so every
// enumerator needs a row.
const RuleText& Text(DecisionRule rule) {
    return *std::find_if(std::begin(kRules), std::end(kRules),
                         [rule](const RuleText& t) { return t.rule == rule; });
}

} // namespace

QStringList DecisionRuleNames() {
    QStringList names;
    for (const RuleText& t : kRules)
        names << QString::fromLatin1(t.name);
    return names;
}

QString DecisionRuleName(DecisionRule rule) {
    return QString::fromLatin1(Text(rule).name);
}

// Exact, case-sensitive match; rule is left as it was when the name is unknown.
bool ParseDecisionRule(const QString& name, DecisionRule* rule) {
    for (const RuleText& t : kRules) {
        if (name == QLatin1String(t.name)) {
            *rule = t.rule;
            return true;
        }
    }
    return false;
}

bool NeedsUncertainty(DecisionRule rule) {
    return rule != DecisionRule::Simple;
}

// Only the magnitude of the error counts. With T = 1.0 and U = 0.3: |Δp| 0.6 is Pass under every
// rule; 0.8 passes Simple, fails Guarded and is ConditionalPass under NonBinary; 1.2 is
// ConditionalFail under NonBinary; 1.4 is Fail. When U exceeds T, T − U is negative, so Guarded
// passes nothing.
Conformity Decide(DecisionRule rule, double error, double tolerance, double expanded) {
    const double size = std::fabs(error);
    switch (rule) {
    case DecisionRule::Simple:
        return size <= tolerance ? Conformity::Pass : Conformity::Fail;
    case DecisionRule::Guarded:
        return size <= tolerance - expanded ? Conformity::Pass : Conformity::Fail;
    case DecisionRule::NonBinary:
        if (size <= tolerance - expanded)
            return Conformity::Pass;
        if (size <= tolerance)
            return Conformity::ConditionalPass;
        if (size <= tolerance + expanded)
            return Conformity::ConditionalFail;
        return Conformity::Fail;
    }
    // Reached only for a value outside the enumerators, which is judged Fail.
    return Conformity::Fail;
}

// Conformity is declared from best to worst, so the largest element is the worst point; an empty
// list gives Fail.
Conformity Worst(const QList<Conformity>& points) {
    if (points.isEmpty())
        return Conformity::Fail;
    return *std::max_element(points.begin(), points.end());
}

// Fail falls through to the shared return after the switch.
QString ConformityWord(Conformity conformity, QLocale::Language language) {
    const bool russian = language == QLocale::Russian;
    switch (conformity) {
    case Conformity::Pass:
        return russian ? QStringLiteral("годен") : QStringLiteral("pass");
    case Conformity::ConditionalPass:
        return russian ? QStringLiteral("условно годен") : QStringLiteral("conditional pass");
    case Conformity::ConditionalFail:
        return russian ? QStringLiteral("условно не годен") : QStringLiteral("conditional fail");
    case Conformity::Fail:
        break;
    }
    return russian ? QStringLiteral("не годен") : QStringLiteral("fail");
}

// Appends the sentence on combining points to the rule's own statement, in the same language.
QString DecisionRuleStatement(DecisionRule rule, QLocale::Language language) {
    const RuleText& t = Text(rule);
    const QString statement =
        language == QLocale::Russian ? QString::fromUtf8(t.russian) : QString::fromUtf8(t.english);
    return statement + (language == QLocale::Russian
                            ? QStringLiteral(" Результат в целом — наихудший из результатов "
                                             "по точкам.")
                            : QStringLiteral(" The result as a whole is the worst of the "
                                             "points' results."));
}
