// Fuzz target of the recorded volume: a sparse track (SparseTrack.h) read for its file systems'
// structures, and the .iso verdict over it.
#include <cstddef>
#include <cstdint>

#include "engine/readers/RecordedVolume.h"
#include "tests/engine/filesystems/SparseTrack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    sparsetrack::Track t;
    if (!sparsetrack::parse(data, size, &t)) return 0;
    const RecordedVolume v = RecordedVolume_Read(t, t.blocks, t.start);
    (void)RecordedVolume_ImageRefusal(v, "fuzz.iso", t.blocks * kISO9660ReadBlockSize);
    return 0;
}
