#include "home/LVMainViewController.h"

#include "cast/LVMediaManager.h"
#include "library/LVMusicHelper.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "server/LVMediaPlayerController.h"
#include "shell/LVDataCenter.h"
#include "shell/MediaTypeCode.h"
#include "shell/SettingsKeys.h"

using namespace lv;

namespace {

const std::string* Text(const Dictionary& d, const char* key) {
    const Value* v = d.find(key);
    return v && v->isString() ? &v->asString() : nullptr;
}

} // namespace

void LVMainViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    std::string name = Bundle::mainBundle().displayName();
    setTitle(name);
    // The root of its tab: nothing to go back to.
    navigationItem()->setLeftBarButtonItem(nullptr);
    view().setBackgroundColor(UIColor::systemBackgroundColor());
    name_ = std::make_shared<UILabel>();
    name_->setAccessibilityIdentifier("appName");
    name_->setText(name);
    name_->setTextAlignment(NSTextAlignment::Center);
    name_->setFont(UIFont::boldSystemFontOfSize(28));
    view().addSubview(name_);
}

void LVMainViewController::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    CGRect b = view().bounds();
    name_->setFrame({{20, b.height() / 2 - 20}, {b.width() - 40, 40}});
}

void LVMainViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (UINavigationController* nav = navigationController()) nav->navigationBar().translucent = false;
}

void LVMainViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    if (LVMediaManager::shareInstance().isStarted()) serviceInit();
}

void LVMainViewController::serviceInit() {
    LVMediaManager& manager = LVMediaManager::shareInstance();
    UserDefaults& defaults = UserDefaults::standard();
    MediaTypeCode sharing = MediaType::None;
    if (defaults.boolForKey(SettingsKey::WorkAsServer)) {
        LVMusicHelper::sharedInstance().updateMusicItems(true);
        sharing = MediaType::All;
    }
    LVDataCenter& centre = LVDataCenter::sharedInstance();
    centre.setSharingMediaType(sharing);
    centre.setCurrentMediaType(sharing);
    if (manager.isOurMediaServer()) manager.CMD_cdroot();
    if (!manager.serverAdded()) manager.addServer();
    if (defaults.boolForKey(SettingsKey::WorkAsRenderer)) {
        if (!manager.rendererAdded()) manager.addRenderer();
        auto self = std::static_pointer_cast<LVMainViewController>(shared_from_this());
        manager.setRendererDelegate(std::weak_ptr<LVMediaRendererDelegate>(self));
    } else if (manager.rendererAdded()) {
        manager.removeRenderer();
        manager.setRendererDelegate({});
    }
    manager.DiscoverOnce();
}

void LVMainViewController::makeUsVisible() {
    UITabBarController* tabs = tabBarController();
    if (tabs) {
        if (tabs->presentedViewController()) tabs->dismissViewControllerAnimated(false);
        if (auto* selected = dynamic_cast<UINavigationController*>(tabs->selectedViewController());
            selected && selected->viewControllers().size() > 1)
            selected->popToRootViewControllerAnimated(false);
        if (tabs->selectedIndex() != 0) tabs->setSelectedIndex(0);
    }
    UINavigationController* nav = navigationController();
    if (nav && nav->topViewController() != this) nav->popToRootViewControllerAnimated(false);
}

Dictionary LVMainViewController::PlayerMediaInfo(const Dictionary& item) {
    Dictionary info;
    const std::string* title = Text(item, "title");
    info.set("title", title ? *title : std::string());
    const std::string* url = Text(item, "url");
    if (!url) url = Text(item, "media_url");
    if (url) info.set("media_url", *url);
    if (const std::string* thumb = Text(item, "thumb_url")) info.set("thumb_url", *thumb);
    return info;
}

void LVMainViewController::playMedia(const Dictionary& item, std::int64_t type) {
    makeUsVisible();
    Dictionary info = PlayerMediaInfo(item);
    if (type == 1) {
        currentMedia_ = std::move(info);
        showCurrentPhoto();
        return;
    }
    UINavigationController* nav = navigationController();
    if (!nav) return;
    auto player = std::make_shared<LVMediaPlayerController>();
    player->setDicMedia(std::move(info));
    player->setFromNetwork(true);
    player_ = player;
    player->hidesBottomBarWhenPushed = true;
    nav->pushViewController(player, true);
}

void LVMainViewController::showCurrentPhoto() {
    UINavigationController* nav = navigationController();
    if (!nav) return;
    auto browser = std::make_shared<PhotoBrowser>(this);
    browser->enableGrid = false;
    nav->pushViewController(browser, true);
}

void LVMainViewController::Report(const char* state, const char* actions) {
    LVMediaManager& media = LVMediaManager::shareInstance();
    media.setRendererStateVariable("TransportState", state);
    media.setRendererStateVariable("CurrentTransportActions", actions);
}

LVMediaPlayerController* LVMainViewController::pendingPlayer() {
    auto player = player_.lock();
    UINavigationController* nav = navigationController();
    return player && nav && nav->topViewController() == player.get() ? player.get() : nullptr;
}

bool LVMainViewController::showsPhoto() {
    UINavigationController* nav = navigationController();
    return nav && dynamic_cast<PhotoBrowser*>(nav->topViewController()) != nullptr;
}

void LVMainViewController::OnSetAVTransportURI(const std::string& uri) {
    if (auto* player = pendingPlayer()) return player->OnSetAVTransportURI(uri);
    Report("STOPPED", "Play");
}

void LVMainViewController::OnPlay() {
    if (auto* player = pendingPlayer()) return player->OnPlay();
    // A photo "plays" while it is shown.
    if (showsPhoto()) Report("PLAYING", "Stop");
}

void LVMainViewController::OnPause() {
    if (auto* player = pendingPlayer()) player->OnPause();
}

void LVMainViewController::OnSeek(std::int64_t milliseconds) {
    if (auto* player = pendingPlayer()) player->OnSeek(milliseconds);
}

void LVMainViewController::OnStop() {
    if (auto* player = pendingPlayer()) return player->OnStop();
    if (UINavigationController* nav = navigationController()) nav->popToRootViewControllerAnimated(true);
    Report("STOPPED", "Play");
}

std::optional<PhotoBrowserPhoto> LVMainViewController::photoBrowserPhotoAtIndex(PhotoBrowser&, std::size_t index) {
    const std::string* url = Text(currentMedia_, "media_url");
    if (index != 0 || !url) return std::nullopt;
    return PhotoBrowserPhoto::photoWithURL(*url);
}

std::string LVMainViewController::photoBrowserTitleForPhotoAtIndex(PhotoBrowser&, std::size_t index) {
    const std::string* title = Text(currentMedia_, "title");
    return index == 0 && title ? *title : std::string();
}
