/*
 * Passes a fixed set of malloc'd buffers round a loop between a reader and a writer. A buffer goes
 * from the empty queue through Popup_Empty and Push_Data to the data queue, then through
 * Popup_Data and Push_Empty back. One mutex guards both queues and the records of the block each
 * side holds, against which a returned block is checked. Initialize must come before the first
 * pop, since until then both queues have no slots.
 */
#include "engine/burn/process/CacheMgr.h"

#include <cstdlib>

#include "engine/burn/BurnStatus.h"

void CacheMgr::Ring::reset(std::size_t capacity) {
    slots_.assign(capacity, CacheBlock{});
    head_ = 0;
    count_ = 0;
}

bool CacheMgr::Ring::push(const CacheBlock& b) {
    if (count_ >= slots_.size()) return false;
    // With 4 slots, head 3 and 2 held, the new block goes to slot (3 + 2) % 4 = 1. A ring of
    // capacity 0 has already returned, so the modulo never divides by zero.
    slots_[(head_ + count_) % slots_.size()] = b;
    ++count_;
    return true;
}

bool CacheMgr::Ring::pop(CacheBlock* out) {
    if (count_ == 0) return false;
    *out = slots_[head_];
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return true;
}

CacheMgr::CacheMgr(std::uint32_t totalBytes, std::uint32_t oneBufSize)
    : oneBufSize_(oneBufSize), totalBytes_(totalBytes) {}

CacheMgr::~CacheMgr() {
    Finalize();
}

tvx::Status CacheMgr::Initialize() {
    if (totalBytes_ == 0 || oneBufSize_ == 0) return tvx::kErrBadArgument;
    // Finalize takes the same non-recursive mutex, so it has to run before the lock below.
    Finalize();
    std::lock_guard<std::mutex> g(mutex_);
    // Rounded up in 64 bits, plus one for the buffer held back: 300000 bytes in 131072-byte
    // buffers give 3 + 1 = 4.
    const std::uint64_t wanted = (std::uint64_t(totalBytes_) + oneBufSize_ - 1) / oneBufSize_ + 1;
    buffers_.reserve(wanted);
    for (std::uint64_t i = 0; i < wanted; ++i)
        if (void* b = std::malloc(oneBufSize_)) buffers_.push_back(b);
    count_ = std::uint32_t(buffers_.size());
    // Each ring can hold every buffer, so the pushes elsewhere ignore the result.
    emptyQueue_.reset(count_);
    dataQueue_.reset(count_);
    for (std::uint32_t i = 0; i < count_; ++i)
        emptyQueue_.push(CacheBlock{0, 0, buffers_[i], oneBufSize_, i});
    emptyOut_ = CacheBlock{};
    dataOut_ = CacheBlock{};
    return tvx::kNoErr;
}

void CacheMgr::Finalize() {
    std::lock_guard<std::mutex> g(mutex_);
    for (void* b : buffers_) std::free(b);
    buffers_.clear();
    emptyQueue_.reset(0);
    dataQueue_.reset(0);
    count_ = 0;
    emptyOut_ = CacheBlock{};
    dataOut_ = CacheBlock{};
}

tvx::Status CacheMgr::Popup_Empty(CacheBlock* out) {
    if (out == nullptr) return tvx::kErrBadArgument;
    std::lock_guard<std::mutex> g(mutex_);
    // The reader holds one block at a time and must return it through Push_Data first.
    if (emptyOut_.index != kCacheNoIndex) return kCM_ErrProtocol;
    if (emptyQueue_.size() < 2) return kCM_ErrNothingNow;
    emptyQueue_.pop(&emptyOut_);
    *out = emptyOut_;
    if (emptyOut_.buffer == nullptr || emptyOut_.bufferSize != oneBufSize_) return -1;
    return tvx::kNoErr;
}

tvx::Status CacheMgr::Push_Data(CacheBlock* block) {
    if (block == nullptr) return tvx::kErrBadArgument;
    std::lock_guard<std::mutex> g(mutex_);
    if (emptyOut_.index == kCacheNoIndex || !sameBuffer(*block, emptyOut_) ||
        emptyOut_.bufferSize != oneBufSize_)
        return kCM_ErrProtocol;
    // Only the two data sizes come from the caller; pointer, capacity and index stay as recorded
    // here.
    CacheBlock b = emptyOut_;
    b.dataBytes = block->dataBytes;
    b.blockSize = block->blockSize;
    // A block returned without data goes straight back to the empty queue, so the writer never
    // sees it.
    if (b.dataBytes == 0)
        emptyQueue_.push(b);
    else
        dataQueue_.push(b);
    emptyOut_ = CacheBlock{};
    return tvx::kNoErr;
}

tvx::Status CacheMgr::Popup_Data(CacheBlock* out) {
    if (out == nullptr) return tvx::kErrBadArgument;
    std::lock_guard<std::mutex> g(mutex_);
    if (!dataQueue_.pop(&dataOut_)) return kCM_ErrNothingNow;
    *out = dataOut_;
    return tvx::kNoErr;
}

tvx::Status CacheMgr::Push_Empty(CacheBlock* block) {
    if (block == nullptr) return tvx::kErrBadArgument;
    std::lock_guard<std::mutex> g(mutex_);
    if (dataOut_.index == kCacheNoIndex || !sameBuffer(*block, dataOut_) ||
        dataOut_.bufferSize != oneBufSize_)
        return kCM_ErrProtocol;
    CacheBlock b = dataOut_;
    b.dataBytes = 0;
    emptyQueue_.push(b);
    dataOut_ = CacheBlock{};
    return tvx::kNoErr;
}

std::uint32_t CacheMgr::FreeBlocks() const {
    std::lock_guard<std::mutex> g(mutex_);
    return emptyQueue_.size();
}

std::uint32_t CacheMgr::WrittenBlocks() const {
    std::lock_guard<std::mutex> g(mutex_);
    return dataQueue_.size();
}

std::uint32_t CacheMgr::TotalBlocks() const {
    std::lock_guard<std::mutex> g(mutex_);
    return count_;
}

std::uint32_t CacheMgr::OneBufSize() const {
    std::lock_guard<std::mutex> g(mutex_);
    return oneBufSize_;
}

// Changes only the recorded size; buffers already allocated keep theirs and fail the size checks.
void CacheMgr::SetOneBufSize(std::uint32_t bytes) {
    std::lock_guard<std::mutex> g(mutex_);
    oneBufSize_ = bytes;
}
