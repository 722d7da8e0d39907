// Decoding and encoding speed next to the outside tools that do the same job on the same file.
//
//   bench_audio [seconds]      (default 3600: an hour of audio; TMPDIR holds the files)
//
// Decoding: an MP3 to CD audio through the reader's CD mode, next to `mpg123 -s` and `sox`.
// Resampling: a 48 kHz WAVE to CD audio, next to `sox -r 44100`.
// Encoding: a 16-bit stereo WAVE file at 128 kbit/s through the encoder, next to `lame` with the same
// settings (constant bit rate, LAME quality 3, no Info tag, no ReplayGain analysis); and the same file
// through a whole MP3 encoding run (decoding by content, the run's buffers and counters), next to
// `lame --quiet -t --cbr -b 128`. Results are printed, never judged.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/burn/audio/AudioFileReader.h"
#include "platform/audio/Mp3EncodeRun.h"
#include "platform/audio/Mp3Encoder.h"

namespace {

double seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

double timeCommand(const std::string& cmd) {
    const auto t = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        return -1;
    }
    return seconds(t);
}

double timeReader(const std::string& path, unsigned long long* bytes) {
    const auto t = std::chrono::steady_clock::now();
    tvx::MP3Reader* r = tvx::initAudioForCD(path.c_str());
    if (!tvx::isValidAudioFile(r)) {
        std::fprintf(stderr, "reader refuses %s (%d)\n", path.c_str(), tvx::OpenMP3(r));
        tvx::termAudio(r);
        return -1;
    }
    std::vector<std::uint8_t> buf(2352 * 16);
    *bytes = 0;
    while (!tvx::isEndOfFile(r)) {
        long got = 0;
        if (tvx::GetNextCDDABlock(r, 16, buf.data(), &got, true) != 0 || got <= 0) break;
        *bytes += std::uint64_t(got);
    }
    tvx::CloseMP3(r);
    tvx::termAudio(r);
    return seconds(t);
}

double timeEncoder(const std::string& pcmPath, const std::string& outPath) {
    const auto t = std::chrono::steady_clock::now();
    FILE* in = std::fopen(pcmPath.c_str(), "rb");
    FILE* out = std::fopen(outPath.c_str(), "wb");
    if (!in || !out) return -1;
    // The samples of the WAVE file sox wrote start after its 44-byte header (little-endian, this
    // host's order).
    std::fseek(in, 44, SEEK_SET);
    tvx::Mp3EncHandle* h = tvx::mp3EncOpen(44100, 2, 0);
    tvx::Mp3EncOutputFormat f{44100, 2, 128000};
    tvx::mp3EncSetOutputFormat(h, &f);
    std::uint8_t pcm[2304], mp3[8192];
    std::size_t have = 0, pos = 0;
    for (;;) {
        if (pos == have) {
            have = std::fread(pcm, 1, sizeof pcm, in);
            pos = 0;
        }
        std::size_t consumed = 0, anc = 0;
        const long n = tvx::mp3EncEncode(h, pcm + pos, have - pos, &consumed, mp3, sizeof mp3, nullptr, &anc);
        if (n < 0 || (have == pos && n == 0)) break;
        pos += consumed;
        std::fwrite(mp3, 1, std::size_t(n), out);
    }
    tvx::mp3EncClose(h);
    std::fclose(in);
    std::fclose(out);
    return seconds(t);
}

// One MP3 encoding run over the file, as the encoding sheet makes it.
double timeEncodeRun(const std::string& pcmPath, const std::string& outPath) {
    const auto t = std::chrono::steady_clock::now();
    tvx::audio::Mp3EncodeRun::Options o;
    o.mode = tvx::audio::Mp3EncodeMode::Conversion;
    o.items = {{pcmPath, outPath, "ours.mp3"}};
    const tvx::audio::Mp3EncodeResult r = tvx::audio::Mp3EncodeRun(std::move(o)).run();
    return r.numEncoded == 1 && !r.failed ? seconds(t) : -1;
}

void row(const char* what, double ours, const char* tool, double theirs) {
    if (ours < 0 || theirs < 0) {
        std::printf("%-34s  failed\n", what);
        return;
    }
    std::printf("%-34s  ours %7.2f s   %-14s %7.2f s   ratio %.2f\n", what, ours, tool, theirs,
                ours / theirs);
}

}  // namespace

int main(int argc, char** argv) {
    const int secs = argc > 1 ? std::atoi(argv[1]) : 3600;
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tvx-bench-audio-XXXXXX";
    if (!mkdtemp(tmpl.data())) return 1;
    const std::string dir = tmpl;
    const std::string len = std::to_string(secs);
    const std::string mp3 = dir + "/long.mp3", wav48 = dir + "/long48.wav", pcm = dir + "/long.wav";

    std::printf("making %d s of test audio in %s ...\n", secs, dir.c_str());
    // A mix of tones and noise, so the encoder and decoder do real work.
    const std::string synth = " synth " + len + " sine 220-880 sine 330 pinknoise gain -6";
    if (std::system(("sox -n -r 44100 -c 2 -b 16 '" + pcm + "'" + synth).c_str()) != 0 ||
        std::system(("lame --quiet -b 192 '" + pcm + "' '" + mp3 + "'").c_str()) != 0 ||
        std::system(("sox -n -r 48000 -c 2 -b 16 '" + wav48 + "'" + synth).c_str()) != 0) {
        std::fprintf(stderr, "could not make the test files (sox, lame)\n");
        return 1;
    }
    // Warm the page cache so all sides read from memory.
    std::system(("cat '" + mp3 + "' '" + wav48 + "' '" + pcm + "' > /dev/null").c_str());

    unsigned long long bytes = 0;
    const double dec = timeReader(mp3, &bytes);
    std::printf("decoded %llu bytes of CD audio (%.1f min)\n", bytes, double(bytes) / 176400.0 / 60.0);
    row("MP3 -> CD audio", dec, "mpg123 -s", timeCommand("mpg123 -q -s '" + mp3 + "' > /dev/null"));
    row("MP3 -> CD audio", dec, "sox",
        timeCommand("sox '" + mp3 + "' -t raw -r 44100 -c 2 -b 16 -e signed - > /dev/null"));
    row("48 kHz WAVE -> CD audio", timeReader(wav48, &bytes), "sox -r 44100",
        timeCommand("sox '" + wav48 + "' -t raw -r 44100 -c 2 -b 16 -e signed - > /dev/null"));
    row("PCM -> MP3 128 kbit/s", timeEncoder(pcm, dir + "/ours.mp3"), "lame",
        timeCommand("lame --quiet -b 128 -q 3 -t --noreplaygain '" + pcm + "' '" + dir + "/lame.mp3'"));
    row("MP3 encoding run 128 kbit/s", timeEncodeRun(pcm, dir + "/run.mp3"), "lame --cbr",
        timeCommand("lame --quiet -t --cbr -b 128 '" + pcm + "' '" + dir + "/lame-cbr.mp3'"));

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
