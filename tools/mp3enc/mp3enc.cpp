// tvx-mp3enc: one MP3 encoding run as a layout window or a conversion makes it.
//   tvx-mp3enc [-q QUALITY] [-b KBITS] [-c CHANNELS] [-x] IN OUT [IN OUT...]
//       a conversion (MP3 inputs copied; -x: outputs must not exist yet)
//   tvx-mp3enc -l FOLDER [...] IN OUT [IN OUT...]
//       a layout encode: every OUT must be an existing file directly in a FOLDER
// The settings are stored values (as the preferences keep them). Prints how many files were
// encoded; a failure is named with its reason on standard error. Exits 0 only when every file was
// encoded; 1 when one failed or the run was cancelled, 2 for a bad command line.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/Mp3EncodeRun.h"

using namespace tvx::audio;

namespace {

const char kUsage[] =
    "usage: tvx-mp3enc [-q QUALITY] [-b KBITS] [-c CHANNELS] [-x] IN OUT [IN OUT...]\n"
    "       tvx-mp3enc -l FOLDER [-l FOLDER]... [-q QUALITY] [-b KBITS] [-c CHANNELS] IN OUT [IN OUT...]\n"
    "Encodes audio files to MP3 with the settings the preferences store. A conversion copies an\n"
    "MP3 input as it is.\n"
    "  -q QUALITY   the stored quality setting (default 0)\n"
    "  -b KBITS     the bit rate in kbit/s (default 128)\n"
    "  -c CHANNELS  the stored channel setting (default 2)\n"
    "  -x           an OUT that exists already is not replaced\n"
    "  -l FOLDER    a layout's encode: every OUT is an existing file directly in a FOLDER\n"
    "  -h, --help   this text\n"
    "  --version    the program's name and version\n"
    "Exit: 0 every file encoded; 1 a file failed or the run was cancelled; 2 wrong arguments.\n";

int usageError(const std::string& why) {
    std::fprintf(stderr, "tvx-mp3enc: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// Why an item failed, in the words the window's alert uses.
const char* failureText(Mp3EncodeFailure why) {
    switch (why) {
        case Mp3EncodeFailure::CannotOpen:
            return "the file could not be opened";
        case Mp3EncodeFailure::NotAudio:
            return "it holds no audio that can be read";
        case Mp3EncodeFailure::CannotRead:
            return "reading the file failed";
        case Mp3EncodeFailure::CannotWrite:
            return "the MP3 file could not be written (check the free space of the disk)";
        case Mp3EncodeFailure::EncoderFailed:
            return "the encoder refused the audio";
        case Mp3EncodeFailure::None:
            break;
    }
    return "an unknown error occurred";
}

// A whole decimal number, or false.
bool number(const char* text, int* out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < -100000 || v > 100000) return false;
    *out = int(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tvx-mp3enc (Torvane X) %s\n", TVX_PROJECT_VERSION);
            return 0;
        }
        // getopt would take "--bogus" for the option "-" and name only that.
        if (std::strncmp(argv[i], "--", 2) == 0) return usageError(std::string("unknown option ") + argv[i]);
    }
    int quality = 0, kbits = 128, channels = 2;
    Mp3EncodeRun::Options o;
    bool exclusive = false;
    int opt;
    ::opterr = 0;  // the error names the argument below
    while ((opt = ::getopt(argc, argv, ":q:b:c:l:x")) != -1) {
        switch (opt) {
            case 'q':
                if (!number(optarg, &quality))
                    return usageError(std::string("-q needs a number, not ") + optarg);
                break;
            case 'b':
                if (!number(optarg, &kbits))
                    return usageError(std::string("-b needs a number, not ") + optarg);
                break;
            case 'c':
                if (!number(optarg, &channels))
                    return usageError(std::string("-c needs a number, not ") + optarg);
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
            case ':':
                return usageError(std::string("-") + char(::optopt) + " needs a value");
            default:
                return usageError(::optopt ? std::string("unknown option -") + char(::optopt)
                                           : std::string("unknown option ") + argv[::optind - 1]);
        }
    }
    std::vector<std::string> args(argv + optind, argv + argc);
    if (args.empty()) return usageError("no file to encode");
    if (args.size() % 2) return usageError("IN " + args.back() + " has no OUT");
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string& out = args[i + 1];
        const std::size_t slash = out.rfind('/');
        o.items.push_back(
            {args[i], out, slash == std::string::npos ? out : out.substr(slash + 1), exclusive});
    }
    o.settings = [=] { return mp3SettingsFromStored(quality, kbits, channels); };
    const std::size_t files = o.items.size();
    Mp3EncodeRun run(std::move(o));
    const Mp3EncodeResult r = run.run();
    if (r.failed)
        std::fprintf(stderr, "tvx-mp3enc: cannot encode %s: %s\n", r.failedName.c_str(),
                     failureText(r.failure));
    if (r.cancelled) std::fprintf(stderr, "tvx-mp3enc: the run was cancelled\n");
    std::printf("%d of %zu %s encoded\n", r.numEncoded, files, files == 1 ? "file" : "files");
    return r.failed || r.cancelled ? 1 : 0;
}
