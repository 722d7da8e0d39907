// An open file descriptor owned by one object: closed when the object goes, handed on by move or
// release(). For the platform's own system calls; the engine never sees a descriptor.
#pragma once

#include <utility>

namespace tvx::files {

class Fd {
  public:
    explicit Fd(int fd = -1) noexcept : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held (an interrupted close still frees it) and holds `fd`.
    void reset(int fd = -1) noexcept;

  private:
    int fd_;
};

}  // namespace tvx::files
