// The layout document record: the in-memory form of every layout document, one dictionary of named
// values read from and written as an XML property list. Documents are outside input: the reader caps
// their size and nesting before the parser sees them, and every getter checks the stored type (a
// value of another type reads as absent). The writer cleans the strings it writes.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/prefs/PlistFile.h"

class FS_Node;
class FS_Tree;

inline constexpr const char* kLayoutFileSignature = "QOR TVX 9988";
// The vendor text by which a stored destination or source names the disc-image pseudo-drive.
inline constexpr const char* kLayoutCDImageVendor = "CD Image File";
// What a layout document may be at most.
inline constexpr std::size_t kLayoutFileMaxBytes = 256u << 20;
inline constexpr int kLayoutFileMaxDepth = 32;
// Caps of the strings a reader takes (longer or non-UTF-8 strings read as absent).
inline constexpr std::size_t kLayoutInquiryTextMax = 64;
inline constexpr std::size_t kLayoutPathMax = 4096;
inline constexpr std::size_t kLayoutVolumeTextMax = 128;
inline constexpr std::size_t kLayoutTitleMax = 1024;

class LayoutFileIO {
  public:
    // Why a record has no dictionary.
    enum class Source { Fresh, Parsed, NoDictionary };

    // A new record holding only the signature.
    LayoutFileIO();
    // A record parsed from a file's bytes; without a dictionary when they are no property list
    // whose top level is a dictionary (readResult() then tells why).
    static std::shared_ptr<LayoutFileIO> initWithXMLData(std::string_view bytes);
    // What a file read does with the stored tree map.
    enum class TreeMapRead {
        Keep,    // held as stored (FSTreeMap, FSTreeMapBytes)
        AsTree,  // made into its tree while the file is read, never held whole (TakeFSTree)
    };
    // The bounded file read: a regular file (O_NONBLOCK, fstat), at most kLayoutFileMaxBytes.
    // Nothing when the file cannot be read as such; a record (perhaps without dictionary) otherwise.
    static std::shared_ptr<LayoutFileIO> initWithFile(const std::string& path, std::string* error = nullptr,
                                                      TreeMapRead treeMap = TreeMapRead::Keep);
    // As a file of these bytes read with TreeMapRead::AsTree, in pieces of `piece` bytes.
    static std::shared_ptr<LayoutFileIO> initWithXMLDataAsTree(std::string_view bytes,
                                                               std::size_t piece = 256u << 10);
    ~LayoutFileIO();
    LayoutFileIO(const LayoutFileIO&) = delete;
    LayoutFileIO& operator=(const LayoutFileIO&) = delete;

    bool hasDictionary() const { return m_dict != nullptr; }
    Source source() const { return source_; }
    tvx::prefs::PlistRead readResult() const { return readResult_; }
    // "no dictionary: <reason>" for a record that has none; "" otherwise.
    std::string problem() const;

    // The XML bytes; nothing without a dictionary.
    std::optional<std::string> XMLData() const;

    // Getters (the answer for an absent key also without a dictionary).
    bool IsValid() const;
    bool IsDstCDImage() const;
    std::optional<std::string> DstVendor() const;
    std::optional<std::string> DstModel() const;
    std::optional<std::string> DstVersion() const;
    std::optional<std::string> DstCDImagePath() const;
    bool IsSrcCDImage() const;
    std::optional<std::string> SrcVendor() const;
    std::optional<std::string> SrcModel() const;
    std::optional<std::string> SrcVersion() const;
    std::optional<std::string> SrcCDImagePath() const;
    std::optional<std::string> Title() const;
    std::optional<std::vector<std::uint8_t>> FSTreeMap() const;
    std::optional<std::vector<std::uint8_t>> FSListMap() const;
    // The items of earlier sessions the tree holds and the discs they name (engine/content/ImportRecords.h).
    std::optional<std::vector<std::uint8_t>> ImportedItems() const;
    // The stored tree map where the record holds it, without a copy: valid while the record lives
    // and its tree map is not set again.
    std::optional<std::span<const std::uint8_t>> FSTreeMapBytes() const;
    // Lets the stored tree map go (the largest value of a large layout) once a window holds the
    // tree it describes: a save writes the map anew from that tree.
    void DropFSTreeMap();
    // The tree of a record read with TreeMapRead::AsTree, its sources unchecked and listed in
    // *unchecked (as TNC_TreeMapToUncheckedFSTree gives them), for the caller to own; null when the
    // document held no tree map, and once taken (a record is read by one window).
    FS_Tree* TakeFSTree(std::vector<FS_Node*>* unchecked) const;
    bool writeXA() const;
    bool ignoreAlias() const;
    bool appendAppleExtension() const;
    std::optional<std::string> VolumeSetName() const;
    std::optional<std::string> SystemName() const;
    std::optional<std::string> PublisherName() const;
    std::optional<std::string> PreparerName() const;
    std::int32_t FileFormat() const;
    // The stored dictionary (borrowed; valid while the record lives), or null.
    plist_t CdTextEntries() const;

    // Setters (nothing without a dictionary). A null pointer is "no value".
    void SetDstDevice(const char* vendor, const char* model, const char* version, const char* imagePath);
    void SetSrcDevice(const char* vendor, const char* model, const char* version, const char* imagePath);
    void SetTitle(const char* title);
    void SetFSTreeMap(const void* bytes, std::size_t length);
    void SetFSListMap(const void* bytes, std::size_t length);
    void SetImportedItems(const void* bytes, std::size_t length);
    // Takes ownership of `dict` (a plist dictionary); null stores nothing.
    void SetCDTextEntries(plist_t dict);
    void SetWriteXA(bool on);
    void SetIgnoreAlias(bool on);
    void SetAppendAppleExtension(bool on);
    void SetVolumeSetName(const char* text);
    void SetSystemName(const char* text);
    void SetPublisherName(const char* text);
    void SetPreparerName(const char* text);
    void SetFileFormat(std::int32_t format);

    // Copies the value stored under `key` in `from` (any type) into this record; false when `from`
    // has none or this record has no dictionary.
    bool copyItem(const LayoutFileIO& from, const char* key);
    bool hasKey(const char* key) const;
    // The keys of the dictionary, in its order.
    std::vector<std::string> keys() const;

  private:
    explicit LayoutFileIO(plist_t dict, Source source, tvx::prefs::PlistRead result);
    static std::shared_ptr<LayoutFileIO> fromParsed(plist_t root, tvx::prefs::PlistRead result);
    plist_t item(const char* key, plist_type type) const;
    std::optional<std::string> string(const char* key, std::size_t cap) const;
    std::optional<std::span<const std::uint8_t>> dataView(const char* key) const;
    std::optional<std::vector<std::uint8_t>> data(const char* key) const;
    bool boolean(const char* key) const;
    void set(const char* key, plist_t value);

    // Reads the stored tree map while the file is read; nothing when it cannot be read so.
    // `read` gives the next piece of the text (0 at its end, -1 with errno on failure).
    using PieceReader = std::function<long(char* into, std::size_t room)>;
    static std::shared_ptr<LayoutFileIO> readMapAsTree(const PieceReader& read, std::size_t piece,
                                                       std::string* error, bool* readWhole);
    // Turns a tree map the record holds into its tree.
    void treeFromStoredMap();

    struct DecodedTree;
    plist_t m_dict = nullptr;
    // Taken by the one window that reads the record, which takes no other part of it.
    mutable std::unique_ptr<DecodedTree> tree_;
    Source source_ = Source::Fresh;
    tvx::prefs::PlistRead readResult_ = tvx::prefs::PlistRead::Ok;
};
