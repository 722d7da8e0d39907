// The temporary-folder manager: every temporary file of the application comes from it. Made by
// the application at the end of launching; the volume list and file hand-out come with the layout
// window's core.
#pragma once

#include <string>

class TempFolderMgr {
  public:
    explicit TempFolderMgr(std::string folderName) : folderName_(std::move(folderName)) {}
    const std::string& folderName() const { return folderName_; }

  private:
    std::string folderName_;
};

extern TempFolderMgr* tmpFolderMgr;
