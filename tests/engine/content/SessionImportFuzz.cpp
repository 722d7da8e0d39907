// Fuzz target over the session import's descriptor and directory parsing: the input is taken as
// a directory extent (its records may point at further extents inside it) and as the descriptor
// area of a session.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/content/SessionImport.h"

namespace {

// Blocks of the input placed at block `base`; everything else cannot be read.
class InputReader final : public TNC_SectorReader {
  public:
    InputReader(const std::vector<std::uint8_t>& data, std::uint32_t base) : data_(data), base_(base) {}
    bool ReadBlocks(std::uint32_t block, std::uint32_t count, std::uint8_t* out) override {
        if (block < base_) return false;
        const std::uint64_t from = std::uint64_t(block - base_) * kTNC_BlockSize;
        const std::uint64_t bytes = std::uint64_t(count) * kTNC_BlockSize;
        if (from + bytes > data_.size()) return false;
        std::memcpy(out, data_.data() + from, bytes);
        return true;
    }

  private:
    const std::vector<std::uint8_t>& data_;
    std::uint32_t base_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    std::vector<std::uint8_t> image(data, data + size);
    image.resize((size + kTNC_BlockSize - 1) / kTNC_BlockSize * kTNC_BlockSize, 0);

    {
        InputReader reader(image, 20);
        FS_Node root("root", nullptr, true);
        TNC_ImportReport report;
        TNC_WalkDirectory(reader, 20, static_cast<std::uint32_t>(size), &root, data[0] & 1, &report);
    }
    {
        InputReader reader(image, 16);
        FS_Tree* tree = nullptr;
        if (TNC_ImportTrack(reader, 0, &tree, nullptr) == 0) delete tree;
        TNC_ISO9660Session record{};
        TNC_ReadSessionVolume(reader, 0, &record);
    }
    return 0;
}
