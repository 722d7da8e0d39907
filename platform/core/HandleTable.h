// A table of 32-bit handles. Handles are numbered from 1 in the order objects are added and are
// never given out twice in one table's life; 0 is "none". A value may be reserved (the engine
// reserves 0xFFFFFFFF for its disc-image pseudo-drive) and is then never issued.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tvx {

using Handle32 = std::uint32_t;
inline constexpr Handle32 kNoHandle = 0;

template <class T>
class HandleTable {
  public:
    explicit HandleTable(Handle32 reserved = 0xFFFFFFFFu) : reserved_(reserved) {}

    // Adds an object; answers its new handle, or kNoHandle once the handle space is spent.
    Handle32 add(std::shared_ptr<T> object) {
        std::lock_guard<std::mutex> g(mutex_);
        if (next_ == 0 || next_ == reserved_) return kNoHandle;
        const Handle32 h = next_++;
        objects_.emplace(h, std::move(object));
        return h;
    }

    std::shared_ptr<T> find(Handle32 h) const {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = objects_.find(h);
        return it == objects_.end() ? nullptr : it->second;
    }

    // Removes a handle and answers its object (null when unknown).
    std::shared_ptr<T> remove(Handle32 h) {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = objects_.find(h);
        if (it == objects_.end()) return nullptr;
        auto object = std::move(it->second);
        objects_.erase(it);
        return object;
    }

    // Every live handle in ascending order.
    std::vector<Handle32> handles() const {
        std::lock_guard<std::mutex> g(mutex_);
        std::vector<Handle32> out;
        out.reserve(objects_.size());
        for (const auto& kv : objects_) out.push_back(kv.first);
        return out;
    }

    std::size_t size() const {
        std::lock_guard<std::mutex> g(mutex_);
        return objects_.size();
    }

    // Empties the table; handles already issued stay spent.
    void clear() {
        std::lock_guard<std::mutex> g(mutex_);
        objects_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::map<Handle32, std::shared_ptr<T>> objects_;
    Handle32 next_ = 1;
    Handle32 reserved_;
};

}  // namespace tvx
