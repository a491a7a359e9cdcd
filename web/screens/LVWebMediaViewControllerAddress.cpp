// The browser's address field and search, the title button, and the
// toolbar's back, forward and home buttons.
#include "platform/foundation/Bundle.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "shell/FAKIconFont.h"
#include "shell/LVHelper.h"
#include "shell/LVUIStyle.h"
#include "web/screens/LVWebMediaViewController.h"
#include "web/screens/WebBrowserSettings.h"

namespace lv {

// Works byte by byte, so a UTF-8 character outside ASCII becomes one escape per byte: "é" (C3 A9)
// gives "%C3%A9", and a space gives "%20". A "%" in the text is escaped too, so text that is
// already encoded gets encoded again.
std::string LVWebMediaViewController::encodeForQuery(const std::string& text) {
    // The URL-query character set: unreserved, sub-delims, ":", "@", "/" and "?".
    static const std::string allowed = "!$&'()*+,-./:;=?@_~";
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative char would be an invalid argument for isalnum and
    // would index outside the hex table. The check against 0x80 keeps the result ASCII in every
    // locale.
    for (unsigned char c : text) {
        if (std::isalnum(c) && c < 0x80) {
            out += char(c);
        } else if (c < 0x80 && allowed.find(char(c)) != std::string::npos) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string LVWebMediaViewController::addressForInput(const std::string& text, bool china) {
    if (text.find("http") != std::string::npos) return text;
    if (text.find('.') != std::string::npos) return "http://" + text;
    const std::string& format = WebBrowserSettings::shared().searchUrlTemplate(china);
    // A copy, because the template is held by reference and the replacement must not alter it.
    // Only the first "%@" is filled in; a template without one is returned as it stands.
    std::string out = format;
    std::size_t at = out.find("%@");
    if (at != std::string::npos) out.replace(at, 2, encodeForQuery(text));
    return out;
}

void LVWebMediaViewController::setupAddressField() {
    tfUrl = std::make_shared<UITextField>();
    tfUrl->setAccessibilityIdentifier("tfUrl");
    tfUrl->setFrame(CGRect{{0, 0}, {200, 30}});
    FAKIcon magnifier = FAKIconFont::iconWithIdentifier("ios-search", 16);
    magnifier.foregroundColor = UIColor::lightGrayColor();
    tfUrl->setLeftView(std::make_shared<UIImageView>(magnifier.imageWithSize({32, 16}).withName("ios-search")));
    tfUrl->leftViewMode = UITextFieldViewMode::WhileEditing;
    tfUrl->placeholder = NSLocalizedString("URL_INPUT_HINT");
    tfUrl->keyboardType = UIKeyboardType::URL;
    tfUrl->setTintColor(LVUIStyle::color("Color.MainApp"));
    // The controller owns the field, so a strong capture in its actions would keep both alive in a
    // cycle. The controller must already be held by a shared_ptr here, which rules out a call from
    // the constructor.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto on = [weak](void (LVWebMediaViewController::*action)(UIResponder*)) {
        return [weak, action](UIControl* sender, UIEvent*) {
            if (auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock())) ((*self).*action)(sender);
        };
    };
    tfUrl->addTarget(this, on(&LVWebMediaViewController::onUrlEditBegin), UIControlEventEditingDidBegin);
    tfUrl->addTarget(this, on(&LVWebMediaViewController::onUrlEditEnd), UIControlEventEditingDidEnd);
    // The return key is what loads an address; an edit that ends any other way only runs
    // onUrlEditEnd.
    tfUrl->addTarget(this, on(&LVWebMediaViewController::onUrlEditAction), UIControlEventEditingDidEndOnExit);
}

void LVWebMediaViewController::setupNavTitle() {
    btnNavTitle = UIButton::buttonWithType(UIButtonType::System);
    btnNavTitle->setAccessibilityIdentifier("btnNavTitle");
    btnNavTitle->titleLabel().setFont(LVUIStyle::navbarTitleFont());
    btnNavTitle->titleLabel().setLineBreakMode(NSLineBreakMode::ByTruncatingTail);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    btnNavTitle->addTarget(
        this,
        [weak](UIControl* sender, UIEvent*) {
            if (auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock())) self->onBtnNavTitle(sender);
        },
        UIControlEventTouchUpInside);
    navigationItem()->titleView = btnNavTitle;
}

void LVWebMediaViewController::setNavTitle(const std::string& text) {
    if (!btnNavTitle) return;
    btnNavTitle->setTitle(text);
    // Resized after the text is set, so that the button takes the width of the new title.
    btnNavTitle->sizeToFit();
    barItemsChanged();
}

void LVWebMediaViewController::onUrlEditBegin(UIResponder*) {
    std::shared_ptr<UINavigationItem> item = navigationItem();
    // Keeps the left item for onUrlEditEnd to put back, so it must be read before the next line
    // clears it.
    btnBack = item->leftBarButtonItem();
    item->setLeftBarButtonItem(nullptr);
    item->setRightBarButtonItem(btnCancel);
    item->hidesBackButton = true;
    barItemsChanged();
}

void LVWebMediaViewController::onUrlEditEnd(UIResponder*) {
    std::shared_ptr<UINavigationItem> item = navigationItem();
    item->setLeftBarButtonItem(btnBack);
    // With one page or none the right item is btnPlayOn, from two pages on it is btnClose.
    item->setRightBarButtonItem(webBrowsers.size() < 2 ? btnPlayOn : btnClose);
    item->hidesBackButton = false;
    if (btnNavTitle->currentTitle().empty() && webBrowser) setNavTitle(webBrowser->title());
    item->titleView = btnNavTitle;
    barItemsChanged();
}

void LVWebMediaViewController::onCancel(UIResponder*) {
    // Giving up focus ends the edit, and onUrlEditEnd then restores the bar; nothing is loaded.
    if (tfUrl) tfUrl->resignFirstResponder();
}

void LVWebMediaViewController::onUrlEditAction(UIResponder*) {
    const std::string text = tfUrl->text();
    if (text.empty()) return;
    // Ends the edit first, so that onUrlEditEnd has put the title button back before "Loading" is
    // written on it below.
    tfUrl->resignFirstResponder();
    const std::string address = addressForInput(text, LVHelper::isChina());
    willNavigateNewSite(address);
    loadInCurrentPage(address);
    setNavTitle(NSLocalizedString("Loading"));
}

void LVWebMediaViewController::onBtnNavTitle(UIResponder*) {
    std::string current = webBrowser ? webBrowser->URL() : std::string();
    // On the home page the field starts empty, which lets the placeholder show instead of the
    // address.
    tfUrl->setText(homePageUrl && current == *homePageUrl ? std::string() : current);
    // The field has to be in the bar before it can become first responder. onUrlEditEnd swaps the
    // button back in.
    navigationItem()->titleView = tfUrl;
    barItemsChanged();
    // The address shown is selected, as browsers do: what the person types replaces it.
    if (tfUrl->becomeFirstResponder()) tfUrl->selectAll();
}

void LVWebMediaViewController::onBtnBackward(UIResponder*) {
    if (webBrowser) webBrowser->goBack();
}

void LVWebMediaViewController::onBtnForward(UIResponder*) {
    if (webBrowser) webBrowser->goForward();
}

void LVWebMediaViewController::onBtnHome(UIResponder*) {
    if (!homePageUrl) return;
    willNavigateNewSite(*homePageUrl);
    loadInCurrentPage(*homePageUrl);
}

} // namespace lv
