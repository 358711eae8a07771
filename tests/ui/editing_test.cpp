// SPDX-License-Identifier: GPL-3.0-or-later
// The delay and cut fields as a user types into them: read when the editing finishes, never
// per key; what they show is what the target and the run use. The delay a file name gives, and
// the CRC choice that stays with its input.

#include <QCheckBox>
#include <QtTest>

#include "streamfixture.h"
#include "timelinestrip.h"
#include "windowfixture.h"

namespace {

// The AC3 fixture's frames are 128 bytes of 32 ms.
constexpr int frameBytes = 128;

// A line of the panel's target block.
QString targetLine(const QString& panel, const QString& label)
{
    for (const QString& line : panel.section(QStringLiteral("TARGET FILE INFO"), 1).split(QLatin1Char('\n')))
        if (line.startsWith(label)) return line.mid(19);
    return {};
}

}  // namespace

class EditingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

    QString startFrame() const { return targetLine(f->panel(), QStringLiteral("Start Frame")); }
    QString endFrame() const { return targetLine(f->panel(), QStringLiteral("End Frame")); }

private slots:
    void init() { f = std::make_unique<WindowFixture>(); }
    void cleanup() { f.reset(); }

    // Typing 10000 after a start of 5000: "1" is below the start, yet the field keeps what is
    // typed, and the target follows only when the editing finishes.
    void cutEndTypedKeyByKey()
    {
        f->setInput(f->write("clip.ac3", makeAc3Stream({}, 400)));
        f->find<QCheckBox>("cutFileCheckBox")->setFocus(Qt::TabFocusReason);
        f->key(Qt::Key_Space);
        QVERIFY(f->find<QCheckBox>("cutFileCheckBox")->isChecked());
        f->retype("startCuttingLineEdit", QStringLiteral("5000"));
        f->key(Qt::Key_Tab);
        QCOMPARE(f->focused(), QStringLiteral("endCuttingLineEdit"));
        QCOMPARE(f->edit("endCuttingLineEdit")->text(), QStringLiteral("5000"));  // end follows the start
        QCOMPARE(startFrame(), QStringLiteral("156"));

        f->key(Qt::Key_A, Qt::ControlModifier);
        QString typed;
        for (const QChar c : QStringLiteral("10000")) {
            f->type(QString(c));
            typed += c;
            QCOMPARE(f->edit("endCuttingLineEdit")->text(), typed);
            QCOMPARE(endFrame(), QStringLiteral("156"));  // the target of 5000..5000 while typing
        }
        f->key(Qt::Key_Tab);
        QCOMPARE(f->edit("endCuttingLineEdit")->text(), QStringLiteral("10000"));
        QCOMPARE(endFrame(), QStringLiteral("312"));  // 10000 / 32 = 312.5, to the nearest frame 313
        QCOMPARE(targetLine(f->panel(), QStringLiteral("Duration")), QStringLiteral("00:00:05.024"));

        // An end below the start becomes the start when its editing finishes.
        f->retype("endCuttingLineEdit", QStringLiteral("4"));
        QCOMPARE(f->edit("endCuttingLineEdit")->text(), QStringLiteral("4"));
        f->key(Qt::Key_Tab);
        QCOMPARE(f->edit("endCuttingLineEdit")->text(), QStringLiteral("5000"));
        // So does a start typed above the end.
        f->retype("startCuttingLineEdit", QStringLiteral("6000"));
        f->key(Qt::Key_Return);  // only the edit is finished
        QVERIFY(!f->window->isRunning());
        QCOMPARE(f->edit("endCuttingLineEdit")->text(), QStringLiteral("6000"));
        QVERIFY(!QFileInfo::exists(f->dir.filePath("clip_fixed.ac3")));
        f->key(Qt::Key_Return, Qt::ControlModifier);  // PROCESS: the run takes 6000..6000
        QVERIFY(f->waitForRun());
        QVERIFY(f->read("clip_log.txt").contains("[Target info]\nStartFrame=188\nEndFrame=188\n"));
    }

    // Fields left empty, or with a sign alone, read 0 when their editing finishes.
    void emptyFieldsReadZero_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::newRow("emptyStartDelay") << "startDelayLineEdit"
                                         << "";
        QTest::newRow("signOnly") << "startDelayLineEdit"
                                  << "-";
        QTest::newRow("emptyEndDelay") << "endDelayLineEdit"
                                       << "";
        QTest::newRow("emptyStartCut") << "startCuttingLineEdit"
                                       << "";
        QTest::newRow("emptyEndCut") << "endCuttingLineEdit"
                                     << "";
    }
    void emptyFieldsReadZero()
    {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        const QByteArray field = name.toLatin1();
        f->setInput(f->write("e.ac3", makeAc3Stream({}, 50)));
        f->retype(field.constData(), QStringLiteral("96"));
        f->key(Qt::Key_Tab);
        f->retype(field.constData(), typed);
        QCOMPARE(f->edit(field.constData())->text(), typed);
        f->key(Qt::Key_Tab);
        QCOMPARE(f->edit(field.constData())->text(), QStringLiteral("0"));
        QCOMPARE(startFrame(), QStringLiteral("0"));
        QCOMPARE(endFrame(), QStringLiteral("49"));
    }

    // -120 ms: four frames of the input are dropped, not silence put in front.
    void negativeStartDelay()
    {
        const QByteArray stream = makeAc3Stream({}, 50);
        f->setInput(f->write("n.ac3", stream));
        f->retype("startDelayLineEdit", QStringLiteral("-120"));
        f->key(Qt::Key_Tab);
        QCOMPARE(f->edit("startDelayLineEdit")->text(), QStringLiteral("-120"));
        QCOMPARE(startFrame(), QStringLiteral("4"));
        QCOMPARE(targetLine(f->panel(), QStringLiteral("NotFixedDelay")), QStringLiteral("8.0000"));
        QCOMPARE(f->find<TimelineStrip>("timelineStrip")->segments().first().part, TimelineStrip::Part::Dropped);

        // Original Length: the end delay follows, so the output keeps the input's length.
        QCOMPARE(f->focused(), QStringLiteral("endDelayLineEdit"));
        f->key(Qt::Key_Tab, Qt::ShiftModifier);
        f->key(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(f->focused(), QStringLiteral("originalLengthCheckBox"));
        f->key(Qt::Key_Space);
        QCOMPARE(f->edit("endDelayLineEdit")->text(), QStringLiteral("-120"));
        QVERIFY(!f->edit("endDelayLineEdit")->isEnabled());
        QCOMPARE(endFrame(), QStringLiteral("53"));

        f->button("processButton")->setFocus();
        f->key(Qt::Key_Return);
        QVERIFY(f->waitForRun());
        QCOMPARE(f->messages, QStringList{"Halvora: Finished OK!"});
        const QByteArray out = f->read("n_fixed.ac3");
        QCOMPARE(out.size(), stream.size());
        QCOMPARE(out.left(46 * frameBytes), stream.mid(4 * frameBytes));
    }

    // Original Length: the end delay follows the start delay and cannot be edited; unticked,
    // it keeps the value. Unticking "Cut file" drops the cut from the target.
    void originalLengthAndCutFile()
    {
        f->setInput(f->write("o.ac3", makeAc3Stream({}, 200)));
        f->retype("startDelayLineEdit", QStringLiteral("100"));
        f->key(Qt::Key_Tab);
        f->find<QCheckBox>("originalLengthCheckBox")->setFocus(Qt::TabFocusReason);
        f->key(Qt::Key_Space);
        QCOMPARE(f->edit("endDelayLineEdit")->text(), QStringLiteral("100"));
        QVERIFY(!f->edit("endDelayLineEdit")->isEnabled());
        f->retype("startDelayLineEdit", QStringLiteral("250"));
        f->key(Qt::Key_Tab);
        QCOMPARE(f->edit("endDelayLineEdit")->text(), QStringLiteral("250"));
        f->find<QCheckBox>("originalLengthCheckBox")->setFocus(Qt::TabFocusReason);
        f->key(Qt::Key_Space);
        QVERIFY(f->edit("endDelayLineEdit")->isEnabled());
        QCOMPARE(f->edit("endDelayLineEdit")->text(), QStringLiteral("250"));

        f->retype("startCuttingLineEdit", QStringLiteral("5000"));
        f->key(Qt::Key_Tab);
        f->find<QCheckBox>("cutFileCheckBox")->setFocus(Qt::TabFocusReason);
        f->key(Qt::Key_Space);
        QCOMPARE(startFrame(), QStringLiteral("148"));  // 5000 - 250 ms
        f->key(Qt::Key_Space);
        QCOMPARE(startFrame(), QStringLiteral("-8"));
    }

    // PROCESS pressed while a field is still being edited takes what that field shows.
    void processTakesTheFieldBeingEdited()
    {
        const QByteArray stream = makeAc3Stream({}, 20);
        f->setInput(f->write("u.ac3", stream));
        f->retype("startDelayLineEdit", QStringLiteral("64"));
        f->button("processButton")->click();  // no focus change, no Return
        QVERIFY(f->waitForRun());
        QCOMPARE(startFrame(), QStringLiteral("-2"));
        QCOMPARE(f->read("u_fixed.ac3").size(), stream.size() + 2 * frameBytes);
    }

    // The delay in a file name becomes the field's number; a name whose delay is no number, or
    // none the field takes, leaves a typed delay as it was.
    void delayFromTheFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("first");
        QTest::newRow("negative") << "Movie DELAY -24ms.ac3"
                                  << "-24"
                                  << "1";
        QTest::newRow("spaces") << "track delay 120ms 2.0.ac3"
                                << "120"
                                << "-4";
        QTest::newRow("fractionRounded") << "clip delay 40.5ms.ac3"
                                         << "41"
                                         << "-1";
        QTest::newRow("notANumber") << "delay.ac3"
                                    << "77"
                                    << "-2";
        QTest::newRow("beyondTheRange") << "c delay 2000000000ms.ac3"
                                        << "77"
                                        << "-2";
        QTest::newRow("noDelay") << "plain.ac3"
                                 << "77"
                                 << "-2";
    }
    void delayFromTheFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(QString, first);
        f->retype("startDelayLineEdit", QStringLiteral("77"));
        f->key(Qt::Key_Tab);
        f->find<QCheckBox>("originalLengthCheckBox")->setChecked(true);
        const QString path = f->write(name, makeAc3Stream({}, 20));
        f->choose(path);
        QCOMPARE(f->edit("startDelayLineEdit")->text(), shown);
        QCOMPARE(f->edit("endDelayLineEdit")->text(), shown);
        QCOMPARE(startFrame(), first);
        // The output field shows the end of its path, the suggested name.
        auto* output = f->edit("outputFileLineEdit");
        QCOMPARE(output->text(), QDir::toNativeSeparators(path.left(path.lastIndexOf('.')) + "_fixed.ac3"));
        QCOMPARE(output->cursorPosition(), output->text().size());
    }

    // A delay taken from a file's name is that file's: the next file's name gives its own, or 0.
    // A delay typed by hand stays. The status says where the delay came from.
    void nameDelayIsTheFilesOwn()
    {
        f->find<QCheckBox>("originalLengthCheckBox")->setChecked(true);
        f->choose(f->write("concert DELAY 120ms.ac3", makeAc3Stream({}, 20)));
        QCOMPARE(f->edit("startDelayLineEdit")->text(), QStringLiteral("120"));
        QCOMPARE(f->status(), QStringLiteral("The start delay, 120 ms, comes from the file name."));

        const QByteArray plain = makeAc3Stream({}, 20);
        f->choose(f->write("plain.ac3", plain));
        QCOMPARE(f->edit("startDelayLineEdit")->text(), QStringLiteral("0"));
        QCOMPARE(f->edit("endDelayLineEdit")->text(), QStringLiteral("0"));
        QCOMPARE(startFrame(), QStringLiteral("0"));
        QVERIFY2(f->status().startsWith("The start delay is 0: the last file's delay came from its name"),
                 qPrintable(f->status()));
        f->button("processButton")->click();
        QVERIFY(f->waitForRun());
        QCOMPARE(f->read("plain_fixed.ac3"), plain);  // nothing inserted

        // Typed by hand, the delay stays through a name without one, and is replaced by a name's.
        f->retype("startDelayLineEdit", QStringLiteral("64"));
        f->key(Qt::Key_Tab);
        f->choose(f->write("other.ac3", makeAc3Stream({}, 20)));
        QCOMPARE(f->edit("startDelayLineEdit")->text(), QStringLiteral("64"));
        QCOMPARE(f->status(), QStringLiteral("The start delay, 64 ms, is the one typed."));
        f->choose(f->write("third delay -32ms.ac3", makeAc3Stream({}, 20)));
        QCOMPARE(f->edit("startDelayLineEdit")->text(), QStringLiteral("-32"));
        QCOMPARE(startFrame(), QStringLiteral("1"));
        f->choose(f->write("fourth.ac3", makeAc3Stream({}, 20)));
        QCOMPARE(f->edit("startDelayLineEdit")->text(), QStringLiteral("0"));
    }

    // The CRC choice stays through edits and runs, until another input is chosen.
    void crcChoiceStaysWithItsInput()
    {
        QByteArray damaged = makeAc3Stream({}, 10);
        damaged[2 * frameBytes + 120] = static_cast<char>(damaged[2 * frameBytes + 120] ^ 0x5A);  // crc2 fails
        f->setInput(f->write("crc.ac3", damaged));
        QCOMPARE(f->checkedCrc(), QStringLiteral("silenceRadioButton"));
        f->radio("silenceRadioButton")->setFocus(Qt::TabFocusReason);
        f->key(Qt::Key_Up);
        QCOMPARE(f->checkedCrc(), QStringLiteral("fixRadioButton"));

        f->retype("startDelayLineEdit", QStringLiteral("64"));
        f->key(Qt::Key_Tab);
        QCOMPARE(f->checkedCrc(), QStringLiteral("fixRadioButton"));
        f->find<QCheckBox>("cutFileCheckBox")->setFocus(Qt::TabFocusReason);
        f->key(Qt::Key_Space);
        QCOMPARE(f->checkedCrc(), QStringLiteral("fixRadioButton"));
        f->key(Qt::Key_Space);

        f->key(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(f->waitForRun());
        QCOMPARE(f->messages, QStringList{"Halvora: Finished OK!"});
        QVERIFY(f->read("crc_log.txt").contains("Crc2 error FIXED"));
        QCOMPARE(f->checkedCrc(), QStringLiteral("fixRadioButton"));
        QVERIFY(f->status().contains(QStringLiteral("Errors counted: 1 (see the log).")));

        f->choose(f->write("other.ac3", makeAc3Stream({}, 10)));
        QCOMPARE(f->checkedCrc(), QStringLiteral("silenceRadioButton"));
    }
};

QTEST_MAIN(EditingTest)
#include "editing_test.moc"
