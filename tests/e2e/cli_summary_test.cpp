// SPDX-License-Identifier: GPL-3.0-or-later
// What halvora-cli says it did: the summary lines of a run, batches (-O, -j), standard output
// and input, and the JSON report (checked by Python's json module, not by the program's own
// reader).

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "oracle.h"

namespace {

class CliSummary : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString p(const QString& name) const { return dir.filePath(name); }
    QString put(const QString& name, const QByteArray& bytes) const
    {
        writeFile(p(name), bytes);
        return p(name);
    }
};

// An AC3 second with one frame's CRC broken and 77 bytes of garbage between two frames.
QByteArray damagedAc3()
{
    QByteArray b = smallStreams().ac3;
    b[768 * 3 + 100] = static_cast<char>(b[768 * 3 + 100] ^ 0x5a);
    b.insert(768 * 10, QByteArray(77, '\x11'));
    return b;
}

TEST_F(CliSummary, EachRunSaysWhatItDid)
{
    struct Row {
        const char* name;
        QByteArray bytes;
        QStringList options;
        QStringList lines;    // each must be in the summary
        const char* warning;  // on stderr, or nullptr
    };
    const QByteArray ac3 = smallStreams().ac3;
    const std::vector<Row> rows = {
        {"clean.ac3",
         ac3,
         {"-s", "64"},
         {"Delay: 64 ms at the start, as given with -s", "2 silent put in (64 ms)", "Events: none"},
         nullptr},
        {"damaged.ac3",
         damagedAc3(),
         {"-s", "-100"},
         {"CRC error (silenced)", "77 bytes skipped", "3 dropped (96 ms)"},
         nullptr},
        {"movie DELAY 96ms.ac3",
         ac3,
         {},
         {"Delay: 96 ms at the start, from the file name", "3 silent put in (96 ms)"},
         nullptr},
        {"movie DELAY 96ms_fixed.ac3",
         ac3,
         {},
         {"Delay: 0 ms at the start, none taken", "0 silent put in"},
         "is not taken again"},
        {"movie DELAY 2s.ac3", ac3, {}, {"Delay: 0 ms at the start, none taken"}, "no number of milliseconds"},
        {"movie delay-64ms.ac3", ac3, {}, {"Delay: 64 ms at the start, from the file name"}, "give -s -64"},
    };
    for (const Row& r : rows) {
        const QString input = put(r.name, r.bytes);
        const Process run = runCli(QStringList{"-q"} + r.options + QStringList{input});
        EXPECT_EQ(run.exitCode, 0) << r.name << run.err.toStdString();
        const QList<QByteArray> lines = run.out.split('\n');
        EXPECT_EQ(lines.first(), "Input: " + input.toUtf8()) << r.name;
        EXPECT_TRUE(
            run.out.endsWith("Log: " + QString(input).replace(".ac3", "_log.txt").toUtf8() + "\nFinished OK!\n"))
            << r.name << run.out.toStdString();
        for (const QString& l : r.lines)
            EXPECT_TRUE(run.out.contains(l.toUtf8())) << r.name << " " << l.toStdString() << "\n"
                                                      << run.out.toStdString();
        if (r.warning)
            EXPECT_TRUE(run.err.contains(r.warning)) << r.name << run.err.toStdString();
        else
            EXPECT_TRUE(run.err.isEmpty()) << r.name << run.err.toStdString();
        EXPECT_TRUE(decode(QString(input).replace(".ac3", "_fixed.ac3")).clean) << r.name;
    }
}

TEST_F(CliSummary, OutputDirAndJobsWriteWhatSingleRunsWrite)
{
    QStringList inputs;
    for (int i = 0; i < 6; ++i)
        inputs << put(QStringLiteral("in%1 delay %2ms.ac3").arg(i).arg(i * 32),
                      i == 3 ? damagedAc3() : smallStreams().ac3);
    for (const QString& in : inputs) ASSERT_EQ(runCli({"-q", in}).exitCode, 0);
    const Process batch = runCli(QStringList{"-q", "-j", "3", "-O", p("out/sub")} + inputs);
    EXPECT_EQ(batch.exitCode, 0) << batch.err.toStdString();
    for (const QString& in : inputs) {
        const QString name = QFileInfo(in).completeBaseName();
        EXPECT_EQ(fileBytes(p("out/sub/" + name + "_fixed.ac3")), fileBytes(p(name + "_fixed.ac3"))) << name;
        EXPECT_TRUE(QFile::exists(p("out/sub/" + name + "_log.txt"))) << name;
        // The lines of one input stay together: its summary, then its closing line.
        const qsizetype at = batch.out.indexOf("Input: " + in.toUtf8() + "\n");
        ASSERT_GE(at, 0) << name;
        EXPECT_EQ(batch.out.mid(at).split('\n').at(7), "Finished OK!") << batch.out.toStdString();
    }
    EXPECT_TRUE(batch.out.contains("Inputs: 6: 6 OK, 0 with error, 0 not recognised, 0 aborted; "))
        << batch.out.toStdString();
    // Two inputs of one name would write one output in -O.
    QDir().mkpath(p("other"));
    put("other/in0 delay 0ms.ac3", smallStreams().ac3);
    const Process clash = runCli({"-q", "-O", p("out2"), inputs[0], p("other/in0 delay 0ms.ac3")});
    EXPECT_EQ(clash.exitCode, 2);
    EXPECT_FALSE(QDir(p("out2")).exists());
}

TEST_F(CliSummary, StandardOutputAndInput)
{
    const QString in = put("a.ac3", smallStreams().ac3);
    ASSERT_EQ(runCli({"-q", "-s", "64", in}).exitCode, 0);
    const Process piped = runCli({"-q", "-s", "64", "-o", "-", p("a.ac3")});
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.out, fileBytes(p("a_fixed.ac3")));
    EXPECT_TRUE(piped.err.contains("Input: ")) << piped.err.toStdString();
    EXPECT_TRUE(piped.err.endsWith("Finished OK!\n"));
    const Process stdinput = runCli({"-q", "-o", p("b.ac3"), "-"});
    EXPECT_EQ(stdinput.exitCode, 2);
    EXPECT_TRUE(stdinput.err.contains("standard input is not read")) << stdinput.err.toStdString();
    EXPECT_FALSE(QFile::exists(p("b.ac3")));
}

// Every object of a table of inputs, good and bad, read by Python: the keys are there and of
// their types, whatever the input.
TEST_F(CliSummary, JsonObjectsKeepTheirSchema)
{
    const QStringList inputs = {put("a.ac3", smallStreams().ac3), put("w.wav", smallStreams().wav),
                                put("bad.ac3", QByteArray(3000, 'x')), p("missing.ac3"), put("d.ac3", damagedAc3())};
    const QString check = QStringLiteral(R"(
import json, sys
top = {"schema": int, "input": str, "type": (str, type(None)), "error": (dict, type(None)),
       "stream": (dict, type(None)), "delay": (dict, type(None)), "target": (dict, type(None)),
       "container": (dict, type(None)), "runs": list}
stream = {"format": str, "bitRate": int, "sampleRate": int, "channels": int, "channelLayout": (str, type(None)),
          "lfe": bool, "crcPresent": bool, "durationSeconds": (int, float), "frameDurationMs": (int, float),
          "frames": int, "fileSizeBytes": int, "garbageBytes": int, "resyncs": int}
run = {"outcome": str, "written": int, "silence": int, "dropped": int, "crcErrors": int, "bytesSkipped": int,
       "notFixedDelayMs": (int, float), "log": (str, type(None)), "output": (str, type(None)), "track": type(None)}
def keys(o, spec, what):
    for k, t in spec.items():
        assert k in o, (what, k)
        assert isinstance(o[k], t) and not (t is int and isinstance(o[k], bool)), (what, k, o[k])
lines = sys.stdin.read().splitlines()
assert len(lines) == int(sys.argv[1]), lines
for line in lines:
    o = json.loads(line)
    keys(o, top, "top")
    assert o["schema"] == 1
    assert (o["error"] is None) == (o["stream"] is not None), o
    if o["error"]: assert isinstance(o["error"]["code"], int) and o["error"]["message"], o
    if o["stream"]:
        keys(o["stream"], stream, "stream")
        # Both rates in bit/s: these inputs are of a constant rate.
        s = o["stream"]
        assert abs(s["measuredBitRate"] - s["bitRate"]) <= s["bitRate"] // 50, s
        assert o["delay"]["source"] in ("option", "fileName", "container", "none")
    for r in o["runs"]: keys(r, run, "run")
print("ok")
)");
    for (const QStringList& mode : {QStringList{"--info"}, QStringList{"-s", "64"}}) {
        const Process p = runCli(QStringList{"-q", "--json"} + mode + inputs);
        EXPECT_EQ(p.exitCode, 1);
        const QString script = dir.filePath("check.py");
        writeFile(script, check.toUtf8());
        QProcess python;
        python.start("python3", {script, QString::number(inputs.size())});
        python.write(p.out);
        python.closeWriteChannel();
        ASSERT_TRUE(python.waitForFinished(60000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString() << p.out.toStdString();
    }
}

}  // namespace
