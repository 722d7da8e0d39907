// Arbitrary bytes as a source file through the converter into WAVE and AIFF: whatever comes out
// must declare exactly what the decoder delivered.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/audio/AudioContainer.h"
#include "platform/audio/AudioDecoder.h"
#include "platform/audio/AudioFileConverter.h"

using namespace tvx::audio;

namespace {

const std::string& folder() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/fuzz-convert-XXXXXX";
        return std::string(::mkdtemp(tmpl));
    }();
    return dir;
}

void check(const std::string& out, const AudioFormat* decoded, AudioContainer container) {
    FILE* f = std::fopen(out.c_str(), "rb");
    if (!decoded) {
        if (f) std::abort();  // a failed item leaves nothing
        return;
    }
    if (!f) std::abort();
    std::fseek(f, 0, SEEK_END);
    const auto size = std::uint64_t(std::ftell(f));
    PcmHeader h;
    if (readPcmHeader(fileno(f), size, &h) != tvx::kPlatformOK) std::abort();
    std::fclose(f);
    if (h.container != container || h.channels != decoded->channels || h.bitsPerSample != 16 ||
        std::uint32_t(h.sampleRate + 0.5) != decoded->sampleRate ||
        h.dataBytes != decoded->frames * decoded->channels * 2)
        std::abort();
    ::unlink(out.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string src = folder() + "/src";
    FILE* f = std::fopen(src.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::unique_ptr<AudioDecoder> d;
    const bool decodable = AudioDecoder::open(src, &d) == tvx::kPlatformOK;
    AudioFormat fmt;
    if (decodable) fmt = d->format();
    d.reset();
    AudioFileConverter c({{src, folder() + "/o.wav"}, {src, folder() + "/o.aif"}}, nullptr, nullptr);
    const auto outcome = c.convertFile();
    if (!outcome.complete) std::abort();
    // A file the decoder opens may still fail part way (damaged frames): then nothing is left.
    const bool ok = outcome.failed.empty();
    check(folder() + "/o.wav", ok ? &fmt : nullptr, AudioContainer::Wave);
    check(folder() + "/o.aif", ok ? &fmt : nullptr, AudioContainer::Aiff);
    return 0;
}
