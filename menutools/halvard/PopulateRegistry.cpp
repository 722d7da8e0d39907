/*
 * Holds one process-wide list that pairs a menu with its shared populate records, and runs their
 * procedures on request. A menu is retained once, when its first record arrives, and that single
 * reference is given back when its entry is dropped, alone or with the whole list.
 */
#include "menutools/halvard/PopulateRegistry.h"

#include <algorithm>
#include <utility>

namespace halvard {

namespace {
struct Entry {
    tb::MenuRef menu;
    std::vector<PopulateRecordRef> records;
};
std::vector<Entry>& registry() {
    // Allocated once and never deleted, so the list stays usable while other static objects are
    // destroyed at exit.
    static auto* r = new std::vector<Entry>;
    return *r;
}
}  // namespace

void RegisterMenuPopulator(tb::MenuRef menu, PopulateRecordRef record, MenuPopulateProc proc) {
    if (!menu || !record) return;
    record->proc = proc;
    auto& reg = registry();
    auto it = std::find_if(reg.begin(), reg.end(), [&](const Entry& e) { return e.menu == menu; });
    if (it == reg.end()) {
        tb::RetainMenu(menu);
        reg.push_back(Entry{menu, {std::move(record)}});
    } else {
        it->records.push_back(std::move(record));
    }
}

std::vector<PopulateRecordRef> PopulateRecordsOf(tb::MenuRef menu) {
    const auto& reg = registry();
    auto it = std::find_if(reg.begin(), reg.end(), [&](const Entry& e) { return e.menu == menu; });
    return it == reg.end() ? std::vector<PopulateRecordRef>{} : it->records;
}

bool RunMenuPopulators(tb::MenuRef menu) {
    // A copy: procedures register records for new submenus while they run.
    const auto records = PopulateRecordsOf(menu);
    if (records.empty()) return false;
    // The copied shared pointers keep a record alive even if its procedure drops this menu's
    // entry; a record added to this menu meanwhile waits for the next run.
    for (const auto& r : records)
        if (r->proc) r->proc(*r, menu);
    return true;
}

void ReleasePopulateRegistry() {
    auto old = std::move(registry());
    // Emptied before the releases below, so a release that led back here would find no entries.
    registry().clear();
    for (auto& e : old) tb::ReleaseMenu(e.menu);
}

}  // namespace halvard

namespace halvard {

void ForgetMenuPopulators(tb::MenuRef menu) {
    auto& reg = registry();
    auto it = std::find_if(reg.begin(), reg.end(), [&](const Entry& e) { return e.menu == menu; });
    if (it == reg.end()) return;
    // Copied out first, because erasing destroys the entry that holds the pointer.
    tb::MenuRef held = it->menu;
    reg.erase(it);
    tb::ReleaseMenu(held);
}

}  // namespace halvard
