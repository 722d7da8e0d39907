// Writes a 700 MB disc-image file (one audio session, 2352-byte blocks handed over in cache-sized
// buffers) and compares it with dd writing the same number of bytes, both flushed to the disk.
//
//   bench_kcd_write [folder] [megabytes]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/burn/imagefile/KCDImageFile.h"

extern char** environ;

namespace {

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

bool runDd(const std::string& of, std::uint64_t blockBytes, std::uint64_t count, bool sync) {
    std::vector<std::string> args = {"dd",
                                     "if=/dev/zero",
                                     "of=" + of,
                                     "bs=" + std::to_string(blockBytes),
                                     "count=" + std::to_string(count),
                                     "status=none"};
    if (sync) args.push_back("conv=fsync");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "dd", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
    const std::uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 700;
    const std::uint32_t blockSize = 2352;
    const std::uint32_t blocksPerWrite = 446;  // about 1 MB, a cache buffer
    const std::uint64_t totalBlocks = megabytes * 1000 * 1000 / blockSize;
    const std::uint64_t bytes = kKCDHeaderSize + totalBlocks * blockSize;
    const std::string image = dir + "/bench_kcd_write.kcd";
    const std::string plain = dir + "/bench_kcd_write.dd";

    std::vector<std::uint8_t> buffer(std::size_t(blocksPerWrite) * blockSize);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = std::uint8_t(i * 7);

    auto t0 = std::chrono::steady_clock::now();
    CDImageFile file;
    if (file.Open(image.c_str(), true) != 0) {
        std::fprintf(stderr, "cannot create %s\n", image.c_str());
        return 1;
    }
    KCDSESSION s;
    s.sao = 1;
    s.alwaysOne = 1;
    KCDTRACK t;
    t.blockSize = blockSize;
    file.NewSession(&s);
    file.NewTrack(&t);
    tvx::Status status = 0;
    for (std::uint64_t done = 0; done < totalBlocks && status == 0;) {
        const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(blocksPerWrite, totalBlocks - done));
        status = file.WriteData(buffer.data(), n);
        done += n;
    }
    file.CloseTrack();
    file.CloseSession();
    if (status == 0) status = file.Close();
    const double imageSeconds = seconds(std::chrono::steady_clock::now() - t0);
    std::remove(image.c_str());
    if (status != 0) {
        std::fprintf(stderr, "image write failed: %d\n", int(status));
        return 1;
    }

    const std::uint64_t ddBlock = std::uint64_t(blocksPerWrite) * blockSize;
    const std::uint64_t ddCount = (bytes + ddBlock - 1) / ddBlock;
    t0 = std::chrono::steady_clock::now();
    const bool ddOk = runDd(plain, ddBlock, ddCount, true);
    const double ddSeconds = seconds(std::chrono::steady_clock::now() - t0);
    std::remove(plain.c_str());
    t0 = std::chrono::steady_clock::now();
    const bool ddNoSyncOk = runDd(plain, ddBlock, ddCount, false);
    const double ddNoSyncSeconds = seconds(std::chrono::steady_clock::now() - t0);
    std::remove(plain.c_str());

    const double mb = double(bytes) / 1e6;
    std::printf("folder %s, %.0f MB in %llu-byte writes\n", dir.c_str(), mb, (unsigned long long)ddBlock);
    std::printf("  disc-image file (flushed) %7.2f s  %8.1f MB/s\n", imageSeconds, mb / imageSeconds);
    if (ddOk) std::printf("  dd conv=fsync            %7.2f s  %8.1f MB/s\n", ddSeconds, mb / ddSeconds);
    if (ddNoSyncOk)
        std::printf("  dd (not flushed)         %7.2f s  %8.1f MB/s\n", ddNoSyncSeconds,
                    mb / ddNoSyncSeconds);
    if (!ddOk || !ddNoSyncOk) std::printf("  dd could not run\n");
    return 0;
}
