// Layout documents are outside input: any bytes through the reader, every getter, the tree and
// list maps through their readers, and the CD-Text value applied to a three-track list. The tree
// map made into its tree while the text is read in pieces must give what the whole read gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "GUI/DataModels/LayoutCDText.h"
#include "GUI/DataModels/LayoutFileIO.h"
#include "engine/content/ContentTree.h"
#include "engine/content/TreeMaps.h"
#include "tests/GUI/DataModels/LayoutSave.h"

namespace {

void piecewiseReadsAsWhole(std::string_view text, const LayoutFileIO& whole) {
    FS_Tree* raw = nullptr;
    std::vector<FS_Node*> unchecked;
    if (const auto map = whole.FSTreeMapBytes(); map && !map->empty())
        TNC_TreeMapToUncheckedFSTree(map->data(), static_cast<std::uint32_t>(map->size()), &raw, &unchecked);
    const std::unique_ptr<FS_Tree> tree(raw);
    const auto pieces = LayoutFileIO::initWithXMLDataAsTree(text, 1 + text.size() % 61);
    std::vector<FS_Node*> left;
    const std::unique_ptr<FS_Tree> read(pieces->TakeFSTree(&left));
    if (savedLayout(*pieces, read.get()) != savedLayout(whole, tree.get()) || left.size() != unchecked.size())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto r = LayoutFileIO::initWithXMLData(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)r->IsValid();
    (void)r->IsDstCDImage();
    (void)r->IsSrcCDImage();
    for (const auto& s : {r->DstVendor(), r->DstModel(), r->DstVersion(), r->DstCDImagePath(), r->SrcVendor(),
                          r->SrcModel(), r->SrcVersion(), r->SrcCDImagePath(), r->Title(), r->VolumeSetName(),
                          r->SystemName(), r->PublisherName(), r->PreparerName()})
        (void)s;
    (void)r->writeXA();
    (void)r->ignoreAlias();
    (void)r->appendAppleExtension();
    (void)r->FileFormat();
    (void)r->keys();
    if (const auto map = r->FSTreeMap(); map && !map->empty()) {
        FS_Tree* tree = nullptr;
        if (TNC_TreeMapToFSTree(map->data(), static_cast<std::uint32_t>(map->size()), &tree) == 0)
            termTree(tree);
    }
    if (const auto map = r->FSListMap(); map && !map->empty()) {
        FS_List* list = nullptr;
        if (TNC_ListMapToFSList(map->data(), static_cast<std::uint32_t>(map->size()), &list) == 0)
            termList(list);
    }
    piecewiseReadsAsWhole(std::string_view(reinterpret_cast<const char*>(data), size), *r);
    AudioCDText disc{}, tracks[3]{};
    AudioCDText* list[] = {&tracks[0], &tracks[1], &tracks[2]};
    applyCdTextDictionary(r->CdTextEntries(), disc, list);
    // What was read is written again as a fresh record would be.
    if (r->hasDictionary()) {
        LayoutFileIO fresh;
        for (const std::string& key : r->keys()) fresh.copyItem(*r, key.c_str());
        (void)fresh.XMLData();
    }
    return 0;
}
