#include "engine/burn/imagefile/ImageFileFormat.h"

#include <strings.h>

#include <cstring>

#include "engine/burn/imagefile/CueImageFormat.h"
#include "engine/burn/imagefile/ISOImageFormat.h"

DiscImageKind discImageKindOfPath(const char* path) {
    if (path == nullptr) return DiscImageKind::KCD;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr || dot == name) return DiscImageKind::KCD;  // ".iso" alone is a hidden file's name
    if (strcasecmp(dot, ".iso") == 0) return DiscImageKind::ISO;
    if (strcasecmp(dot, ".cue") == 0) return DiscImageKind::Cue;
    return DiscImageKind::KCD;
}

std::unique_ptr<ImageFileFormat> imageFileFormatForPath(const char* path) {
    switch (discImageKindOfPath(path)) {
        case DiscImageKind::ISO:
            return std::make_unique<ISOImageFormat>();
        case DiscImageKind::Cue:
            return std::make_unique<CueImageFormat>();
        default:
            return nullptr;
    }
}
