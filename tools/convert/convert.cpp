// tvx-convert: the layout window's audio conversion from the command line, for tests and benchmarks.
//   tvx-convert SRC DST                  one file; DST ends in .wav or .aif and is replaced if present
//   tvx-convert -d FOLDER -e EXT SRC...  a folder run named as the window names it
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/AudioFileConverter.h"

using namespace tvx::audio;

namespace {

const char kUsage[] =
    "usage: tvx-convert SRC DST\n"
    "       tvx-convert -d FOLDER -e wav|aif SRC...\n"
    "Converts audio files (MP3, WAVE, AIFF) to 16-bit WAVE or AIFF.\n"
    "  SRC DST      one file; DST ends in .wav or .aif and replaces a file of that name\n"
    "  -d FOLDER    the folder the converted files go to, each named after its source\n"
    "  -e wav|aif   their kind\n"
    "  -h, --help   this text\n"
    "  --version    the program's name and version\n"
    "Exit: 0 every file converted; 1 a file failed (the reason is told); 2 wrong arguments.\n";

int usageError(const std::string& why) {
    std::fprintf(stderr, "tvx-convert: %s\n%s", why.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Each failure is named below with its reason: the converter's own warning of it would say it
    // twice. A TVX_LOG the caller set stays.
    ::setenv("TVX_LOG", "error", 0);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tvx-convert (Torvane X) %s\n", TVX_PROJECT_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--") == 0) break;
        // getopt would take "--bogus" for the option "-" and name only that.
        if (std::strncmp(argv[i], "--", 2) == 0) return usageError(std::string("unknown option ") + argv[i]);
    }
    std::string folder, ext;
    int opt;
    ::opterr = 0;  // the error names the argument below
    while ((opt = ::getopt(argc, argv, ":d:e:")) != -1) {
        if (opt == 'd')
            folder = optarg;
        else if (opt == 'e')
            ext = optarg;
        else if (opt == ':')
            return usageError(std::string("-") + char(::optopt) + " needs a value");
        else
            return usageError(::optopt ? std::string("unknown option -") + char(::optopt)
                                       : std::string("unknown option ") + argv[::optind - 1]);
    }
    std::vector<std::string> args(argv + optind, argv + argc);
    std::vector<ConversionItem> items;
    if (!folder.empty()) {
        if (ext != "wav" && ext != "aif") return usageError("-e needs wav or aif, not \"" + ext + "\"");
        if (args.empty()) return usageError("no file to convert");
        items = planFolderConversion(args, folder, ext);
    } else {
        if (!ext.empty()) return usageError("-e goes with -d FOLDER");
        if (args.size() != 2)
            return usageError(args.size() < 2 ? "a source and a destination are needed"
                                              : "one source and one destination, not " +
                                                    std::to_string(args.size()) + " names");
        items.push_back({args[0], args[1], ::access(args[1].c_str(), F_OK) == 0});
    }
    AudioFileConverter converter(items, nullptr, nullptr);
    const ConversionOutcome out = converter.convertFile();
    for (std::size_t i = 0; i < out.failed.size(); ++i)
        std::fprintf(stderr, "tvx-convert: cannot convert %s: %s\n", out.failed[i].c_str(),
                     i < out.reasons.size() ? out.reasons[i].c_str() : "unknown reason");
    // The files written, each once: a source that failed has none.
    for (const auto& i : items)
        if (std::find(out.failed.begin(), out.failed.end(), i.source) == out.failed.end())
            std::printf("%s -> %s\n", i.source.c_str(), i.destination.c_str());
    return out.failed.empty() ? 0 : 1;
}
