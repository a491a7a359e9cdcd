/*
 * Builds colours from hex strings, from hue, saturation and brightness, and from a table of names
 * read out of the application's resources. The table is loaded by the first lookup and then shared
 * by the whole process under one mutex. Lookups hand out copies, so a colour stays valid after the
 * table is reset.
 */
#include "platform/graphics/UIColor.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace lv {

namespace {

// The mutex guards the other members. The transparent comparators let a string_view be looked up
// without building a string first.
struct NamedColors {
    std::mutex mutex;
    bool loaded = false;
    std::map<std::string, UIColor, std::less<>> colors;
    std::set<std::string, std::less<>> reported;
};

NamedColors& table() {
    static NamedColors t;
    return t;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The caller holds the mutex, which is not recursive, so nothing here may call colorNamed.
void load(NamedColors& t) {
    // Set before the file is looked for, so a missing table is warned about once and not searched
    // for again at each lookup.
    t.loaded = true;
    std::string path = Bundle::mainBundle().pathForResource("Colors", "txt");
    if (path.empty()) {
        Log::warning("UIColor", "no named-colour table in the resources");
        return;
    }
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        std::istringstream values(line.substr(eq + 1));
        std::string light, dark;
        values >> light >> dark;
        auto l = UIColor::fromHex(light);
        // A line whose first value does not parse is skipped without a message.
        if (!l) continue;
        UIColor c = *l;
        // A missing or malformed second value leaves the colour the same in both styles.
        if (auto d = UIColor::fromHex(dark)) c = UIColor::dynamic(*l, *d);
        // A name listed twice keeps its last value.
        t.colors[name] = c;
    }
}

} // namespace

std::optional<UIColor> UIColor::fromHex(std::string_view hex) {
    if (hex.empty() || hex[0] != '#' || (hex.size() != 7 && hex.size() != 9)) return std::nullopt;
    double v[4] = {0, 0, 0, 1};
    // Runs three times for 7 characters and four for 9, so alpha stays 1 when it is not given.
    // "#007AFF" gives 0, 122 / 255 and 1.
    for (std::size_t i = 0; i * 2 + 1 < hex.size(); ++i) {
        int hi = hexDigit(hex[1 + i * 2]), lo = hexDigit(hex[2 + i * 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        v[i] = (hi * 16 + lo) / 255.0;
    }
    return UIColor{v[0], v[1], v[2], v[3]};
}

std::optional<UIColor> UIColor::colorNamed(std::string_view name) {
    NamedColors& t = table();
    std::lock_guard lock(t.mutex);
    if (!t.loaded) load(t);
    auto it = t.colors.find(name);
    if (it != t.colors.end()) return it->second;
    // insert reports true only for a name not seen since the last reset, which limits the log to
    // one line per name.
    if (t.reported.insert(std::string(name)).second)
        Log::warning("UIColor", "no colour named \"%.*s\"", int(name.size()), name.data());
    return std::nullopt;
}

void UIColor::resetNamedColors() {
    NamedColors& t = table();
    std::lock_guard lock(t.mutex);
    t.loaded = false;
    t.colors.clear();
    t.reported.clear();
}

UIColor UIColor::colorWithHue(double hue, double saturation, double brightness, double alpha) {
    // NaN and both infinities become 0 before the clamp; positive infinity does not become 1.
    auto unit = [](double x) { return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0; };
    double h = unit(hue), s = unit(saturation), v = unit(brightness);
    // Six sectors of the colour wheel, each a ramp of one component.
    double sector = h >= 1 ? 0 : h * 6;
    int i = int(std::floor(sector));
    double f = sector - i;
    // p is the lowest component, q falls and t rises across the sector. Hue 0.25 at full
    // saturation and brightness is sector 1.5: i = 1, f = 0.5, q = 0.5, giving red 0.5, green 1,
    // blue 0.
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
    case 0: return {v, t, p, unit(alpha)};
    case 1: return {q, v, p, unit(alpha)};
    case 2: return {p, v, t, unit(alpha)};
    case 3: return {p, q, v, unit(alpha)};
    case 4: return {t, p, v, unit(alpha)};
    default: return {v, p, q, unit(alpha)};
    }
}

} // namespace lv
