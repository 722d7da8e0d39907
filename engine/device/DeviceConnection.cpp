// The drive registry: drives and media as the platform registry announces them, the references
// handed out for them, and the list and disc callbacks.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "engine/device/DeviceConnectionInternal.h"
#include "platform/core/ByteOrder.h"
#include "platform/device/DriveBackend.h"
#include "platform/device/Mmc.h"
#include "platform/runloop/RunLoop.h"

using tvx::device::DriveBackend;
using tvx::device::DriveProperties;

namespace {

class RegistrySink final : public tvx::device::DriveEventSink {
  public:
    void drivesAppeared(const std::vector<std::string>& paths) override;
    void drivesDisappeared(const std::vector<std::string>& paths) override;
    void mediaChanged(const std::vector<std::string>& mediumPaths) override;
};

struct Registry {
    std::mutex lock;  // the innermost lock: taken briefly, never held while calling out
    std::shared_ptr<DriveBackend> backend;
    bool started = false;
    // The run loop the back-end was started on, and the handler that ends the registry with it.
    tvx::RunLoop* loop = nullptr;
    tvx::RunLoop::Id loopEndHandler = 0;
    std::map<DC_DeviceRef, std::shared_ptr<myMMCDevice>> devices;
    // Drives being removed: their paths stay readable until the list callbacks have run.
    std::map<DC_DeviceRef, std::shared_ptr<myMMCDevice>> leaving;
    std::map<DC_ListUpdateCallback, void*> listCallbacks;
    std::map<DC_DiscChangedCallback, void*> discCallbacks;
    DC_DeviceRef nextRef = 1;
    RegistrySink sink;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Copies a registry text into a fixed field, cut to the field's size without splitting a UTF-8
// character; the rest of the field stays zero.
void copyText(char* field, std::size_t fieldSize, const std::string& text) {
    std::memset(field, 0, fieldSize);
    std::size_t n = std::min(text.size(), fieldSize - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(field, text.data(), n);
}

// The buffer size from the capabilities page (MODE SENSE(10) page 0x2A, current values, 64 bytes),
// asked through the drive interface without exclusive access.
std::uint32_t readBufferSizeKB(tvx::device::DriveInterface& drive) {
    std::uint8_t data[64] = {};
    tvx::device::ScsiRequest q;
    tvx::mmc::placeCdb(q.cdb, tvx::mmc::modeSense10Cdb(tvx::mmc::page::kCurrentValues,
                                                       tvx::mmc::page::kCapabilities, sizeof data));
    q.cdbLength = 10;
    q.buffer = data;
    q.length = sizeof data;
    q.direction = tvx::device::DataDirection::FromDevice;
    q.timeoutMs = 30000;
    tvx::device::ScsiResult r;
    if (drive.query(q, r) != tvx::kPlatformOK || r.taskStatus != tvx::device::kTaskGood) return 0;
    const std::size_t page = 8 + tvx::getBE16(data + 6);
    if (page + 14 > sizeof data || (data[page] & tvx::mmc::page::kCodeMask) != tvx::mmc::page::kCapabilities)
        return 0;
    return tvx::getBE16(data + page + 12);
}

std::shared_ptr<myMMCDevice> identify(DriveBackend& backend, const std::string& path) {
    if (path.empty()) return nullptr;
    DriveProperties props;
    if (backend.readProperties(path, props) != tvx::kPlatformOK) return nullptr;
    auto d = std::make_shared<myMMCDevice>();
    d->path = path;
    d->device.kind = props.authoring ? 2 : 1;
    copyText(d->device.interconnect, sizeof d->device.interconnect, props.interconnect);
    copyText(d->device.vendorName, sizeof d->device.vendorName, props.vendor);
    copyText(d->device.productName, sizeof d->device.productName, props.product);
    copyText(d->device.revisionLevel, sizeof d->device.revisionLevel, props.revision);
    if (d->device.kind == 2) {
        d->mmcInterface = backend.openDriveInterface(path);
        if (!d->mmcInterface) return nullptr;  // an authoring drive we cannot talk to is not listed
        d->device.bufferSizeKB = readBufferSizeKB(*d->mmcInterface);
    }
    return d;
}

void callListCallbacks() {
    std::map<DC_ListUpdateCallback, void*> copy;
    {
        std::lock_guard<std::mutex> g(registry().lock);
        copy = registry().listCallbacks;
    }
    for (const auto& [cb, user] : copy) cb(user);
}

void callDiscCallbacks(DC_DeviceRef ref) {
    std::map<DC_DiscChangedCallback, void*> copy;
    {
        std::lock_guard<std::mutex> g(registry().lock);
        copy = registry().discCallbacks;
    }
    for (const auto& [cb, user] : copy) cb(user, ref);
}

std::shared_ptr<DriveBackend> currentBackend() {
    std::lock_guard<std::mutex> g(registry().lock);
    return registry().started ? registry().backend : nullptr;
}

void RegistrySink::drivesAppeared(const std::vector<std::string>& paths) {
    auto backend = currentBackend();
    if (!backend) return;
    for (const auto& path : paths) {
        auto d = identify(*backend, path);
        if (!d) continue;
        std::lock_guard<std::mutex> g(registry().lock);
        auto& r = registry();
        const bool known = std::any_of(r.devices.begin(), r.devices.end(),
                                       [&](const auto& kv) { return kv.second->path == path; });
        if (known || r.nextRef == kDC_ImageDeviceRef) continue;
        d->device.deviceRef = r.nextRef++;
        r.devices.emplace(d->device.deviceRef, d);
    }
    callListCallbacks();
}

void RegistrySink::drivesDisappeared(const std::vector<std::string>& paths) {
    auto backend = currentBackend();
    if (!backend) return;
    std::vector<std::pair<DC_DeviceRef, std::string>> remaining;
    {
        std::lock_guard<std::mutex> g(registry().lock);
        auto& r = registry();
        for (auto it = r.devices.begin(); it != r.devices.end();) {
            if (std::find(paths.begin(), paths.end(), it->second->path) != paths.end()) {
                r.leaving.insert(*it);
                it = r.devices.erase(it);
            } else {
                remaining.emplace_back(it->first, it->second->path);
                ++it;
            }
        }
    }
    // Sweep: drop every drive whose path no longer resolves (asked outside the registry lock).
    std::vector<DC_DeviceRef> gone;
    for (const auto& [ref, path] : remaining)
        if (!backend->pathResolves(path)) gone.push_back(ref);
    {
        std::lock_guard<std::mutex> g(registry().lock);
        auto& r = registry();
        for (DC_DeviceRef ref : gone) {
            auto it = r.devices.find(ref);
            if (it == r.devices.end()) continue;
            r.leaving.insert(*it);
            r.devices.erase(it);
        }
    }
    callListCallbacks();
    std::map<DC_DeviceRef, std::shared_ptr<myMMCDevice>> released;
    {
        std::lock_guard<std::mutex> g(registry().lock);
        released.swap(registry().leaving);
    }
    // `released` drops the registry's shares here; a command still running keeps its own.
}

void RegistrySink::mediaChanged(const std::vector<std::string>& mediumPaths) {
    for (const auto& mediumPath : mediumPaths) {
        DC_DeviceRef ref = kDC_NoDevice;
        if (!mediumPath.empty()) {
            std::lock_guard<std::mutex> g(registry().lock);
            for (const auto& [r, d] : registry().devices) {
                // The drive's path must be a whole prefix: ".../sr1" never owns ".../sr10/...".
                const std::string& p = d->path;
                if (mediumPath.compare(0, p.size(), p) == 0 &&
                    (mediumPath.size() == p.size() || mediumPath[p.size()] == '/')) {
                    ref = r;
                    break;
                }
            }
        }
        callDiscCallbacks(ref);
    }
}

}  // namespace

void DC_SetBackend(std::shared_ptr<DriveBackend> backend) {
    std::lock_guard<std::mutex> g(registry().lock);
    registry().backend = std::move(backend);
}

std::shared_ptr<DriveBackend> DC_Backend() {
    return currentBackend();
}

tvx::Status DC_Init(void*) {
    std::shared_ptr<DriveBackend> backend;
    {
        std::lock_guard<std::mutex> g(registry().lock);
        auto& r = registry();
        if (r.started || !r.backend) return tvx::kNoErr;  // no platform registry: nothing is ever listed
        backend = r.backend;
    }
    // Answering success here would read as a machine without drives.
    tvx::RunLoop& loop = tvx::RunLoop::current();
    if (backend->start(loop, registry().sink) != tvx::kPlatformOK) return kDC_ErrNoRegistry;
    // However the program ends (a return from main, exit() when the display goes away), the
    // registry and its back-end leave the loop while it still exists: the loop of the thread ends
    // before the registry's static storage does.
    const tvx::RunLoop::Id endHandler = loop.addEndHandler([] { DC_Term(); });
    {
        std::lock_guard<std::mutex> g(registry().lock);
        registry().started = true;
        registry().loop = &loop;
        registry().loopEndHandler = endHandler;
    }
    // Announce what is present already: drives appearing, the sweep of drives gone, then media.
    registry().sink.drivesAppeared(backend->presentDrives());
    registry().sink.drivesDisappeared({});
    for (const auto& medium : backend->presentMedia()) registry().sink.mediaChanged({medium});
    return tvx::kNoErr;
}

namespace {

std::mutex& termHandlersLock() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<void (*)()>& termHandlers() {
    static auto* handlers = new std::vector<void (*)()>;
    return *handlers;
}

}  // namespace

void DC_AddTermHandler(void (*handler)()) {
    if (!handler) return;
    std::lock_guard<std::mutex> g(termHandlersLock());
    auto& handlers = termHandlers();
    if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end()) handlers.push_back(handler);
}

void DC_Term() {
    std::vector<void (*)()> handlers;
    {
        std::lock_guard<std::mutex> g(termHandlersLock());
        handlers = termHandlers();
    }
    for (auto handler : handlers) handler();
    std::shared_ptr<DriveBackend> backend;
    std::map<DC_DeviceRef, std::shared_ptr<myMMCDevice>> released;
    tvx::RunLoop* loop = nullptr;
    tvx::RunLoop::Id endHandler = 0;
    {
        std::lock_guard<std::mutex> g(registry().lock);
        auto& r = registry();
        if (r.started) backend = r.backend;
        r.started = false;
        loop = std::exchange(r.loop, nullptr);
        endHandler = std::exchange(r.loopEndHandler, 0);
        released.swap(r.devices);
        r.leaving.clear();
        r.listCallbacks.clear();
        r.discCallbacks.clear();
    }
    if (backend) backend->stop();
    if (loop && endHandler) loop->removeEndHandler(endHandler);
}

short DC_GetConnectedDeviceList(DC_Device** out) {
    if (!out) return 0;
    std::lock_guard<std::mutex> g(registry().lock);
    const auto& devices = registry().devices;
    // Never a zero-byte request: an empty list is still an allocation the caller frees.
    auto* list =
        static_cast<DC_Device*>(std::malloc(std::max<std::size_t>(1, devices.size()) * sizeof(DC_Device)));
    *out = list;
    if (!list) return 0;
    short n = 0;
    for (const auto& kv : devices) list[n++] = kv.second->device;
    return n;
}

bool DC_GetDevicePath(DC_DeviceRef device, std::string* path) {
    std::lock_guard<std::mutex> g(registry().lock);
    auto& r = registry();
    auto it = r.devices.find(device);
    if (it == r.devices.end()) {
        it = r.leaving.find(device);
        if (it == r.leaving.end()) return false;
    }
    if (path) *path = it->second->path;
    return true;
}

tvx::Status DC_InstallListUpdateCallback(DC_ListUpdateCallback callback, void* userData) {
    if (!callback) return tvx::kNoErr;
    std::lock_guard<std::mutex> g(registry().lock);
    registry().listCallbacks.emplace(callback, userData);  // a second installation keeps the first data
    return tvx::kNoErr;
}

void DC_RemoveListUpdateCallback(DC_ListUpdateCallback callback) {
    std::lock_guard<std::mutex> g(registry().lock);
    registry().listCallbacks.erase(callback);
}

tvx::Status DC_InstallDiscChangedCallback(DC_DiscChangedCallback callback, void* userData) {
    if (!callback) return tvx::kNoErr;
    std::lock_guard<std::mutex> g(registry().lock);
    registry().discCallbacks.emplace(callback, userData);
    return tvx::kNoErr;
}

void DC_RemoveDiscChangedCallback(DC_DiscChangedCallback callback) {
    std::lock_guard<std::mutex> g(registry().lock);
    registry().discCallbacks.erase(callback);
}

std::shared_ptr<myMMCDevice> GetMMCDeviceData(DC_DeviceRef device) {
    std::lock_guard<std::mutex> g(registry().lock);
    auto it = registry().devices.find(device);
    return it == registry().devices.end() ? nullptr : it->second;
}

bool GetServiceObject(DC_DeviceRef device, std::string* path) {
    auto d = GetMMCDeviceData(device);
    auto backend = currentBackend();
    if (!d || !backend || !backend->pathResolves(d->path)) return false;
    if (path) *path = d->path;
    return true;
}
