#include "tools/bdb/BdbJson.h"

#include <nlohmann/json.hpp>

namespace tvx::bdb {

using nlohmann::ordered_json;

std::vector<unsigned> speedsOfSet(std::uint32_t set) {
    std::vector<unsigned> speeds;
    for (unsigned bit = 0; bit < 32; ++bit)
        if (set & (1u << bit)) speeds.push_back(bit == 0 ? 1 : 2 * bit);
    return speeds;
}

bool setOfSpeeds(const std::vector<unsigned>& speeds, std::uint32_t* set) {
    std::uint32_t out = 0;
    for (unsigned s : speeds) {
        if (s == 1)
            out |= 1u;
        else if (s >= 2 && s <= 62 && s % 2 == 0)
            out |= 1u << (s / 2);
        else
            return false;
    }
    *set = out;
    return true;
}

namespace {

bool printableText(const std::string& s, std::size_t maxChars) {
    if (s.empty() || s.size() > maxChars) return false;
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

const CapField* fieldNamed(const std::string& name) {
    for (const CapField& f : capFields())
        if (name == f.name) return &f;
    return nullptr;
}

bool parseRecord(const ordered_json& j, std::size_t index, Record* out, std::string* error) {
    const std::string where = "drive " + std::to_string(index) + ": ";
    if (!j.is_object()) {
        *error = where + "not an object";
        return false;
    }
    Record r;
    for (const auto& [key, value] : j.items()) {
        if (key == "vendor" || key == "model") {
            const std::size_t maxChars = key == "vendor" ? kMaxVendorChars : kMaxModelChars;
            if (!value.is_string() || !printableText(value.get<std::string>(), maxChars)) {
                *error = where + key + " must be 1 to " + std::to_string(maxChars) + " printable characters";
                return false;
            }
            (key == "vendor" ? r.vendor : r.model) = value.get<std::string>();
            continue;
        }
        const CapField* f = fieldNamed(key);
        if (!f) {
            *error = where + "unknown field \"" + key + "\"";
            return false;
        }
        std::uint32_t v = 0;
        if (f->speedSet) {
            std::vector<unsigned> speeds;
            bool ok = value.is_array();
            for (const auto& s : value) {
                if (!s.is_number_unsigned()) ok = false;
                if (ok) speeds.push_back(s.get<unsigned>());
            }
            if (!ok || !setOfSpeeds(speeds, &v)) {
                *error = where + key + " must list speeds of 1 or even x-speeds up to 62";
                return false;
            }
        } else {
            const std::uint64_t limit = f->size == 4 ? 0xFFFFFFFFull : (1ull << (8 * f->size)) - 1;
            if (!value.is_number_unsigned() || value.get<std::uint64_t>() > limit) {
                *error = where + key + " must be a number from 0 to " + std::to_string(limit);
                return false;
            }
            v = std::uint32_t(value.get<std::uint64_t>());
        }
        f->set(r.cap, v);
    }
    if (r.vendor.empty() || r.model.empty()) {
        *error = where + "needs a vendor and a model";
        return false;
    }
    *out = std::move(r);
    return true;
}

}  // namespace

bool parseSource(const std::string& text, Source* out, std::string* error) {
    if (text.size() > kMaxSourceBytes) {
        *error = "source larger than 1 MiB";
        return false;
    }
    const ordered_json j = ordered_json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        *error = "not a JSON object";
        return false;
    }
    for (const auto& [key, value] : j.items()) {
        if (key != "version" && key != "drives") {
            *error = "unknown key \"" + key + "\"";
            return false;
        }
    }
    if (!j.contains("version") || !j["version"].is_number_unsigned() ||
        j["version"].get<std::uint64_t>() == 0 || j["version"].get<std::uint64_t>() > kMaxVersion) {
        *error = "version must be a number from 1 to 2147483647";
        return false;
    }
    if (!j.contains("drives") || !j["drives"].is_array()) {
        *error = "drives must be a list";
        return false;
    }
    Source s;
    s.version = std::uint32_t(j["version"].get<std::uint64_t>());
    std::size_t index = 0;
    for (const auto& d : j["drives"]) {
        Record r;
        if (!parseRecord(d, index++, &r, error)) return false;
        s.records.push_back(std::move(r));
    }
    *out = std::move(s);
    return true;
}

std::string sourceText(std::uint32_t version, const std::vector<Record>& records) {
    ordered_json drives = ordered_json::array();
    for (const Record& r : records) {
        ordered_json d;
        d["vendor"] = r.vendor;
        d["model"] = r.model;
        for (const CapField& f : capFields()) {
            const std::uint32_t v = f.get(r.cap);
            if (f.speedSet)
                d[f.name] = speedsOfSet(v);
            else
                d[f.name] = v;
        }
        drives.push_back(std::move(d));
    }
    ordered_json j;
    j["version"] = version;
    j["drives"] = std::move(drives);
    return j.dump(2, ' ', true) + "\n";
}

}  // namespace tvx::bdb
