// The one lock of a layout's content (its tree and its track list). The content calls of
// ContentTree.h do not serialise themselves: the window's own calls and the pre-burn workers
// (walk, totals, planning) take this lock around them, never across a hand-back to the window.
// The window's own calls may nest (a command calling another), so one thread may take it again.
#pragma once

#include <mutex>

class FS_ContentLock {
  public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

  private:
    std::recursive_mutex mutex_;
};

// Holds the lock for a scope; a null lock (content not shared with a worker) holds nothing.
class FS_ContentGuard {
  public:
    explicit FS_ContentGuard(FS_ContentLock* lock) : lock_(lock) {
        if (lock_) lock_->lock();
    }
    ~FS_ContentGuard() {
        if (lock_) lock_->unlock();
    }
    FS_ContentGuard(const FS_ContentGuard&) = delete;
    FS_ContentGuard& operator=(const FS_ContentGuard&) = delete;

  private:
    FS_ContentLock* lock_;
};
