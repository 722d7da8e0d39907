// The populate-on-open registry: records registered for a menu name the procedure that fills or
// refreshes it, with that procedure's own keys. A menu can carry several records; they run in the
// order they were registered. The registry is made anew on every rebuild.
#pragma once

#include <memory>
#include <vector>

#include "platform/toolbox/Menus.h"
#include "platform/toolbox/PropertyList.h"

namespace halvard {

struct PopulateRecord;
using MenuPopulateProc = void (*)(PopulateRecord& record, tb::MenuRef menu);
using PopulateRecordRef = std::shared_ptr<PopulateRecord>;

struct PopulateRecord {
    MenuPopulateProc proc = nullptr;
    tb::Plist keys = tb::Plist::dict();  // the procedure's own keys

    tb::PlistDict& dict() { return keys.asDict(); }
    static PopulateRecordRef make(tb::PlistDict keys = {}) {
        auto r = std::make_shared<PopulateRecord>();
        r->keys = tb::Plist::dict(std::move(keys));
        return r;
    }
};

// Registers a record for a menu (compared by identity). The registry keeps the menu alive while
// it names it, so a freed menu's address can never pick up another menu's records.
void RegisterMenuPopulator(tb::MenuRef menu, PopulateRecordRef record, MenuPopulateProc proc);
// Runs every record of the menu in order of registration; false when none is registered.
bool RunMenuPopulators(tb::MenuRef menu);
// The records of a menu (tests and the contextual engine).
std::vector<PopulateRecordRef> PopulateRecordsOf(tb::MenuRef menu);
// Drops every record (the rebuild's teardown).
void ReleasePopulateRegistry();

}  // namespace halvard

namespace halvard {
// Drops the records of one menu (a contextual menu's submenus when the pop-up ends).
void ForgetMenuPopulators(tb::MenuRef menu);
}  // namespace halvard
