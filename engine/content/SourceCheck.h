// Checks the sources of a tree's nodes in bulk: what a layout document names is looked at on disk
// once per item (ItemChecker), off the thread that owns the tree if need be, and handed to the
// nodes in batches on the owner's thread, so a window can show the tree before every file was
// looked at and fill the sizes in as they come.
//
// While a check runs the owner must leave the checked nodes in the tree and their paths as they
// are (a window refuses edits until Finished()); it may read them and apply results at any time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/FS_Tree.h"
#include "platform/files/Files.h"

class FS_SourceCheck {
  public:
    // On the owner's thread: the nodes of `tree` whose source paths are to be checked (each a node
    // whose path was kept unchecked, SetUncheckedPath), in an order where items of a folder come
    // together (as a tree map stores them).
    FS_SourceCheck(FS_Tree* tree, std::vector<FS_Node*> nodes);
    FS_SourceCheck(const FS_SourceCheck&) = delete;
    FS_SourceCheck& operator=(const FS_SourceCheck&) = delete;

    // On one thread at a time (a worker, or the owner's): looks at every source and hands the
    // results over in batches (kThreads threads at work, each batch handed over when done, in any
    // order), calling `batchDone` after each from the thread that made it. Stops after the current
    // batches when *cancel becomes true or Stop() is called; returns when every thread has stopped.
    void Run(const std::atomic<bool>* cancel = nullptr, const std::function<void()>& batchDone = {});
    // On the owner's thread, for a Run on another thread while the owner applies: a checking thread
    // holds a finished batch back while `batches` are waiting unapplied, until Apply() takes them,
    // so the results of a large tree never all wait at once. 0 (as made) waits for nothing; setting
    // it wakes the threads that wait. Never to be set while Run is on the owner's thread.
    void SetBound(std::size_t batches);
    // From any thread: the check stops after the current batches, threads waiting at the bound too
    // (*cancel alone does not wake them).
    void Stop();
    // On the owner's thread: gives the results handed over so far to their nodes (the node keeps its
    // folder and expanded flags as stored); after the last, the tree's folder totals are made
    // again. Answers how many nodes were given their results in this call.
    std::size_t Apply();
    // Every result applied (and the totals made).
    bool Finished() const { return totalsMade_; }
    std::size_t Count() const { return nodes_.size(); }
    std::size_t Applied() const { return applied_; }
    // The most batches ever waiting unapplied at once, and the threads holding one back now.
    std::size_t MostWaiting();
    std::size_t Holding();

    static constexpr std::size_t kBatch = 2048;
    static constexpr std::size_t kThreads = 4;

  private:
    // What a node takes of a check, kept small: a large layout's batches may all be waiting at
    // once. The reference's path is kept only where it is not the path checked.
    struct Result {
        std::string refPath;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t dataSize = 0;
        std::uint64_t rsrcSize = 0;
        std::int64_t created = 0;
        std::int64_t modified = 0;
        tvx::PlatformStatus status = 0;
        std::uint32_t volume = 0;
        std::uint32_t fileType = 0;
        std::uint32_t creator = 0;
        std::uint16_t nodeFlags = 0;
        std::uint16_t finderFlags = 0;
        bool noFollow = false;
        bool mountPoint = false;
    };
    static void keep(Result* r, std::string_view path, tvx::files::FileRef& ref,
                     const tvx::files::CatalogInfo& info);
    static void unpack(Result& r, std::string_view path, tvx::files::FileRef* ref,
                       tvx::files::CatalogInfo* info);
    struct Batch {
        std::size_t first = 0;  // index of the first node it holds
        std::vector<Result> results;
    };

    FS_Tree* tree_;
    std::vector<FS_Node*> nodes_;
    std::size_t applied_ = 0;  // owner's side
    bool totalsMade_ = false;
    std::mutex mutex_;
    std::condition_variable taken_;  // batches were applied, the bound changed or the check stopped
    std::deque<Batch> ready_;        // handed over, not yet applied
    std::size_t bound_ = 0;          // under mutex_
    std::size_t mostWaiting_ = 0;    // under mutex_
    std::size_t holding_ = 0;        // under mutex_
    std::atomic<bool> stopped_{false};
};
