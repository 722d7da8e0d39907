/*
 * Looks up the files behind a tree's nodes on several threads and gives the outcome to the nodes
 * on the thread that owns the tree. Run cuts the node list into batches; each thread claims a
 * batch, checks its paths into compact results and queues them under the mutex. Apply empties that
 * queue, rebuilds the full reference and catalog information for each node and makes the folder
 * totals once every node has been served. The queue is the only way results cross threads, and its
 * optional bound makes the checking threads wait for Apply.
 */
#include "engine/content/SourceCheck.h"

#include <algorithm>
#include <string>
#include <thread>

using namespace tvx;

FS_SourceCheck::FS_SourceCheck(FS_Tree* tree, std::vector<FS_Node*> nodes)
    : tree_(tree), nodes_(std::move(nodes)) {}

void FS_SourceCheck::Run(const std::atomic<bool>* cancel, const std::function<void()>& batchDone) {
    // Looking at a file is a system call or two that waits on the kernel, not on this process:
    // a few threads, each taking the next batch of neighbouring items, share the work.
    const std::size_t batches = (nodes_.size() + kBatch - 1) / kBatch;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // One checker for each thread, so none is shared between them.
        files::ItemChecker checker;
        const auto stopping = [&] {
            // Relaxed order is enough: the flags only ask for a stop, while the results themselves
            // cross threads under the mutex.
            return stopped_.load(std::memory_order_relaxed) ||
                   (cancel && cancel->load(std::memory_order_relaxed));
        };
        for (;;) {
            if (stopping()) return;
            // Gives each batch index to exactly one thread. Batches may finish in any order, which
            // is why each carries the index of its first node.
            const std::size_t b = next.fetch_add(1);
            if (b >= batches) return;
            Batch batch;
            batch.first = b * kBatch;
            // The last batch may be short: of 5000 nodes, batch 2 starts at 4096 and holds 904.
            const std::size_t end = std::min(nodes_.size(), batch.first + kBatch);
            batch.results.resize(end - batch.first);
            files::FileRef ref;
            files::CatalogInfo info;
            for (std::size_t i = batch.first; i < end; ++i) {
                Result& r = batch.results[i - batch.first];
                // Nodes not handed over yet are only read here; the owner writes none of them.
                const std::string_view path = nodes_[i]->GetFullPathName();
                r.status = checker.check(path, &ref, &info);
                if (r.status == kPlatformOK) keep(&r, path, ref, info);
            }
            {
                std::unique_lock<std::mutex> lock(mutex_);
                const auto room = [&] { return bound_ == 0 || ready_.size() < bound_; };
                ++holding_;
                taken_.wait(lock, [&] { return room() || stopping(); });
                --holding_;
                // The finished batch is dropped here, so its nodes are never counted as applied
                // and the totals stay unmade.
                if (!room()) return;  // stopped while waiting
                ready_.push_back(std::move(batch));
                mostWaiting_ = std::max(mostWaiting_, ready_.size());
            }
            // Called with the mutex released, so the callback may itself call Apply, which takes
            // it.
            if (batchDone) batchDone();
        }
    };
    // The calling thread works too: 10 batches give 3 helpers, 1 batch gives none, and with 0
    // batches nothing is subtracted, so the unsigned count cannot wrap.
    const std::size_t helpers = std::min<std::size_t>(batches, kThreads) - (batches ? 1 : 0);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
}

void FS_SourceCheck::SetBound(std::size_t batches) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bound_ = batches;
    }
    taken_.notify_all();
}

void FS_SourceCheck::Stop() {
    {
        // Under the lock: a thread between its test and its wait cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    taken_.notify_all();
}

std::size_t FS_SourceCheck::MostWaiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mostWaiting_;
}

std::size_t FS_SourceCheck::Holding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return holding_;
}

void FS_SourceCheck::keep(Result* r, std::string_view path, files::FileRef& ref,
                          const files::CatalogInfo& info) {
    // An empty refPath stands for "same as the checked path", which unpack fills in again; this
    // spares a string for most plain results.
    if (ref.path != path) r->refPath = std::move(ref.path);
    r->device = ref.device;
    r->inode = ref.inode;
    r->noFollow = ref.noFollow;
    // What a node reads of the catalog information (FS_FileWrapper, FS_Node::SetCheckedPath).
    r->volume = info.volume;
    r->nodeFlags = info.nodeFlags;
    r->mountPoint = info.isMountPoint;
    r->dataSize = info.dataLogicalSize;
    r->rsrcSize = info.rsrcLogicalSize;
    r->created = info.createDate;
    r->modified = info.contentModDate;
    r->fileType = info.fileType();
    r->creator = info.creator();
    r->finderFlags = info.finderFlags();
}

void FS_SourceCheck::unpack(Result& r, std::string_view path, files::FileRef* ref, files::CatalogInfo* info) {
    if (r.refPath.empty())
        ref->path.assign(path);
    else
        ref->path = std::move(r.refPath);
    ref->device = r.device;
    ref->inode = r.inode;
    ref->noFollow = r.noFollow;
    *info = files::CatalogInfo();
    // The information was reset first because Apply reuses one object for all nodes; fields not
    // kept hold their defaults, not the previous node's values.
    info->volume = r.volume;
    info->nodeFlags = r.nodeFlags;
    info->isMountPoint = r.mountPoint;
    info->dataLogicalSize = r.dataSize;
    info->rsrcLogicalSize = r.rsrcSize;
    info->createDate = r.created;
    info->contentModDate = r.modified;
    info->setFileType(r.fileType);
    info->setCreator(r.creator);
    info->setFinderFlags(r.finderFlags);
}

std::size_t FS_SourceCheck::Apply() {
    std::deque<Batch> taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping keeps the lock short: checking threads can queue more while the nodes are being
        // updated.
        taken.swap(ready_);
    }
    taken_.notify_all();
    std::size_t count = 0;
    files::FileRef ref;
    files::CatalogInfo info;
    for (Batch& batch : taken) {
        for (std::size_t k = 0; k < batch.results.size(); ++k) {
            FS_Node* node = nodes_[batch.first + k];
            Result& r = batch.results[k];
            // Both flags are read before SetCheckedPath, so that the stored values can be put back
            // after it.
            const bool folder = node->IsFolder();
            const bool expanded = node->IsExpanded();
            const std::string path = node->GetFullPathName();
            if (r.status == kPlatformOK) unpack(r, path, &ref, &info);
            node->SetCheckedPath(path.c_str(), r.status, ref, info);
            // A stored folder stays a folder and a stored file a file, whatever the path names now.
            node->SetFolder(folder);
            node->SetExpanded(expanded);
        }
        count += batch.results.size();
        batch.results = {};
    }
    applied_ += count;
    // With no nodes at all, 0 equals 0 and the first call makes the totals, so Finished() still
    // becomes true.
    if (applied_ == nodes_.size() && !totalsMade_) {
        totalsMade_ = true;
        if (tree_ && tree_->GetRootNode())
            tree_->GetRootNode()->CollectAndSetFolderSize(tree_->GetBlockSize());
    }
    return count;
}
