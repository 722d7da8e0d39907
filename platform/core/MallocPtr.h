// A block the C allocator made (the answer of an engine query that hands its caller a malloc'ed
// buffer), owned like any other object and freed with free().
#pragma once

#include <cstdlib>
#include <memory>

namespace tvx {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

template <class T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

}  // namespace tvx
