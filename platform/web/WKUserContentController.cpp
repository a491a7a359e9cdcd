/*
 * Keeps handlers, scripts and rule lists in its own containers and mirrors them into a WebKit
 * manager object. Until manager() is first called, adding and removing only changes the
 * containers; that call then copies what they hold into the new object. From then on changes go to
 * both sides. Messages come back through onMessage, which finds the handler by the name stored in
 * the signal connection's Route and calls it.
 */
#include "platform/web/WKUserContentController.h"

#include <webkit/webkit.h>

#include "platform/web/WebKitLibrary.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"

namespace lv {

WKUserContentController::WKUserContentController() = default;

WKUserContentController::~WKUserContentController() {
    // Other holders may keep the manager alive past the unref, and each Route has a bare pointer
    // to this controller, so the signals must be cut first.
    if (manager_) {
        // The routes are freed with their signal connections.
        g_signal_handlers_disconnect_matched(manager_, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(&WKUserContentController::onMessage), nullptr);
        g_object_unref(manager_);
    }
}

void WKUserContentController::install(const WKUserScript& s) {
    // The two null lists at the end put no limit on which addresses the script runs in.
    WebKitUserScript* script = LV_WEBKIT(webkit_user_script_new)(
        s.source.c_str(), s.forMainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        s.injectionTime == WKUserScriptInjectionTime::AtDocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                                                       : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
        nullptr, nullptr);
    LV_WEBKIT(webkit_user_content_manager_add_script)(manager_, script);
    LV_WEBKIT(webkit_user_script_unref)(script);
}

WebKitUserContentManager* WKUserContentController::manager() {
    if (manager_) return manager_;
    manager_ = LV_WEBKIT(webkit_user_content_manager_new)();
    for (const auto& [name, handler] : handlers_) connect(name);
    for (const auto& s : scripts_) {
        install(s);
    }
    for (const auto& l : lists_) LV_WEBKIT(webkit_user_content_manager_add_filter)(manager_, l->filter());
    return manager_;
}

namespace {
// Signal data of one connection; it has its own copy of the name because it outlives the call that
// connects.
struct Route {
    WKUserContentController* controller;
    std::string name;
};
} // namespace

void WKUserContentController::connect(const std::string& name) {
    LV_WEBKIT(webkit_user_content_manager_register_script_message_handler)(manager_, name.c_str(), nullptr);
    // The detail after the colons limits the connection to one name: for "login" the signal is
    // "script-message-received::login".
    std::string signal = "script-message-received::" + name;
    connections_[name] = g_signal_connect_data(manager_, signal.c_str(), G_CALLBACK(&WKUserContentController::onMessage),
                          new Route{this, name}, [](gpointer r, GClosure*) { delete static_cast<Route*>(r); },
                          GConnectFlags(0));
}

void WKUserContentController::onMessage(WebKitUserContentManager*, void* value, void* data) {
    auto* route = static_cast<Route*>(data);
    WKUserContentController* self = route->controller;
    WKScriptMessage message;
    message.name = route->name;
    // The body crosses as JSON, as WebKit's own message bodies do.
    if (char* json = LV_WEBKIT(jsc_value_to_json)(static_cast<JSCValue*>(value), 0)) {
        if (auto v = Json::parse(json)) message.body = std::move(*v);
        g_free(json);
    }
    auto it = self->handlers_.find(route->name);
    if (it == self->handlers_.end()) {
        Log::debug("WKUserContentController", "message for %s after its handler went", route->name.c_str());
        return;
    }
    // The handler may remove itself while it runs.
    auto handler = it->second;
    handler->userContentController(*self, message);
}

bool WKUserContentController::addScriptMessageHandler(std::shared_ptr<WKScriptMessageHandler> handler,
                                                      const std::string& name) {
    if (!handler || name.empty() || handlers_.count(name)) return false;
    handlers_[name] = std::move(handler);
    // Without a manager the name waits in handlers_ until manager() connects it. Either way a name
    // is connected once, so no id in connections_ is overwritten while its signal is live.
    if (manager_) connect(name);
    return true;
}

void WKUserContentController::removeScriptMessageHandlerForName(const std::string& name) {
    if (!handlers_.erase(name)) return;
    if (!manager_) return;
    LV_WEBKIT(webkit_user_content_manager_unregister_script_message_handler)(manager_, name.c_str(), nullptr);
    auto c = connections_.find(name);
    if (c != connections_.end()) {
        // Lets go of the closure, whose deleter frees the Route; when a handler removes itself,
        // that waits until the running call is done.
        g_signal_handler_disconnect(manager_, c->second);
        connections_.erase(c);
    }
}

WKScriptMessageHandler* WKUserContentController::scriptMessageHandler(const std::string& name) const {
    auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : it->second.get();
}

void WKUserContentController::addUserScript(const WKUserScript& s) {
    scripts_.push_back(s);
    if (!manager_) return;
    install(s);
}

void WKUserContentController::removeAllUserScripts() {
    scripts_.clear();
    if (manager_) LV_WEBKIT(webkit_user_content_manager_remove_all_scripts)(manager_);
}

void WKUserContentController::addContentRuleList(std::shared_ptr<WKContentRuleList> list) {
    if (!list) return;
    // Copied, not moved, as list is still read below; the stored pointer keeps the filter alive
    // for a manager made later.
    lists_.push_back(list);
    if (manager_) LV_WEBKIT(webkit_user_content_manager_add_filter)(manager_, list->filter());
}

void WKUserContentController::removeAllContentRuleLists() {
    lists_.clear();
    if (manager_) LV_WEBKIT(webkit_user_content_manager_remove_all_filters)(manager_);
}

} // namespace lv
