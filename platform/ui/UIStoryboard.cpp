/*
 * Keeps a process-wide registry of boards, each holding scene factories and the segues between
 * scenes. A UIStoryboard value carries just a name and looks the board up again on each call.
 * Instantiating a scene stamps the controller with its board and scene names, and the segue
 * functions later read those names from the source controller to find its segues. A board
 * therefore has to be registered before it is asked for by name.
 */
#include "platform/ui/UIStoryboard.h"

#include <map>

#include "platform/foundation/Log.h"
#include "platform/ui/UINavigationController.h"

namespace lv {

namespace {

// The destination is a scene identifier in the same board as the segue.
struct Segue {
    std::string destination;
    UIStoryboardSegueKind kind;
};

struct Board {
    std::map<std::string, UIStoryboard::Factory> scenes;
    std::string initial;
    std::map<std::pair<std::string, std::string>, Segue> segues;  // (source, identifier)
};

std::map<std::string, Board>& boards() {
    // Created on first use, so registration from another file's static initialiser works in any
    // order, and never destroyed, so it stays usable during exit.
    static auto* b = new std::map<std::string, Board>;
    return *b;
}

} // namespace

void UIStoryboard::registerScene(const std::string& storyboard, const std::string& identifier, Factory factory,
                                 bool initial) {
    // The board comes into being on first mention, here or in registerSegue, so scenes and segues
    // can be registered in any order. Repeating an identifier replaces its factory, and the last
    // scene marked initial wins.
    Board& b = boards()[storyboard];
    b.scenes[identifier] = std::move(factory);
    if (initial) b.initial = identifier;
}

void UIStoryboard::registerSegue(const std::string& storyboard, const std::string& source, const std::string& identifier,
                                 const std::string& destination, UIStoryboardSegueKind kind) {
    boards()[storyboard].segues[{source, identifier}] = {destination, kind};
}

void UIStoryboard::removeAll() { boards().clear(); }

UIStoryboard UIStoryboard::storyboardWithName(const std::string& name) {
    UIStoryboard s;
    if (!boards().count(name)) {
        Log::warning("UIStoryboard", "no storyboard named \"%s\"", name.c_str());
        return s;
    }
    s.name_ = name;
    return s;
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateViewControllerWithIdentifier(const std::string& id) const {
    auto b = boards().find(name_);
    if (b == boards().end()) return nullptr;
    auto it = b->second.scenes.find(id);
    // A scene registered with an empty factory counts as missing, as there is nothing to call.
    if (it == b->second.scenes.end() || !it->second) {
        Log::warning("UIStoryboard", "storyboard \"%s\" has no scene \"%s\"", name_.c_str(), id.c_str());
        return nullptr;
    }
    auto vc = it->second();
    if (!vc) return nullptr;
    // The names are set before awakeFromNib, so an override of it can already look up segues.
    vc->setScene(name_, id);
    vc->awakeFromNib();
    return vc;
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateInitialViewController() const {
    auto b = boards().find(name_);
    if (b == boards().end() || b->second.initial.empty()) {
        Log::warning("UIStoryboard", "storyboard \"%s\" has no initial scene", name_.c_str());
        return nullptr;
    }
    return instantiateViewControllerWithIdentifier(b->second.initial);
}

// Uses the same lookup as performSegue and also requires the destination scene to be registered.
// It neither runs the factory nor asks shouldPerformSegueWithIdentifier, so performSegue may still
// end without showing anything.
bool UIStoryboard::canPerformSegue(const UIViewController& source, const std::string& identifier) {
    auto b = boards().find(source.storyboardName());
    if (b == boards().end()) return false;
    auto it = b->second.segues.find({source.sceneIdentifier(), identifier});
    if (it == b->second.segues.end()) it = b->second.segues.find({"", identifier});
    return it != b->second.segues.end() && b->second.scenes.count(it->second.destination) > 0;
}

void UIStoryboard::performSegue(UIViewController& source, const std::string& identifier, UIResponder* sender) {
    auto b = boards().find(source.storyboardName());
    // Points into the map's own entry. std::map keeps entries in place when others are added, but
    // removeAll must not run from the callbacks below while this is in use.
    const Segue* segue = nullptr;
    if (b != boards().end()) {
        auto it = b->second.segues.find({source.sceneIdentifier(), identifier});
        // With no segue for this scene, a key that doesn't depend on the source scene is tried, so
        // one registration can serve several scenes.
        if (it == b->second.segues.end()) it = b->second.segues.find({"", identifier});
        if (it != b->second.segues.end()) segue = &it->second;
    }
    if (!segue) {
        Log::warning("UIStoryboard", "%s has no segue \"%s\"", source.className().c_str(), identifier.c_str());
        return;
    }
    // Asked before the destination is built, so a refusal costs no controller. prepareForSegue
    // then runs after awakeFromNib and before the controller is shown, which is the moment to hand
    // it data.
    if (!source.shouldPerformSegueWithIdentifier(identifier, sender)) return;
    UIStoryboardSegue s;
    s.identifier = identifier;
    s.sourceViewController = &source;
    s.destinationViewController = storyboardWithName(b->first).instantiateViewControllerWithIdentifier(segue->destination);
    if (!s.destinationViewController) return;
    source.prepareForSegue(s, sender);
    // A custom segue ends here: the source has to show the destination itself and keep a
    // reference, or this one is dropped on return.
    if (segue->kind == UIStoryboardSegueKind::Custom) return;
    // A source that is itself a navigation controller pushes onto its own stack, otherwise onto
    // the one it sits in.
    UINavigationController* nav = dynamic_cast<UINavigationController*>(&source);
    if (!nav) nav = source.navigationController();
    // Show without a navigation controller, or with one as the destination, is presented instead
    // of pushed, as is any other kind left here.
    if (segue->kind == UIStoryboardSegueKind::Show && nav && !dynamic_cast<UINavigationController*>(s.destinationViewController.get()))
        nav->pushViewController(s.destinationViewController, true);
    else
        source.presentViewController(s.destinationViewController, true);
}

} // namespace lv
