#include "engine/content/ImportRecords.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/content/FS_Tree.h"
#include "platform/core/ByteOrder.h"

namespace {

constexpr char kMark[4] = {'T', 'V', 'X', 'I'};
constexpr std::uint16_t kVersion = 1;
constexpr std::uint32_t kMaxItems = 4'000'000;
constexpr std::uint16_t kMaxDepth = 1024;

enum : std::uint8_t { kFolder = 1, kHidden = 2, kZone = 4 };

struct Writer {
    std::vector<std::uint8_t> out;
    void u8(std::uint8_t v) { out.push_back(v); }
    void u16(std::uint16_t v) {
        out.resize(out.size() + 2);
        tvx::putBE16(out.data() + out.size() - 2, v);
    }
    void u32(std::uint32_t v) {
        out.resize(out.size() + 4);
        tvx::putBE32(out.data() + out.size() - 4, v);
    }
    void u64(std::uint64_t v) {
        u32(std::uint32_t(v >> 32));
        u32(std::uint32_t(v));
    }
    void text(std::string_view s) {
        if (s.size() > 0xFFFF) s = s.substr(0, 0xFFFF);
        u16(std::uint16_t(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
};

struct Reader {
    const std::uint8_t* p;
    std::size_t left;
    bool ok = true;
    bool take(std::size_t n) {
        if (!ok || left < n) return ok = false;
        return true;
    }
    std::uint8_t u8() {
        if (!take(1)) return 0;
        --left;
        return *p++;
    }
    std::uint16_t u16() {
        if (!take(2)) return 0;
        const std::uint16_t v = tvx::getBE16(p);
        p += 2;
        left -= 2;
        return v;
    }
    std::uint32_t u32() {
        if (!take(4)) return 0;
        const std::uint32_t v = tvx::getBE32(p);
        p += 4;
        left -= 4;
        return v;
    }
    std::uint64_t u64() {
        const std::uint64_t hi = u32();
        return hi << 32 | u32();
    }
    std::string text() {
        const std::uint16_t n = u16();
        if (!take(n)) return {};
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        left -= n;
        return s;
    }
};

// The titles from below the root down to the node.
std::vector<std::string> pathOf(const FS_Node* node, const FS_Node* root) {
    std::vector<std::string> titles;
    for (const FS_Node* n = node; n && n != root; n = n->GetParent()) titles.emplace_back(n->GetTitle());
    return {titles.rbegin(), titles.rend()};
}

}  // namespace

std::vector<std::uint8_t> TNC_ImportItemsToRecord(const FS_Tree* tree) {
    const FS_Node* root = tree ? const_cast<FS_Tree*>(tree)->GetRootNode() : nullptr;
    if (!root) return {};
    std::vector<const FS_Node*> items;
    std::map<const TNC_ImportSource*, std::uint16_t> index;
    std::vector<const TNC_ImportSource*> sources;
    std::vector<const FS_Node*> stack(root->GetChildren().nodes().rbegin(),
                                      root->GetChildren().nodes().rend());
    while (!stack.empty()) {
        const FS_Node* n = stack.back();
        stack.pop_back();
        const TNC_ImportSource* source = n->ImportSource().get();
        if (n->IsISO9660ImportItem() && source && items.size() < kMaxItems) {
            if (!index.count(source)) {
                if (sources.size() == 0xFFFF) continue;
                index[source] = std::uint16_t(sources.size());
                sources.push_back(source);
            }
            items.push_back(n);
        }
        const std::vector<FS_Node*>& kids = n->GetChildren().nodes();
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    if (items.empty()) return {};
    Writer w;
    w.out.insert(w.out.end(), kMark, kMark + 4);
    w.u16(kVersion);
    w.u16(std::uint16_t(sources.size()));
    for (const TNC_ImportSource* s : sources) {
        w.u32(s->sessionStart);
        w.u8(s->sessionNumber);
        w.u8(s->dataMode);
        w.u8(s->bootRecord ? 1 : 0);
        w.u32(s->volumeSpaceSize);
        w.out.insert(w.out.end(), s->created.begin(), s->created.end());
        w.text(s->driveVendor);
        w.text(s->driveModel);
        w.text(s->driveVersion);
        w.text(s->volumeName);
    }
    w.u32(std::uint32_t(items.size()));
    for (const FS_Node* n : items) {
        int zone = 0;
        const bool hasZone = n->RecordedZone(&zone);
        w.u16(index[n->ImportSource().get()]);
        w.u8(std::uint8_t((n->IsFolder() ? kFolder : 0) | (n->IsInvisible() ? kHidden : 0) |
                          (hasZone ? kZone : 0)));
        w.u8(std::uint8_t(std::int8_t(zone)));
        const std::vector<std::string> path = pathOf(n, root);
        w.u16(std::uint16_t(path.size()));
        for (const std::string& t : path) w.text(t);
        w.u32(n->GetISO9660LBN_Data());
        w.u32(n->GetISO9660LBN_Rsrc());
        w.u64(n->dataSize());
        w.u64(n->rsrcSize());
        w.u64(std::uint64_t(n->creationUnix()));
        w.u64(std::uint64_t(n->modifiedUnix()));
        w.u32(n->HFS_fileType());
        w.u32(n->HFS_creatorType());
        w.u16(n->HFS_finderFlags());
        w.text(std::string_view(n->CaseKeptTitle()) == n->GetTitle() ? std::string_view()
                                                                     : n->CaseKeptTitle());
    }
    return std::move(w.out);
}

std::size_t TNC_ApplyImportRecord(FS_Tree* tree, const std::uint8_t* bytes, std::size_t length) {
    FS_Node* root = tree ? tree->GetRootNode() : nullptr;
    if (!root || !bytes || length < 8 || std::memcmp(bytes, kMark, 4) != 0) return 0;
    Reader r{bytes + 4, length - 4};
    if (r.u16() != kVersion) return 0;
    const std::uint16_t sourceCount = r.u16();
    std::vector<std::shared_ptr<const TNC_ImportSource>> sources;
    for (std::uint16_t i = 0; i < sourceCount && r.ok; ++i) {
        auto s = std::make_shared<TNC_ImportSource>();
        s->sessionStart = r.u32();
        s->sessionNumber = r.u8();
        s->dataMode = r.u8() == 2 ? 2 : 1;
        s->bootRecord = r.u8() != 0;
        s->volumeSpaceSize = r.u32();
        if (!r.take(s->created.size())) break;
        std::memcpy(s->created.data(), r.p, s->created.size());
        r.p += s->created.size();
        r.left -= s->created.size();
        s->driveVendor = r.text();
        s->driveModel = r.text();
        s->driveVersion = r.text();
        s->volumeName = r.text();
        if (r.ok) sources.push_back(std::move(s));
    }
    if (!r.ok) return 0;
    const std::uint32_t count = r.u32();
    std::size_t marked = 0;
    for (std::uint32_t i = 0; i < count && i < kMaxItems && r.ok; ++i) {
        const std::uint16_t source = r.u16();
        const std::uint8_t flags = r.u8();
        const auto zone = std::int8_t(r.u8());
        const std::uint16_t depth = r.u16();
        if (depth == 0 || depth > kMaxDepth) break;
        FS_Node* node = root;
        for (std::uint16_t d = 0; d < depth && r.ok; ++d) {
            const std::string title = r.text();
            node = node ? node->FindChild(title.c_str()) : nullptr;
            // Titles are compared in any case by the folder: the item must carry this one.
            if (node && title != node->GetTitle()) node = nullptr;
        }
        const std::uint32_t lbnData = r.u32(), lbnRsrc = r.u32();
        const std::uint64_t dataSize = r.u64(), rsrcSize = r.u64();
        const auto created = std::int64_t(r.u64()), modified = std::int64_t(r.u64());
        const std::uint32_t type = r.u32(), creator = r.u32();
        const std::uint16_t finderFlags = r.u16();
        const std::string caseKept = r.text();
        if (!r.ok) break;
        // An item the layout no longer holds as it was recorded (a file where a folder was, or one
        // with a source of its own) stays as it is.
        if (!node || node == root || source >= sources.size() ||
            node->IsFolder() != ((flags & kFolder) != 0) ||
            (!node->IsFolder() && !node->GetFSRef()->isNull()))
            continue;
        node->SetISO9660ImportItem(true);
        node->SetImportSource(sources[source]);
        node->SetInvisible((flags & kHidden) != 0);
        if (flags & kZone) node->SetRecordedZone(zone);
        node->SetCreationUnix(created);
        node->SetModifiedUnix(modified);
        if (!node->IsFolder()) {
            node->SetISO9660LBN_Data(lbnData);
            node->SetISO9660LBN_Rsrc(lbnRsrc);
            node->SetDataSize(dataSize);
            node->SetRsrcSize(rsrcSize);
        }
        node->Set_HFS_fileType(type);
        node->Set_HFS_creatorType(creator);
        node->Set_HFS_finderFlags(finderFlags);
        if (!caseKept.empty()) node->SetCaseKeptTitle(caseKept);
        ++marked;
    }
    if (marked) root->CollectAndSetFolderSize(tree->GetBlockSize());
    return marked;
}
