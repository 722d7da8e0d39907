// mkimage: a developer and test tool. Builds a content tree from a folder and writes the blocks of
// an image producer to a raw image file, exactly as the burn engine's reader would pull them.
//
//   mkimage [options] FOLDER IMAGE
//     --format CODE         data-disc format: 0x100 ISO 9660, 0x200 ISO 9660 with Joliet,
//                           1 HFS, 2 HFS Plus (both with an Apple partition map), and the
//                           hybrids 0x101, 0x102 (ISO 9660) and 0x201, 0x202 (with Joliet)
//     --session-start N     first block of the session on the disc (multisession)
//     --block-size N        2048, or 2336 for CD-ROM XA Mode 2 sectors
//     --blocks-per-request N  blocks asked for per NextBlocks call (default 32)
//     --apple-extension     Apple extension and resource-fork records
//     --xa                  CD-ROM XA system-use fields and mark
//     --no-version          no ";1" on ISO 9660 file names
//     --no-resource-forks   resource forks stay off the disc
//     --volume NAME         volume name (default: the folder's name)
//     --follow-links        take symbolic links as their targets
//     --fake-time UNIX      date the image as if built at that time (reproducible images)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/burn/process/DataFormatBuilder.h"
#include "platform/core/Clock.h"
#include "tools/mkimage/TreeFromFolder.h"

namespace {

struct Options {
    unsigned long format = 0x200;
    std::uint32_t sessionStart = 0;
    std::uint16_t blockSize = 0;
    std::uint32_t perRequest = 32;
    bool apple = false, xa = false, version = true, rsrc = true;
    long long fakeTime = -1;
    TreeFromFolderOptions tree;
    std::string folder, image;
};

const char kUsage[] =
    "usage: mkimage [options] FOLDER IMAGE\n"
    "Writes the data-disc image of a folder, block for block as a burn would write it.\n"
    "  --format CODE           0x100 ISO 9660, 0x200 ISO 9660 with Joliet (default), 1 HFS,\n"
    "                          2 HFS Plus, hybrids 0x101 0x102 0x201 0x202\n"
    "  --session-start N       first block of the session on the disc (multisession)\n"
    "  --block-size 2048|2336  2336 for CD-ROM XA Mode 2 sectors\n"
    "  --blocks-per-request N  blocks asked for at a time (default 32)\n"
    "  --apple-extension       Apple extension and resource-fork records\n"
    "  --xa                    CD-ROM XA system-use fields\n"
    "  --no-version            no \";1\" on ISO 9660 file names\n"
    "  --no-resource-forks     resource forks stay off the disc\n"
    "  --volume NAME           the volume's name (default: the folder's)\n"
    "  --follow-links          symbolic links are taken as their targets\n"
    "  --fake-time UNIX        date the image as if made then (reproducible images)\n"
    "  -h, --help              this text\n"
    "  --version               the program's name and version\n"
    "Exit: 0 written; 1 the image could not be made; 2 wrong arguments.\n";

// A wrong command line: what is wrong, then the usage.
int usage(const std::string& why) {
    std::fprintf(stderr, "mkimage: %s\n%s", why.c_str(), kUsage);
    return 2;
}

bool number(const char* text, unsigned long long max, unsigned long long* out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v > max) return false;
    *out = v;
    return true;
}

// The producer of a format code, as the engine builds it; null for a code it does not take.
std::unique_ptr<DPM_Base> makeProducer(const Options& o, FS_Tree* tree) {
    // A code wider than 16 bits names no format (the engine reads only the low 16 bits).
    if (o.format > 0xFFFF) return nullptr;
    DataFormatBuildOptions b;
    b.sessionStart = o.sessionStart;
    b.appleExtension = o.apple;
    b.cdXA = o.xa;
    b.isoVersions = o.version;
    return makeDataFormatBuilder(DataFormat(std::uint32_t(o.format)), tree, b);
}

// The name of the format's tree that folds letter case under the titles themselves, or null.
const char* caseFoldingFormat(unsigned long format) {
    switch (DataFormat(std::uint32_t(format)).hfsPart()) {
        case DataFormat::kHFSPartHFS:
            return "HFS";
        case DataFormat::kHFSPartHFSPlus:
            return "HFS Plus";
        default:
            return nullptr;
    }
}

// "mkimage: <item path>: <reason>" when the producer says why, else the fallback.
void refused(const DPM_Base& producer, const std::string& fallback) {
    const DPM_Refusal& r = producer.Refusal();
    if (r.empty())
        std::fprintf(stderr, "mkimage: %s\n", fallback.c_str());
    else if (r.item.empty())
        std::fprintf(stderr, "mkimage: %s\n", r.reason.c_str());
    else
        std::fprintf(stderr, "mkimage: %s: %s\n", r.item.c_str(), r.reason.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](unsigned long long max, unsigned long long* out) {
            return i + 1 < argc && number(argv[++i], max, out);
        };
        unsigned long long v = 0;
        const std::string needs = a + " needs " + (a == "--volume" ? "a name" : "a number");
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("mkimage (Torvane X) %s\n", TVX_PROJECT_VERSION);
            return 0;
        } else if (a == "--format") {
            if (!value(0xFFFF, &v)) return usage(needs);
            o.format = v;
        } else if (a == "--session-start") {
            if (!value(0xFFFFFFFF, &v)) return usage(needs);
            o.sessionStart = std::uint32_t(v);
        } else if (a == "--block-size") {
            if (!value(0xFFFF, &v)) return usage(needs);
            o.blockSize = std::uint16_t(v);
        } else if (a == "--blocks-per-request") {
            if (!value(1 << 20, &v) || v == 0) return usage(a + " needs a number from 1");
            o.perRequest = std::uint32_t(v);
        } else if (a == "--fake-time") {
            if (!value(1ull << 40, &v)) return usage(needs);
            o.fakeTime = (long long)v;
        } else if (a == "--volume") {
            if (i + 1 >= argc) return usage(needs);
            o.tree.volumeName = argv[++i];
        } else if (a == "--apple-extension")
            o.apple = true;
        else if (a == "--xa")
            o.xa = true;
        else if (a == "--no-version")
            o.version = false;
        else if (a == "--no-resource-forks")
            o.rsrc = false;
        else if (a == "--follow-links")
            o.tree.followLinks = true;
        else if (a.size() > 1 && a[0] == '-')
            return usage("unknown option " + a);
        else
            positional.push_back(a);
    }
    if (positional.size() != 2)
        return usage(positional.size() < 2
                         ? "a FOLDER and an IMAGE are needed"
                         : "one FOLDER and one IMAGE, not " + std::to_string(positional.size()) + " names (" +
                               positional[2] + ")");
    o.folder = positional[0];
    o.image = positional[1];

    std::unique_ptr<tvx::FakeClock> fake;
    std::unique_ptr<tvx::ScopedClock> scoped;
    if (o.fakeTime >= 0) {
        fake = std::make_unique<tvx::FakeClock>(std::chrono::seconds(o.fakeTime));
        scoped = std::make_unique<tvx::ScopedClock>(*fake);
    }

    const auto t0 = std::chrono::steady_clock::now();
    std::string error;
    std::vector<FS_TitleChange> renamed;
    std::vector<std::string> leftOut;
    std::unique_ptr<FS_Tree> tree(BuildTreeFromFolder(o.folder, o.tree, &error, &renamed, &leftOut));
    if (!tree) {
        std::fprintf(stderr, "mkimage: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& line : leftOut) std::fprintf(stderr, "mkimage: %s\n", line.c_str());
    // Joliet keeps letter case and ISO 9660 names are made anew anyway: only HFS names carry the
    // counter title.
    if (const char* hfs = caseFoldingFormat(o.format))
        for (const FS_TitleChange& c : renamed)
            std::fprintf(stderr,
                         "mkimage: %s: named \"%s\" on %s, which does not tell letter case apart: "
                         "\"%s\" differs from its sibling \"%s\" only in letter case\n",
                         c.path.c_str(), c.to.c_str(), hfs, c.from.c_str(), c.sibling.c_str());
    tree->MAC_SetUseResourceFork(o.rsrc);
    std::unique_ptr<DPM_Base> producer = makeProducer(o, tree.get());
    if (!producer) {
        std::fprintf(stderr, "mkimage: no producer for format 0x%lx\n", o.format);
        return 2;
    }
    std::uint16_t blockSize = o.blockSize;
    const std::uint32_t total = producer->PrepareAll(&blockSize, nullptr, nullptr);
    const auto t1 = std::chrono::steady_clock::now();
    if (total == 0 || producer->TotalBlocks() != total) {
        refused(*producer, "the image cannot be prepared");
        return 1;
    }
    for (const DPM_Rename& r : producer->Renames())
        std::fprintf(stderr, "mkimage: %s: named \"%s\" on %s: %s\n", r.item.c_str(), r.to.c_str(),
                     r.format.c_str(), r.reason.c_str());

    const int fd = ::open(o.image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(o.image.c_str());
        return 1;
    }
    const std::size_t bs = producer->BlockSize();
    std::vector<std::uint8_t> buffer(std::size_t(o.perRequest) * bs);
    std::uint32_t done = 0;
    int rc = 0;
    while (done < total) {
        const std::uint32_t count = std::min(o.perRequest, total - done);
        std::uint32_t delivered = 0;
        const tvx::Status st = producer->NextBlocks(buffer.data(), count, &delivered);
        if (st != tvx::kNoErr || delivered == 0) {
            refused(*producer, "block " + std::to_string(done) + ": status " + std::to_string(st));
            rc = 1;
            break;
        }
        const std::size_t bytes = std::size_t(delivered) * bs;
        for (std::size_t off = 0; off < bytes;) {
            const ssize_t n = ::write(fd, buffer.data() + off, bytes - off);
            if (n <= 0) {
                std::perror(o.image.c_str());
                ::close(fd);
                ::unlink(o.image.c_str());
                return 1;
            }
            off += std::size_t(n);
        }
        done += delivered;
    }
    ::close(fd);
    if (rc != 0) {
        ::unlink(o.image.c_str());  // an image with a hole is worse than none
        return rc;
    }
    const auto t2 = std::chrono::steady_clock::now();
    using ms = std::chrono::duration<double, std::milli>;
    std::fprintf(stderr, "mkimage: %u blocks of %zu bytes; prepare %.1f ms, stream %.1f ms\n", total, bs,
                 ms(t1 - t0).count(), ms(t2 - t1).count());
    return 0;
}
