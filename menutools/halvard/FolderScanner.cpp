/*
 * Reads a folder into FolderItem records and remembers the result. CopyFolderListing hands out the
 * cached copy while it still matches; otherwise ScanFolder lists the entries, drops hidden ones,
 * follows aliases, applies the name rules and replaces the cache entry. CollectFolderItems is a
 * separate, uncached pass that appends simpler records to the caller's vector and returns a
 * listing failure, which ScanFolder only logs. The cache is one process-wide map keyed by the
 * folderURL string, so callers must spell a folder the same way to share a listing.
 */
#include "menutools/halvard/FolderScanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "menutools/halvard/HalvardState.h"
#include "platform/text/Text.h"
#include "platform/toolbox/Alias.h"
#include "platform/toolbox/LaunchServices.h"

namespace halvard {

namespace {

struct FolderListing {
    std::vector<FolderItem> contents;
    bool hasIcons = false;
    bool hasHidden = false;
    ModDate modDate;
};

// The map is never deleted, so it can still be used while other statics are being destroyed at
// exit.
std::map<std::string, FolderListing>& cache() {
    static auto* c = new std::map<std::string, FolderListing>;
    return *c;
}

std::string childPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The entries of a folder as the file system gives them; the failure as an OSStatus-like number.
tb::OSStatus listEntries(const tvx::files::FileRef& folder, std::vector<tvx::files::FolderEntry>* entries) {
    const auto st = tvx::files::listFolderEntries(folder, entries);
    if (st == tvx::kPlatformOK) return tb::noErr;
    if (st == tvx::files::kFilesNotFound) return fnfErr;
    if (st == tvx::files::kFilesAccessDenied) return permErr;
    return ioErr;
}

// Reference and catalog information of an entry of a listed folder.
bool entryRefAndInfo(const tvx::files::FileRef& folder, const tvx::files::FolderEntry& e,
                     tvx::files::FileRef* ref, tvx::files::CatalogInfo* info) {
    if (tvx::files::refAndInfoInFolder(folder, e, ref, info)) return true;
    if (tvx::files::makeRefForLink(folder, e.name, ref) != tvx::kPlatformOK) return false;
    return tvx::files::getCatalogInfo(*ref, info) == tvx::kPlatformOK;
}

}  // namespace

std::vector<std::string> ParseHiddenNames(std::string_view text) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // For "a\r\nb\n" the first line is "a\r" and loses its \r, the second is "b", and the loop
        // ends without adding an empty name after the last newline. Spaces stay part of a name.
        std::size_t end = text.find('\n', pos);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = last ? text.size() : end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (line.size() > kHiddenLineCap) continue;  // no file name is this long
        if (!tvx::text::isValidUtf8(line) || line.find('\0') != std::string_view::npos) continue;
        names.emplace_back(line);
    }
    return names;
}

std::vector<std::string> CopyHiddenNameList(const std::string& folderPath) {
    const std::string path = childPath(folderPath, ".hidden");
    if (path.size() > kHiddenPathCap || !tvx::text::isValidUtf8(path)) return {};
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The type check below
    // uses the open descriptor, so it concerns the very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buf, std::size_t(n));
            // The text is cut at exactly 1 MiB, so the last line taken from a longer file may be a
            // partial name.
            if (text.size() >= kHiddenFileCap) {
                text.resize(kHiddenFileCap);
                break;
            }
        }
    }
    ::close(fd);
    return ParseHiddenNames(text);
}

std::vector<FolderItem> ScanFolder(const std::string& folderURL, const tvx::files::FileRef& folder,
                                   bool withIcons) {
    const bool showHidden = State().settings.showHiddenFiles;
    FolderListing listing;
    const auto hidden = CopyHiddenNameList(folder.path);
    std::vector<tvx::files::FolderEntry> entries;
    if (const auto st = listEntries(folder, &entries); st != tb::noErr) {
        LogLine("FSOpenIterator returns #" + std::to_string(st));
        // After the log line, a failed listing carries on as an empty folder.
        entries.clear();
    }
    for (const auto& e : entries) {
        // The cap counts items kept, not entries seen, so hidden ones don't use it up.
        if (listing.contents.size() >= kMaxFolderEntries) break;
        if (!hidden.empty() && !showHidden) {
            bool listed = false;
            for (const auto& h : hidden)
                if (h == e.name) listed = true;
            if (listed) continue;
        }
        const std::string path = childPath(folder.path, e.name);
        FolderItem item;
        tvx::files::CatalogInfo info;
        tb::LSItemInfo ls;
        // The listing's own information where it applies (one look at each entry); links and
        // anything it cannot tell are asked of the file system.
        if (tvx::files::refAndInfoInFolder(folder, e, &item.ref, &info)) {
            ls = tb::LSItemInfoFromCatalog(path, info);
        } else {
            if (tb::LSCopyItemInfoForPath(path, &ls) != tvx::kPlatformOK) continue;
            if (!entryRefAndInfo(folder, e, &item.ref, &info)) continue;
        }
        if ((ls.flags & tb::kLSItemInfoIsInvisible) && !showHidden) continue;
        // The title comes from the entry itself, as does the visibility test above; a resolved
        // alias takes its reference, flags, date and icon from the target but keeps its own name.
        const std::string display = tb::LSDisplayNameForInfo(path, ls);

        if (ls.flags & tb::kLSItemInfoIsAliasFile) {
            std::string target;
            tvx::files::FileRef tref;
            tvx::files::CatalogInfo tinfo;
            tb::LSItemInfo tls;
            // The target's details are gathered in temporaries and taken over only if every step
            // works, so an alias with a missing target stays an item of its own.
            if (tb::ResolveAliasFile(path, &target, nullptr) &&
                tvx::files::makeRefFromPath(target, &tref) == tvx::kPlatformOK &&
                tvx::files::getCatalogInfo(tref, &tinfo) == tvx::kPlatformOK &&
                tb::LSCopyItemInfoForPath(target, &tls) == tvx::kPlatformOK) {
                item.ref = tref;
                info = tinfo;
                ls = tls;
            }
        }
        if (withIcons) item.icon = IconHandleForPath(item.ref.path);
        item.fsFlags = info.nodeFlags;
        item.lsFlags = ls.flags;
        item.modDate = ModDate::fromUnix(info.contentModDate, 0);  // whole seconds are what is compared
        item.name = ApplyNameRules(display, &item.key);
        listing.contents.push_back(std::move(item));
    }
    listing.hasIcons = withIcons;
    listing.hasHidden = showHidden;
    ReadModDate(folder.path, &listing.modDate);
    // Copied before the move below gives the listing away; the caller gets its own vector and
    // can't disturb the cached one.
    auto contents = listing.contents;
    cache()[folderURL] = std::move(listing);
    return contents;
}

std::vector<FolderItem> CopyFolderListing(const std::string& folderURL, const tvx::files::FileRef& folder,
                                          bool withIcons) {
    auto it = cache().find(folderURL);
    if (it != cache().end()) {
        ModDate now;
        tvx::files::CatalogInfo info;
        // A cached listing is used only if the folder's information can still be read, its date
        // matches to the second and both flags agree. One scanned with icons isn't reused for a
        // request without them; the folder is scanned again and the entry replaced.
        if (tvx::files::getCatalogInfo(folder, &info) == tvx::kPlatformOK &&
            ReadModDate(folder.path, &now) == tvx::kPlatformOK && now.sameSeconds(it->second.modDate) &&
            it->second.hasIcons == withIcons && it->second.hasHidden == State().settings.showHiddenFiles)
            return it->second.contents;
    }
    return ScanFolder(folderURL, folder, withIcons);
}

tvx::PlatformStatus CollectFolderItems(const tvx::files::FileRef& folder, std::vector<CollectedItem>* items,
                                       bool withIcons) {
    std::vector<tvx::files::FolderEntry> entries;
    if (const auto st = tvx::files::listFolderEntries(folder, &entries); st != tvx::kPlatformOK) return st;
    for (const auto& e : entries) {
        // The cap includes what the caller's vector already held: with 29990 records in it, at
        // most 10 are added.
        if (items->size() >= kMaxFolderEntries) break;
        std::string path = childPath(folder.path, e.name);
        tb::LSItemInfo ls;
        if (tb::LSCopyItemInfoForPath(path, &ls) != tvx::kPlatformOK) continue;
        if (ls.flags & tb::kLSItemInfoIsAliasFile) {
            std::string target;
            if (tb::ResolveAliasFile(path, &target, nullptr)) {
                tb::LSItemInfo tls;
                // An alias whose target resolves but can't be described is skipped, while one that
                // doesn't resolve stays as itself. After this, path and flags are the target's, so
                // the visibility test and display name below follow the target, unlike in
                // ScanFolder.
                if (tb::LSCopyItemInfoForPath(target, &tls) != tvx::kPlatformOK) continue;
                path = target;
                ls = tls;
            }
        }
        if (ls.flags & tb::kLSItemInfoIsInvisible) continue;
        CollectedItem item;
        if (tvx::files::makeRefFromPath(path, &item.ref) != tvx::kPlatformOK &&
            tvx::files::makeRefForLink(folder, e.name, &item.ref) != tvx::kPlatformOK)
            continue;
        item.displayName = tb::LSCopyDisplayNameForPath(path);
        if (item.displayName.empty()) item.displayName = e.name;
        if (withIcons) item.icon = IconHandleForPath(item.ref.path);
        items->push_back(std::move(item));
    }
    return tvx::kPlatformOK;
}

std::optional<std::string> CopySpecialFolderURL(tb::FolderDomain domain, std::uint32_t type,
                                                std::string_view format) {
    std::string folder;
    if (tb::FindFolder(domain, type, true, &folder) != tvx::kPlatformOK) return std::nullopt;
    std::string out(format);
    // Only the first "%@" is replaced: "%@/x" with the folder "/a" gives "/a/x". A format without
    // it comes back unchanged. The folder goes in as FindFolder gave it, with no URL escaping.
    if (const auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, folder);
    return out;
}

void ClearFolderListingCache() {
    cache().clear();
}

}  // namespace halvard
