// SPDX-License-Identifier: GPL-3.0-or-later
// The window and file names as the system has them, bytes: a dropped file whose name is not
// UTF-8 (or is, in several scripts) is analysed and processed, its output and log created under
// its bytes, and the status shows such bytes as \xHH; the URLs the dialogs and the desktop
// exchange keep every byte; a name too long for the output is refused with nothing written.

#include <QCryptographicHash>
#include <QMimeData>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <set>

#include "bytes/systempath.h"
#include "fileurl.h"
#include "rawfiles.h"
#include "streamfixture.h"
#include "windowfixture.h"

namespace {

using rawfiles::listing;
using rawfiles::readBytes;

void writeBytes(const QByteArray& path, const QByteArray& bytes)
{
    if (!rawfiles::writeBytes(path, bytes)) qFatal("cannot write %s", path.constData());
}

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

}  // namespace

class NamesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;
    QByteArray folder;

    // A file dropped from a desktop: its URL in text/uri-list, the name's bytes percent-encoded.
    void drop(const QByteArray& path)
    {
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), "file://" + path.toPercentEncoding("/") + "\r\n");
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject*>(f->edit("inputFileLineEdit"))->event(&event);
        if (!f->waitForAnalysis()) qWarning("the analysis did not end");
    }

private slots:
    void init()
    {
        f = std::make_unique<WindowFixture>();
        folder = QFile::encodeName(f->dir.path());
    }
    void cleanup()
    {
        // QTemporaryDir takes the names through UTF-8, and would miss those that are not.
        for (const QByteArray& name : listing(folder)) ::unlink((folder + '/' + name).constData());
        f.reset();
    }

    void droppedNamesOfAnyBytesAreProcessed_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("delay");
        QTest::newRow("0xFF, delay in the name")
            << QByteArray("bad\xFF delay 32ms.ac3") << QStringLiteral("bad\\xFF delay 32ms") << QStringLiteral("32");
        QTest::newRow("lone continuation byte")
            << QByteArray("\x80.ac3") << QStringLiteral("\\x80") << QStringLiteral("0");
        QTest::newRow("cyrillic") << QByteArray("Звук.ac3") << QStringLiteral("Звук") << QStringLiteral("0");
        QTest::newRow("cjk") << QByteArray("音声.ac3") << QStringLiteral("音声") << QStringLiteral("0");
        QTest::newRow("emoji") << QByteArray("\xF0\x9F\x92\xA9.ac3") << QString::fromUtf8("\xF0\x9F\x92\xA9")
                               << QStringLiteral("0");
    }
    void droppedNamesOfAnyBytesAreProcessed()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        QFETCH(QString, delay);
        const QByteArray input = folder + '/' + name;
        const QByteArray stem = name.left(name.lastIndexOf('.'));
        const QByteArray bytes = makeAc3Stream({}, 8);
        writeBytes(input, bytes);

        drop(input);
        QCOMPARE(f->edit("inputFileLineEdit")->text(), pathFromBytes(input));
        QCOMPARE(pathBytes(f->edit("outputFileLineEdit")->text()), folder + '/' + stem + "_fixed.ac3");
        QCOMPARE(f->edit("startDelayLineEdit")->text(), delay);
        QVERIFY(f->button("processButton")->isEnabled());
        QTest::mouseClick(f->button("processButton"), Qt::LeftButton);
        QVERIFY(f->waitForRun());
        QCOMPARE(f->messages, QStringList{"Halvora: Finished OK!"});
        const QString shownFolder = f->dir.path() + QLatin1Char('/');
        QVERIFY2(f->status().startsWith("Finished OK. Written: " + shownFolder + shown + "_fixed.ac3\n"),
                 qPrintable(f->status()));
        QVERIFY2(f->status().endsWith("Log: " + shownFolder + shown + "_log.txt"), qPrintable(f->status()));
        QCOMPARE(listing(folder), (std::set<QByteArray>{name, stem + "_fixed.ac3", stem + "_log.txt"}));
        QVERIFY(readBytes(folder + '/' + stem + "_fixed.ac3").endsWith(bytes));
        QCOMPARE(sha256(readBytes(input)), sha256(bytes));
        // The log is opened by its bytes.
        QTest::mouseClick(f->button("openLogButton"), Qt::LeftButton);
        QCOMPARE(f->opened.size(), 1);
        QCOMPARE(pathBytes(f->opened.first()), folder + '/' + stem + "_log.txt");
    }

    // What the dialogs give and the desktop's viewer is given: URLs that carry every byte.
    void urlsKeepEveryByte()
    {
        for (const QByteArray& path :
             {QByteArray("/m/bad\xFF.ac3"), QByteArray("/m/\x80 x%.ac3"), QByteArray("/m/Звук 音声.ac3")}) {
            const QUrl url = urlFromPath(pathFromBytes(path));
            QVERIFY(url.isLocalFile());
            QCOMPARE(QByteArray::fromPercentEncoding(url.toEncoded()), "file://" + path);
            QCOMPARE(pathBytes(pathFromUrl(url)), path);
            QCOMPARE(pathBytes(pathFromUrl(QUrl::fromEncoded(url.toEncoded()))), path);
        }
        QVERIFY(pathFromUrl(QUrl(QStringLiteral("https://example.org/a.ac3"))).isEmpty());
    }

    // A 251-byte name: its output's would have 257 bytes. PROCESS says so and writes nothing.
    void nameTooLongForTheOutputIsRefused()
    {
        const QByteArray name = QByteArray(247, 'a') + ".ac3";
        const QByteArray input = folder + '/' + name;
        const QByteArray bytes = makeAc3Stream({}, 8);
        writeBytes(input, bytes);
        drop(input);
        QTest::mouseClick(f->button("processButton"), Qt::LeftButton);
        QVERIFY(f->waitForRun());
        QCOMPARE(f->messages, QStringList{"Halvora: Error: finished with error!\n\nThe output " + f->dir.path() + "/" +
                                          QString(247, QLatin1Char('a')) +
                                          "_fixed.ac3 has a file name of 257 bytes; its file system takes file names "
                                          "of at most 255 bytes."});
        QCOMPARE(listing(folder), std::set<QByteArray>{name});
        QCOMPARE(sha256(readBytes(input)), sha256(bytes));
    }
};

QTEST_MAIN(NamesTest)
#include "names_test.moc"
