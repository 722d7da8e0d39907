// tvx-mock-drives-host: builds a mocked kernel with two optical drives and runs a program on it.
//
//   umockdev-wrapper tvx-mock-drives-host [--export DIR] PROGRAM [ARGS...]
//
// sr0 is a writer ("TVXSIM DVD-RW SIMWRITER") with a blank CD-R, sr1 a second writer on USB
// ("TVXSIM BD-RE SIMBURNER") with a finished data CD. Their SG_IO and CD-ROM ioctls are answered by
// simulated drives in this process for as long as the program runs; its exit status is ours. With
// --export, what sr0 holds afterwards is exported into DIR/sr0 (track files, cue sheet, CD-Text
// packs) for outside readers. The drives run on the real clock, so their background operations
// (closing a session, blanking) take no time here.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/simdrive/DiscExport.h"
#include "platform/simdrive/SimMmcDrive.h"
#include "tests/platform/device/linux/MockKernel.h"

extern char** environ;

using namespace tvx::simdrive;
using tvx::test::MockKernel;

namespace {

SimDriveSpec quickDrive() {
    SimDriveSpec spec;
    spec.blankMinimal = spec.blankFull = spec.formatQuick = spec.formatFull = spec.closeSession =
        tvx::Nanos(0);
    return spec;
}

}  // namespace

int main(int argc, char** argv) {
    const char* self = argv[0];
    std::string exportDir;
    if (argc > 2 && std::string(argv[1]) == "--export") {
        exportDir = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: umockdev-wrapper %s [--export DIR] PROGRAM [ARGS...]\n", self);
        return 2;
    }
    if (!MockKernel::available()) {
        std::fprintf(stderr, "%s: run me under umockdev-wrapper\n", argv[0]);
        return 2;
    }
    try {
        MockKernel kernel;
        auto writer = std::make_shared<SimMmcDrive>(quickDrive());
        writer->insertMedium(blankCDR(), false);
        MockKernel::DriveSpec first;
        first.target = writer;
        kernel.addDrive(first, false);

        SimDriveSpec spec = quickDrive();
        spec.product = "BD-RE SIMBURNER";
        spec.revision = "2.10";
        auto second = std::make_shared<SimMmcDrive>(spec);
        TrackSource t;
        t.blocks = 5000;
        second->insertMedium(writtenDisc(Profile::CDROM, {{{t}}}, false), false);
        MockKernel::DriveSpec other;
        other.name = "sr1";
        other.model = spec.product;
        other.revision = spec.revision;
        other.bus = "usb";
        other.target = second;
        kernel.addDrive(other, false);

        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
            std::perror(argv[1]);
            return 127;
        }
        int status = 0;
        if (waitpid(pid, &status, 0) < 0) return 1;
        if (!exportDir.empty()) {
            std::string why;
            const auto medium = writer->mediumSnapshot();
            std::filesystem::create_directories(exportDir + "/sr0");
            if (!medium || !exportDisc(*medium, writer->writeRecord(), exportDir + "/sr0", &why)) {
                std::fprintf(stderr, "%s: export of sr0: %s\n", self, medium ? why.c_str() : "no disc");
                return 1;
            }
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}
