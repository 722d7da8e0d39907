#include "platform/toolbox/RecentItems.h"

#include <sys/stat.h>

#include "platform/prefs/PlistFile.h"
#include "platform/prefs/PreferencesDomain.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/PropertyList.h"

namespace tb {

namespace {

std::string recordPath() {
    return tvx::prefs::PreferencesDomain::defaultFolder() + "/com.apple.recentitems.plist";
}

const char* keyOf(int kind) {
    return kind == kRecentApplications ? "Applications" : "Documents";
}

Plist readRecord() {
    auto p = readPlistFile(recordPath(), nullptr, 1024 * 1024);
    return p && p->isDict() ? *p : Plist::dict();
}

std::vector<std::string> paths(const Plist& record, int kind) {
    std::vector<std::string> out;
    if (const PlistArray* a = record.findArray(keyOf(kind)))
        for (const auto& v : *a)
            if (v.isString() && !v.asString().empty() && v.asString()[0] == '/' &&
                out.size() < kRecentItemsKept)
                out.push_back(v.asString());
    return out;
}

void write(Plist record, int kind, const std::vector<std::string>& list) {
    PlistArray a;
    for (const auto& p : list) a.push_back(Plist::string(p));
    record.asDict()[keyOf(kind)] = Plist::array(std::move(a));
    tvx::prefs::writeFileAtomically(recordPath(), writePlistXml(record));
}

}  // namespace

std::vector<RecentItem> LSCopyRecentItems(int kind) {
    std::vector<RecentItem> out;
    if (kind != kRecentApplications && kind != kRecentDocuments) return out;
    for (const auto& p : paths(readRecord(), kind)) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0) continue;
        out.push_back(RecentItem{LSCopyDisplayNameForPath(p), p});
    }
    return out;
}

void LSRemoveRecentItems(int kind) {
    if (kind != kRecentApplications && kind != kRecentDocuments) return;
    write(readRecord(), kind, {});
}

void LSAddRecentItem(int kind, const std::string& path) {
    if ((kind != kRecentApplications && kind != kRecentDocuments) || path.empty() || path[0] != '/') return;
    Plist record = readRecord();
    auto list = paths(record, kind);
    std::erase(list, path);
    list.insert(list.begin(), path);
    if (list.size() > kRecentItemsKept) list.resize(kRecentItemsKept);
    write(std::move(record), kind, list);
}

}  // namespace tb

extern "C" __attribute__((visibility("default"))) int _LSCopyRecentItems(int kind, void* out) {
    if (!out || (kind != tb::kRecentApplications && kind != tb::kRecentDocuments)) return -50;
    *static_cast<std::vector<tb::RecentItem>*>(out) = tb::LSCopyRecentItems(kind);
    return 0;
}

extern "C" __attribute__((visibility("default"))) int _LSRemoveRecentItems(int kind) {
    if (kind != tb::kRecentApplications && kind != tb::kRecentDocuments) return -50;
    tb::LSRemoveRecentItems(kind);
    return 0;
}
