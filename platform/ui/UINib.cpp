/*
 * Keeps one process-wide table from nib name to builder. Looking up a name copies the builder into
 * the UINib, and instantiating runs that copy, then wakes the views it returned.
 */
#include "platform/ui/UINib.h"

#include <map>

#include "platform/foundation/Log.h"
#include "platform/ui/UIView.h"

namespace lv {

namespace {
std::map<std::string, UINib::Builder>& nibs() {
    static auto* n = new std::map<std::string, UINib::Builder>;
    return *n;
}
// Subviews wake before their parent, so a parent's awakeFromNib runs after theirs.
void wake(UIView& v) {
    for (const auto& s : v.subviews()) wake(*s);
    v.awakeFromNib();
}
} // namespace

void UINib::registerNib(const std::string& name, Builder builder) { nibs()[name] = std::move(builder); }

UINib UINib::nibWithNibName(const std::string& name) {
    UINib nib;
    nib.name_ = name;
    auto it = nibs().find(name);
    if (it == nibs().end()) Log::warning("UINib", "no nib named \"%s\"", name.c_str());
    else nib.builder_ = it->second;
    return nib;
}

std::vector<std::shared_ptr<UIView>> UINib::instantiateWithOwner(void* owner) const {
    if (!builder_) return {};
    auto views = builder_(owner);
    for (auto& v : views)
        if (v) wake(*v);
    return views;
}

} // namespace lv
