#pragma once
// The mail composer. There is no mail account service on the desktop, so
// canSendMail answers NO and callers take their "mailto:" way. A composer
// presented anyway finishes at once with "failed", so no caller waits.
//
// Main thread only.
#include <string>
#include <vector>

#include "platform/net/Error.h"
#include "platform/ui/UIViewController.h"

namespace lv {

class MFMailComposeViewController;

enum class MFMailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MFMailComposeViewControllerDelegate {
public:
    virtual ~MFMailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinishWithResult(MFMailComposeViewController& controller,
                                                          MFMailComposeResult result, const Error* error) {
        (void)controller;
        (void)result;
        (void)error;
    }
};

class MFMailComposeViewController : public UIViewController {
public:
    static bool canSendMail() { return false; }
    std::string className() const override { return "MFMailComposeViewController"; }

    MFMailComposeViewControllerDelegate* mailComposeDelegate = nullptr;  // not owned
    void setToRecipients(std::vector<std::string> r) { toRecipients_ = std::move(r); }
    void setSubject(std::string s) { subject_ = std::move(s); }
    void setMessageBody(std::string body, bool isHTML) {
        body_ = std::move(body);
        html_ = isHTML;
    }
    const std::vector<std::string>& toRecipients() const { return toRecipients_; }

    void viewDidAppear(bool animated) override;

private:
    std::vector<std::string> toRecipients_;
    std::string subject_, body_;
    bool html_ = false;
    bool finished_ = false;
};

} // namespace lv
