#include "platform/core/Status.h"

#include <algorithm>

namespace tvx {

namespace {

constexpr StatusEntry kEntries[] = {
#define TVX_STATUS(name, value, text) {value, #name, text},
#define TVX_STATUS_ALIAS(name, of)
#include "platform/core/StatusList.inc"
#undef TVX_STATUS
#undef TVX_STATUS_ALIAS
};

const StatusEntry* find(Status s) {
    const auto it = std::find_if(std::begin(kEntries), std::end(kEntries),
                                 [s](const StatusEntry& e) { return e.value == s; });
    return it == std::end(kEntries) ? nullptr : it;
}

}  // namespace

std::span<const StatusEntry> statusList() {
    return kEntries;
}

const char* statusText(Status s) {
    const StatusEntry* e = find(s);
    return e ? e->text : "Unknown error.";
}

bool isDeclaredStatus(Status s) {
    return find(s) != nullptr;
}

}  // namespace tvx
