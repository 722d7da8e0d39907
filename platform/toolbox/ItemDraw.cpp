#include "platform/toolbox/ItemDraw.h"

namespace tb {

namespace {
ItemDrawContext*& current() {
    static ItemDrawContext* context = nullptr;
    return context;
}
}  // namespace

ItemDrawContext* CurrentItemDrawContext() {
    return current();
}

ScopedItemDrawContext::ScopedItemDrawContext(ItemDrawContext* context) : previous_(current()) {
    current() = context;
}

ScopedItemDrawContext::~ScopedItemDrawContext() {
    current() = previous_;
}

}  // namespace tb
