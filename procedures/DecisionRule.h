// How a point's error and its expanded uncertainty are judged against the tolerance, and how the
// rule is stated on a report and a certificate.
#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

enum class DecisionRule { Simple, Guarded, NonBinary };

// Ordered from best to worst.
enum class Conformity { Pass, ConditionalPass, ConditionalFail, Fail };

// "simple", "guarded", "nonbinary".
QStringList DecisionRuleNames();
QString DecisionRuleName(DecisionRule rule);
bool ParseDecisionRule(const QString& name, DecisionRule* rule);
// guarded and nonbinary take U into the decision.
bool NeedsUncertainty(DecisionRule rule);

// |error| against tolerance, widened or narrowed by the expanded uncertainty where the rule
// says so; on the values as they are, never as printed.
Conformity Decide(DecisionRule rule, double error, double tolerance, double expanded);
// A run is as good as its worst point; one with no points passes nothing.
Conformity Worst(const QList<Conformity>& points);

// "годен", "условно годен", "условно не годен", "не годен", or the English words.
QString ConformityWord(Conformity conformity, QLocale::Language language);
// The rule as the report and the certificate state it.
QString DecisionRuleStatement(DecisionRule rule, QLocale::Language language);
