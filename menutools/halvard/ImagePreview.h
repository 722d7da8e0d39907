// Picture previews of image files in folder and recent-item menus: a submenu holding one custom-
// drawn item that shows the image fitted into a 128 x 128 square, never enlarged, centred.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/Files.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/ItemDraw.h"
#include "platform/toolbox/Menus.h"

namespace halvard {

// Menu events of custom-drawn items, and the parameters they carry.
inline constexpr std::uint32_t kEventMenuMeasureItemWidth = 100;
inline constexpr std::uint32_t kEventMenuMeasureItemHeight = 101;
inline constexpr std::uint32_t kEventMenuDrawItemContent = tb::kEventMenuDrawItemContent;
inline constexpr tb::EventParamName kEventParamDirectMenu = tb::kEventParamDirectMenu;
inline constexpr tb::EventParamName kEventParamMenuItemWidth = tb::fourCC("mitw");
inline constexpr tb::EventParamName kEventParamMenuItemHeight = tb::fourCC("mith");
inline constexpr tb::EventParamName kEventParamMenuItemBoundsTopLeft = tb::kEventParamMenuItemBoundsTopLeft;
inline constexpr tb::EventParamName kEventParamMenuItemBoundsBottomRight =
    tb::kEventParamMenuItemBoundsBottomRight;
// What the draw handler drew: top-left and bottom-right of the picture's frame.
inline constexpr tb::EventParamName kEventParamPreviewFrameTopLeft = tb::fourCC("pvft");
inline constexpr tb::EventParamName kEventParamPreviewFrameBottomRight = tb::fourCC("pvfb");

inline constexpr int kPreviewSide = 128;
inline constexpr int kPreviewItemWidth = 140;

struct PreviewRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PreviewRect&) const = default;
};

// Where an image of w x h is drawn inside an item whose top-left corner is (left, top).
PreviewRect PreviewFrame(int w, int h, int left, int top);

bool IsPreviewableImage(const tvx::files::FileRef& file);
void AddPreviewSubmenu(const tvx::files::FileRef& file, tb::MenuRef menu, tb::MenuItemIndex index);
tb::OSStatus PreviewMenuEventHandler(tb::EventHandlerCallRef call, tb::EventRef event, void* userData);

// Images are outside input: their size is read from the header and checked before anything is
// decoded, and decoding runs under an allocation limit. Larger images are not previewed.
inline constexpr int kPreviewMaxImageSide = 16384;
inline constexpr std::int64_t kPreviewMaxImagePixels = 64ll * 1024 * 1024;

// The image's size as its header states it; false when it cannot be read or is beyond the caps.
bool ReadPreviewImageSize(const std::string& path, int* width, int* height);

}  // namespace halvard
