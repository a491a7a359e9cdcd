#pragma once
// The home screen, the root of tab 0, alive for the whole process. It wires
// the started UPnP stack each time it comes on screen (the built-in server,
// and the built-in renderer with itself as the renderer's delegate), and it
// shows what other controllers push to this machine: a photo in the photo
// viewer, a video or a song in a new full-screen player (which drives the
// renderer while it is shown and hands it back when it goes, since this
// screen takes it again when it reappears).
//
// Only what the renderer needs is here: the screen itself is a plain view
// with the application's name.
//
// Main thread only.
#include <cstdint>
#include <memory>

#include "platform/foundation/Dictionary.h"
#include "platform/ui/PhotoBrowser.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"
#include "server/LVMediaRendererDelegate.h"

class LVMediaPlayerController;

class LVMainViewController : public lv::UIViewController,
                             public LVMediaRendererDelegate,
                             public lv::PhotoBrowserDelegate {
public:
    std::string className() const override { return "LVMainViewController"; }

    // Life cycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

    // Wires a started stack: the built-in server always (it serves what is
    // cast from here), publishing everything with "WorkAsServer" on; the
    // built-in renderer, driven by this screen, with "WorkAsRenderer" on.
    void serviceInit();

    // Brings this screen to the front: a presented screen is dismissed, the
    // selected tab popped to its root, tab 0 selected, this stack popped to
    // this screen; none of it animated.
    void makeUsVisible();
    // Shows a pushed item ("url" or "media_url", "title", "thumb_url"):
    // type 1 in the photo viewer, others in a new player screen.
    void playMedia(const lv::Dictionary& item, std::int64_t type);
    // What the player and the photo viewer get: "title" (empty when absent),
    // "media_url" (the item's "url", else its "media_url"), "thumb_url"
    // when present.
    static lv::Dictionary PlayerMediaInfo(const lv::Dictionary& item);

    // The photo the photo viewer shows; empty before the first photo.
    const lv::Dictionary& currentMedia() const { return currentMedia_; }
    void showCurrentPhoto();

    // LVMediaRendererDelegate.
    void OnGetCurrentConnectionInfo() override {}
    void OnNext() override {}
    // The player this screen pushed takes the transport calls itself once its
    // view has loaded; until then (and for a photo) they are answered here.
    void OnPause() override;
    void OnPlay() override;
    void OnPrevious() override {}
    void OnSeek(std::int64_t milliseconds) override;
    void OnStop() override;
    void OnSetAVTransportURI(const std::string& uri) override;
    void OnSetPlayMode() override {}
    void OnSetMute(bool) override {}
    void OnSetVolume(float) override {}
    void OnSetVolumeDB() override {}
    void OnGetVolumeDBRange() override {}
    void OnOpenPhoto(const lv::Dictionary& item) override { playMedia(item, 1); }
    void OnOpenVideo(const lv::Dictionary& item) override { playMedia(item, 2); }
    void OnOpenMusic(const lv::Dictionary& item) override { playMedia(item, 3); }

    // PhotoBrowserDelegate: the one photo of currentMedia.
    std::size_t numberOfPhotosInPhotoBrowser(lv::PhotoBrowser&) override { return 1; }
    std::optional<lv::PhotoBrowserPhoto> photoBrowserPhotoAtIndex(lv::PhotoBrowser&, std::size_t index) override;
    std::string photoBrowserTitleForPhotoAtIndex(lv::PhotoBrowser&, std::size_t index) override;

private:
    // The player pushed last, while it is not yet the renderer's delegate.
    LVMediaPlayerController* pendingPlayer();
    // The shown photo, the top of this stack.
    bool showsPhoto();
    static void Report(const char* state, const char* actions);

    lv::Dictionary currentMedia_;
    std::weak_ptr<LVMediaPlayerController> player_;
    std::shared_ptr<lv::UILabel> name_;
};
