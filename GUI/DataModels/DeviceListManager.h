// The drive list: the program's one table of the optical drives it can use, followed by the two
// disc-image pseudo-drives (the image reader, then the image writer, both 0xFFFFFFFF). Each entry
// carries the drive's identity, its capabilities (defaults, replaced by its record in the
// supported-drive database), the status the windows set while they use it and the cached state of
// its disc. Windows address entries by index (their drive menus follow the table) and by reference.
//
// Every method answers at once and holds the manager's recursive lock while it reads or writes the
// table; no drive command and no notification runs under it. After each rebuild,
// "TVX_DeviceListUpdated" is posted without a sender: indexes are valid only until then.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "GUI/DataModels/DiscInDriveInfo.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/drivedb/DeviceCap.h"
#include "engine/burn/drivedb/SupportedDriveDB.h"
#include "engine/device/DeviceConnection.h"

namespace tvx {
class NotificationCenter;
}

// Set only by the windows: 0 ready, 1 erasing, 2 burning, 3 busy (a burn or copy being prepared,
// audio tracks being copied to disk). Only ready drives have their disc examined.
using DeviceStatus = std::uint16_t;
inline constexpr DeviceStatus kDriveReady = 0;
inline constexpr DeviceStatus kDriveErasing = 1;
inline constexpr DeviceStatus kDriveBurning = 2;
inline constexpr DeviceStatus kDriveBusy = 3;

// The key of a status's text in the string table ("Drive Ready" ...); "" for an unknown status.
const char* deviceStatusKey(std::uint32_t status);

inline constexpr const char* kDeviceListUpdatedNotification = "TVX_DeviceListUpdated";
// Some cached disc state changed; the sender is the manager.
inline constexpr const char* kDriveInfoUpdatedNotification = "TVX_DriveInfoUpdated";

inline constexpr std::uint16_t kDeviceKindReader = 1;
inline constexpr std::uint16_t kDeviceKindAuthoring = 2;

// One entry of the table.
struct DeviceItem {
    DC_DeviceRef deviceRef = 0;
    DeviceStatus status = 0;
    std::uint16_t kind = 0;  // 1 reader only, 2 authoring, 0 a pseudo-drive
    char interconnect[16] = {};
    char vendorName[9] = {};
    char productName[17] = {};
    char revisionLevel[5] = {};
    std::uint32_t bufferSizeKB = 0;
    std::uint32_t bSupported = 0;  // offered as a burn destination
    DC_DeviceCap deviceCap = {};
    DiscInDriveInfo discInfo;
};

class DeviceListManager {
  public:
    // Answers the connected drives as DC_GetConnectedDeviceList does (a malloc'ed array).
    using DeviceListSource = std::function<short(DC_Device**)>;
    // Answers the user's text for a string-table key.
    using TextLookup = std::function<std::string(const std::string& key)>;

    // Describes the disc in a drive (a malloc'ed record in *out, freed by the caller).
    using DiscQuery = std::function<tvx::Status(DC_DeviceRef, GDT_DiscInfo** out)>;

    struct Options {
        DeviceListSource source;                      // default: DC_GetConnectedDeviceList
        DiscQuery discQuery;                          // default: GDT_GetDiscInfo
        TextLookup text;                              // default: the key itself
        tvx::NotificationCenter* center = nullptr;    // default: the process's centre
        std::optional<tvx::bdb::Locations> database;  // default: tvx::bdb::defaultLocations()
    };

    // Builds the table from the drives connected now and applies the database. Posts nothing.
    DeviceListManager();
    explicit DeviceListManager(Options options);
    ~DeviceListManager();
    DeviceListManager(const DeviceListManager&) = delete;
    DeviceListManager& operator=(const DeviceListManager&) = delete;

    // Rebuilds the table after drives came or went: drives that stay keep their entry (status,
    // capabilities, disc state); new drives start fresh and look up the database. True after a
    // rebuild (then "TVX_DeviceListUpdated" was posted); false without memory (nothing changed).
    bool updateDeviceList();

    int numberOfAllDrives();
    int numberOfSupportedDrives();
    int getIndexOfDeviceByRef(DC_DeviceRef ref);  // -1 when none; the image reader for 0xFFFFFFFF
    DC_DeviceRef getDeviceRefByIndex(int index);  // 0 out of range
    // The reference at position n of a menu of the supported entries; 0 when there is none.
    DC_DeviceRef getWriterRefByIndex(int n);
    bool isSupportedDrive(int index);
    bool isCDImageWriter(int index);
    bool isCDImageReader(int index);
    int indexOfCDImageReader();
    int indexOfCDImageWriter();
    // The first entry with these identity strings (0 when none). With any string null: the image
    // reader's index (isReader), else the image writer's index minus 1.
    int indexOfDriveByMatch(const char* vendor, const char* model, const char* version, bool isReader);
    // "N. vendor product" and, withInterface, " @ interconnect"; "" out of range.
    std::string titleOfDriveByIndex(int index, bool withInterface);
    std::string titleOfDrive(DC_DeviceRef ref, bool withInterface);  // "" for an unknown reference
    std::string vendorOfDriveByIndex(int index);
    std::string modelOfDriveByIndex(int index);
    std::string versionOfDriveByIndex(int index);
    // Stores a drive's status (nothing for an unknown reference). Posts nothing.
    void updateStatus(DC_DeviceRef ref, DeviceStatus status);
    std::uint32_t statusOfDevice(DC_DeviceRef ref);  // 0 for an unknown reference
    bool OEM_anyDrivesInUse();

    // Applies the database to every drive entry (each takes the last record naming it); true.
    bool processBDBDatabase();
    // Applies every matching record to one entry of `table` (the last one wins); true.
    bool processBDBDatabaseForDrive(std::vector<DeviceItem>& table, int index);

    // Capabilities and texts of the drive information panel and the burn sheets. Out of range:
    // NO, 0, speed texts "N/A", cache size "Not Available", other texts "".
    bool driveSupportBurnProof(int index);
    bool driveSupportJustLink(int index);
    bool driveSupportSAO(int index);
    std::uint32_t driveCDRSpeed(int index);
    std::uint32_t driveCDRWSpeed(int index);
    std::uint32_t driveDVDRSpeed(int index);
    std::uint32_t driveDVDRWSpeed(int index);
    std::string driveCDRSpeedString(int index);
    std::string driveCDRWSpeedString(int index);
    std::string driveDVDRSpeedString(int index);
    std::string driveDVDRWSpeedString(int index);
    std::string driveInterface(int index);
    std::string driveFirmware(int index);
    std::string driveCacheSize(int index);
    // A Sony model written with the vendor's WRITE CONTINUE command (session-at-once is then off).
    bool isSONYWriteContinueDrive(DC_DeviceRef ref);

    // The cached disc state. checkDiskStatusProgress examines the drive with this reference (0: every
    // entry but the pseudo-drives) unless it is busy, whose state is cleared without a command; the
    // disc query runs without the lock. Posts "TVX_DriveInfoUpdated" once when something changed.
    // Readers answer zero for an unknown reference; 0xFFFFFFFF names the image reader's entry.
    void checkDiskStatusProgress(DC_DeviceRef ref);
    DiscInDriveInfo getDiscInfo(DC_DeviceRef ref);
    std::uint8_t DDI_getTrayStatus(DC_DeviceRef ref);
    DiscTypeEnum DDI_getDiscTypeEnum(DC_DeviceRef ref);
    std::uint32_t DDI_getDiscType(DC_DeviceRef ref);
    std::uint64_t DDI_getFreeSpace(DC_DeviceRef ref);  // bytes: free blocks x 2048
    std::uint64_t DDI_getUsedSpace(DC_DeviceRef ref);  // bytes: used blocks x 2048
    // The sizes a window shows for the disc: counted in its own block size (2352 bytes for audio),
    // as Disc Information and the copy window's source count them (discSpaceText).
    std::string DDI_getFreeSpaceText(DC_DeviceRef ref);
    std::string DDI_getUsedSpaceText(DC_DeviceRef ref);
    std::uint8_t DDI_getDiscStatus(DC_DeviceRef ref);
    std::uint8_t DDI_getRewritable(DC_DeviceRef ref);

    // Runs `fn` on the entry with this reference under the lock (the disc-state cache reads and
    // writes through it). False when no entry has it.
    bool withEntry(DC_DeviceRef ref, const std::function<void(DeviceItem&)>& fn);
    // A copy of one entry; nothing out of range.
    std::optional<DeviceItem> entryAtIndex(int index);

  private:
    struct DeviceListDeleter {
        void operator()(DC_Device* p) const;
    };

    void setupCurrentConnectionDriveList();
    // Reads the connected drives into g_deviceList; answers their count.
    int readConnectedDrives();
    DeviceItem itemFromDevice(const DC_Device& device) const;
    static DeviceItem pseudoDrive(bool writer);
    void recountSupported();
    std::optional<tvx::bdb::Resolved> resolveDatabase() const;
    // Applies every record that names the entry's vendor and model, in file order.
    static void applyRecords(std::span<const std::uint8_t> database, DeviceItem& item);
    const DeviceItem* at(int index) const;   // lock held
    int indexOfRef(DC_DeviceRef ref) const;  // lock held
    std::string text(const char* key) const;
    std::string speedText(int index, std::uint32_t DC_DeviceCap::*field, int highestBit);

    Options options_;
    std::recursive_mutex mutex_;
    std::unique_ptr<DC_Device, DeviceListDeleter> g_deviceList;
    std::vector<DeviceItem> deviceList;
    std::uint32_t numSupportedDevices = 0;
    std::uint32_t numAllDevices = 0;
    DC_DeviceCap defaultDeviceCap = {};
    // Examinations are numbered as they start; an entry takes only a result newer than the last
    // one it took, so a slow, older examination never overwrites a newer answer.
    std::uint64_t discTicket_ = 0;
    std::map<DC_DeviceRef, std::uint64_t> appliedDiscTicket_;
};

// The classification of a described disc.
DiscTypeEnum discTypeEnumOf(const GDT_DiscInfo& info);

// The application's one drive list, created from the device layer's first list report.
extern DeviceListManager* g_updatedDeviceList;

// The speed-list text of a set, bits 0 to highestBit: "1, 2, 4"; "N/A" for an empty set; "" for a
// set with none of the shown bits.
std::string speedListText(std::uint32_t set, int highestBit);
