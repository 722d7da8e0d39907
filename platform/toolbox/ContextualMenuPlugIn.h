/* The contextual-menu plug-in interface: what a plug-in bundle in a "Contextual Menu Items"
 * folder implements and what hosts call. A plug-in's factory answers an instance; the instance's
 * first field points at its interface table, whose entries come in this order and never change:
 * reserved, QueryInterface, AddRef, Release, ExamineContext, HandleSelection, PostMenuCleanup.
 *
 * Descriptors (the selection, the command list) are the toolbox's Apple-event descriptors; a
 * command is a record with 'pnam' (its text), 'cmcd' (its command ID) and optionally 'cmat'
 * (item attributes), 'cmmd' (modifier keys) and 'cmsb' (a nested command list). */
#ifndef TB_CONTEXTUAL_MENU_PLUGIN_H
#define TB_CONTEXTUAL_MENU_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
namespace tb {
struct AEDesc;
}
typedef tb::AEDesc TBAEDesc;
extern "C" {
#else
typedef struct TBAEDesc TBAEDesc;
#endif

/* A UUID as its 16 bytes, passed by value. */
typedef struct TBUUIDBytes {
    uint8_t byte[16];
} TBUUIDBytes;

typedef int32_t TBHRESULT;
#define TB_S_OK ((TBHRESULT)0)
#define TB_E_NOINTERFACE ((TBHRESULT)0x80000004)

/* A factory: (allocator, requested type) -> a new instance, or null. */
typedef void* (*TBPlugInFactoryFunction)(void* allocator, TBUUIDBytes typeID);

typedef struct ContextualMenuInterfaceStruct {
    void* reserved;
    TBHRESULT (*QueryInterface)(void* thisPointer, TBUUIDBytes iid, void** ppv);
    uint32_t (*AddRef)(void* thisPointer);
    uint32_t (*Release)(void* thisPointer);
    int32_t (*ExamineContext)(void* thisInstance, const TBAEDesc* context, TBAEDesc* commandList);
    int32_t (*HandleSelection)(void* thisInstance, TBAEDesc* context, int32_t commandID);
    void (*PostMenuCleanup)(void* thisInstance);
} ContextualMenuInterfaceStruct;

/* The plug-in type, the interface and IUnknown. */
#define TB_CONTEXTUAL_MENU_TYPE_ID                                                                         \
    {                                                                                                      \
        { 0x2F, 0x65, 0x22, 0xE9, 0x3E, 0x66, 0x11, 0xD5, 0x80, 0xA7, 0x00, 0x30, 0x65, 0xB3, 0x00, 0xBC } \
    }
#define TB_CONTEXTUAL_MENU_INTERFACE_ID                                                                    \
    {                                                                                                      \
        { 0x32, 0x99, 0x7B, 0x62, 0x3E, 0x66, 0x11, 0xD5, 0xBE, 0xAB, 0x00, 0x30, 0x65, 0xB3, 0x00, 0xBC } \
    }
#define TB_IUNKNOWN_ID                                                                                     \
    {                                                                                                      \
        { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } \
    }

/* The plug-in service's instance counts: a factory registers each instance it makes and
 * unregisters it when the instance is freed. */
void TBPlugInAddInstanceForFactory(TBUUIDBytes factoryID);
void TBPlugInRemoveInstanceForFactory(TBUUIDBytes factoryID);

#ifdef __cplusplus
}
#endif

#endif
