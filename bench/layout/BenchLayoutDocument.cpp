// Reading and writing a layout document of a 200,000-file tree, set beside plistutil converting the
// same file (XML to binary). Printed, never asserted.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "GUI/DataModels/LayoutFileIO.h"
#include "bench/BenchSupport.h"
#include "engine/content/ContentTree.h"
#include "engine/content/TreeMaps.h"

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    constexpr int kFiles = 200000;
    constexpr int kPerFolder = 500;
    FS_Tree* tree = initTree(nullptr);
    FS_Node* folder = nullptr;
    for (int i = 0; i < kFiles; ++i) {
        if (i % kPerFolder == 0) {
            folder = initNode(nullptr, ("Folder " + std::to_string(i / kPerFolder)).c_str(), nullptr, false);
            AddTreeNode(tree, folder, nullptr);
        }
        FS_Node* file = initNode(nullptr, ("track " + std::to_string(i) + ".wav").c_str(), nullptr, false);
        AddTreeNode(tree, file, folder);
    }
    const auto dir =
        benchsupport::fs::temp_directory_path() / ("tvx-bench-layout-" + std::to_string(::getpid()));
    benchsupport::fs::create_directories(dir);
    const std::string path = (dir / "big.tvxd").string();

    std::vector<double> writes, reads;
    std::size_t bytes = 0;
    for (int round = 0; round < 3; ++round) {
        auto start = std::chrono::steady_clock::now();
        void* map = nullptr;
        std::uint32_t length = 0;
        TNC_FSTreeToTreeMap(tree, &map, &length);
        LayoutFileIO record;
        record.SetFSTreeMap(map, length);
        std::free(map);
        const std::string xml = *record.XMLData();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(xml.data(), 1, xml.size(), f);
        std::fclose(f);
        writes.push_back(since(start));
        bytes = xml.size();

        start = std::chrono::steady_clock::now();
        const auto back = LayoutFileIO::initWithFile(path);
        const auto data = back->FSTreeMap();
        FS_Tree* read = nullptr;
        TNC_TreeMapToFSTree(data->data(), static_cast<std::uint32_t>(data->size()), &read);
        reads.push_back(since(start));
        if (NumNodes(read) != NumNodes(tree))
            std::printf("read back %u of %u items\n", NumNodes(read), NumNodes(tree));
        termTree(read);
    }
    std::vector<double> tool;
    for (int round = 0; round < 3; ++round)
        tool.push_back(
            benchsupport::timed("plistutil -i '" + path + "' -o '" + (dir / "big.bin").string() + "'")
                .seconds);
    const double w = benchsupport::median(writes), r = benchsupport::median(reads),
                 t = benchsupport::median(tool);
    std::printf("layout document of %d files, %.1f MB of XML\n", kFiles, bytes / 1e6);
    std::printf("  write (tree map, record, XML): %.3f s; read (bounded reader, getter, tree): %.3f s\n", w,
                r);
    std::printf("  plistutil XML to binary: %.3f s; ours / plistutil: write %.2f, read %.2f\n", t,
                t > 0 ? w / t : 0.0, t > 0 ? r / t : 0.0);
    termTree(tree);
    benchsupport::fs::remove_all(dir);
    return 0;
}
