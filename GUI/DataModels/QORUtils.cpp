/*
 * Passes the free-room question on unchanged to the temporary-folder manager's static method.
 */
#include "GUI/DataModels/QORUtils.h"

#include "GUI/DataModels/TempFolderMgr.h"

std::uint64_t QORUtils::freeBytesAtPath(const std::string& path) {
    return TempFolderMgr::freeBytesAtPath(path);
}
