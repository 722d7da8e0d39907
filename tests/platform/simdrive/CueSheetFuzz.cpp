// Fuzzes the cue-sheet reader: any bytes, for a first and for a later session.
#include <cstddef>
#include <cstdint>
#include <variant>

#include "platform/simdrive/CueSheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tvx::simdrive::CueSheetContext context;
    context.atipLeadInStart = -11634;
    context.lastLeadOutStart = 359849;
    for (bool first : {true, false}) {
        context.firstSession = first;
        context.nextWritable = first ? 0 : 20000;
        context.firstTrack = first ? 1 : 5;
        const auto result = tvx::simdrive::parseCueSheet(data, size, context);
        if (const auto* layout = std::get_if<tvx::simdrive::CueSheetLayout>(&result))
            for (const auto& r : layout->regions)
                if (r.end <= r.start) __builtin_trap();  // regions are never empty
    }
    return 0;
}
