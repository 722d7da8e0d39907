/*
 * Sends PCM bytes to an appended file or discards them, and reads from the environment which
 * output is wanted. Choosing and opening are separate: the parsed choice opens nothing itself.
 */
#include "platform/audio/PcmOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tvx::audio {

namespace {

class FileOutput : public PcmOutput {
  public:
    explicit FileOutput(int fd) : fd_(fd) {}
    ~FileOutput() override {
        if (fd_ >= 0) ::close(fd_);
    }
    bool write(const std::uint8_t* data, std::size_t bytes) override {
        while (fd_ >= 0 && bytes > 0) {
            const ssize_t w = ::write(fd_, data, bytes);
            if (w < 0 && errno == EINTR) continue;
            // Any other error, or a write of 0 bytes, ends the output for good: with fd_ at -1,
            // later calls return false, even for no bytes, and the destructor does not close
            // twice.
            if (w <= 0) {
                ::close(fd_);
                fd_ = -1;
                break;
            }
            data += w;
            bytes -= std::size_t(w);
        }
        return fd_ >= 0;
    }

  private:
    int fd_;
};

class NullOutput : public PcmOutput {
  public:
    bool write(const std::uint8_t*, std::size_t) override { return true; }
};

}  // namespace

std::unique_ptr<PcmOutput> makeFilePcmOutput(const std::string& path) {
    // An existing file keeps its contents and mode; a symbolic link as the last path component
    // fails the open.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return std::make_unique<FileOutput>(fd);
}

std::unique_ptr<PcmOutput> makeNullPcmOutput() {
    return std::make_unique<NullOutput>();
}

PcmOutputChoice pcmOutputFromEnvironment() {
    PcmOutputChoice c;
    const char* v = std::getenv("TVX_AUDIO_OUTPUT");
    if (!v) return c;
    if (std::strcmp(v, "null") == 0) {
        c.kind = PcmOutputChoice::Null;
    } else if (std::strncmp(v, "file:", 5) == 0 && v[5] != '\0') {
        // "file:/tmp/a" gives the path "/tmp/a"; a bare "file:" or unknown value leaves the
        // defaults.
        c.kind = PcmOutputChoice::File;
        c.path = v + 5;
    }
    return c;
}

}  // namespace tvx::audio
