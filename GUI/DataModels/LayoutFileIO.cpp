#include "GUI/DataModels/LayoutFileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/content/TreeMaps.h"
#include "platform/text/Text.h"

namespace {

constexpr const char* kSignature = "Signature";
constexpr const char* kDstVendor = "Destination Vendor";
constexpr const char* kDstModel = "Destination Model";
constexpr const char* kDstVersion = "Destination Version";
constexpr const char* kDstPath = "Destination Path";
constexpr const char* kSrcVendor = "Source Vendor";
constexpr const char* kSrcModel = "Source Model";
constexpr const char* kSrcVersion = "Source Version";
constexpr const char* kSrcPath = "Source Path";
constexpr const char* kTitle = "Title";
constexpr const char* kTreeMap = "FSTree Map";
constexpr const char* kListMap = "FSList Map";
constexpr const char* kImportedItems = "Imported Items";
constexpr const char* kWriteXA = "CDROM XA";
constexpr const char* kIgnoreAlias = "Ignore Alias";
constexpr const char* kAppleExtension = "Apple Extension";
constexpr const char* kVolumeSetName = "Volume Set Name";
constexpr const char* kSystemName = "system Name";
constexpr const char* kPublisherName = "Publisher Name";
constexpr const char* kPreparerName = "Preparer Name";
constexpr const char* kFileFormat = "Data File Format";
constexpr const char* kCDText = "CD Text";

constexpr std::int32_t kDefaultFileFormat = 2;

tvx::prefs::PlistLimits limits() {
    return {kLayoutFileMaxBytes, kLayoutFileMaxDepth};
}

// Texts the record writes are valid UTF-8: titles and INQUIRY texts may hold any byte, read as
// Latin-1 where they are not UTF-8 (control characters go when the XML is written).
plist_t cleanString(const char* text) {
    return plist_new_string(tvx::text::titleFromFileName(text).c_str());
}

// Opens a layout file for the bounded read; -1 (with *error) when it is none.
int openLayoutFile(const std::string& path, std::size_t* size, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) *error = "not a regular file";
        return -1;
    }
    if (static_cast<std::uint64_t>(st.st_size) > kLayoutFileMaxBytes) {
        ::close(fd);
        if (error) *error = "the file is too large";
        return -1;
    }
    *size = static_cast<std::size_t>(st.st_size);
    return fd;
}

// Pieces in which a tree map is read while its tree is made.
constexpr std::size_t kReadPiece = 256u << 10;

}  // namespace

struct LayoutFileIO::DecodedTree {
    FS_Tree* tree = nullptr;
    std::vector<FS_Node*> unchecked;
    ~DecodedTree() { delete tree; }
};

LayoutFileIO::LayoutFileIO() : m_dict(plist_new_dict()) {
    plist_dict_set_item(m_dict, kSignature, plist_new_string(kLayoutFileSignature));
}

LayoutFileIO::LayoutFileIO(plist_t dict, Source source, tvx::prefs::PlistRead result)
    : m_dict(dict), source_(source), readResult_(result) {}

LayoutFileIO::~LayoutFileIO() {
    if (m_dict) plist_free(m_dict);
}

std::shared_ptr<LayoutFileIO> LayoutFileIO::initWithXMLData(std::string_view bytes) {
    plist_t root = nullptr;
    const tvx::prefs::PlistRead r = tvx::prefs::parseXmlPlist(bytes, &root, limits());
    return fromParsed(root, r);
}

std::shared_ptr<LayoutFileIO> LayoutFileIO::initWithFile(const std::string& path, std::string* error,
                                                         TreeMapRead treeMap) {
    std::size_t size = 0;
    const int fd = openLayoutFile(path, &size, error);
    if (fd < 0) return nullptr;
    if (treeMap == TreeMapRead::AsTree) {
        bool readWhole = false;
        const auto readPiece = [fd](char* into, std::size_t room) -> long {
            for (;;) {
                const ssize_t n = ::read(fd, into, room);
                if (n >= 0 || errno != EINTR) return long(n);
            }
        };
        auto record = readMapAsTree(readPiece, kReadPiece, error, &readWhole);
        if (!readWhole) {
            ::close(fd);
            return record;
        }
        // Written in a way the piecewise read does not take for certain: read as a whole.
        if (::lseek(fd, 0, SEEK_SET) != 0) {
            if (error) *error = std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
    }
    // Read straight into a buffer of the file's size and one byte more (it may still grow or
    // shrink while read: only a file that filled that byte is read on into a larger buffer), which
    // the parser then reads where it lies: the one copy of a large document in memory. The buffer
    // is left uninitialized: the read fills what is parsed, and a NUL ends it.
    std::size_t capacity = size + 1;
    std::unique_ptr<char[]> bytes(new char[capacity + 1]);
    std::size_t used = 0;
    for (;;) {
        if (used == capacity) {
            if (capacity > kLayoutFileMaxBytes) {
                ::close(fd);
                if (error) *error = "the file is too large";
                return nullptr;
            }
            // Never more than one byte past the cap: enough to tell a file that grew too large.
            const std::size_t grown =
                std::min(kLayoutFileMaxBytes + 1, std::max<std::size_t>(capacity * 2, 65536));
            std::unique_ptr<char[]> larger(new char[grown + 1]);
            std::memcpy(larger.get(), bytes.get(), used);
            bytes = std::move(larger);
            capacity = grown;
        }
        const ssize_t n = ::read(fd, bytes.get() + used, capacity - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            if (error) *error = std::strerror(errno);
            return nullptr;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (used > kLayoutFileMaxBytes) {
        if (error) *error = "the file is too large";
        return nullptr;
    }
    bytes[used] = '\0';
    plist_t root = nullptr;
    const tvx::prefs::PlistRead r = tvx::prefs::parseXmlPlistText(bytes.get(), used, &root, limits());
    bytes.reset();
    auto record = fromParsed(root, r);
    if (treeMap == TreeMapRead::AsTree) record->treeFromStoredMap();
    return record;
}

std::shared_ptr<LayoutFileIO> LayoutFileIO::initWithXMLDataAsTree(std::string_view bytes, std::size_t piece) {
    std::size_t at = 0;
    const auto readPiece = [&](char* into, std::size_t room) -> long {
        const std::size_t n = std::min(room, bytes.size() - at);
        std::memcpy(into, bytes.data() + at, n);
        at += n;
        return long(n);
    };
    bool readWhole = false;
    auto record = readMapAsTree(readPiece, std::max<std::size_t>(piece, 1), nullptr, &readWhole);
    if (!readWhole && record) return record;
    record = initWithXMLData(bytes);
    record->treeFromStoredMap();
    return record;
}

std::shared_ptr<LayoutFileIO> LayoutFileIO::readMapAsTree(const PieceReader& read, std::size_t pieceSize,
                                                          std::string* error, bool* readWhole) {
    // The map goes record by record into its tree as its text is decoded: neither the document's
    // text nor the decoded map is ever held whole.
    TNC_TreeMapReader reader;
    tvx::prefs::PlistDataDiverter diverter(
        kTreeMap, [&reader](const std::uint8_t* bytes, std::size_t length) { reader.Feed(bytes, length); },
        limits());
    std::unique_ptr<char[]> piece(new char[pieceSize]);
    std::size_t total = 0;
    for (;;) {
        const long n = read(piece.get(), pieceSize);
        if (n < 0) {
            if (error) *error = std::strerror(errno);
            return nullptr;
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
        if (total > kLayoutFileMaxBytes) {
            if (error) *error = "the file is too large";
            return nullptr;
        }
        if (!diverter.feed(piece.get(), static_cast<std::size_t>(n))) {
            *readWhole = true;
            return nullptr;
        }
    }
    piece.reset();
    plist_t root = nullptr;
    const tvx::prefs::PlistRead r = diverter.finish(&root);
    if (diverter.uncertain()) {
        *readWhole = true;
        return nullptr;
    }
    auto record = fromParsed(root, r);
    if (!diverter.diverted()) {
        record->treeFromStoredMap();
        return record;
    }
    auto decoded = std::make_unique<DecodedTree>();
    if (reader.Finish(&decoded->tree, &decoded->unchecked) == tvx::kNoErr) record->tree_ = std::move(decoded);
    return record;
}

void LayoutFileIO::treeFromStoredMap() {
    const auto map = dataView(kTreeMap);
    if (!map) return;
    auto decoded = std::make_unique<DecodedTree>();
    if (!map->empty() && TNC_TreeMapToUncheckedFSTree(map->data(), std::uint32_t(map->size()), &decoded->tree,
                                                      &decoded->unchecked) == tvx::kNoErr)
        tree_ = std::move(decoded);
    DropFSTreeMap();
}

FS_Tree* LayoutFileIO::TakeFSTree(std::vector<FS_Node*>* unchecked) const {
    if (!tree_ || !unchecked) return nullptr;
    FS_Tree* tree = std::exchange(tree_->tree, nullptr);
    *unchecked = std::move(tree_->unchecked);
    tree_.reset();
    return tree;
}

std::shared_ptr<LayoutFileIO> LayoutFileIO::fromParsed(plist_t root, tvx::prefs::PlistRead r) {
    if (r == tvx::prefs::PlistRead::Ok && plist_get_node_type(root) == PLIST_DICT)
        return std::shared_ptr<LayoutFileIO>(new LayoutFileIO(root, Source::Parsed, r));
    if (root) plist_free(root);
    // A top level that is no dictionary reads as "not a property list" of ours.
    const auto why = r == tvx::prefs::PlistRead::Ok ? tvx::prefs::PlistRead::NotPlist : r;
    return std::shared_ptr<LayoutFileIO>(new LayoutFileIO(nullptr, Source::NoDictionary, why));
}

std::string LayoutFileIO::problem() const {
    if (m_dict) return {};
    return std::string("no dictionary: ") + tvx::prefs::plistReadText(readResult_);
}

std::optional<std::string> LayoutFileIO::XMLData() const {
    if (!m_dict) return std::nullopt;
    return tvx::prefs::xmlBytes(m_dict);
}

plist_t LayoutFileIO::item(const char* key, plist_type type) const {
    if (!m_dict) return nullptr;
    plist_t node = plist_dict_get_item(m_dict, key);
    return node && plist_get_node_type(node) == type ? node : nullptr;
}

std::optional<std::string> LayoutFileIO::string(const char* key, std::size_t cap) const {
    plist_t node = item(key, PLIST_STRING);
    if (!node) return std::nullopt;
    std::string s = tvx::prefs::stringOf(node);
    if (s.size() > cap || !tvx::text::isValidUtf8(s)) return std::nullopt;
    return s;
}

std::optional<std::span<const std::uint8_t>> LayoutFileIO::dataView(const char* key) const {
    plist_t node = item(key, PLIST_DATA);
    if (!node) return std::nullopt;
    uint64_t length = 0;
    const char* p = plist_get_data_ptr(node, &length);
    if (!p) return std::span<const std::uint8_t>{};
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(p), std::size_t(length));
}

std::optional<std::vector<std::uint8_t>> LayoutFileIO::data(const char* key) const {
    const auto view = dataView(key);
    if (!view) return std::nullopt;
    return std::vector<std::uint8_t>(view->begin(), view->end());
}

bool LayoutFileIO::boolean(const char* key) const {
    if (plist_t b = item(key, PLIST_BOOLEAN)) {
        uint8_t v = 0;
        plist_get_bool_val(b, &v);
        return v != 0;
    }
    if (plist_t n = item(key, PLIST_UINT)) {
        uint64_t v = 0;
        plist_get_uint_val(n, &v);
        return v != 0;
    }
    if (plist_t r = item(key, PLIST_REAL)) {
        double v = 0;
        plist_get_real_val(r, &v);
        return v != 0;
    }
    return false;
}

bool LayoutFileIO::IsValid() const {
    return string(kSignature, 64) == std::optional<std::string>(kLayoutFileSignature);
}
bool LayoutFileIO::IsDstCDImage() const {
    return DstVendor() == std::optional<std::string>(kLayoutCDImageVendor);
}
std::optional<std::string> LayoutFileIO::DstVendor() const {
    return string(kDstVendor, kLayoutInquiryTextMax);
}
std::optional<std::string> LayoutFileIO::DstModel() const {
    return string(kDstModel, kLayoutInquiryTextMax);
}
std::optional<std::string> LayoutFileIO::DstVersion() const {
    return string(kDstVersion, kLayoutInquiryTextMax);
}
std::optional<std::string> LayoutFileIO::DstCDImagePath() const {
    return string(kDstPath, kLayoutPathMax);
}
bool LayoutFileIO::IsSrcCDImage() const {
    return SrcVendor() == std::optional<std::string>(kLayoutCDImageVendor);
}
std::optional<std::string> LayoutFileIO::SrcVendor() const {
    return string(kSrcVendor, kLayoutInquiryTextMax);
}
std::optional<std::string> LayoutFileIO::SrcModel() const {
    return string(kSrcModel, kLayoutInquiryTextMax);
}
std::optional<std::string> LayoutFileIO::SrcVersion() const {
    return string(kSrcVersion, kLayoutInquiryTextMax);
}
std::optional<std::string> LayoutFileIO::SrcCDImagePath() const {
    return string(kSrcPath, kLayoutPathMax);
}
std::optional<std::string> LayoutFileIO::Title() const {
    return string(kTitle, kLayoutTitleMax);
}
std::optional<std::vector<std::uint8_t>> LayoutFileIO::FSTreeMap() const {
    return data(kTreeMap);
}
std::optional<std::span<const std::uint8_t>> LayoutFileIO::FSTreeMapBytes() const {
    return dataView(kTreeMap);
}
void LayoutFileIO::DropFSTreeMap() {
    if (m_dict) plist_dict_remove_item(m_dict, kTreeMap);
}
std::optional<std::vector<std::uint8_t>> LayoutFileIO::FSListMap() const {
    return data(kListMap);
}

std::optional<std::vector<std::uint8_t>> LayoutFileIO::ImportedItems() const {
    return data(kImportedItems);
}
bool LayoutFileIO::writeXA() const {
    return boolean(kWriteXA);
}
bool LayoutFileIO::ignoreAlias() const {
    return boolean(kIgnoreAlias);
}
bool LayoutFileIO::appendAppleExtension() const {
    return boolean(kAppleExtension);
}
std::optional<std::string> LayoutFileIO::VolumeSetName() const {
    return string(kVolumeSetName, kLayoutVolumeTextMax);
}
std::optional<std::string> LayoutFileIO::SystemName() const {
    return string(kSystemName, kLayoutVolumeTextMax);
}
std::optional<std::string> LayoutFileIO::PublisherName() const {
    return string(kPublisherName, kLayoutVolumeTextMax);
}
std::optional<std::string> LayoutFileIO::PreparerName() const {
    return string(kPreparerName, kLayoutVolumeTextMax);
}

std::int32_t LayoutFileIO::FileFormat() const {
    plist_t n = item(kFileFormat, PLIST_UINT);
    if (!n) return kDefaultFileFormat;
    uint64_t u = 0;
    plist_get_uint_val(n, &u);  // the integer node holds the signed value's bits
    const auto v = static_cast<int64_t>(u);
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return kDefaultFileFormat;
    return static_cast<std::int32_t>(v);
}

plist_t LayoutFileIO::CdTextEntries() const {
    return item(kCDText, PLIST_DICT);
}

void LayoutFileIO::set(const char* key, plist_t value) {
    if (!m_dict) {
        plist_free(value);
        return;
    }
    plist_dict_set_item(m_dict, key, value);
}

void LayoutFileIO::SetDstDevice(const char* vendor, const char* model, const char* version,
                                const char* path) {
    if (vendor && *vendor) set(kDstVendor, cleanString(vendor));
    if (model && *model) set(kDstModel, cleanString(model));
    if (version && *version) set(kDstVersion, cleanString(version));
    if (path) set(kDstPath, cleanString(path));
}

void LayoutFileIO::SetSrcDevice(const char* vendor, const char* model, const char* version,
                                const char* path) {
    if (vendor && *vendor) set(kSrcVendor, cleanString(vendor));
    if (model && *model) set(kSrcModel, cleanString(model));
    if (version && *version) set(kSrcVersion, cleanString(version));
    if (path && *path) set(kSrcPath, cleanString(path));
}

void LayoutFileIO::SetTitle(const char* title) {
    if (title) set(kTitle, cleanString(title));
}

void LayoutFileIO::SetFSTreeMap(const void* bytes, std::size_t length) {
    if (bytes) set(kTreeMap, plist_new_data(static_cast<const char*>(bytes), length));
}

void LayoutFileIO::SetImportedItems(const void* bytes, std::size_t length) {
    if (bytes) set(kImportedItems, plist_new_data(static_cast<const char*>(bytes), length));
}

void LayoutFileIO::SetFSListMap(const void* bytes, std::size_t length) {
    if (bytes) set(kListMap, plist_new_data(static_cast<const char*>(bytes), length));
}

void LayoutFileIO::SetCDTextEntries(plist_t dict) {
    if (dict) set(kCDText, dict);
}

void LayoutFileIO::SetWriteXA(bool on) {
    set(kWriteXA, plist_new_bool(on));
}
void LayoutFileIO::SetIgnoreAlias(bool on) {
    set(kIgnoreAlias, plist_new_bool(on));
}
void LayoutFileIO::SetAppendAppleExtension(bool on) {
    set(kAppleExtension, plist_new_bool(on));
}
void LayoutFileIO::SetVolumeSetName(const char* text) {
    if (text) set(kVolumeSetName, cleanString(text));
}
void LayoutFileIO::SetSystemName(const char* text) {
    if (text) set(kSystemName, cleanString(text));
}
void LayoutFileIO::SetPublisherName(const char* text) {
    if (text) set(kPublisherName, cleanString(text));
}
void LayoutFileIO::SetPreparerName(const char* text) {
    if (text) set(kPreparerName, cleanString(text));
}
void LayoutFileIO::SetFileFormat(std::int32_t format) {
    set(kFileFormat, plist_new_uint(static_cast<uint64_t>(static_cast<int64_t>(format))));
}

bool LayoutFileIO::copyItem(const LayoutFileIO& from, const char* key) {
    if (!m_dict || !from.m_dict) return false;
    plist_t node = plist_dict_get_item(from.m_dict, key);
    if (!node) return false;
    plist_dict_set_item(m_dict, key, plist_copy(node));
    return true;
}

bool LayoutFileIO::hasKey(const char* key) const {
    return m_dict && plist_dict_get_item(m_dict, key) != nullptr;
}

std::vector<std::string> LayoutFileIO::keys() const {
    std::vector<std::string> out;
    if (!m_dict) return out;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(m_dict, &it);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(m_dict, it, &key, &value);
        if (!key) break;
        out.emplace_back(key);
        std::free(key);
    }
    std::free(it);
    return out;
}
