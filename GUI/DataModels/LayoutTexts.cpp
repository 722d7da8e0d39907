#include "GUI/DataModels/LayoutTexts.h"

#include <locale.h>

namespace tvx::gui {

std::string bytesToString(std::uint64_t n, bool blank) {
    const std::uint64_t g = n / 1024000000;
    const std::uint64_t m = n / 1024000;
    const std::uint64_t k = (n - m * 1024000) / 1024;
    const std::string sep = blank ? " " : "";
    if (g != 0) return std::to_string(g) + "." + std::to_string((m - g * 1000) / 100) + sep + "GB";
    if (m != 0) return std::to_string(m) + "." + std::to_string(k / 100) + sep + "MB";
    if (k != 0) return std::to_string(k) + sep + "K";
    return std::to_string(n) + sep + "Bytes";
}

std::string frameToTime(std::uint64_t frames) {
    const std::uint64_t seconds = frames / 44100;
    const std::uint64_t rest = seconds % 60;
    return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

std::string timeText(const std::tm& time, const char* format) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char buf[128];
    const std::size_t n = strftime_l(buf, sizeof buf, format, &time, cLocale);
    return std::string(buf, n);
}

std::string fileNameFromTitle(const std::string& title, const std::string& fallback) {
    std::string name = title;
    for (char& c : name)
        if (c == '/' || c == '\0') c = '-';
    if (name.empty() || name == "." || name == "..") return fallback;
    return name;
}

}  // namespace tvx::gui
