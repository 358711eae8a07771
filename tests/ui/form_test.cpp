// SPDX-License-Identifier: GPL-3.0-or-later
// The window as built: its texts and first states, its icon and version, its sizes, and the
// order the Tab key takes through it.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QScrollBar>
#include <QtTest>

#include "streamfixture.h"
#include "timelinestrip.h"
#include "windowfixture.h"

namespace {

QString versionPrintedBy(const QString& program)
{
    QProcess p;
    p.start(program, {QStringLiteral("--version")});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().section(QLatin1Char(' '), -1);
}

}  // namespace

class FormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

private slots:
    void init() { f = std::make_unique<WindowFixture>(); }
    void cleanup() { f.reset(); }

    void formAsBuilt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("toolTip");
        const struct {
            const char* name;
            const char* text;
            bool enabled;
            const char* toolTip;
        } rows[] = {
            {"inputFileGroupBox", "Input file", true, ""},
            {"inputBrowseButton", "&Browse...", true, ""},
            {"outputFileGroupBox", "Output file", true, ""},
            {"outputBrowseButton", "Bro&wse...", false, ""},
            {"infoGroupBox", "Info", true, ""},
            {"cuttingGroupBox", "Cutting", true, ""},
            {"cutFileCheckBox", "&Cut file", true, ""},
            {"startCuttingLabel", "S&tart (msec)", true, ""},
            {"startCuttingLineEdit", "0", true, ""},
            {"endCuttingLabel", "&End (msec)", true, ""},
            {"endCuttingLineEdit", "0", true, ""},
            {"delayGroupBox", "Delay", true, ""},
            {"originalLengthCheckBox", "&Original Length", true, ""},
            {"startDelayLabel", "Sta&rt (msec)", true, ""},
            {"startDelayLineEdit", "0", true, ""},
            {"endDelayLabel", "E&nd (msec)", true, ""},
            {"endDelayLineEdit", "0", true, ""},
            {"crcErrorsGroupBox", "CRC errors", true, ""},
            {"ignoreRadioButton", "&Ignore", false, "Ignore CRC errors"},
            {"fixRadioButton", "Fi&x", false, "Replace bad CRCs with calculated CRC"},
            {"silenceRadioButton", "&Silence", false, "Replace an errored frame with a silenced one"},
            {"skipRadioButton", "S&kip", false, "Skip CRC errored frames"},
            {"statusGroupBox", "Status", true, ""},
            {"progressLabel", "", true, ""},
            {"abortButton", "&ABORT", false, ""},
            {"resultLabel", "", true, ""},
            {"openLogButton", "Open lo&g", false, "Open the log of the last run"},
            {"processButton", "&PROCESS", false, "Process the input (Ctrl+Return)"},
            {"quitButton", "&Quit", true, "Use this for...quitting"},
        };
        for (const auto& r : rows)
            QTest::newRow(r.name) << QString::fromLatin1(r.name) << QString::fromLatin1(r.text) << r.enabled
                                  << QString::fromLatin1(r.toolTip);
    }
    void formAsBuilt()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(QString, toolTip);
        QWidget* w = f->window->findChild<QWidget*>(name);
        QVERIFY(w);
        QString shown;
        if (auto* g = qobject_cast<QGroupBox*>(w)) shown = g->title();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) shown = b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) shown = l->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) shown = e->text();
        QCOMPARE(shown, text);
        QCOMPARE(w->isEnabled(), enabled);
        QCOMPARE(w->toolTip(), toolTip);
    }

    void formDetails()
    {
        QCOMPARE(f->window->objectName(), QStringLiteral("Halvora"));
        QVERIFY(f->radio("ignoreRadioButton")->isChecked());
        QCOMPARE(f->find<QProgressBar>("progressBar")->value(), 0);
        QVERIFY(!f->find<QProgressBar>("progressBar")->isTextVisible());
        QCOMPARE(f->edit("startCuttingLineEdit")->maxLength(), 8);
        QCOMPARE(f->find<QTextEdit>("infoTextEdit")->font().family(), QStringLiteral("Monospace"));
        QVERIFY(f->find<TimelineStrip>("timelineStrip")->segments().isEmpty());
        for (const char* name :
             {"startCuttingLineEdit", "endCuttingLineEdit", "startDelayLineEdit", "endDelayLineEdit"})
            QVERIFY(!f->edit(name)->acceptDrops());
    }

    // A QIcon of a resource that was never registered is not null, but it has no sizes.
    void iconIsThere()
    {
        QVERIFY(!f->window->windowIcon().availableSizes().isEmpty());
        QVERIFY(!f->window->windowIcon().pixmap(32).isNull());
    }

    // The title, halvora --version and halvora-cli --version give the one version CMake sets.
    void oneVersionNumber()
    {
        const QString cli = versionPrintedBy(QStringLiteral(HALVORA_CLI));
        QVERIFY(!cli.isEmpty());
        QCOMPARE(versionPrintedBy(QStringLiteral(HALVORA_APP)), cli);
        QCOMPARE(f->window->windowTitle(), QStringLiteral("halvora v") + cli);
    }

    // `halvora FILE` loads FILE as a drop does; an unknown option is bad usage.
    void fileNamedAtStart()
    {
        const QString input = f->write(QStringLiteral("clip delay 64ms.ac3"), makeAc3Stream({}, 8));
        f->window->openInput(input);
        QVERIFY(f->waitForAnalysis());
        QCOMPARE(f->edit("inputFileLineEdit")->text(), input);
        QCOMPARE(f->edit("startDelayLineEdit")->text(), QStringLiteral("64"));
        QVERIFY(f->button("processButton")->isEnabled());

        for (const QStringList& args : {QStringList{QStringLiteral("--bogus"), input}}) {
            QProcess p;
            p.start(QStringLiteral(HALVORA_APP), args);
            QVERIFY(p.waitForFinished(-1));
            QCOMPARE(p.exitCode(), 2);
            QVERIFY(p.readAllStandardError().contains("Usage: halvora"));
        }
    }

    // Typed keys: the delays take a sign (the end delay holds a negative start delay under
    // Original Length, and keeps it when that is unticked), no field takes a letter or more than
    // eight digits.
    void whatTheFieldsTake_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("startDelayNegative") << "startDelayLineEdit"
                                            << "-a123456789"
                                            << "-12345678";
        QTest::newRow("endDelayNegative") << "endDelayLineEdit"
                                          << "-a123456789"
                                          << "-12345678";
        QTest::newRow("startCutNoSign") << "startCuttingLineEdit"
                                        << "-a123456789"
                                        << "12345678";
        QTest::newRow("endCutNoSign") << "endCuttingLineEdit"
                                      << "-a123456789"
                                      << "12345678";
    }
    void whatTheFieldsTake()
    {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        f->retype(name.toLatin1().constData(), typed);
        QCOMPARE(f->edit(name.toLatin1().constData())->text(), shown);
    }

    // Reading only: keys typed into the panel change nothing, and Tab leaves it.
    void panelIsReadOnly()
    {
        f->setInput(f->write("p.ac3", makeAc3Stream({}, 10)));
        const QString before = f->panel();
        auto* panel = f->find<QTextEdit>("infoTextEdit");
        panel->setFocus(Qt::TabFocusReason);
        QCOMPARE(f->focused(), QStringLiteral("infoTextEdit"));
        f->type(QStringLiteral("xyz"));
        f->key(Qt::Key_Backspace);
        QCOMPARE(f->panel(), before);
        f->key(Qt::Key_Tab);
        QCOMPARE(f->focused(), QStringLiteral("cutFileCheckBox"));
        QCOMPARE(f->panel(), before);
    }

    // Tab goes down the left column, then down the right one; Shift+Tab comes back. The CRC
    // buttons are one stop, at the checked one (Silence for an AC3 stream).
    void tabOrder()
    {
        // After a run, so that Open log takes part.
        f->setInput(f->write("t.ac3", makeAc3Stream({}, 10)));
        f->button("processButton")->click();
        QVERIFY(f->waitForRun());
        QVERIFY(f->button("openLogButton")->isEnabled());
        const QStringList order = {
            "inputFileLineEdit",  "inputBrowseButton",      "outputFileLineEdit", "outputBrowseButton",
            "infoTextEdit",       "openLogButton",          "cutFileCheckBox",    "startCuttingLineEdit",
            "endCuttingLineEdit", "originalLengthCheckBox", "startDelayLineEdit", "endDelayLineEdit",
            "silenceRadioButton", "processButton",          "quitButton",         "inputFileLineEdit"};
        f->edit("inputFileLineEdit")->setFocus(Qt::TabFocusReason);
        QStringList visited{f->focused()};
        for (int i = 1; i < order.size(); ++i) {
            f->key(Qt::Key_Tab);
            visited << f->focused();
        }
        QCOMPARE(visited, order);
        f->key(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(f->focused(), QStringLiteral("quitButton"));
    }

    // At the first size a whole report fits with its longest lines: no wrapping, no scroll bars.
    void firstSizeShowsThePanel()
    {
        DtsFields sumDifference;
        sumDifference.amode = 3;  // the longest channel arrangement text
        f->setInput(f->write("wide.dts", makeDtsStream(sumDifference, 20)));
        QVERIFY(f->panel().contains(QStringLiteral("(L+R) + (L-R): (Sum + Diff)")));
        QApplication::processEvents();
        auto* panel = f->find<QTextEdit>("infoTextEdit");
        QCOMPARE(panel->lineWrapMode(), QTextEdit::NoWrap);
        QVERIFY(!panel->horizontalScrollBar()->isVisible());
        QVERIFY(!panel->verticalScrollBar()->isVisible());
        // Scroll bars come when they are needed.
        f->window->resize(f->window->width(), 1);
        QApplication::processEvents();
        QVERIFY(panel->verticalScrollBar()->isVisible());
    }

    // At the smallest size the paths stay readable and the panel shows its rulers; wide, the
    // number fields keep their width and the paths take the room.
    void smallestAndWide()
    {
        f->setInput(f->write("s.ac3", makeAc3Stream({}, 10)));
        const int numberWidth = f->edit("startDelayLineEdit")->width();
        const int character = f->edit("inputFileLineEdit")->fontMetrics().averageCharWidth();
        f->window->resize(1, 1);
        QApplication::processEvents();
        QVERIFY2(f->edit("inputFileLineEdit")->width() >= 20 * character,
                 qPrintable(QString::number(f->edit("inputFileLineEdit")->width())));
        QVERIFY(f->edit("outputFileLineEdit")->width() >= 20 * character);
        auto* panel = f->find<QTextEdit>("infoTextEdit");
        const int ruler =
            panel->fontMetrics().horizontalAdvance(QStringLiteral("====== INPUT FILE INFO ==============="));
        QVERIFY(panel->viewport()->width() >= ruler);

        f->window->resize(1600, 900);
        QApplication::processEvents();
        QCOMPARE(f->edit("startDelayLineEdit")->width(), numberWidth);
        QCOMPARE(f->edit("endCuttingLineEdit")->width(), numberWidth);
        QVERIFY(f->edit("inputFileLineEdit")->width() > 600);
        // The widest value fits its field.
        QVERIFY(f->edit("startDelayLineEdit")->fontMetrics().horizontalAdvance(QStringLiteral("-99999999")) <
                numberWidth);
    }
};

QTEST_MAIN(FormTest)
#include "form_test.moc"
