// Drawing the content of a custom-drawn menu item. A face that shows such an item sends its menu
// the draw-item-content event with the item and its bounds; while that event is handled, the item's
// surface is the current drawing context (none in headless hosts, where handlers only measure and
// place what they would draw).
#pragma once

#include <cstdint>

#include "platform/toolbox/Events.h"

namespace tb {

inline constexpr std::uint32_t kEventMenuDrawItemContent = 103;
inline constexpr EventParamName kEventParamDirectMenu = fourCC("menu");
// The item's bounds as two points: top-left and bottom-right, in the surface's coordinates.
inline constexpr EventParamName kEventParamMenuItemBoundsTopLeft = fourCC("mibt");
inline constexpr EventParamName kEventParamMenuItemBoundsBottomRight = fourCC("mibb");

class ItemDrawContext {
  public:
    virtual ~ItemDrawContext() = default;
    // Draws an image of 32-bit pixels 0xAARRGGBB (rows `stride` bytes apart) scaled into the
    // rectangle from (left, top) to (right, bottom).
    virtual void drawImage(const std::uint32_t* pixels, int width, int height, int stride, int left, int top,
                           int right, int bottom) = 0;
};

// The context of the item being drawn; null outside a draw-item-content event.
ItemDrawContext* CurrentItemDrawContext();

// Makes a context current for its lifetime (the face, around the event).
class ScopedItemDrawContext {
  public:
    explicit ScopedItemDrawContext(ItemDrawContext* context);
    ~ScopedItemDrawContext();
    ScopedItemDrawContext(const ScopedItemDrawContext&) = delete;
    ScopedItemDrawContext& operator=(const ScopedItemDrawContext&) = delete;

  private:
    ItemDrawContext* previous_;
};

}  // namespace tb
