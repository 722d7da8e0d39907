// tvx-convert: the layout window's audio conversion from the command line, for tests and benchmarks.
//   tvx-convert SRC DST                  one file; DST ends in .wav or .aif and is replaced if present
//   tvx-convert -d FOLDER -e EXT SRC...  a folder run named as the window names it
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/AudioFileConverter.h"

using namespace tvx::audio;

int main(int argc, char** argv) {
    std::string folder, ext;
    int opt;
    while ((opt = ::getopt(argc, argv, "d:e:")) != -1) {
        if (opt == 'd')
            folder = optarg;
        else if (opt == 'e')
            ext = optarg;
        else
            return 2;
    }
    std::vector<std::string> args(argv + optind, argv + argc);
    std::vector<ConversionItem> items;
    if (!folder.empty()) {
        if (args.empty() || (ext != "wav" && ext != "aif")) {
            std::fprintf(stderr, "usage: tvx-convert -d FOLDER -e wav|aif SRC...\n");
            return 2;
        }
        items = planFolderConversion(args, folder, ext);
    } else {
        if (args.size() != 2) {
            std::fprintf(stderr, "usage: tvx-convert SRC DST | tvx-convert -d FOLDER -e wav|aif SRC...\n");
            return 2;
        }
        items.push_back({args[0], args[1], ::access(args[1].c_str(), F_OK) == 0});
    }
    AudioFileConverter converter(items, nullptr, nullptr);
    const ConversionOutcome out = converter.convertFile();
    for (std::size_t i = 0; i < out.failed.size(); ++i)
        std::fprintf(stderr, "tvx-convert: cannot convert %s: %s\n", out.failed[i].c_str(),
                     i < out.reasons.size() ? out.reasons[i].c_str() : "unknown reason");
    for (const auto& i : items) std::printf("%s -> %s\n", i.source.c_str(), i.destination.c_str());
    return out.failed.empty() ? 0 : 1;
}
