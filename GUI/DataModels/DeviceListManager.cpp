/*
 * Keeps a table of the connected drives, followed by two pseudo-drives for disc images, first the
 * reader and then the writer. Each drive starts from what the source reports and the default
 * capabilities; matching database records then overwrite those capabilities and mark the drive
 * supported. updateDeviceList rebuilds the table, carries over the entries of drives still present
 * and posts a notification after its lock scope. The queries take the same recursive mutex, so
 * they can call each other. An index holds until the next rebuild, so a caller that keeps a drive
 * for longer should keep its reference.
 */
#include "GUI/DataModels/DeviceListManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/burn/profile/WriteSpeed.h"
#include "platform/notify/NotificationCenter.h"

DeviceListManager* g_updatedDeviceList = nullptr;

namespace {

// Last bit that the speed texts read: a CD mask uses all 32 bits, a DVD mask bits 0 to 10.
constexpr int kCDHighestSpeedBit = 31;
constexpr int kDVDHighestSpeedBit = 10;

// The Sony models that write session-at-once data with WRITE CONTINUE.
constexpr const char* kSonyWriteContinueModels[] = {
    "CD-RW  CRX110E", "CD-RW  CRX120E", "CD-RW  CRX510E", "CD-RW  CRX140E",
    "CD-RW  CRX140S", "CD-RW  CRX500E", "CD-RW  CRX145S", "CD-RW  CRX145E",
    "CD-RW  CRX160S", "CD-RW  CRX160E", "CD-RW  CRX700E", "CD-RW  CRX10U",
    "CD-RW  CRX75L",  "CD-RW  CRX200E", "CD-RW  CRX168E", "CD-RW  CRX175A",
};

// Copies a NUL-terminated field, always terminating the copy.
template <std::size_t N>
void copyField(char (&to)[N], const char (&from)[N]) {
    // Copies the whole array, then overwrites the last byte, so a field filled to the end loses
    // its last character but can be read as a string.
    std::memcpy(to, from, N);
    to[N - 1] = '\0';
}

template <std::size_t N>
bool fieldEquals(const char (&field)[N], const char* text) {
    // The length test refuses a text that could not fit with its terminator; without it, strncmp
    // would accept a longer text whose first N characters agree.
    const std::size_t len = std::strlen(text);
    return len < N && std::strncmp(field, text, N) == 0;
}

}  // namespace

const char* deviceStatusKey(std::uint32_t status) {
    switch (status) {
        case kDriveReady:
            return "Drive Ready";
        case kDriveErasing:
            return "Drive Erasing";
        case kDriveBurning:
            return "Drive Burning";
        case kDriveBusy:
            return "Drive Busy";
        default:
            return "";
    }
}

// Each set bit is one speed step, listed from the lowest up: the mask 5 names steps 0 and 2, with
// a comma between them. The bound of 32 keeps the shift defined whatever highestBit is passed.
std::string speedListText(std::uint32_t set, int highestBit) {
    if (set == 0) return "N/A";
    std::string out;
    for (int bit = 0; bit <= highestBit && bit < 32; ++bit) {
        if (!(set & (1u << bit))) continue;
        if (!out.empty()) out += ", ";
        out += std::to_string(WriteSpeed::ofStep(bit).factor());
    }
    return out;
}

void DeviceListManager::DeviceListDeleter::operator()(DC_Device* p) const {
    // The drive list is released with free, so a replacement source must allocate it with malloc
    // or a relative of it.
    std::free(p);
}

DeviceListManager::DeviceListManager() : DeviceListManager(Options{}) {}

DeviceListManager::DeviceListManager(Options options) : options_(std::move(options)) {
    if (!options_.source) options_.source = DC_GetConnectedDeviceList;
    std::lock_guard<std::recursive_mutex> g(mutex_);
    // Must be set before the list is built, because itemFromDevice copies it into each drive.
    defaultDeviceCap = kDefaultDeviceCap;
    setupCurrentConnectionDriveList();
    processBDBDatabase();
    // Counted after the database was applied, so that a reader-only drive with a record counts from
    // the start, as it will after every rebuild.
    recountSupported();
}

DeviceListManager::~DeviceListManager() = default;

// Frees the previous list before asking for the new one, so no pointer into the old list may be
// kept across this call. A null list or a count below 1 gives 0, and callers then read no element.
int DeviceListManager::readConnectedDrives() {
    g_deviceList.reset();
    DC_Device* list = nullptr;
    const short n = options_.source(&list);
    g_deviceList.reset(list);
    return list && n > 0 ? n : 0;
}

DeviceItem DeviceListManager::itemFromDevice(const DC_Device& d) const {
    DeviceItem item;
    item.deviceRef = d.deviceRef;
    item.kind = d.kind;
    copyField(item.interconnect, d.interconnect);
    copyField(item.vendorName, d.vendorName);
    copyField(item.productName, d.productName);
    copyField(item.revisionLevel, d.revisionLevel);
    item.bufferSizeKB = d.bufferSizeKB;
    // A first guess from the kind of drive; a database record can still turn a reader into a
    // supported drive.
    item.bSupported = d.kind != kDeviceKindReader ? 1 : 0;
    item.deviceCap = defaultDeviceCap;
    return item;
}

// Both pseudo-drives carry the same reference and differ in bSupported alone. A lookup by that
// reference therefore finds the reader, which comes first in the table.
DeviceItem DeviceListManager::pseudoDrive(bool writer) {
    DeviceItem item;
    item.deviceRef = kDC_ImageDeviceRef;
    item.bSupported = writer ? 1 : 0;
    return item;
}

void DeviceListManager::recountSupported() {
    numSupportedDevices = 0;
    for (const auto& item : deviceList)
        if (item.bSupported == 1) ++numSupportedDevices;
}

void DeviceListManager::setupCurrentConnectionDriveList() {
    const int n = readConnectedDrives();
    deviceList.clear();
    numAllDevices = numSupportedDevices = 0;
    try {
        // Room for the two pseudo-drives as well: two connected drives give four entries, with the
        // image reader at index 2 and the image writer at index 3. Reserving up front puts the
        // table's allocation inside the try.
        deviceList.reserve(std::size_t(n) + 2);
    } catch (const std::bad_alloc&) {
        return;  // an empty table, without even the pseudo-drives
    }
    for (int i = 0; i < n; ++i) deviceList.push_back(itemFromDevice(g_deviceList.get()[i]));
    deviceList.push_back(pseudoDrive(false));
    deviceList.push_back(pseudoDrive(true));
    numAllDevices = std::uint32_t(deviceList.size());
    recountSupported();
}

bool DeviceListManager::updateDeviceList() {
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        const int n = readConnectedDrives();
        // Built beside the current table, so a failed reservation returns with the old entries and
        // counts still in use.
        std::vector<DeviceItem> table;
        try {
            table.reserve(std::size_t(n) + 2);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (int i = 0; i < n; ++i) {
            const DC_Device& d = g_deviceList.get()[i];
            const DeviceItem* kept = nullptr;
            for (const auto& old : deviceList) {
                if (old.deviceRef == d.deviceRef) {
                    kept = &old;
                    break;
                }
            }
            if (kept) {
                // Copying the old entry preserves the drive's status, disc information and
                // capabilities across the rebuild. The pointer leads into deviceList, which must
                // not change before the loop ends.
                table.push_back(*kept);
            } else {
                table.push_back(itemFromDevice(d));
                // A newly connected drive needs its records applied here, since the pass over the
                // whole table runs in the constructor alone.
                processBDBDatabaseForDrive(table, int(table.size()) - 1);
            }
        }
        table.push_back(pseudoDrive(false));
        table.push_back(pseudoDrive(true));
        deviceList = std::move(table);
        numAllDevices = std::uint32_t(deviceList.size());
        recountSupported();
    }
    // Observers call back into the manager: post only after the lock is released.
    tvx::NotificationCenter& center =
        options_.center ? *options_.center : tvx::NotificationCenter::defaultCenter();
    // The scope above gives up one level of the recursive lock. A caller that already holds the
    // mutex would still hold it while the observers run.
    center.post(kDeviceListUpdatedNotification, nullptr);
    return true;
}

// Goes through all records without stopping at a match, so a later match is decoded over an
// earlier one. The pseudo-drives are left out and keep the support flag they were made with.
void DeviceListManager::applyRecords(std::span<const std::uint8_t> database, DeviceItem& item) {
    if (item.deviceRef == kDC_ImageDeviceRef) return;
    tvx::bdb::forEachRecord(database, [&](const std::uint8_t* record) {
        if (!tvx::bdb::recordMatches(record, item.vendorName, item.productName)) return;
        item.bSupported = 1;
        tvx::bdb::decodeCaps(record, item.deviceCap);
    });
}

std::optional<tvx::bdb::Resolved> DeviceListManager::resolveDatabase() const {
    // Nothing is stored in the manager between calls. Drives already in the table keep the
    // capabilities they have, because a rebuild copies their entries.
    return tvx::bdb::resolveDatabase(options_.database ? *options_.database : tvx::bdb::defaultLocations());
}

bool DeviceListManager::processBDBDatabase() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const auto db = resolveDatabase();
    // Having no database is not a failure: the drives stay with the default capabilities and the
    // support flag taken from their kind.
    if (!db) return true;
    // Every drive entry takes the last record that names it, so two drives of one model both get
    // the record, whether they were there at launch or came later.
    for (auto& item : deviceList) applyRecords(db->bytes, item);
    return true;
}

// Takes the table as an argument because updateDeviceList calls it on one that has not yet
// replaced deviceList.
bool DeviceListManager::processBDBDatabaseForDrive(std::vector<DeviceItem>& table, int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (index < 0 || std::size_t(index) >= table.size()) return true;
    if (table[std::size_t(index)].deviceRef == kDC_ImageDeviceRef) return true;
    if (const auto db = resolveDatabase()) applyRecords(db->bytes, table[std::size_t(index)]);
    return true;
}

// Takes no lock itself. The caller must hold the mutex for as long as it uses the pointer, which a
// rebuild of the table makes invalid.
const DeviceItem* DeviceListManager::at(int index) const {
    if (index < 0 || std::size_t(index) >= deviceList.size()) return nullptr;
    return &deviceList[std::size_t(index)];
}

// Gives the first entry with this reference, or -1, which at() answers with null; lookups by
// reference can thus pass the result straight on.
int DeviceListManager::indexOfRef(DC_DeviceRef ref) const {
    for (std::size_t i = 0; i < deviceList.size(); ++i)
        if (deviceList[i].deviceRef == ref) return int(i);
    return -1;
}

std::string DeviceListManager::text(const char* key) const {
    return options_.text ? options_.text(key) : std::string(key);
}

// The pseudo-drives are included: with nothing connected the count is 2, and the supported count
// is 1 for the image writer.
int DeviceListManager::numberOfAllDrives() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return int(numAllDevices);
}

int DeviceListManager::numberOfSupportedDrives() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return int(numSupportedDevices);
}

int DeviceListManager::getIndexOfDeviceByRef(DC_DeviceRef ref) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return indexOfRef(ref);
}

DC_DeviceRef DeviceListManager::getDeviceRefByIndex(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    return item ? item->deviceRef : kDC_NoDevice;
}

// Here n counts supported entries, not table rows. With a reader, a writer and the two
// pseudo-drives, 0 gives the writer, 1 the image writer and 2 no device.
DC_DeviceRef DeviceListManager::getWriterRefByIndex(int n) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (n < 0) return kDC_NoDevice;
    // The decrement is reached only for supported entries, as the && stops before it on the
    // others.
    for (const auto& item : deviceList)
        if (item.bSupported == 1 && n-- == 0) return item.deviceRef;
    return kDC_NoDevice;
}

bool DeviceListManager::isSupportedDrive(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    return item && item->bSupported == 1;
}

bool DeviceListManager::isCDImageWriter(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    return item && item->deviceRef == kDC_ImageDeviceRef && item->bSupported == 1;
}

bool DeviceListManager::isCDImageReader(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    return item && item->deviceRef == kDC_ImageDeviceRef && item->bSupported == 0;
}

int DeviceListManager::indexOfCDImageReader() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    // isCDImageReader locks the mutex again, which works because it is recursive.
    for (int i = 0; i < int(deviceList.size()); ++i)
        if (isCDImageReader(i)) return i;
    return -1;
}

int DeviceListManager::indexOfCDImageWriter() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    for (int i = 0; i < int(deviceList.size()); ++i)
        if (isCDImageWriter(i)) return i;
    return -1;
}

int DeviceListManager::indexOfDriveByMatch(const char* vendor, const char* model, const char* version,
                                           bool isReader) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (!vendor || !model || !version) return isReader ? indexOfCDImageReader() : indexOfCDImageWriter() - 1;
    // All three fields have to match in full, and isReader plays no part here. With no match the
    // answer is 0, not -1 as in the other lookups.
    for (std::size_t i = 0; i < deviceList.size(); ++i) {
        const DeviceItem& item = deviceList[i];
        if (fieldEquals(item.vendorName, vendor) && fieldEquals(item.productName, model) &&
            fieldEquals(item.revisionLevel, version))
            return int(i);
    }
    return 0;
}

std::string DeviceListManager::titleOfDriveByIndex(int index, bool withInterface) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    if (!item) return {};
    // Titles count from 1, so index 0 is shown as "1. " followed by vendor and product.
    std::string title = std::to_string(index + 1) + ". " + item->vendorName + " " + item->productName;
    if (withInterface) title += std::string(" @ ") + item->interconnect;
    return title;
}

std::string DeviceListManager::titleOfDrive(DC_DeviceRef ref, bool withInterface) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    // An unknown reference becomes index -1 and so an empty title.
    return titleOfDriveByIndex(indexOfRef(ref), withInterface);
}

std::string DeviceListManager::vendorOfDriveByIndex(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    return item ? item->vendorName : "";
}

std::string DeviceListManager::modelOfDriveByIndex(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    return item ? item->productName : "";
}

std::string DeviceListManager::versionOfDriveByIndex(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    return item ? item->revisionLevel : "";
}

// A reference that is no longer in the table is ignored, so a late report about a removed drive
// does no harm.
void DeviceListManager::updateStatus(DC_DeviceRef ref, DeviceStatus status) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const int i = indexOfRef(ref);
    if (i >= 0) deviceList[std::size_t(i)].status = status;
}

std::uint32_t DeviceListManager::statusOfDevice(DC_DeviceRef ref) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const int i = indexOfRef(ref);
    if (i < 0) return 0;
    const DeviceItem& item = deviceList[std::size_t(i)];
    // A drive another program works is busy to us as well.
    return item.status == kDriveReady && item.discInfo.busyElsewhere ? kDriveBusy : item.status;
}

bool DeviceListManager::OEM_anyDrivesInUse() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    for (const auto& item : deviceList)
        if (statusOfDevice(item.deviceRef) != 0) return true;
    return false;
}

bool DeviceListManager::driveSupportBurnProof(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    // bBurnProof holds flags for more than one technique, so each query tests its own bit and not
    // the whole value.
    return item && (item->deviceCap.bBurnProof & kBurnProofBit);
}

bool DeviceListManager::driveSupportJustLink(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    return item && (item->deviceCap.bBurnProof & kJustLinkBit);
}

bool DeviceListManager::driveSupportSAO(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    return item && item->deviceCap.bSAO == 1;
}

// Returns the raw mask with one bit for each speed step. 0 stands both for an index out of range
// and for a drive with no speeds listed.
std::uint32_t DeviceListManager::driveCDRSpeed(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    return item ? item->deviceCap.dwCDRSpeedFlag : 0;
}

std::uint32_t DeviceListManager::driveCDRWSpeed(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    return item ? item->deviceCap.dwRWSpeedFlag : 0;
}

std::uint32_t DeviceListManager::driveDVDRSpeed(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    return item ? item->deviceCap.dwDVDRSpeedFlag : 0;
}

std::uint32_t DeviceListManager::driveDVDRWSpeed(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    return item ? item->deviceCap.dwDVDRWSpeedFlag : 0;
}

// The member pointer picks which of the four masks to read, so the speed texts share one locked
// lookup. An index out of range is read as an empty mask and gives "N/A".
std::string DeviceListManager::speedText(int index, std::uint32_t DC_DeviceCap::*field, int highestBit) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    return speedListText(item ? item->deviceCap.*field : 0, highestBit);
}

std::string DeviceListManager::driveCDRSpeedString(int index) {
    return speedText(index, &DC_DeviceCap::dwCDRSpeedFlag, kCDHighestSpeedBit);
}

std::string DeviceListManager::driveCDRWSpeedString(int index) {
    return speedText(index, &DC_DeviceCap::dwRWSpeedFlag, kCDHighestSpeedBit);
}

std::string DeviceListManager::driveDVDRSpeedString(int index) {
    return speedText(index, &DC_DeviceCap::dwDVDRSpeedFlag, kDVDHighestSpeedBit);
}

std::string DeviceListManager::driveDVDRWSpeedString(int index) {
    return speedText(index, &DC_DeviceCap::dwDVDRWSpeedFlag, kDVDHighestSpeedBit);
}

std::string DeviceListManager::driveInterface(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    return item ? item->interconnect : "";
}

std::string DeviceListManager::driveFirmware(int index) {
    return versionOfDriveByIndex(index);
}

std::string DeviceListManager::driveCacheSize(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    if (!item || item->bufferSizeKB == 0) return text("Not Available");
    // Whole megabytes, rounded down: 2048 KB gives "2 MB" and 1500 KB gives "1 MB".
    return std::to_string(item->bufferSizeKB / 1024) + " MB";
}

bool DeviceListManager::isSONYWriteContinueDrive(DC_DeviceRef ref) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const int index = indexOfRef(ref);
    if (index < 0 || vendorOfDriveByIndex(index) != "SONY") return false;
    const std::string model = modelOfDriveByIndex(index);
    // The comparison is exact, including the two spaces inside the listed names, so a model field
    // that is padded or spaced differently does not match.
    for (const char* listed : kSonyWriteContinueModels)
        if (model == listed) return true;
    return false;
}

// The lock is held while fn runs, and the reference is good for that time alone. fn may use the
// queries, but must not call updateDeviceList, which would replace the table under the reference.
bool DeviceListManager::withEntry(DC_DeviceRef ref, const std::function<void(DeviceItem&)>& fn) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const int i = indexOfRef(ref);
    if (i < 0) return false;
    fn(deviceList[std::size_t(i)]);
    return true;
}

// Returns a copy, which the caller can go on using after the lock is released and the table
// rebuilt; later changes to the entry do not show in it.
std::optional<DeviceItem> DeviceListManager::entryAtIndex(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const DeviceItem* item = at(index);
    if (!item) return std::nullopt;
    return *item;
}
