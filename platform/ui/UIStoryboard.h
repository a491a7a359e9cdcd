#pragma once
// Storyboards as a registry: each storyboard name holds scene factories by
// identifier (one of them the initial scene) and segues by source scene and
// identifier. Screens register their scenes from their own files. A segue
// makes its destination, gives the source prepareForSegue first (before the
// destination's view loads), then shows it (push in a navigation stack,
// else present). Unknown names log and give null.
//
// Main thread only.
#include <functional>
#include <memory>
#include <string>

namespace lv {

class UIViewController;
class UIResponder;

enum class UIStoryboardSegueKind { Show, Present, Custom };

class UIStoryboardSegue {
public:
    std::string identifier;
    UIViewController* sourceViewController = nullptr;
    std::shared_ptr<UIViewController> destinationViewController;
};

class UIStoryboard {
public:
    using Factory = std::function<std::shared_ptr<UIViewController>()>;

    static void registerScene(const std::string& storyboard, const std::string& identifier, Factory factory,
                              bool initial = false);
    // `source` is the source scene's identifier; "" matches any scene of the storyboard.
    static void registerSegue(const std::string& storyboard, const std::string& source, const std::string& identifier,
                              const std::string& destination, UIStoryboardSegueKind kind = UIStoryboardSegueKind::Show);
    static void removeAll();

    // Nullopt-like: an empty storyboard (valid() false) for an unknown name, with a log line.
    static UIStoryboard storyboardWithName(const std::string& name);
    bool valid() const { return !name_.empty(); }
    const std::string& name() const { return name_; }
    std::shared_ptr<UIViewController> instantiateViewControllerWithIdentifier(const std::string& identifier) const;
    std::shared_ptr<UIViewController> instantiateInitialViewController() const;

    // Whether performSegue would find the segue and its destination's scene.
    static bool canPerformSegue(const UIViewController& source, const std::string& identifier);
    // What performSegueWithIdentifier does.
    static void performSegue(UIViewController& source, const std::string& identifier, UIResponder* sender);

private:
    std::string name_;
};

} // namespace lv
