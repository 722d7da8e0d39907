/*
 * Finds the block device mounted at a path, unmounts it, then ejects its drive or cuts the drive's
 * power. findMounted fetches the UDisks objects in one reply and walks it with readProperties,
 * which yields a Found with two object paths; call then sends Unmount to the block object and
 * Eject or PowerOff to the drive object. A failed step ends the sequence and leaves its reason in
 * error.
 */
#include "platform/desktop/Udisks.h"

#include <systemd/sd-bus.h>

#include <cstring>

#include "platform/desktop/DesktopBus.h"

namespace tvx::desktop {

namespace {

constexpr const char* kFilesystem = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kBlock = "org.freedesktop.UDisks2.Block";
constexpr const char* kDrive = "org.freedesktop.UDisks2.Drive";

struct Found {
    std::string block;  // the object of the filesystem mounted there
    std::string drive;  // its drive ("/" when none)
};

// One interface's a{sv}: the mount points of a filesystem, the drive of a block.
void readProperties(sd_bus_message* m, const std::string& interface, const std::string& mountPoint,
                    bool* mountedHere, std::string* drive) {
    // The whole a{sv} has to be consumed, wanted or not, because findMounted goes on reading the
    // same message right behind it.
    if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(m, "s", &key);
        const std::string name = key ? key : "";
        if (interface == kFilesystem && name == "MountPoints" &&
            sd_bus_message_enter_container(m, 'v', "aay") > 0) {
            if (sd_bus_message_enter_container(m, 'a', "ay") > 0) {
                const void* bytes = nullptr;
                std::size_t size = 0;
                while (sd_bus_message_read_array(m, 'y', &bytes, &size) > 0) {
                    // UDisks ends its mount points with a NUL byte, which is cut before comparing.
                    // The match is byte for byte: "/media/x/" does not find "/media/x".
                    std::string point(static_cast<const char*>(bytes), size);
                    while (!point.empty() && point.back() == '\0') point.pop_back();
                    if (point == mountPoint) *mountedHere = true;
                }
                sd_bus_message_exit_container(m);
            }
            sd_bus_message_exit_container(m);
        } else if (interface == kBlock && name == "Drive" &&
                   sd_bus_message_enter_container(m, 'v', "o") > 0) {
            const char* o = nullptr;
            if (sd_bus_message_read(m, "o", &o) > 0 && o) *drive = o;
            sd_bus_message_exit_container(m);
        } else {
            sd_bus_message_skip(m, "v");
        }
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
}

bool findMounted(sd_bus* bus, const std::string& mountPoint, Found* out, std::string* error) {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, kUdisksName, "/org/freedesktop/UDisks2", "org.freedesktop.DBus.ObjectManager",
                           "GetManagedObjects", &e, &reply, "") < 0) {
        *error = e.message ? e.message : "UDisks does not answer";
        sd_bus_error_free(&e);
        return false;
    }
    bool found = false;
    if (sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}") > 0) {
        while (!found && sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}") > 0) {
            const char* object = nullptr;
            sd_bus_message_read(reply, "o", &object);
            // The mount points and the drive come from two interfaces of the same object, in
            // whichever order, so both are collected over all its interfaces before here is
            // judged.
            bool here = false;
            std::string drive = "/";
            if (sd_bus_message_enter_container(reply, 'a', "{sa{sv}}") > 0) {
                while (sd_bus_message_enter_container(reply, 'e', "sa{sv}") > 0) {
                    const char* interface = nullptr;
                    sd_bus_message_read(reply, "s", &interface);
                    readProperties(reply, interface ? interface : "", mountPoint, &here, &drive);
                    sd_bus_message_exit_container(reply);
                }
                sd_bus_message_exit_container(reply);
            }
            sd_bus_message_exit_container(reply);
            if (here && object) {
                *out = Found{object, drive};
                found = true;
            }
        }
    }
    // Found holds copies by now; object points into the reply and is lost with it.
    sd_bus_message_unref(reply);
    if (!found) *error = "no filesystem is mounted at " + mountPoint;
    return found;
}

// Calls a method that takes only an options map and waits up to 60 seconds, as an unmount can have
// to write cached data out first. A reason from the bus reaches error behind the method's name; a
// failure without one reads "Unmount: refused".
bool call(sd_bus* bus, const std::string& object, const char* interface, const char* member,
          std::string* error) {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* m = nullptr;
    sd_bus_message* reply = nullptr;
    // Options: a{sv}, empty.
    bool ok = sd_bus_message_new_method_call(bus, &m, kUdisksName, object.c_str(), interface, member) >= 0 &&
              sd_bus_message_open_container(m, 'a', "{sv}") >= 0 && sd_bus_message_close_container(m) >= 0 &&
              sd_bus_call(bus, m, 60'000'000, &e, &reply) >= 0;
    if (!ok) *error = std::string(member) + ": " + (e.message ? e.message : "refused");
    sd_bus_message_unref(reply);
    sd_bus_message_unref(m);
    sd_bus_error_free(&e);
    return ok;
}

bool driveCan(sd_bus* bus, const std::string& drive, const char* property) {
    // sd-bus writes a boolean as an int, so a bool would be too small here. It stays 0 when the
    // property cannot be read, which counts as unable.
    int can = 0;
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_get_property_trivial(bus, kUdisksName, drive.c_str(), kDrive, property, &e, 'b', &can);
    sd_bus_error_free(&e);
    return can != 0;
}

}  // namespace

bool EjectMountedVolume(const std::string& mountPoint, std::string* error) {
    std::string scratch;
    // Callers may pass null; from here on the helpers can write to error without testing it.
    if (!error) error = &scratch;
    sd_bus* bus = busFor(BusKind::System);
    if (!bus) {
        *error = "no system bus";
        return false;
    }
    Found f;
    if (!findMounted(bus, mountPoint, &f, error)) return false;
    if (!call(bus, f.block, kFilesystem, "Unmount", error)) return false;
    // A filesystem without a drive object is finished once it is unmounted.
    if (f.drive.empty() || f.drive == "/") return true;
    // From here on, a false answer still leaves the filesystem unmounted. PowerOff is tried only
    // on a drive that does not report Ejectable, not after a failed Eject.
    if (driveCan(bus, f.drive, "Ejectable")) return call(bus, f.drive, kDrive, "Eject", error);
    if (driveCan(bus, f.drive, "CanPowerOff")) return call(bus, f.drive, kDrive, "PowerOff", error);
    return true;
}

}  // namespace tvx::desktop
