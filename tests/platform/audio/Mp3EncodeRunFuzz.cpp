// Arbitrary bytes as an input file under each kind of name through a conversion run and a layout
// run: the run ends, never writes outside its output, and reports what it counted.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/audio/Mp3EncodeRun.h"

using namespace tvx::audio;

namespace {

// A few seconds of CD audio at most: the encoder, not the input, is what is slow.
constexpr std::size_t kMaxInput = 2 * 44100 * 4;

const std::string& folder() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/fuzz-mp3run-XXXXXX";
        return std::string(::mkdtemp(tmpl));
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    struct stat st {};
    if (::stat(folder().c_str(), &st) != 0) return 0;
    for (const char* name : {"in.wav", "in.aiff", "in.cdda", "in.mp3", "in.raw"}) {
        const std::string in = folder() + "/" + name;
        FILE* f = std::fopen(in.c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        const std::string out = folder() + "/out.mp3";
        ::unlink(out.c_str());
        Mp3EncodeRun::Options o;
        o.mode = Mp3EncodeMode::Conversion;
        o.items = {{in, out, "out.mp3"}};
        const Mp3EncodeResult r = Mp3EncodeRun(std::move(o)).run();
        if (r.numEncoded < 0 || r.numEncoded > 1 || r.cancelled) std::abort();
        // The layout route writes only into the file that is already there.
        Mp3EncodeRun::Options l;
        l.mode = Mp3EncodeMode::Layout;
        l.items = {{in, out, "out.mp3"}};
        l.outputFolders = {{st.st_dev, st.st_ino}};
        FILE* touch = std::fopen(out.c_str(), "ab");
        if (touch) std::fclose(touch);
        const Mp3EncodeResult lr = Mp3EncodeRun(std::move(l)).run();
        if (lr.numEncoded < 0 || lr.numEncoded > 1) std::abort();
        ::unlink(in.c_str());
        ::unlink(out.c_str());
    }
    return 0;
}
