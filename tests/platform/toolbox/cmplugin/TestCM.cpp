// A contextual-menu plug-in for tests. What it offers depends on TB_TESTCM_MODE:
//   (unset)    "Test Alpha" (1), "-", "Test Beta" (2) with a submenu holding "Sub One" (3)
//   fail       puts "Never" (9) into the list and answers paramErr
//   gray       "Gray" (5) whose submenu holds only a disabled command (6)
//   none       nothing
// Every call is logged, one line each, to TB_TESTCM_LOG when set:
//   examine <items of the context>   select <command>   cleanup
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/ByteOrder.h"
#include "platform/toolbox/AECoercion.h"
#include "platform/toolbox/ContextualMenuPlugIn.h"

namespace {

void logLine(const std::string& line) {
    const char* path = std::getenv("TB_TESTCM_LOG");
    if (!path || !*path) return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string l = line + "\n";
    [[maybe_unused]] auto n = ::write(fd, l.data(), l.size());
    ::close(fd);
}

std::string mode() {
    const char* m = std::getenv("TB_TESTCM_MODE");
    return m ? m : "";
}

tb::AEDesc longDesc(std::int32_t v) {
    std::vector<std::uint8_t> b(4);
    tvx::putBE32(b.data(), std::uint32_t(v));
    return tb::MakeDesc(tb::typeSInt32, std::move(b));
}

tb::AEDesc command(const std::string& name, std::int32_t id, std::int32_t attrs = 0) {
    tb::AEDesc r = tb::AECreateList(true);
    tb::AEDesc text;
    tb::AECoerceDesc(tb::MakeDesc(tb::typeChar, std::vector<std::uint8_t>(name.begin(), name.end())),
                     tb::typeUnicodeText, &text);
    tb::AEPutParamDesc(r, tb::fourCC("pnam"), text);
    tb::AEPutParamDesc(r, tb::fourCC("cmcd"), longDesc(id));
    if (attrs) tb::AEPutParamDesc(r, tb::fourCC("cmat"), longDesc(attrs));
    return r;
}

struct Instance {
    ContextualMenuInterfaceStruct* table;
    std::uint32_t refs;
};

TBHRESULT queryInterface(void* self, TBUUIDBytes iid, void** out) {
    static const TBUUIDBytes cm = TB_CONTEXTUAL_MENU_INTERFACE_ID, unknown = TB_IUNKNOWN_ID;
    if (std::memcmp(&iid, &cm, 16) == 0 || std::memcmp(&iid, &unknown, 16) == 0) {
        ++static_cast<Instance*>(self)->refs;
        *out = self;
        return TB_S_OK;
    }
    *out = nullptr;
    return TB_E_NOINTERFACE;
}
std::uint32_t addRef(void* self) {
    return ++static_cast<Instance*>(self)->refs;
}
std::uint32_t release(void* self) {
    auto* i = static_cast<Instance*>(self);
    if (--i->refs) return i->refs;
    delete i;
    return 0;
}

std::int32_t examine(void*, const TBAEDesc* context, TBAEDesc* list) {
    long n = 0;
    if (context) tb::AECountItems(*context, &n);
    logLine("examine " + std::to_string(n));
    const std::string m = mode();
    if (m == "none") return 0;
    if (m == "fail") {
        tb::AEPutDesc(*list, 0, command("Never", 9));
        return tb::paramErr;
    }
    if (m == "gray") {
        tb::AEDesc gray = command("Gray", 5);
        tb::AEDesc sub = tb::AECreateList(false);
        tb::AEPutDesc(sub, 0, command("Off", 6, 1));
        tb::AEPutParamDesc(gray, tb::fourCC("cmsb"), sub);
        tb::AEPutDesc(*list, 0, gray);
        return 0;
    }
    tb::AEPutDesc(*list, 0, command("Test Alpha", 1));
    tb::AEPutDesc(*list, 0, command("-", 0));
    tb::AEDesc beta = command("Test Beta", 2);
    tb::AEDesc sub = tb::AECreateList(false);
    tb::AEPutDesc(sub, 0, command("Sub One", 3));
    tb::AEPutParamDesc(beta, tb::fourCC("cmsb"), sub);
    tb::AEPutDesc(*list, 0, beta);
    return 0;
}

std::int32_t handle(void*, TBAEDesc*, std::int32_t id) {
    logLine("select " + std::to_string(id));
    return 0;
}

void cleanup(void*) {
    logLine("cleanup");
}

ContextualMenuInterfaceStruct gTable = {nullptr, queryInterface, addRef, release, examine, handle, cleanup};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* TestCMFactory(void*, TBUUIDBytes type) {
    static const TBUUIDBytes cmType = TB_CONTEXTUAL_MENU_TYPE_ID;
    if (std::memcmp(&type, &cmType, 16) != 0) return nullptr;
    return new Instance{&gTable, 1};
}
