#pragma once
// Nibs as a registry of builders by name: instantiating one with an owner
// runs its builder (which makes the views and sets the owner's outlets),
// then tells every view made that it woke from a nib. An unknown name logs
// and gives nothing.
//
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lv {

class UIView;

class UINib {
public:
    // The builder gets the owner (may be null) and returns the top-level views.
    using Builder = std::function<std::vector<std::shared_ptr<UIView>>(void* owner)>;
    static void registerNib(const std::string& name, Builder builder);

    static UINib nibWithNibName(const std::string& name);
    bool valid() const { return static_cast<bool>(builder_); }
    std::vector<std::shared_ptr<UIView>> instantiateWithOwner(void* owner) const;

private:
    std::string name_;
    Builder builder_;
};

} // namespace lv
