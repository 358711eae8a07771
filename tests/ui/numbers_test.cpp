// SPDX-License-Identifier: GPL-3.0-or-later
// The millisecond fields read as a user types them, in the C, English and German locales: one
// reading for the validator, the field and the run. Group separators are refused as they are
// typed; a decimal point (or the locale's decimal comma) is a fraction, rounded as a name's delay
// is; once the editing finishes the field shows the millisecond the target and the run use.

#include <QCheckBox>
#include <QLocale>
#include <QtTest>

#include "streamfixture.h"
#include "windowfixture.h"

namespace {

// A line of the panel's target block.
QString targetLine(const QString& panel, const QString& label)
{
    for (const QString& line : panel.section(QStringLiteral("TARGET FILE INFO"), 1).split(QLatin1Char('\n')))
        if (line.startsWith(label)) return line.mid(19);
    return {};
}

}  // namespace

class NumbersTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void typedNumbers_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");  // once the editing has finished
        const struct {
            const char* row;
            const char* locale;
            const char* field;
            const char* typed;
            const char* shown;
        } rows[] = {
            {"C separator refused", "C", "endCuttingLineEdit", "2,000", "2000"},
            {"C decimal point", "C", "startDelayLineEdit", "40.5", "41"},
            {"C negative fraction", "C", "startDelayLineEdit", "-40.5", "-41"},
            {"C fraction below half", "C", "endDelayLineEdit", "40.49", "40"},
            {"C point in a cut", "C", "startCuttingLineEdit", "100.5", "101"},
            {"C comma is no decimal", "C", "startDelayLineEdit", "40,5", "405"},
            {"C leading zeros", "C", "startDelayLineEdit", "0040", "40"},
            {"C point alone", "C", "startDelayLineEdit", ".", "0"},
            {"C minus alone", "C", "startDelayLineEdit", "-", "0"},
            {"C minus zero", "C", "startDelayLineEdit", "-0", "0"},
            {"C empty", "C", "endCuttingLineEdit", "", "0"},
            {"C letters", "C", "startDelayLineEdit", "12ab3", "123"},
            {"C exponent", "C", "endDelayLineEdit", "1e3", "13"},
            {"C negative end delay", "C", "endDelayLineEdit", "-5.5", "-6"},
            {"C minus refused in a cut", "C", "startCuttingLineEdit", "-5", "5"},
            {"C too many digits", "C", "startDelayLineEdit", "123456789", "12345678"},
            {"C too large a fraction", "C", "startDelayLineEdit", "99999999.5", "99999999"},
            {"C second point refused", "C", "startDelayLineEdit", "1.2.3", "1"},
            {"English separator refused", "en_US", "startDelayLineEdit", "1,500", "1500"},
            {"English decimal point", "en_US", "endDelayLineEdit", "40.5", "41"},
            {"German decimal comma", "de_DE", "startDelayLineEdit", "40,5", "41"},
            {"German point is a decimal", "de_DE", "startDelayLineEdit", "1.500", "2"},
            {"German negative comma", "de_DE", "startDelayLineEdit", "-0,5", "-1"},
            {"German second separator", "de_DE", "endCuttingLineEdit", "1.000,5", "1"},
            {"German letters", "de_DE", "endDelayLineEdit", "x7", "7"},
        };
        for (const auto& r : rows) QTest::newRow(r.row) << r.locale << r.field << QString::fromUtf8(r.typed) << r.shown;
    }
    // What the field shows once its editing finishes is what the target is computed from.
    void typedNumbers()
    {
        QFETCH(QString, locale);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QLocale::setDefault(QLocale(locale));
        WindowFixture f;
        const QByteArray name = field.toLatin1();
        f.setInput(f.write(QStringLiteral("n.ac3"), makeAc3Stream({}, 400)));
        f.find<QCheckBox>("cutFileCheckBox")->setChecked(true);
        f.retype("endCuttingLineEdit", QStringLiteral("9000"));
        f.key(Qt::Key_Tab);

        f.retype(name.constData(), typed);
        f.key(Qt::Key_Tab);
        QCOMPARE(f.edit(name.constData())->text(), shown);
        const QString panel = f.panel();
        // The same value typed as the field shows it gives the same target.
        f.retype(name.constData(), shown);
        f.key(Qt::Key_Tab);
        QCOMPARE(f.panel(), panel);
    }

    // The run uses what the fields show: a cut end with a separator, a start delay with a decimal
    // comma, PROCESS pressed while the delay is still being edited.
    void runUsesTheShownValues()
    {
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        WindowFixture f;
        const QByteArray stream = makeAc3Stream({}, 400);
        f.setInput(f.write(QStringLiteral("r.ac3"), stream));
        f.find<QCheckBox>("cutFileCheckBox")->setChecked(true);
        f.retype("endCuttingLineEdit", QStringLiteral("2.000"));  // 2 ms in German, as the field shows
        f.key(Qt::Key_Tab);
        QCOMPARE(f.edit("endCuttingLineEdit")->text(), QStringLiteral("2"));
        f.retype("endCuttingLineEdit", QStringLiteral("6.400,0"));  // the comma is refused: 6.4000
        f.key(Qt::Key_Tab);
        QCOMPARE(f.edit("endCuttingLineEdit")->text(), QStringLiteral("6"));
        f.retype("endCuttingLineEdit", QStringLiteral("6400"));
        f.key(Qt::Key_Tab);
        f.retype("startDelayLineEdit", QStringLiteral("63,5"));  // 64 ms: two frames of 32 ms
        f.button("processButton")->click();
        QVERIFY(f.waitForRun());
        QCOMPARE(f.edit("startDelayLineEdit")->text(), QStringLiteral("64"));
        QCOMPARE(targetLine(f.panel(), QStringLiteral("Start Frame")), QStringLiteral("-2"));
        const QByteArray log = f.read(QStringLiteral("r_log.txt"));
        QVERIFY2(log.contains("[Target info]\nStartFrame=-2\nEndFrame=" +
                              targetLine(f.panel(), QStringLiteral("End Frame")).toLatin1() + "\n"),
                 log.constData());
        // 6400 ms are 200 frames; 2 of silence in front.
        QCOMPARE(f.read(QStringLiteral("r_fixed.ac3")).size(), 202 * 128);
    }
};

QTEST_MAIN(NumbersTest)
#include "numbers_test.moc"
