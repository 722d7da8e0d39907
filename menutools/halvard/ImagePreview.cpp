/*
 * Gives a picture file a submenu with one custom-drawn item and answers the menu events that
 * measure and paint it. AddPreviewSubmenu stores the file on the item, and the draw event reads it
 * back from there, so no state is kept here between calls. Drawing runs in a fixed order: the
 * header's size is checked against the caps, then the frame is worked out, and the full decode
 * comes last. A failed step leaves the item blank, yet the event still counts as handled.
 */
#include "menutools/halvard/ImagePreview.h"

#include <QImage>
#include <QImageReader>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cmath>

#include "menutools/halvard/HalvardState.h"
#include "menutools/halvard/ItemProperties.h"
#include "platform/toolbox/LaunchServices.h"

namespace halvard {

namespace {

tb::EventHandlerProcPtr previewHandler() {
    return PreviewMenuEventHandler;  // one procedure, shared by every preview menu
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Decodes the picture (its size already checked) and draws it into the frame; a picture that
// cannot be decoded leaves the item blank.
void drawPicture(tb::ItemDrawContext& surface, const std::string& path, const PreviewRect& r) {
    // The size caps allow 64 Mi pixels of 4 bytes; nothing more may be allocated for one picture.
    QImageReader::setAllocationLimit(int(kPreviewMaxImagePixels * 4 / (1024 * 1024)));
    QImageReader reader(QString::fromStdString(path));
    // The format is taken from the bytes, so a PNG named .jpg still opens. ReadPreviewImageSize
    // does the same, so the size check and the decode agree on the format.
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull()) return;
    // drawImage is handed 32-bit pixels, while a decoder may deliver indexed or grey ones. The
    // conversion can fail too, hence the second null check.
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return;
    surface.drawImage(reinterpret_cast<const std::uint32_t*>(image.constBits()), image.width(),
                      image.height(), int(image.bytesPerLine()), r.left, r.top, r.right, r.bottom);
}

}  // namespace

PreviewRect PreviewFrame(int w, int h, int left, int top) {
    PreviewRect r;
    if (w > kPreviewSide || h > kPreviewSide) {
        // The longer side sets the factor, so the shape is kept. For 256 x 100 the factor is 2,
        // giving 128 x 50: left is 0, top is 64 - 25 = 39 and bottom is 39 + 50 = 89.
        const double factor = double(std::max(w, h)) / kPreviewSide;
        const double sw = w / factor, sh = h / factor;
        r.left = 0;
        r.top = 0;
        if (sw < kPreviewSide) r.left = kPreviewSide / 2 - int(std::trunc(sw / 2));
        if (sh < kPreviewSide) r.top = kPreviewSide / 2 - int(std::trunc(sh / 2));
        r.right = r.left + int(std::trunc(sw));
        r.bottom = r.top + int(std::trunc(sh));
    } else {
        // Halves are rounded down: a width of 5 gives left 64 - 2 = 62 and right 67.
        r.left = w < kPreviewSide ? kPreviewSide / 2 - w / 2 : 0;
        r.top = h < kPreviewSide ? kPreviewSide / 2 - h / 2 : 0;
        r.right = r.left + w;
        r.bottom = r.top + h;
    }
    // Up to here the frame is relative to the 128-pixel square, which sits at the item's left
    // edge; the rest of the 140-pixel item width stays free on the right.
    r.left += left;
    r.right += left;
    r.top += top;
    r.bottom += top;
    return r;
}

bool IsPreviewableImage(const tvx::files::FileRef& file) {
    tb::LSItemInfo info;
    if (tb::LSCopyItemInfoForPath(file.path, &info) != tvx::kPlatformOK) return false;
    static constexpr tb::OSType types[] = {tb::fourCC("JPEG"), tb::fourCC("JFIF"), tb::fourCC("GIFf"),
                                           tb::fourCC("GIF "), tb::fourCC("PNGf"), tb::fourCC("TIFF"),
                                           tb::fourCC("PICT")};
    // A listed file type is enough by itself, so a file without an extension can pass; the
    // extension is tried only after that.
    if (std::find(std::begin(types), std::end(types), info.fileType) != std::end(types)) return true;
    static const char* const extensions[] = {"gif", "jpg", "jpeg", "tiff", "tif", "png", "pict", "pct"};
    const std::string ext = lower(info.extension);
    for (const char* e : extensions)
        if (ext == e) return true;
    return false;
}

void AddPreviewSubmenu(const tvx::files::FileRef& file, tb::MenuRef menu, tb::MenuItemIndex index) {
    tb::MenuRef sub = nullptr;
    if (tb::CreateNewMenu(0, 0, &sub) != tb::noErr) return;
    tb::InsertMenu(sub, tb::kInsertHierarchicalMenu);
    tb::SetMenuItemHierarchicalMenu(menu, index, sub);
    tb::ReleaseMenu(sub);
    tb::MenuItemIndex preview = 0;
    tb::AppendMenuItemWithText(sub, "Preview", tb::kMenuItemAttrCustomDraw, kCmdOpen, &preview);
    // The index stays 0 when the append failed. The handler is installed without user data, so
    // this property is its only way to the file.
    if (preview) SetItemFileRef(sub, preview, file);
    tb::InstallEventHandler(tb::GetMenuEventTarget(sub), previewHandler(),
                            {{tb::kEventClassMenu, kEventMenuMeasureItemWidth},
                             {tb::kEventClassMenu, kEventMenuMeasureItemHeight},
                             {tb::kEventClassMenu, kEventMenuDrawItemContent}},
                            nullptr, nullptr);
    tb::ChangeMenuItemAttributes(menu, index, tb::kMenuItemAttrSubmenuParentChoosable, 0);
}

bool ReadPreviewImageSize(const std::string& path, int* width, int* height) {
    QImageReader reader(QString::fromStdString(path));
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();  // from the header; nothing is decoded
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0) return false;
    if (size.width() > kPreviewMaxImageSide || size.height() > kPreviewMaxImageSide) return false;
    // Both caps are needed: 16384 x 16384 passes the side check but holds 256 Mi pixels, four
    // times the pixel cap.
    if (std::int64_t(size.width()) * size.height() > kPreviewMaxImagePixels) return false;
    *width = size.width();
    *height = size.height();
    return true;
}

tb::OSStatus PreviewMenuEventHandler(tb::EventHandlerCallRef, tb::EventRef event, void*) {
    if (!event || event->eventClass() != tb::kEventClassMenu) return tb::eventNotHandledErr;
    switch (event->kind()) {
        case kEventMenuMeasureItemWidth:
            event->set(kEventParamMenuItemWidth, std::int16_t(kPreviewItemWidth));
            return tb::noErr;
        case kEventMenuMeasureItemHeight:
            event->set(kEventParamMenuItemHeight, std::int16_t(kPreviewSide));
            return tb::noErr;
        case kEventMenuDrawItemContent: {
            const auto menu = event->param<tb::MenuRef>(kEventParamDirectMenu);
            const auto item = event->param<std::uint16_t>(tb::kEventParamMenuItemIndex);
            const auto topLeft = event->param<tb::Point>(kEventParamMenuItemBoundsTopLeft);
            if (!menu || !item || !topLeft) return tb::noErr;
            const auto file = GetItemFileRef(*menu, *item);
            if (!file) return tb::noErr;
            int w = 0, h = 0;
            if (!ReadPreviewImageSize(file->path, &w, &h)) return tb::noErr;  // the item stays blank
            const PreviewRect r = PreviewFrame(w, h, int(topLeft->x), int(topLeft->y));
            // The frame is reported before drawing, so it is set even when there is no draw
            // surface or the decode fails.
            event->set(kEventParamPreviewFrameTopLeft, tb::Point{double(r.left), double(r.top)});
            event->set(kEventParamPreviewFrameBottomRight, tb::Point{double(r.right), double(r.bottom)});
            if (tb::ItemDrawContext* surface = tb::CurrentItemDrawContext())
                drawPicture(*surface, file->path, r);
            return tb::noErr;
        }
        default:
            return tb::eventNotHandledErr;
    }
}

}  // namespace halvard
