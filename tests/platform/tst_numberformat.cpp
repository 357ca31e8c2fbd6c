/*
 * Tests FormatFloat against patterns where '0' forces a digit, '#' drops a zero integer part, ','
 * asks for grouping in threes, and the digits after the point cap the decimals. The expected
 * results show half rounding away from zero on the stored double, and a dot group separator
 * replaced by a no-break space. A second group runs ScanFloatC and ScanHexC under a decimal-comma
 * C locale and expects both to read the text as if the locale were "C".
 */
#include "NumberFormat.h"

#include <QLocale>
#include <QTest>

#include <clocale>
#include <cstdio>

class TestNumberFormat : public QObject {
    Q_OBJECT
private slots:
    void formatFloat_data();
    void formatFloat();
    void systemGroupSeparator();
    void scansUnderCommaLocale_data();
    void scansUnderCommaLocale();
};

namespace {
// A no-break space replaces a dot group separator, so groups never look like a decimal point.
const QString nbsp(QChar(0x00A0));
}

void TestNumberFormat::formatFloat_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("expected");

    const QString blank = QStringLiteral(" ");
    // 0.125 is exact in binary, so it is a true half and rounds up, while 2.675 is stored slightly
    // below and rounds down.
    QTest::newRow("0.## exact half up") << "0.##" << 0.125 << blank << "0.13";
    QTest::newRow("0.## double below half") << "0.##" << 2.675 << blank << "2.67";
    // Halves round away from zero, so the negative value gives -0.13 and not -0.12.
    QTest::newRow("0.## negative half") << "0.##" << -0.125 << blank << "-0.13";
    QTest::newRow("0.## trailing zeros dropped") << "0.##" << 1.5 << blank << "1.5";
    QTest::newRow("0.## integer") << "0.##" << 7.0 << blank << "7";
    QTest::newRow("0.## zero") << "0.##" << 0.0 << blank << "0";
    // The value rounds to zero, and no minus sign is left on it.
    QTest::newRow("0.## negative rounds to zero") << "0.##" << -0.004 << blank << "0";
    QTest::newRow("0.## negative") << "0.##" << -0.5 << blank << "-0.5";
    // Here 9.996 rounds to 10.00, and the optional zeros are then dropped.
    QTest::newRow("0.## carry into integer") << "0.##" << 9.996 << blank << "10";
    // With '#' in the integer place, zero and anything rounding to it come out empty.
    QTest::newRow("#.## zero") << "#.##" << 0.0 << blank << "";
    QTest::newRow("#.## fraction") << "#.##" << 0.6 << blank << ".6";
    QTest::newRow("#.## negative fraction") << "#.##" << -0.6 << blank << "-.6";
    QTest::newRow("#.## tiny") << "#.##" << 0.004 << blank << "";
    QTest::newRow("#.## number") << "#.##" << 12.345 << blank << "12.35";
    QTest::newRow("#,##0.0000 grouped") << "#,##0.0000" << 1234.5 << blank << "1 234.5000";
    QTest::newRow("#,##0.0000 small") << "#,##0.0000" << 0.00005 << blank << "0.0001";
    QTest::newRow("#,##0.0000 million") << "#,##0.0000" << -1234567.0 << blank << "-1 234 567.0000";
    // The rounding carry makes 1000, which is then grouped as "1 000".
    QTest::newRow("#,##0.## three digits") << "#,##0.##" << 999.999 << blank << "1 000";
    QTest::newRow("#,##0.## comma separator") << "#,##0.##" << 2500.0 << ","
                                              << "2,500";
    QTest::newRow("#,##0.## dot separator") << "#,##0.##" << 1234.5 << "."
                                            << "1" + nbsp + "234.5";
    // 1234.0078125 is exact in binary, so the seventh decimal is a true half and rounds up to
    // .007813.
    QTest::newRow("#,##0.###### exact half")
        << "#,##0.######" << 1234.0078125 << blank << "1 234.007813";
    QTest::newRow("#,##0.###### e-9") << "#,##0.######" << 1e-9 << blank << "0";
}

void TestNumberFormat::formatFloat() {
    QFETCH(QString, pattern);
    QFETCH(double, value);
    QFETCH(QString, separator);
    QFETCH(QString, expected);
    QCOMPARE(FormatFloat(pattern, value, separator), expected);
}

void TestNumberFormat::systemGroupSeparator() {
    const QString system = QLocale::system().groupSeparator();
    // The two-argument call uses the system group separator, with the same dot rule.
    const QString expected = system == QLatin1String(".") ? nbsp : system;
    QCOMPARE(FormatFloat(QStringLiteral("#,##0.##"), 1234.5), "1" + expected + "234.5");
}

void TestNumberFormat::scansUnderCommaLocale_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("floatTaken");
    QTest::addColumn<float>("floatValue");
    QTest::addColumn<int>("hexTaken");
    QTest::addColumn<unsigned>("hexValue");

    // The hex scan stops at the first non-hex character, so "12.345" gives 0x12 and "  -0.5" gives
    // 0.
    QTest::newRow("point") << QByteArray("12.345") << 1 << 12.345f << 1 << 0x12u;
    QTest::newRow("comma stops") << QByteArray("12,345") << 1 << 12.0f << 1 << 0x12u;
    QTest::newRow("blanks and sign") << QByteArray("  -0.5") << 1 << -0.5f << 1 << 0u;
    QTest::newRow("hex byte") << QByteArray("0A") << 1 << 0.0f << 1 << 10u;
    QTest::newRow("nothing") << QByteArray("") << 0 << 0.0f << 0 << 0u;
    QTest::newRow("letters") << QByteArray("zz") << 0 << 0.0f << 0 << 0u;
}

void TestNumberFormat::scansUnderCommaLocale() {
    QFETCH(QByteArray, text);
    QFETCH(int, floatTaken);
    QFETCH(float, floatValue);
    QFETCH(int, hexTaken);
    QFETCH(unsigned, hexValue);

    // The locale name is copied because the returned pointer may be overwritten by the next
    // setlocale call.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const QByteArray saved = previous ? QByteArray(previous) : QByteArray("C");
    if (!std::setlocale(LC_NUMERIC, "ru_RU.UTF-8"))
        QSKIP("ru_RU.UTF-8 is not installed (scripts/setup generates it)");
    float plain = 0;
    // This checks that the locale really reads a comma: if it does, a plain %f stops at '.' and
    // yields 12.
    std::sscanf("12.345", "%f", &plain);
    const bool localeReadsComma = plain == 12.0f;

    float f = 0;
    unsigned x = 0;
    const int gotFloat = ScanFloatC(text.constData(), f);
    const int gotHex = ScanHexC(text.constData(), x);
    // The locale is restored before any check, because a failing QCOMPARE returns early and would
    // leave the comma locale in place for later tests.
    std::setlocale(LC_NUMERIC, saved.constData());

    QVERIFY2(localeReadsComma, "the locale under test should read a decimal comma");
    QCOMPARE(gotFloat, floatTaken);
    if (floatTaken)
        QCOMPARE(f, floatValue);
    QCOMPARE(gotHex, hexTaken);
    if (hexTaken)
        QCOMPARE(x, hexValue);
}

QTEST_GUILESS_MAIN(TestNumberFormat)
#include "tst_numberformat.moc"
