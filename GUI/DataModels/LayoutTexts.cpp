#include "GUI/DataModels/LayoutTexts.h"

#include <locale.h>

#include "GUI/DataModels/SizeTexts.h"

namespace tvx::gui {

std::string bytesToString(std::uint64_t bytes, bool blank) {
    return ::bytesToString(bytes, blank ? " " : "");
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

}  // namespace tvx::gui
