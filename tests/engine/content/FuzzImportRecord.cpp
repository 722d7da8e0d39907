// Reads arbitrary bytes as a layout document's record of imported items over a small tree of
// folders and files, writes the record back and reads that again.
#include <memory>

#include "engine/content/FS_Tree.h"
#include "engine/content/ImportRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    auto tree = std::make_unique<FS_Tree>(new FS_Node("Disc", nullptr, false));
    FS_Node* folder = new FS_Node("a", nullptr, false);
    tree->GetRootNode()->AddChild(folder);
    folder->AddChild(new FS_Node("b", nullptr, 0u, 0u));
    tree->GetRootNode()->AddChild(new FS_Node("c", nullptr, 0u, 0u));
    if (TNC_ApplyImportRecord(tree.get(), data, size) == 0) return 0;
    const std::vector<std::uint8_t> again = TNC_ImportItemsToRecord(tree.get());
    TNC_ApplyImportRecord(tree.get(), again.data(), again.size());
    FS_FileLocTable table;
    tree->GenerateFileLocTable(2048, &table, true);
    return 0;
}
