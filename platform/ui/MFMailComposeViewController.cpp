/*
 * Answers a composer's first appearance with a single Failed result to its delegate.
 */
#include "platform/ui/MFMailComposeViewController.h"

#include "platform/foundation/Log.h"

namespace lv {

void MFMailComposeViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    if (finished_) return;
    finished_ = true;
    Log::warning("mail", "no mail account service: the composer cannot send");
    // Lives on the stack, so the delegate may use the pointer only during the call.
    Error error{"MFMailComposeErrorDomain", 1, "mail cannot be sent from here"};
    if (mailComposeDelegate) mailComposeDelegate->mailComposeControllerDidFinishWithResult(*this, MFMailComposeResult::Failed, &error);
}

} // namespace lv
