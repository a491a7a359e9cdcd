// The detected-media list behind its toolbar button and the sheet of one
// item: play it, relay it (progressive, or HLS as stream or as file), save it.
#include "platform/foundation/Bundle.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIScreen.h"
#include "shell/FAKIconFont.h"
#include "shell/LVDataCenter.h"
#include "shell/NSStringTamo.h"
#include "shell/RemoteConfigKeys.h"
#include "web/screens/LVWebMediaViewController.h"

namespace lv {

namespace {

// Type 1 gets the picture glyph and type 3 the note; other values, unknown ones included, fall
// back to the film glyph.
UIImage mediaItemIcon(std::int64_t mediaType) {
    const char* glyph = mediaType == 1 ? "ios-image" : mediaType == 3 ? "ios-musical-note" : "ios-film";
    return FAKIconFont::iconWithIdentifier(glyph, 18).imageWithSize({24, 24}).withName(glyph);
}

// On iPad an action sheet is shown as a popover, and UIKit raises an exception if it has no
// anchor. The list button may have no view yet, in which case the screen's own view is used.
void pointAtListButton(UIAlertController& sheet, LVWebMediaViewController& screen) {
    if (UIDevice::currentDevice().userInterfaceIdiom() != UIUserInterfaceIdiom::Pad) return;
    UIView* source = screen.btnList && screen.btnList->view() ? screen.btnList->view() : &screen.view();
    sheet.popoverPresentationController().sourceView = source;
    sheet.popoverPresentationController().sourceRect = CGRect{{12, 0}, {1, 1}};
}

} // namespace

void LVWebMediaViewController::onBtnList(UIResponder*) {
    if (mediaItems.empty()) return;
    // With a single item there is nothing to choose, so its sheet opens directly.
    if (mediaItems.size() == 1) {
        if (btnPlayOn) btnPlayOn->tag = 0;
        onMediaItemSelected(mediaItems.front());
        return;
    }
    auto sheet = UIAlertController::alertControllerWithTitle(NSLocalizedString("WEB_MEDIA_DETECTED"), "",
                                                             UIAlertControllerStyle::ActionSheet);
    // Marks the current item or, before one has been chosen, the last in the list. The comparison
    // is by address, so entries that share an address are all marked.
    const std::string marked = currentItem ? currentItem->stringForKey(WebMediaKey::media_url)
                                           : mediaItems.back()->stringForKey(WebMediaKey::media_url);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    for (const WebMediaItemRef& item : mediaItems) {
        std::string title = item->stringForKey(WebMediaKey::title);
        const double duration = item->doubleForKey(WebMediaKey::duration);
        // A missing or zero duration adds no suffix to the title.
        if (duration > 0) title += " [" + NSStringTamo::stringWithDuration(duration) + "]";
        const bool checked = item->stringForKey(WebMediaKey::media_url) == marked;
        auto action = UIAlertAction::actionWithTitle(
            title, checked ? UIAlertActionStyle::Destructive : UIAlertActionStyle::Default, [weak, item](UIAlertAction&) {
                auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
                if (!self) return;
                if (self->btnPlayOn) self->btnPlayOn->tag = 0;
                self->onMediaItemSelected(item);
            });
        action->checked = checked;
        action->image = mediaItemIcon(item->integerForKey(WebMediaKey::media_type));
        sheet->addAction(action);
    }
    sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel, nullptr));
    pointAtListButton(*sheet, *this);
    presentViewController(sheet, true, nullptr);
}

void LVWebMediaViewController::onMediaItemSelected(const WebMediaItemRef& item) {
    if (!item) return;
    // The panel's stop resets both relays (onBtnStop).
    if (controlPanel) controlPanel->stop();
    const bool hls = item->boolForKey(WebMediaKey::hls);
    // playHLSMediaItem needs a parsed playlist, so without one no relay choice is offered and the
    // item is played straight away, on the renderer or on this device.
    if (hls && !item->hlsModel) {
        if (hasMediaRenderer) {
            playMediaItem(item);
        } else {
            currentItem = item;
            playCurrentMediaLocally();
        }
        return;
    }
    // Clears what an earlier choice left on the item. A leftover hls_proxy_stream, for example,
    // would win over a new choice of file mode because playHLSMediaItem tests it first, and a
    // leftover local_proxy would send plain Play through the relay.
    for (const char* key : {WebMediaKey::local_proxy, WebMediaKey::hls_proxy, WebMediaKey::hls_proxy_stream,
                            WebMediaKey::hls_proxy_files, WebMediaKey::save_to_files})
        item->remove(key);
    const bool live = item->boolForKey(WebMediaKey::hls_live);
    // A live stream has no end to save up to, so saving is offered only for other items, and only
    // if the remote configuration enables it.
    const bool saving =
        LVDataCenter::sharedInstance().remoteConfig()[RemoteConfigKey::save_web_media].boolValue() && !live;
    // Here the sheet would hold nothing but Play and Cancel, so it is skipped.
    if (!hasMediaRenderer && !saving) {
        currentItem = item;
        playCurrentMediaLocally();
        return;
    }

    auto sheet = UIAlertController::alertControllerWithTitle("", item->stringForKey(WebMediaKey::title),
                                                             UIAlertControllerStyle::ActionSheet);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Each entry holds the screen weakly and hands it to run when tapped, so an open sheet does
    // not keep the screen alive.
    auto action = [&](const std::string& title, std::function<void(LVWebMediaViewController&)> run) {
        sheet->addAction(UIAlertAction::actionWithTitle(title, UIAlertActionStyle::Default, [weak, run](UIAlertAction&) {
            if (auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock())) run(*self);
        }));
    };
    action(NSLocalizedString("Play"), [item](LVWebMediaViewController& s) {
        // Tested at the tap rather than when the sheet is built, since the renderer can change
        // while the sheet is open.
        if (s.hasMediaRenderer) {
            s.playMediaItem(item);
        } else {
            s.currentItem = item;
            s.playCurrentMediaLocally();
        }
    });
    if (hasMediaRenderer) {
        const std::string relay = NSLocalizedString("DOWNLOAD_AND_PLAY");
        // The flags are set only when the entry is tapped, so a cancelled sheet leaves the item
        // without them. Exactly one of the two mode flags joins hls_proxy.
        auto hlsMode = [item](bool stream) {
            return [item, stream](LVWebMediaViewController& s) {
                item->set(WebMediaKey::hls_proxy, Value(true));
                item->set(stream ? WebMediaKey::hls_proxy_stream : WebMediaKey::hls_proxy_files, Value(true));
                s.playHLSMediaItem(item);
            };
        };
        // File mode has to learn the full size first, which a live stream cannot give, so it gets
        // a single entry in stream mode.
        if (hls && live) {
            action(relay, hlsMode(true));
        } else if (hls) {
            action(relay + " (" + NSLocalizedString("AS_STREAM") + ")", hlsMode(true));
            action(relay + " (" + NSLocalizedString("AS_FILE") + ")", hlsMode(false));
        } else {
            action(relay, [item](LVWebMediaViewController& s) {
                item->set(WebMediaKey::local_proxy, Value(true));
                // False makes playMediaItem start the relay first and play once the server has
                // answered.
                item->set(WebMediaKey::local_connected, Value(false));
                s.playMediaItem(item);
            });
        }
    }
    if (saving) {
        action(NSLocalizedString("SAVE_TO_FILES"),
               [item](LVWebMediaViewController& s) { s.saveMediaItemToFiles(item); });
    }
    sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel, nullptr));
    pointAtListButton(*sheet, *this);
    presentViewController(sheet, true, nullptr);
}

} // namespace lv
