// The predefined exclude list: its validation, its yearly refresh over HTTPS and the copy that is
// merged into the domain's exclude list when the pane loads.
//
// There is no built-in address: the list is refreshed from the domain's "ExcludeListURL" when it
// is set, else from the address the build was configured with (TVX_EXCLUDE_LIST_URL, a distributor's
// https://<host>/goto/excludelist/keystave/), else never; without an address nothing touches the
// network and the shipped list is what is merged.
//
// The list comes from a web server: a body is accepted only as an XML property list whose root
// array holds at most 4096 dictionaries, each with a string "ID" and optional strings
// "DisplayName" and "Comment", each string at most 1 KiB; anything else refuses the whole body.
// A refreshed list is written to a new file beside the stored copy and renamed over it; the
// timestamp moves only after the rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/toolbox/PropertyList.h"

class CFPreferencesWrapper_Keystave;

inline constexpr std::size_t kPredefinedListMaxEntries = 4096;
inline constexpr std::size_t kPredefinedListMaxString = 1024;
inline constexpr std::size_t kPredefinedListMaxBytes = 256 * 1024;
// First load: the first download comes about 180 days later; then at most once in 360 days.
inline constexpr std::int64_t kFirstCheckOffsetSeconds = 15552000;
inline constexpr std::int64_t kRefreshIntervalSeconds = 31104001;

// The entries of a valid predefined list; nullopt for anything else.
std::optional<tb::PlistArray> validatePredefinedList(std::string_view bytes);

// "Application Support/Quillet/Keystave/HardcodedExcludeList.plist" in the user's Library.
std::string storedPredefinedListPath();

// The address the list is refreshed from: the domain's "ExcludeListURL" when it is a non-empty
// string, else the build's address; empty when there is none.
std::string excludeListURL(CFPreferencesWrapper_Keystave& prefs);
// The address the build was configured with (empty when none).
std::string builtInExcludeListURL();

// The stored copy when it is valid, else the list of `bundleResource` (the pane's own), else none.
std::optional<tb::PlistArray> readPredefinedList(const std::string& bundleResource);

enum class RefreshOutcome {
    disabled,     // "ExcludeListNoInternetSync"
    noAddress,    // neither the domain nor the build names an address: nothing was sent
    firstLoad,    // the timestamp was set 180 days back, nothing fetched
    notDue,       // 360 days or less since the last download
    refused,      // not an https address: nothing was sent
    fetchFailed,  // no answer, another status than 200, too large, too slow
    invalid,      // the body is no valid list
    writeFailed,  // the stored copy could not be replaced
    refreshed,    // the stored copy replaced, the timestamp now
};

// The refresh check of a pane load, synchronous (connect 5 s, total 10 s, 256 KiB). `now` is in
// seconds since 1970.
RefreshOutcome ieCheckInternet(CFPreferencesWrapper_Keystave& prefs, std::int64_t now);

// The refresh check, then the merge of the predefined list (the stored copy, else the bundle's)
// into the domain's exclude list: what the pane does when it loads.
RefreshOutcome loadExcludeList(CFPreferencesWrapper_Keystave& prefs, const std::string& bundleResource,
                               std::int64_t now);
