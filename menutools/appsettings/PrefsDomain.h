// A preferences domain of the current user: one XML property list per domain,
// $XDG_CONFIG_HOME/torvanex/<domain>.plist, whose top level is a dictionary.
//
// The settings store needs what the application's preferences domain (platform/prefs) does not
// give: values of every type kept apart, and one change of one top-level value at a time under a
// lock. It shares that layer's folder, its bounded reader and its atomic writer (temporary file,
// fsync, rename). A file that does not parse is set aside ("<domain>.plist.unreadable-<time>") and
// never overwritten.
//
// Several processes (and two copies of this code in one host) share a domain. Each change is one
// read-modify-write of one top-level value under the domain's lock file, taken with flock on an
// open of its own, so writers that change different values never drop each other's change.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/toolbox/PropertyList.h"

namespace appsettings {

// Domain files are small; a larger (or deeper) one reads as empty and is never written over.
inline constexpr std::size_t kDomainFileCap = 32 * 1024 * 1024;

// The file of a domain; empty when the name could not be a file name ("", ".", "..", a slash).
std::string domainFilePath(std::string_view domain);

// The domain's top-level dictionary as the file holds it now (empty when missing or unreadable).
tb::Plist readDomain(std::string_view domain);

// A copy of one top-level value; nullopt when missing.
std::optional<tb::Plist> copyDomainValue(std::string_view domain, std::string_view key);

// Changes one top-level value: `change` receives the value the file holds now under the lock
// (nullopt when missing) and leaves it set, changed or reset (reset removes the key). Answers
// false when the domain could not be written (nothing is then changed).
bool updateDomainValue(std::string_view domain, std::string_view key,
                       const std::function<void(std::optional<tb::Plist>&)>& change);

}  // namespace appsettings
