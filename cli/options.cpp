#include "options.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "settings.h"

namespace {

constexpr int usageError = 2;
constexpr int longestSetting = longestSettingMs;

int usage(const std::string& message)
{
    std::cerr << "halvora-cli: " << message << "\nRun with --help for more information.\n";
    return usageError;
}

// "START:END", both whole milliseconds; END 0 keeps the rest of the input.
bool parseCut(const std::string& text, int& start, int& end)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    bool okStart = false;
    bool okEnd = false;
    start = QString::fromStdString(text.substr(0, colon)).toInt(&okStart);
    end = QString::fromStdString(text.substr(colon + 1)).toInt(&okEnd);
    return okStart && okEnd && start >= 0 && end >= 0 && start <= longestSetting && end <= longestSetting;
}

}  // namespace

std::optional<int> parseOptions(int argc, char** argv, CliOptions& options)
{
    CLI::App app{
        "Fixes the timing of one audio elementary stream without re-encoding: inserts silent frames for a\n"
        "positive start delay, drops frames for a negative one, keeps a chosen time range, checks every\n"
        "frame and handles frames with bad CRC words as asked. Every run writes a log beside the input.",
        "halvora-cli"};
    app.set_version_flag("--version", std::string("halvora-cli ") + HALVORA_VERSION);

    std::vector<std::string> inputs;
    std::string output, cut, crc, log;
    int startDelay = 0;
    app.add_option("INPUT", inputs, "Input streams")->required();
    auto* outputOption = app.add_option("-o,--output", output,
                                        "Output path (one INPUT only); default: INPUT without its extension, then "
                                        "\"_fixed.\" and the extension");
    auto* startOption = app.add_option("-s,--start-delay", startDelay,
                                       "Start delay in ms, may be negative; default: the delay in INPUT's file name "
                                       "(\"delay\" ... \"ms\"), else 0")
                            ->check(CLI::Range(-longestSetting, longestSetting));
    auto* endOption = app.add_option("-e,--end-delay", options.endDelay, "End delay in ms (default 0)")
                          ->check(CLI::Range(0, longestSetting));
    app.add_flag("--original-length", options.originalLength,
                 "The end delay follows the start delay: the output keeps the input's length")
        ->excludes(endOption);
    auto* cutOption =
        app.add_option("--cut", cut, "Keep the input from START to END ms; END 0 = to the end")->type_name("START:END");
    app.add_option("--crc", crc,
                   "Frames with a bad CRC word: ignore | fix | silence | skip; default: silence for AC3, "
                   "else ignore")
        ->transform(CLI::IsMember({"ignore", "fix", "silence", "skip"}, CLI::ignore_case));
    auto* logOption = app.add_option("--log", log,
                                     "Log path (one INPUT only); default: INPUT without its "
                                     "extension, then \"_log.txt\"");
    auto* infoFlag = app.add_flag("--info", options.info, "Analyse only: print the stream and target information");
    app.add_flag("--json", options.json, "With --info: one JSON object per input")->needs(infoFlag);
    app.add_flag("-q,--quiet", options.quiet, "No progress bar");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usage(e.what());
    }

    for (const auto& input : inputs) options.inputs << QString::fromLocal8Bit(input.c_str());
    if (inputs.size() > 1 && outputOption->count() > 0) return usage("--output takes one INPUT only");
    if (inputs.size() > 1 && logOption->count() > 0) return usage("--log takes one INPUT only");
    options.output = QString::fromLocal8Bit(output.c_str());
    options.log = QString::fromLocal8Bit(log.c_str());
    if (startOption->count() > 0) options.startDelay = startDelay;
    if (cutOption->count() > 0) {
        options.cut = true;
        if (!parseCut(cut, options.cutStart, options.cutEnd))
            return usage("--cut: expected START:END, whole milliseconds from 0 to 99999999");
        if (options.cutEnd != 0 && options.cutEnd < options.cutStart)
            return usage("--cut: END lies before START (use END 0 to keep the rest of the input)");
    }
    static const std::map<std::string, CrcMode> modes = {{"ignore", CrcMode::Ignored},
                                                         {"fix", CrcMode::Fixed},
                                                         {"silence", CrcMode::Silenced},
                                                         {"skip", CrcMode::Skipped}};
    if (!crc.empty()) options.crcMode = modes.at(crc);
    return std::nullopt;
}
