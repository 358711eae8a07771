// SPDX-License-Identifier: GPL-3.0-or-later
#include "delaychoice.h"

#include <QFileInfo>

#include "run/filenames.h"
#include "values/settings.h"

// Each source maps to a fixed word that programs reading the JSON report compare against, so
// changing one of them changes that report.
QString delaySourceKey(DelayChoice::Source source)
{
    switch (source) {
        case DelayChoice::Source::Option:
            return QStringLiteral("option");
        case DelayChoice::Source::FileName:
            return QStringLiteral("fileName");
        case DelayChoice::Source::Container:
            return QStringLiteral("container");
        // None leaves the switch and shares the return below with a value outside the enumeration,
        // so every path returns a word.
        case DelayChoice::Source::None:
            break;
    }
    return QStringLiteral("none");
}

QString delaySourceText(DelayChoice::Source source)
{
    switch (source) {
        case DelayChoice::Source::Option:
            return QStringLiteral("as given with -s");
        case DelayChoice::Source::FileName:
            return QStringLiteral("from the file name");
        case DelayChoice::Source::Container:
            return QStringLiteral("from the container");
        case DelayChoice::Source::None:
            break;
    }
    return QStringLiteral("none taken");
}

// Tests the last path component only, without regard to case. "a.b_FIXED.ac3" gives the stem
// "a.b_FIXED" and matches; "a_fixed.eng.ac3" gives "a_fixed.eng" and does not.
bool isFixedName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const auto dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 starts a hidden name and is no extension: ".ac3" stays whole instead of
    // leaving an empty stem.
    const QString stem = dot > 0 ? name.left(dot) : name;
    return stem.endsWith(QLatin1String("_fixed"), Qt::CaseInsensitive);
}

// The checks run from the strongest source to the weakest, and each early return after the option
// hands back the defaults: 0 ms from Source::None, with a warning where the name held something.
DelayChoice streamDelayChoice(const CliOptions& options, const QString& input)
{
    DelayChoice choice;
    if (options.startDelay) {
        choice.startMs = *options.startDelay;
        choice.source = DelayChoice::Source::Option;
        return choice;
    }
    // Lower case lets the search below find "DELAY" as well; the position found is used again for
    // the sign check at the end.
    const QString name = QFileInfo(input).fileName().toLower();
    const FileNameDelay delay = fileNameDelay(input);
    const auto word = name.indexOf(QLatin1String("delay"));
    // A name without the word is the ordinary case and gives no warning.
    if (word < 0) return choice;
    const QString text = delay.text.trimmed();
    // This has to come before the range check and before delay.value is used, since without a
    // number there is nothing to compare.
    if (!delay.number) {
        choice.warning = QStringLiteral(
                             "the delay in the file name (\"%1\") is no number of milliseconds; the start "
                             "delay is 0 (give it with -s)")
                             .arg(text);
        return choice;
    }
    if (delay.outOfRange()) {
        choice.warning = QStringLiteral("the delay in the file name (%1 ms) lies outside -%2 to %2 ms; it is not taken")
                             .arg(text)
                             .arg(longestSettingMs);
        return choice;
    }
    // Reached only with a number in range, so the warning can quote it; a "_fixed" name with
    // unusable delay text gets one of the warnings above instead.
    if (isFixedName(input)) {
        // The output of a run keeps the input's name, delay and all: taking it again would shift
        // the stream a second time.
        choice.warning = QStringLiteral(
                             "the name ends in \"_fixed\", the name of a file Halvora wrote: its delay "
                             "(%1 ms) is not taken again; the start delay is 0 (give it with -s)")
                             .arg(delay.value);
        return choice;
    }
    // The range check has already turned away values beyond longestSettingMs before this narrowing
    // to int.
    choice.startMs = static_cast<int>(delay.value);
    choice.source = DelayChoice::Source::FileName;
    // The character after "delay" is passed over as a separator, also when it is a sign.
    const auto skipped = word + 5;
    // With "x delay-100ms.ac3" the word is at 2 and the character at 7 is "-"; if the text read is
    // "100", the start delay is 100 and the warning offers -s -100. Text with a sign of its own
    // needs no warning. The size test keeps the index inside a name that ends in "delay".
    if (skipped < name.size() && (name[skipped] == QLatin1Char('-') || name[skipped] == QLatin1Char('+')) &&
        !text.startsWith(QLatin1Char('-')) && !text.startsWith(QLatin1Char('+')))
        choice.warning = QStringLiteral(
                             "the delay in the file name reads as %1 ms: the \"%2\" right after \"delay\" "
                             "is taken as a separator (give -s %2%3 if that sign was meant)")
                             .arg(choice.startMs)
                             .arg(name[skipped])
                             .arg(std::abs(choice.startMs));
    return choice;
}
