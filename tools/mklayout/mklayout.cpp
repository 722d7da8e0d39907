// Writes a Data CD layout document for a folder: the folder's contents walked as the add panel
// takes a folder, a disc format, and a destination (a drive's vendor, model and revision, or an
// image file). For scripted runs of the application.
//
//   mklayout <folder> <out.tvxd> [--format <code>] [--drive <vendor> <model> <revision> | --image <path.kcd>]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GUI/DataModels/DataFolderWalk.h"
#include "GUI/DataModels/LayoutFileIO.h"
#include "engine/content/ContentTree.h"
#include "engine/content/TreeMaps.h"
#include "engine/filesystems/DataFormat.h"
#include "platform/text/Text.h"

namespace {

const char kUsage[] =
    "usage: mklayout FOLDER OUT.tvxd [--format CODE] [--drive VENDOR MODEL REVISION | --image FILE.kcd]\n"
    "Writes a Data CD layout of the folder's contents for Torvane X to open.\n"
    "  --format CODE   the disc format (default 2, HFS Plus; 0x200 ISO 9660 with Joliet, ...)\n"
    "  --drive V M R   burn to the drive of that vendor, model and firmware revision\n"
    "  --image FILE    burn to a disc image file\n"
    "  -h, --help      this text\n"
    "  --version       the program's name and version\n";

// A wrong command line: what is wrong, then the usage.
int usage(const std::string& why) {
    std::fprintf(stderr, "mklayout: %s\n%s", why.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::string(argv[i]) == "--version") {
            std::printf("mklayout (Torvane X) %s\n", TVX_PROJECT_VERSION);
            return 0;
        }
    }
    long format = 2;
    std::string vendor, model, revision, image;
    bool drive = false;
    std::vector<std::string> names;  // FOLDER and OUT.tvxd, wherever the options stand
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--format" && i + 1 < argc) {
            const char* text = argv[++i];
            char* end = nullptr;
            format = std::strtol(text, &end, 0);
            bool offered = false;
            for (const DataFormat f : kOfferedDataFormats)
                offered |= end != text && *end == '\0' && f.code() == format;
            if (!offered)
                return usage(std::string(text) +
                             " is no data format; give one of 0x2 (HFS Plus), 0x1 (HFS), 0x100 (ISO 9660), "
                             "0x200 (ISO 9660 with Joliet), 0x101, 0x102, 0x201, 0x202 (hybrids)");
        } else if (a == "--drive" && i + 3 < argc) {
            drive = true;
            vendor = argv[++i];
            model = argv[++i];
            revision = argv[++i];
        } else if (a == "--image" && i + 1 < argc) {
            image = argv[++i];
        } else if (a == "--format" || a == "--drive" || a == "--image") {
            return usage(a + (a == "--drive" ? " needs a vendor, a model and a revision" : " needs a value"));
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option " + a);
        } else if (names.size() == 2) {
            return usage("one name too many: " + a);
        } else {
            names.push_back(a);
        }
    }
    if (names.size() < 2) return usage("a FOLDER and an OUT.tvxd are needed");
    std::error_code ec;
    const std::string folder = std::filesystem::absolute(names[0], ec).lexically_normal().string();
    const std::string out = names[1];
    if (!tvx::gui::isFolderPath(folder)) {
        std::fprintf(stderr, "mklayout: %s is no folder\n", folder.c_str());
        return 1;
    }
    FS_Tree* tree = initTree(nullptr);
    std::string name = folder.substr(folder.rfind('/') + 1);
    FS_Node* top = initNode(folder.c_str(), tvx::text::titleFromFileName(name).c_str(), nullptr, false);
    SetIsExpandedNode(top, true);
    tvx::gui::walkFolderByPath(tree, folder, top);
    if (AddTreeNode(tree, top, nullptr) != 0) {
        std::fprintf(stderr, "mklayout: cannot add %s\n", folder.c_str());
        return 1;
    }
    void* map = nullptr;
    std::uint32_t length = 0;
    if (TNC_FSTreeToTreeMap(tree, &map, &length) != 0 || !map) {
        std::fprintf(stderr, "mklayout: cannot write the tree\n");
        return 1;
    }
    LayoutFileIO record;
    record.SetFSTreeMap(map, length);
    std::free(map);
    termTree(tree);
    record.SetFileFormat(std::int32_t(format));
    record.SetWriteXA(false);
    record.SetAppendAppleExtension(true);
    if (drive)
        record.SetDstDevice(vendor.c_str(), model.c_str(), revision.c_str(), "");
    else
        record.SetDstDevice(nullptr, nullptr, nullptr, image.c_str());
    const auto xml = record.XMLData();
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    if (!xml || !(file << *xml)) {
        std::fprintf(stderr, "mklayout: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
