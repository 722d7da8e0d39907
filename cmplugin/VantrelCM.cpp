// VantrelCM: when a contextual menu's selection is exactly one file-system item, it offers "Get
// Info with Vantrel Browser" and "Show in Vantrel Browser" and sends the item to the browser
// (signature 'acVT') with an Apple event, launching the browser with the event when it is not
// running. Plain functions and one static interface table; no state beyond the instances, no
// user interface, no log.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/ByteOrder.h"
#include "platform/text/Text.h"
#include "platform/toolbox/AECoercion.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/ContextualMenuPlugIn.h"
#include "platform/toolbox/Launch.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/System.h"
#include "platform/toolbox/bus/Session.h"

namespace {

using tb::AEDesc;
using tb::OSStatus;
using tb::OSType;

constexpr OSStatus memFullErr = -108;
constexpr OSStatus kLSApplicationNotFoundErr = -10814;
constexpr OSStatus procNotFound = -600;

const OSType gCreador = tb::fourCC("acVT");

const TBUUIDBytes kFactoryID = {
    {0x63, 0x26, 0x78, 0x8C, 0x30, 0x66, 0x11, 0xD6, 0x87, 0x4B, 0x00, 0x30, 0x65, 0xAD, 0xBA, 0xB8}};
const TBUUIDBytes kPlugInType = TB_CONTEXTUAL_MENU_TYPE_ID;
const TBUUIDBytes kInterfaceID = TB_CONTEXTUAL_MENU_INTERFACE_ID;
const TBUUIDBytes kIUnknownID = TB_IUNKNOWN_ID;

bool sameUUID(const TBUUIDBytes& a, const TBUUIDBytes& b) {
    return std::memcmp(a.byte, b.byte, 16) == 0;
}

// The host is handed a pointer to this struct as the interface, so the table pointer must stay the
// first field: calls are made through whatever lies at offset 0.
struct VantrelInstance {
    ContextualMenuInterfaceStruct* table;
    TBUUIDBytes* factoryID;  // a retained copy
    std::uint32_t refCount;
};

TBHRESULT VTNQueryInterface(void* self, TBUUIDBytes iid, void** out);
std::uint32_t VTNAddRef(void* self);
std::uint32_t VTNRelease(void* self);
std::int32_t VTNExamineContext(void* self, const TBAEDesc* context, TBAEDesc* commands);
std::int32_t VTNHandleSelection(void* self, TBAEDesc* context, std::int32_t command);
void VTNPostMenuCleanup(void* self);

// Entries go by position: an empty slot, the three reference-counting calls, then the menu calls.
// Every instance points at this one table, so a change to it reaches them all.
ContextualMenuInterfaceStruct cmi = {nullptr,           VTNQueryInterface,  VTNAddRef,         VTNRelease,
                                     VTNExamineContext, VTNHandleSelection, VTNPostMenuCleanup};

// Gives back an instance that already counts one reference, owned by the caller, or null when
// memory runs out. The factory is told of it only after both allocations succeed, so a failed call
// leaves nothing to unregister.
void* AsignaVantrel(const TBUUIDBytes& factoryID) {
    auto* self = static_cast<VantrelInstance*>(std::malloc(sizeof(VantrelInstance)));
    if (!self) return nullptr;
    self->table = &cmi;
    self->factoryID = static_cast<TBUUIDBytes*>(std::malloc(sizeof(TBUUIDBytes)));
    if (!self->factoryID) {
        std::free(self);
        return nullptr;
    }
    *self->factoryID = factoryID;
    TBPlugInAddInstanceForFactory(factoryID);
    self->refCount = 1;
    return self;
}

// Undoes AsignaVantrel. The ID pointer is copied out before the struct is freed, because
// unregistering still needs the ID afterwards.
void DesasignaVantrel(VantrelInstance* self) {
    TBUUIDBytes* factoryID = self->factoryID;
    std::free(self);
    if (factoryID) {
        TBPlugInRemoveInstanceForFactory(*factoryID);
        std::free(factoryID);
    }
}

// A successful answer adds a reference that the caller must give up through VTNRelease. Both
// accepted IDs lead to the same pointer, since the table begins with the base calls; any other ID
// sets *out to null.
TBHRESULT VTNQueryInterface(void* self, TBUUIDBytes iid, void** out) {
    if (!out) return TB_E_NOINTERFACE;
    if (sameUUID(iid, kInterfaceID) || sameUUID(iid, kIUnknownID)) {
        VTNAddRef(self);
        *out = self;
        return TB_S_OK;
    }
    *out = nullptr;
    return TB_E_NOINTERFACE;
}

std::uint32_t VTNAddRef(void* self) {
    return ++static_cast<VantrelInstance*>(self)->refCount;
}

std::uint32_t VTNRelease(void* self) {
    auto* instance = static_cast<VantrelInstance*>(self);
    if (--instance->refCount == 0) {
        DesasignaVantrel(instance);
        // A literal 0, as the instance holding the count has just been freed.
        return 0;
    }
    return instance->refCount;
}

// The one item of the context as a file specification, in a new list.
OSStatus Obten1Archivo(const AEDesc* context, AEDesc* list) {
    if (!context) return tb::paramErr;
    long count = 0;
    if (const OSStatus s = tb::AECountItems(*context, &count); s != tb::noErr) return s;
    // Two selected files give a count of 2 and stop here, as does an empty selection with 0. A
    // record is refused even with one entry, since its entries are keyed fields and not a list of
    // items.
    if (count != 1 || context->type == tb::typeAERecord) return tb::paramErr;
    AEDesc item, spec;
    if (const OSStatus s = tb::AEGetNthDesc(*context, 1, tb::typeWildCard, &item); s != tb::noErr) return s;
    // An item that cannot be coerced to a file specification ends here with the coercion's error,
    // which is how other kinds of selection get no commands.
    if (const OSStatus s = tb::AECoerceDesc(item, tb::typeFSS, &spec); s != tb::noErr) return s;
    *list = tb::AECreateList(false);
    return tb::AEPutDesc(*list, 1, spec);
}

// Appends one menu entry to the list: a record with the title under 'pnam' and the number the host
// hands back on selection under 'cmcd'.
OSStatus NuevoMandato(const char* title, std::int32_t command, AEDesc* list) {
    std::u16string units;
    if (!tvx::text::utf8ToUtf16(title, &units)) return tb::paramErr;
    // The extra byte keeps the request above zero for an empty title, where malloc may return null
    // and look like a lack of memory. A title of 29 units asks for 59 bytes, of which 58 are used.
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(units.size() * 2 + 1));
    if (!buffer) return memFullErr;
    for (std::size_t i = 0; i < units.size(); ++i) tvx::putBE16(buffer + i * 2, std::uint16_t(units[i]));
    AEDesc record = tb::AECreateList(true);
    tb::AEPutParamDesc(
        record, tb::fourCC("pnam"),
        tb::MakeDesc(tb::typeUnicodeText, std::vector<std::uint8_t>(buffer, buffer + units.size() * 2)));
    std::vector<std::uint8_t> id(4);
    tvx::putBE32(id.data(), std::uint32_t(command));
    tb::AEPutParamDesc(record, tb::fourCC("cmcd"), tb::MakeDesc(tb::typeSInt32, std::move(id)));
    const OSStatus s = tb::AEPutDesc(*list, 0, record);
    std::free(buffer);
    return s;
}

// Each path answers noErr, so an unsuitable selection just leaves the menu without these entries
// instead of reporting an error to the host.
std::int32_t VTNExamineContext(void*, const TBAEDesc* context, TBAEDesc* commands) {
    const AEDesc address = tb::MakeTypeDesc(tb::typeApplSignature, gCreador);
    if (address.data.size() != 4 || !commands) return tb::noErr;
    AEDesc list;
    if (Obten1Archivo(context, &list) != tb::noErr) return tb::noErr;
    // The numbers 1 and 2 must match the cases in VTNHandleSelection.
    NuevoMandato("Get Info with Vantrel Browser", 1, commands);
    NuevoMandato("Show in Vantrel Browser", 2, commands);
    return tb::noErr;
}

OSStatus CreaAppleEvent(OSType signature, OSType eventClass, OSType eventID, const AEDesc& directObject,
                        AEDesc* event) {
    const AEDesc address = tb::MakeTypeDesc(tb::typeApplSignature, signature);
    *event = tb::CreateAppleEvent(eventClass, eventID, address);
    tb::AEPutParamDesc(*event, tb::keyDirectObject, directObject);
    return tb::noErr;
}

// The launch parameter block of an extended launch: the concepts of the call, filled as the
// browser's launch needs them.
struct LaunchParamBlock {
    OSType blockID = tb::fourCC("LC\0\0");
    std::uint32_t blockLength = 32;
    std::uint16_t fileFlags = 0x0800;
    std::uint16_t controlFlags = 0x4000;  // continue: the caller keeps running
    std::string application;
    std::uint8_t* parameters = nullptr;  // the encoded launch event
    std::size_t parametersSize = 0;
};

// Used by EnviaAppleEvent when no running process has the signature. The event travels encoded, so
// one that encodes to nothing or exceeds kAEMaxEventBytes is refused before anything is launched.
OSStatus LanzaAplicacion(OSType signature, const AEDesc& event) {
    std::string application;
    if (tb::LSFindApplication(signature, "", &application) != tvx::kPlatformOK)
        return kLSApplicationNotFoundErr;
    const std::vector<std::uint8_t> appa = tb::encodeAEDesc(event);  // the event as launch parameters
    if (appa.empty() || appa.size() > tb::kAEMaxEventBytes) return tb::paramErr;
    LaunchParamBlock block;
    block.application = application;
    // The block has no destructor: a return added below this point must free the buffer first.
    block.parameters = static_cast<std::uint8_t*>(std::malloc(appa.size()));
    if (!block.parameters) return memFullErr;
    std::memcpy(block.parameters, appa.data(), appa.size());
    block.parametersSize = appa.size();
    const auto launchEvent = tb::decodeAEDesc(block.parameters, block.parametersSize);
    const OSStatus s =
        launchEvent && tb::LSOpenApplicationWithEvent(block.application, {}, *launchEvent) == tvx::kPlatformOK
            ? tb::noErr
            : procNotFound;
    std::free(block.parameters);
    return s;
}

// Sends to each running process with the creator, and the status of the last one is returned. A
// failed send does not lead to a launch, because matched is already set.
OSStatus EnviaAppleEvent(OSType signature, const AEDesc& directObject, OSType eventClass, OSType eventID) {
    AEDesc event;
    OSStatus s = CreaAppleEvent(signature, eventClass, eventID, directObject, &event);
    if (s != tb::noErr) return s;
    bool matched = false;
    const std::string creator = tb::fourCharText(signature);
    for (const auto& process : tb::bus::ProcessList()) {
        if (process.creator != creator) continue;
        matched = true;
        tb::bus::ActivateProcess(process);
        s = tb::bus::SendAppleEvent(process, tb::encodeAEDesc(event), nullptr) ? tb::noErr : procNotFound;
    }
    if (!matched) s = LanzaAplicacion(signature, event);
    return s;
}

// A null context becomes an empty descriptor, so the event still goes out with an empty direct
// object. Unknown commands do nothing and count as success.
std::int32_t VTNHandleSelection(void*, TBAEDesc* context, std::int32_t command) {
    const AEDesc none;
    const AEDesc& object = context ? *context : none;
    switch (command) {
        case 1:
            return EnviaAppleEvent(gCreador, object, tb::fourCC("FNDR"), tb::fourCC("sinf"));
        case 2:
            return EnviaAppleEvent(gCreador, object, tb::fourCC("misc"), tb::fourCC("mvis"));
        default:
            return tb::noErr;
    }
}

// Nothing is kept between examining and handling, but the table slot still needs a function to
// call.
void VTNPostMenuCleanup(void*) {}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* VantrelCMFactory(void*, TBUUIDBytes type) {
    std::int32_t version = 0;
    // The system version is binary-coded decimal: 0x1010 is 10.1.0, so 10.0.4 (0x1004) gets no
    // instance.
    if (tb::Gestalt(tb::gestaltSystemVersion, &version) != tb::noErr || version < 0x1010) return nullptr;
    if (!sameUUID(type, kPlugInType)) return nullptr;
    return AsignaVantrel(kFactoryID);
}
