// tvx-mock-drives-host: builds a mocked kernel with two optical drives and runs a program on it.
//
//   umockdev-wrapper tvx-mock-drives-host PROGRAM [ARGS...]
//
// sr0 is a writer ("TVXSIM DVD-RW SIMWRITER") with a blank CD-R, sr1 a second writer on USB
// ("TVXSIM BD-RE SIMBURNER") with a finished data CD. Their SG_IO and CD-ROM ioctls are answered by
// simulated drives in this process for as long as the program runs; its exit status is ours.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "platform/simdrive/SimMmcDrive.h"
#include "tests/platform/device/linux/MockKernel.h"

extern char** environ;

using namespace tvx::simdrive;
using tvx::test::MockKernel;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: umockdev-wrapper %s PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    if (!MockKernel::available()) {
        std::fprintf(stderr, "%s: run me under umockdev-wrapper\n", argv[0]);
        return 2;
    }
    try {
        MockKernel kernel;
        auto writer = std::make_shared<SimMmcDrive>();
        writer->insertMedium(blankCDR(), false);
        MockKernel::DriveSpec first;
        first.target = writer;
        kernel.addDrive(first, false);

        SimDriveSpec spec;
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
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}
