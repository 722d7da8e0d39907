/*
 * Gives modules their means to redirect code, look up symbols and log. A patch goes into a toolbox
 * function's slot if the address has one, otherwise into the methods that run that implementation.
 * Symbol look-up first checks the image against the list of loaded ones, and grwprintf leaves its
 * work to grwvprintf.
 */
#include "platform/graftwork/Graftwork.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/toolbox/Exports.h"
#include "platform/toolbox/MainThread.h"
#include "platform/toolbox/Runtime.h"

extern "C" void* GRWPatchCreate(const void* address, const void* replacement) {
    TB_ASSERT_MAIN_THREAD();
    if (!address || !replacement) return nullptr;
    if (void** slot = tb::PatchSlotForAddress(address)) {
        void* previous = *slot;
        *slot = const_cast<void*>(replacement);
        return previous;
    }
    const auto imp = reinterpret_cast<tb::objc::IMP>(const_cast<void*>(address));
    const auto methods = tb::objc::methodsWithImplementation(imp);
    if (methods.empty()) return nullptr;
    for (tb::objc::Method* m : methods)
        tb::objc::method_setImplementation(m,
                                           reinterpret_cast<tb::objc::IMP>(const_cast<void*>(replacement)));
    // The methods now run `replacement`, so a further patch has to name that address to find them.
    return const_cast<void*>(address);
}

std::vector<std::string> GRWCopyLoadedImages() {
    std::vector<std::string> images;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name ? info->dlpi_name : "");
            // Zero keeps the iteration going; any other value would stop it after this image.
            return 0;
        },
        &images);
    return images;
}

extern "C" void* GRWFindSymbol(const char* imagePath, const char* symbolName) {
    if (!imagePath || !*imagePath || !symbolName || !*symbolName) return nullptr;
    bool loaded = false;
    for (const auto& image : GRWCopyLoadedImages())
        if (image == imagePath) loaded = true;
    if (!loaded) return nullptr;
    // RTLD_NOLOAD: an image that is not loaded already is never loaded by a look-up.
    void* handle = ::dlopen(imagePath, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return nullptr;
    // The address outlives the dlclose, which gives back only the reference taken by dlopen here.
    void* symbol = ::dlsym(handle, symbolName);
    ::dlclose(handle);
    return symbol;
}

extern "C" void grwvprintf(const char* format, va_list args) {
    if (!format) return;
    // Sized to the message: one naming a long path is told whole.
    va_list again;
    // The measuring pass uses up `args`, so the writing pass needs its own copy.
    va_copy(again, args);
    const int body = std::vsnprintf(nullptr, 0, format, args);
    if (body < 0) {
        va_end(again);
        return;
    }
    std::string text = std::to_string(int(::getpid())) + ": ";
    const std::size_t head = text.size();
    text.resize(head + std::size_t(body));
    // With pid 42 and "hi", `head` is 4 and `body` 2. The extra byte is the terminator, which
    // lands on the string's own.
    std::vsnprintf(text.data() + head, std::size_t(body) + 1, format, again);
    va_end(again);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

extern "C" void grwprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    grwvprintf(format, args);
    va_end(args);
}
