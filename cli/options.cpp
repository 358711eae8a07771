// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include <CLI/CLI.hpp>

#include <QFileInfo>

#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bytes/systempath.h"
#include "values/settings.h"

namespace {

constexpr int usageError = 2;
// Besides bounding -s, -e and --cut, this marks "too large" in wholeNumber, which answers with the
// value one past it. That answer also has to fail the checks of -j (256) and --track (100000), so
// the limit must stay at or above 100000.
constexpr int longestSetting = longestSettingMs;

// Returns the exit code so that parseOptions can print and stop in one statement: the int becomes
// a filled optional, which main takes as its exit status.
int usage(const std::string& message)
{
    std::cerr << "halvora-cli: " << message << "\nRun with --help for more information.\n";
    return usageError;
}

// A whole decimal number, an optional sign and digits only: "0x10", "1e3" and " 5" are not.
std::optional<long long> wholeNumber(const std::string& text)
{
    // Index of the first digit: 1 after a sign, else 0. When it equals the length there are no
    // digits at all, which covers both "" and a lone "-".
    size_t digits = text.empty() ? 0 : (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (digits == text.size()) return std::nullopt;
    for (size_t i = digits; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // Far beyond any setting; the range check says so.
    if (text.size() - digits > 18) return text[0] == '-' ? -longestSetting - 1ll : longestSetting + 1ll;
    // At most 18 digits get here and a long long holds any such number, so stoll cannot throw for
    // range; it reads the sign itself, "-120" giving -120.
    return std::stoll(text);
}

// A setting in milliseconds from `lowest` to longestSetting; the message names the option.
std::optional<std::string> readMilliseconds(const char* option, const std::string& text, int lowest, int& value)
{
    const auto number = wholeNumber(text);
    if (!number) return std::string(option) + ": '" + text + "' is not a whole number of milliseconds";
    // Compared as long long, before the cast to int below, so a huge number is refused instead of
    // wrapping into the range. With lowest 0, "-5" is refused here.
    if (*number < lowest || *number > longestSetting)
        return std::string(option) + ": " + text + " lies outside " + std::to_string(lowest) + " to " +
               std::to_string(longestSetting) + " ms";
    value = static_cast<int>(*number);
    return std::nullopt;
}

// "START:END", both whole milliseconds; END 0 keeps the rest of the input.
bool parseCut(const std::string& text, int& start, int& end)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    const auto first = wholeNumber(text.substr(0, colon));
    const auto second = wholeNumber(text.substr(colon + 1));
    if (!first || !second || *first < 0 || *second < 0 || *first > longestSetting || *second > longestSetting)
        return false;
    start = static_cast<int>(*first);
    end = static_cast<int>(*second);
    return true;
}

}  // namespace

// Works in two steps: CLI11 sorts the arguments into flags and raw strings, then the code after
// the try block checks the strings and fills options. A refusal can leave options half filled, so
// it is usable only when nothing is returned.
std::optional<int> parseOptions(int argc, char** argv, CliOptions& options)
{
    CLI::App app{
        "Fixes the timing of one audio elementary stream without re-encoding: inserts silent frames for a\n"
        "positive start delay, drops frames for a negative one, keeps a chosen time range, checks every\n"
        "frame and handles frames with bad CRC words as asked. Every run writes a log beside the input.",
        "halvora-cli"};
    app.set_version_flag("--version", std::string("halvora-cli ") + HALVORA_VERSION);

    std::vector<std::string> inputs;
    // Numbers are taken as text so that wholeNumber decides what counts as one, and the messages
    // can quote what was typed. CLI11 keeps references to these strings and writes them during
    // parse, so they have to live until then.
    std::string output, outputDir, cut, crc, log, startDelay, endDelay, track, remux, jobs;
    app.add_option("INPUT", inputs,
                   "Input streams (.ac3, .eac3 .ec3 .ddp .dd+, .dts, .mpa .mp2 .mp3, .wav, .aac .adts) or containers "
                   "(.mkv .mka "
                   ".webm .mp4 .m4a .mov .ts .m2ts .vob .mpg ...); the format is told by the extension")
        ->required();
    // The option pointers are kept for excludes() and for count(), which tells an option given
    // with an empty value from one not given.
    auto* outputOption = app.add_option("-o,--output", output,
                                        "Output path (one INPUT only), - for standard output; default: INPUT "
                                        "without its extension, then \"_fixed.\" and the extension");
    auto* outputDirOption =
        app.add_option("-O,--output-dir", outputDir,
                       "Folder for the outputs and logs, named as beside each INPUT (made when missing)")
            ->type_name("DIR")
            ->excludes(outputOption);
    auto* jobsOption =
        app.add_option("-j,--jobs", jobs, "Inputs run side by side (default 1); the lines of each stay together")
            ->type_name("N");
    auto* startOption = app.add_option("-s,--start-delay", startDelay,
                                       "Start delay in ms, may be negative; default: the delay in INPUT's file name "
                                       "(\"delay\" ... \"ms\"), else 0")
                            ->type_name("MS");
    auto* endOption = app.add_option("-e,--end-delay", endDelay, "End delay in ms (default 0)")->type_name("MS");
    // Excluding -e makes the pair a parse error. Otherwise a given end delay would be dropped
    // silently, since handleInput uses the start delay for both when this flag is set.
    app.add_flag("--original-length", options.originalLength,
                 "The end delay follows the start delay: the output keeps the input's length")
        ->excludes(endOption);
    auto* cutOption =
        app.add_option("--cut", cut, "Keep the input from START to END ms; END 0 = to the end")->type_name("START:END");
    // As a transform, IsMember also replaces the text with the listed spelling: "FIX" arrives as
    // "fix", which the lookup in modes relies on.
    app.add_option("--crc", crc,
                   "Frames with a bad CRC word (AAC: or a broken syntax): ignore | fix | silence | skip; default: "
                   "silence for AC3, for every AAC stream (with CRC words or not) and for Layer II with CRC words "
                   "under .mpa/.mp2; ignore for E-AC3, DTS, other MPEG audio and WAV")
        ->transform(CLI::IsMember({"ignore", "fix", "silence", "skip"}, CLI::ignore_case));
    auto* logOption = app.add_option("--log", log,
                                     "Log path (one INPUT only); default: INPUT without its "
                                     "extension, then \"_log.txt\"");
    app.add_flag("--info", options.info, "Analyse only: print the stream and target information");
    app.add_flag("--json", options.json,
                 "One JSON object (schema 1) per input on standard output, with --info and for runs; the run's "
                 "text lines then go to standard error");
    app.add_flag("-q,--quiet", options.quiet, "No progress bar");
    auto* trackOption = app.add_option("--track", track,
                                       "Containers (.mkv .mp4 .ts .vob ...): the track to fix, by its number as "
                                       "--info lists it, or 'all'; default: the first audio track Halvora reads")
                            ->type_name("N|all");
    auto* remuxOption = app.add_option("--remux", remux,
                                       "Containers: write a new container OUT (of its extension's kind) with every "
                                       "stream copied and the fixed track in its place (one INPUT only)")
                            ->type_name("OUT")
                            ->excludes(outputOption);

    app.footer(
        "Each run writes the output and a log (INPUT without its extension, then \"_log.txt\") and ends\n"
        "with a summary: the delay used and its source, the frames put in and dropped, the events, the\n"
        "output and the log, then \"Finished OK!\", \"Finished with error!\" or \"Aborted!\".\n"
        "\n"
        "Exit codes:\n"
        "  0    every input finished OK\n"
        "  1    an input finished with error (unreadable, a failed run)\n"
        "  2    bad usage: nothing was done (or, for one input of several, that input)\n"
        "  3    an input holds no stream Halvora recognises\n"
        "  128+N  stopped by signal N (SIGINT: 130)\n"
        "\n"
        "Examples:\n"
        "  halvora-cli --info movie.ac3\n"
        "  halvora-cli -s 120 movie.ac3                  writes movie_fixed.ac3 and movie_log.txt\n"
        "  halvora-cli \"movie DELAY -120ms.dts\"         the delay is read from the name\n"
        "  halvora-cli -O fixed -j 4 *.ac3                four inputs at a time into fixed/\n"
        "  halvora-cli -s -500 -o - movie.ac3 | ffplay -   the output on standard output\n"
        "  halvora-cli --info --json *.ac3 | jq .stream.durationSeconds\n"
        "  halvora-cli --track 2 -s 80 movie.mkv         fixes track 2 of a container");

    // CLI11 reports help and version requests as exceptions derived from ParseError. Their
    // handlers must come first, or --help would end as bad usage with code 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Returns this program's own code 2 in place of the varied codes app.exit gives for parse
        // errors.
        return usage(e.what());
    }

    // Paths as the bytes they were given, whatever the locale makes of them.
    const auto path = [](const std::string& bytes) {
        return pathFromBytes(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    };
    for (const auto& input : inputs) options.inputs << path(input);
    // pathsFor hands a given output path to every input as it stands, so several inputs would
    // share one file; the same holds for --log.
    if (inputs.size() > 1 && outputOption->count() > 0) return usage("--output takes one INPUT only");
    if (inputs.size() > 1 && logOption->count() > 0) return usage("--log takes one INPUT only");
    options.output = output == "-" ? QStringLiteral("/dev/stdout") : path(output);
    // Tests the text as typed, since options.output already reads /dev/stdout. Other names of
    // standard output are caught in main.
    if (output == "-" && options.json)
        return usage("-o - writes the stream to standard output: it does not go with --json");
    if (outputDirOption->count() > 0) {
        // An empty outputDir means "no -O" to inOutputDir, so an empty name would be ignored
        // without a word.
        if (outputDir.empty()) return usage("-O: the folder's name is empty");
        options.outputDir = path(outputDir);
    }
    if (jobsOption->count() > 0) {
        const auto number = wholeNumber(jobs);
        if (!number || *number < 1 || *number > 256)
            return usage("-j: '" + jobs + "' is no number of jobs from 1 to 256");
        options.jobs = static_cast<int>(*number);
    }
    if (remuxOption->count() > 0) {
        if (inputs.size() > 1) return usage("--remux takes one INPUT only");
        if (options.info) return usage("--remux writes a file: it does not go with --info");
        options.remux = path(remux);
    }
    if (trackOption->count() > 0) {
        // Matched exactly, so "ALL" falls through to the number check and is refused. With "all",
        // options.track stays empty.
        if (track == "all") {
            if (remuxOption->count() > 0) return usage("--remux takes one track: give --track N");
            options.allTracks = true;
        } else {
            const auto number = wholeNumber(track);
            if (!number || *number < 0 || *number > 100000)
                return usage("--track: '" + track + "' is neither a track number nor 'all'");
            options.track = static_cast<int>(*number);
        }
    }
    options.log = path(log);
    if (startOption->count() > 0) {
        int value = 0;
        if (const auto error = readMilliseconds("-s", startDelay, -longestSetting, value)) return usage(*error);
        // Set only when -s is given, so "-s 0" differs from no -s: the zero overrides a delay in
        // the file name.
        options.startDelay = value;
    }
    if (endOption->count() > 0) {
        if (const auto error = readMilliseconds("-e", endDelay, 0, options.endDelay)) return usage(*error);
    }
    if (cutOption->count() > 0) {
        options.cut = true;
        if (!parseCut(cut, options.cutStart, options.cutEnd))
            return usage("--cut: expected START:END, whole milliseconds from 0 to 99999999");
        // END 0 is exempt because it means the end of the input: "5000:0" passes, "5000:2000" is
        // refused, and equal values pass.
        if (options.cutEnd != 0 && options.cutEnd < options.cutStart)
            return usage("--cut: END lies before START (use END 0 to keep the rest of the input)");
    }
    static const std::map<std::string, CrcMode> modes = {{"ignore", CrcMode::Ignored},
                                                         {"fix", CrcMode::Fixed},
                                                         {"silence", CrcMode::Silenced},
                                                         {"skip", CrcMode::Skipped}};
    // Without --crc the mode stays empty and handleInput picks the default for the stream. The
    // transform lets through only the four keys above, so at() finds its entry; a word added there
    // needs one here too.
    if (!crc.empty()) options.crcMode = modes.at(crc);
    return std::nullopt;
}

// Only the last part of the path is kept: with -O fixed, "films/movie_fixed.ac3" becomes
// "fixed/movie_fixed.ac3". Inputs of the same name from different folders therefore land on one
// path, which main looks for with commandPathClash before any run starts.
QString inOutputDir(const CliOptions& options, const QString& path)
{
    if (options.outputDir.isEmpty()) return path;
    return options.outputDir + QLatin1Char('/') + QFileInfo(path).fileName();
}
