// A file written under a temporary name beside the name it is for, and given that name only once it
// is whole: whoever opens the name meanwhile finds the file that was there or none, never half of a
// new one, and a run that fails or is cancelled leaves the name as it was. Disc images are written
// this way.
//
// The temporary name is the target's, hidden, with ".part-" and six random characters behind it
// (".x.iso.part-Ab3dE9"); it is created exclusively, never through a link, with the mode a new file
// gets (0666 less the umask). A target that exists and is no regular file (a device, a pipe) is
// written directly: there is no name to keep whole.
#pragma once

#include <string>

#include "platform/core/Status.h"
#include "platform/files/FileIO.h"

namespace tvx::files {

class PendingFile {
  public:
    PendingFile() = default;
    ~PendingFile();  // discards a file that was not committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Opens `file` for writing the bytes meant for `target` (a file open in it before is closed).
    // kFilesNotFound when the folder takes no new file.
    PlatformStatus create(const std::string& target, FileIO* file);
    // The temporary file becomes the target, replacing what had the name; the caller has closed it.
    // kFilesIOError when the rename fails (the temporary file is removed then).
    PlatformStatus commit();
    // Removes the temporary file (nothing when there is none, or the target was written directly).
    void discard();
    // Keeps the unfinished file under `name` (beside it, replacing what had that name) instead.
    PlatformStatus keepAs(const std::string& name);

    const std::string& target() const { return target_; }
    // Where the bytes go: the temporary path, or the target itself when written directly.
    const std::string& path() const { return temp_.empty() ? target_ : temp_; }
    bool pending() const { return !temp_.empty(); }

  private:
    std::string target_;
    std::string temp_;
};

}  // namespace tvx::files
