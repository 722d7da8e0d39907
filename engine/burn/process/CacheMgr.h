// The block cache: equal-sized buffers through which the reader thread of a burn hands blocks to
// the writer thread. Every buffer is at any moment in the queue of empty buffers, in the reader's
// hands, in the queue of filled buffers or in the writer's hands; the cache checks that each comes
// back from the side that took it. It never waits: "nothing now" is an answer (-1351), and the
// threads wait on their own condition variable.
//
// All memory is taken by Initialize; the queues are fixed rings, so a run allocates nothing.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/core/Status.h"

inline constexpr std::uint32_t kCacheNoIndex = 0xFFFFFFFFu;
inline constexpr std::uint32_t kCacheBufferSize = 131072;

struct CacheBlock {
    std::uint32_t dataBytes = 0;  // 0 for an empty buffer
    std::uint32_t blockSize = 0;  // bytes per block of that data (set by the reader)
    void* buffer = nullptr;
    std::uint32_t bufferSize = 0;
    std::uint32_t index = kCacheNoIndex;  // kCacheNoIndex: describes no buffer
};

class CacheMgr {
  public:
    CacheMgr(std::uint32_t totalBytes, std::uint32_t oneBufSize);
    virtual ~CacheMgr();
    CacheMgr(const CacheMgr&) = delete;
    CacheMgr& operator=(const CacheMgr&) = delete;

    // Allocates ceil(total / one) + 1 buffers (a buffer that cannot be had is left out) and queues
    // them empty. -1001 when either size is 0.
    virtual tvx::Status Initialize();
    virtual void Finalize();
    // Reader: take an empty buffer (one is always held back), hand it back filled or empty.
    virtual tvx::Status Popup_Empty(CacheBlock* out);
    virtual tvx::Status Push_Data(CacheBlock* block);
    // Writer: take the oldest filled buffer, hand it back written.
    virtual tvx::Status Popup_Data(CacheBlock* out);
    virtual tvx::Status Push_Empty(CacheBlock* block);

    std::uint32_t FreeBlocks() const;
    std::uint32_t WrittenBlocks() const;
    std::uint32_t TotalBlocks() const;
    std::uint32_t OneBufSize() const;
    void SetOneBufSize(std::uint32_t bytes);

  private:
    // A fixed-capacity first-in first-out queue of block records.
    class Ring {
      public:
        void reset(std::size_t capacity);
        bool push(const CacheBlock& b);
        bool pop(CacheBlock* out);
        std::uint32_t size() const { return count_; }

      private:
        std::vector<CacheBlock> slots_;
        std::size_t head_ = 0;
        std::uint32_t count_ = 0;
    };
    static bool sameBuffer(const CacheBlock& a, const CacheBlock& b) {
        return a.index == b.index && a.buffer == b.buffer;
    }

    mutable std::mutex mutex_;
    Ring dataQueue_;
    Ring emptyQueue_;
    std::vector<void*> buffers_;
    std::uint32_t oneBufSize_;
    std::uint32_t totalBytes_;
    std::uint32_t count_ = 0;
    CacheBlock emptyOut_;  // the empty block handed to the reader
    CacheBlock dataOut_;   // the data block handed to the writer
};
