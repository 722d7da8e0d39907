// Bundles: a folder "<Name>.<ext>" with "Contents/Info.plist", "Contents/Resources/" and the
// executable "Contents/Linux/<CFBundleExecutable>". Extensions: ".app", ".prefPane",
// ".grwmodule", ".plugin".
//
// A bundle is opened once per folder in a process: opening the same folder again answers the same
// object, so a bundle can be compared and used as a key by its address. The main bundle is the one
// the launcher names (TB_MAIN_BUNDLE), else the bundle holding the executable, else a bare bundle
// of the executable file itself (no Info.plist), so that each plain program is an application of
// its own, also beside others in one folder.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolbox/PropertyList.h"

namespace tb {

class Bundle;
using BundleRef = std::shared_ptr<Bundle>;

// Info.plist files are small; anything beyond this is refused.
inline constexpr std::size_t kInfoPlistCap = 1024 * 1024;

class Bundle {
  public:
    // The bundle at `folder` (an absolute path); null when it is not a folder. A folder without a
    // readable Info.plist is still a bundle, with an empty information dictionary.
    static BundleRef open(const std::string& folder);
    // A bundle standing for a plain item (a file or a folder that is no bundle): its location is
    // that item, it has no Info.plist and no executable of its own.
    static BundleRef bare(const std::string& path);
    // The application an item stands for: an application bundle (a ".app" folder, or one whose
    // package type is 'APPL'; an item inside a bundle stands for it) or a desktop entry of type
    // Application, whose desktop file ID is its identifier and whose Name its name. Null for
    // anything else.
    static BundleRef forApplication(const std::string& path);
    // The main bundle of the process.
    static BundleRef main();
    // A bundle opened in this process (or the main bundle) with this identifier; null when none.
    static BundleRef withIdentifier(std::string_view identifier);
    // Replaces the main bundle (hosts that are told their bundle late, and tests).
    static void setMain(BundleRef bundle);

    const std::string& path() const { return path_; }
    const Plist& info() const { return info_; }
    bool isBare() const { return bare_; }

    // CFBundleIdentifier; empty when missing or not a string.
    std::string identifier() const;
    // CFBundlePackageType / CFBundleSignature as four-character codes (0 when missing or not four
    // characters long).
    std::uint32_t packageType() const;
    std::uint32_t signature() const;
    // The executable's path, empty when the bundle names none.
    std::string executablePath() const;
    std::string resourcesPath() const;
    // "Resources/<name>.<type>" when that file (or folder: an application, an rtfd text) exists;
    // empty otherwise.
    std::string resourcePath(std::string_view name, std::string_view type) const;

    // The text of `key` in the strings table "Resources/<table>.strings" (a property-list dictionary
    // of key to text, keyed by the English text, as the application's string tables are); the key
    // itself when the table or the entry is missing.
    std::string localizedString(const std::string& key, const std::string& table = "Localizable") const;

    Bundle(std::string path, Plist info, bool bare)
        : path_(std::move(path)), info_(std::move(info)), bare_(bare) {}

  private:
    std::string path_;
    Plist info_;
    bool bare_ = false;
    mutable std::map<std::string, Plist> tables_;  // read once per bundle
};

// A four-character code from four bytes of text ("MACS" -> 0x4D414353); 0 unless exactly four.
std::uint32_t fourCharCode(std::string_view text);
// The code as text, each byte as it stands ("????" for 0x3F3F3F3F).
std::string fourCharText(std::uint32_t code);

// True when the name ends in one of the bundle extensions.
bool hasBundleExtension(std::string_view name);

}  // namespace tb
