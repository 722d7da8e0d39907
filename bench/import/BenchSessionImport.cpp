// Imports a session of many files from the simulated drive and prints the time next to
// `isoinfo -l` (and `isoinfo -J -l`) on the same image. Printed, never asserted.
//
// Usage: bench_session_import [files]   (default 100000, in folders of 1000)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/content/SessionImport.h"
#include "engine/device/DeviceConnection.h"
#include "platform/core/Clock.h"
#include "platform/device/sim/SimBackend.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/SimMmcDrive.h"

// Measures how fast a session with many files is read from a simulated drive into a content tree.
// main writes the files, has genisoimage pack them into an image and puts that image as a CD-ROM
// into a simulated drive, which it then finds through the device list. Three rounds each import
// the session and run isoinfo twice on the image file, once for the plain names and once for
// Joliet. The environment declared here is handed on to the programs that are started.
extern char** environ;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs a program (no shell) with its output thrown away; answers its exit status.
int run(const std::vector<std::string>& args) {
    // These actions apply in the child only: its standard output and error are opened on
    // /dev/null, while this program keeps its own.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // The pointers borrow the strings in args, which outlive the call. The list must end in a null
    // pointer, because that is how the new program finds the end of its arguments.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    // Waiting here makes a time taken around run cover the whole life of the program. A program
    // ended by a signal gives -1, like one that could not be started, so a caller only has to test
    // for 0.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint32_t countFiles(const FS_Node* n) {
    std::uint32_t c = 0;
    // Folders are not counted themselves, only what lies in them: two files beside a folder of
    // three give 5.
    for (const auto& [t, child] : n->GetChildren()) c += child->IsFolder() ? countFiles(child) : 1;
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    const long files = argc > 1 ? std::atol(argv[1]) : 100000;
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tvx-bench-import-XXXXXX";
    // mkdtemp replaces the X characters inside templ itself, so dir can be taken from it only
    // afterwards.
    if (!mkdtemp(templ.data())) return 1;
    const std::string dir = templ;
    const std::string src = dir + "/src", image = dir + "/disc.iso";

    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < files; ++i) {
        const std::string folder = src + "/folder" + std::to_string(i / 1000);
        // A folder is made when its first file comes up. File 2500 goes into folder2, which was
        // made at i = 2000.
        if (i % 1000 == 0) std::filesystem::create_directories(folder);
        std::ofstream(folder + "/file" + std::to_string(i) + ".txt") << 'x';
    }
    std::printf("made %ld files in %.2f s\n", files, seconds(t0));
    t0 = std::chrono::steady_clock::now();
    if (run({"genisoimage", "-quiet", "-J", "-o", image, src}) != 0) {
        std::printf("genisoimage failed\n");
        return 1;
    }
    std::printf("genisoimage: %.2f s, image %.1f MB\n", seconds(t0),
                double(std::filesystem::file_size(image)) / 1e6);

    // The image as the only session of a CD-ROM in a simulated drive.
    tvx::simdrive::TrackSource track;
    {
        // Binary mode and stream buffer iterators take over every byte unchanged. The whole image
        // is held in memory.
        std::ifstream f(image, std::ios::binary);
        track.bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    auto backend = std::make_shared<tvx::device::SimBackend>();
    DC_SetBackend(backend);
    DC_Init(nullptr);
    auto drive = std::make_shared<tvx::simdrive::SimMmcDrive>();
    // The disc goes in before the drive is plugged in, so the drive is already loaded when it
    // appears to the connection.
    drive->insertMedium(tvx::simdrive::writtenDisc(tvx::simdrive::Profile::CDROM, {{{track}}}, false), false);
    track.bytes.clear();
    tvx::device::SimDriveConfig c;
    c.deviceName = "sr0";
    c.properties.authoring = true;
    c.target = drive;
    const std::string path = backend->plugDrive(c);
    // Pending work from plugging in the drive is finished here, before the device list is read.
    tvx::RunLoop::current().pumpUntilIdle();
    DC_Device* list = nullptr;
    const short n = DC_GetConnectedDeviceList(&list);
    const DC_DeviceRef ref = n > 0 ? list[0].deviceRef : kDC_NoDevice;
    std::free(list);

    for (int round = 0; round < 3; ++round) {
        t0 = std::chrono::steady_clock::now();
        TNC_ISO9660Session* sessions = nullptr;
        std::uint16_t count = 0;
        tvx::Status s = TNC_GetValidISOSessionInfo(ref, &sessions, &count);
        // The clock is not restarted after this, so the total below includes the time for the
        // session list.
        const double listTime = seconds(t0);
        FS_Tree* tree = nullptr;
        // The tree stays null when listing fails or finds no session. The line below then prints 0
        // files, and the delete and free that follow accept null.
        if (s == 0 && count > 0) s = TNC_ISO9660SessionToFSTree(&sessions[0], &tree);
        const double total = seconds(t0);
        // The files are counted after the total was taken, so walking the tree does not add to the
        // import time.
        std::printf("import from the simulated drive: %.3f s (session list %.3f s), status %d, %u files\n",
                    total, listTime, s, tree ? countFiles(tree->GetRootNode()) : 0u);
        // Each round releases its tree and session list and starts again from null, so no round
        // uses results of the one before.
        delete tree;
        std::free(sessions);

        t0 = std::chrono::steady_clock::now();
        run({"isoinfo", "-l", "-i", image});
        std::printf("isoinfo -l:    %.3f s\n", seconds(t0));
        t0 = std::chrono::steady_clock::now();
        run({"isoinfo", "-J", "-l", "-i", image});
        std::printf("isoinfo -J -l: %.3f s\n", seconds(t0));
    }

    // The run loop is pumped once more after DC_Term, so work still queued runs while the backend
    // is set. Only then is the backend taken away.
    DC_Term();
    tvx::RunLoop::current().pumpUntilIdle();
    DC_SetBackend(nullptr);
    std::error_code ec;
    // The error code keeps a failed cleanup from throwing after the results are printed.
    std::filesystem::remove_all(dir, ec);
    return 0;
}
