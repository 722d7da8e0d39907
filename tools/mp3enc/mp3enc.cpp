// tvx-mp3enc: one MP3 encoding run as a layout window or a conversion makes it.
//   tvx-mp3enc [-q QUALITY] [-b KBITS] [-c CHANNELS] [-x] IN OUT [IN OUT...]
//       a conversion (MP3 inputs copied; -x: outputs must not exist yet)
//   tvx-mp3enc -l FOLDER [...] IN OUT [IN OUT...]
//       a layout encode: every OUT must be an existing file directly in a FOLDER
// The settings are stored values (as the preferences keep them). Prints the run's result and,
// for each encoded file, what the encoder was opened with. Exits 0 only when every file was
// encoded; 1 when one failed or the run was cancelled, 2 for a bad command line.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audio/Mp3EncodeRun.h"

using namespace tvx::audio;

int main(int argc, char** argv) {
    int quality = 0, kbits = 128, channels = 2;
    Mp3EncodeRun::Options o;
    bool exclusive = false;
    int opt;
    while ((opt = ::getopt(argc, argv, "q:b:c:l:x")) != -1) {
        switch (opt) {
            case 'q':
                quality = std::atoi(optarg);
                break;
            case 'b':
                kbits = std::atoi(optarg);
                break;
            case 'c':
                channels = std::atoi(optarg);
                break;
            case 'x':
                exclusive = true;
                break;
            case 'l': {
                struct stat st {};
                if (::stat(optarg, &st) != 0) {
                    std::fprintf(stderr, "tvx-mp3enc: no folder %s\n", optarg);
                    return 2;
                }
                o.mode = Mp3EncodeMode::Layout;
                o.outputFolders.emplace_back(st.st_dev, st.st_ino);
                break;
            }
            default:
                return 2;
        }
    }
    std::vector<std::string> args(argv + optind, argv + argc);
    if (args.empty() || args.size() % 2) {
        std::fprintf(stderr,
                     "usage: tvx-mp3enc [-q Q] [-b KBITS] [-c CH] [-x] [-l FOLDER]... IN OUT [IN OUT...]\n");
        return 2;
    }
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string& out = args[i + 1];
        const std::size_t slash = out.rfind('/');
        o.items.push_back(
            {args[i], out, slash == std::string::npos ? out : out.substr(slash + 1), exclusive});
    }
    o.settings = [=] { return mp3SettingsFromStored(quality, kbits, channels); };
    Mp3EncodeRun run(std::move(o));
    const Mp3EncodeResult r = run.run();
    for (const Mp3EncodeOpen& e : run.opens())
        std::printf("open rate=%u channels=%u quality=%d bitrate=%u outchannels=%u\n", unsigned(e.sampleRate),
                    unsigned(e.channels), e.quality, unsigned(e.bitRate), unsigned(e.outputChannels));
    std::printf("NumEncodedKey=%d CancelKey=%s EncodeFailKey=%s\n", r.numEncoded, r.cancelled ? "YES" : "NO",
                r.failed ? "YES" : "NO");
    return r.failed || r.cancelled ? 1 : 0;
}
