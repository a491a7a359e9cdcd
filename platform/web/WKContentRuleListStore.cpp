/*
 * Compiles rule list JSON through WebKit's asynchronous filter store. A compile call makes that
 * store on first use, hands over the text and returns before the outcome is known. The callback
 * then gives the completion either a list that owns the compiled filter, or an error with a null
 * list.
 */
#include "platform/web/WKContentRuleListStore.h"

#include <webkit/webkit.h>

#include "platform/web/WebKitLibrary.h"

#include "platform/foundation/Sandbox.h"
#include "platform/web/WKNavigationTypes.h"

namespace lv {

WKContentRuleList::WKContentRuleList(std::string identifier, WebKitUserContentFilter* filter)
    : identifier_(std::move(identifier)), filter_(filter) {}

WKContentRuleList::~WKContentRuleList() {
    // Drops the reference taken over in the constructor, which adds none of its own; two copies of
    // a list would unref one filter twice.
    if (filter_) LV_WEBKIT(webkit_user_content_filter_unref)(filter_);
}

WKContentRuleListStore& WKContentRuleListStore::defaultStore() {
    static auto* store = new WKContentRuleListStore(Sandbox::cachesPath() + "/WebKit/ContentRuleLists");
    return *store;
}

WKContentRuleListStore::WKContentRuleListStore(std::string folder) : folder_(std::move(folder)) {}

WKContentRuleListStore::~WKContentRuleListStore() {
    if (store_) g_object_unref(store_);
}

void WKContentRuleListStore::compileContentRuleListForIdentifier(const std::string& identifier,
                                                                 const std::string& json, Completion completion) {
    if (!store_) {
        Sandbox::ensureDirectory(folder_);
        store_ = LV_WEBKIT(webkit_user_content_filter_store_new)(folder_.c_str());
    }
    struct Call {
        std::string identifier;
        Completion completion;
    };
    // Outlives this function: WebKit carries the pointer to the callback, which takes it into a
    // unique_ptr and so frees it on both paths.
    auto* call = new Call{identifier, std::move(completion)};
    // g_bytes_new copies the text, so json may go away while WebKit is still compiling.
    GBytes* bytes = g_bytes_new(json.data(), json.size());
    LV_WEBKIT(webkit_user_content_filter_store_save)(
        store_, identifier.c_str(), bytes, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            WebKitUserContentFilter* filter = LV_WEBKIT(webkit_user_content_filter_store_save_finish)(
                LV_WEBKIT_CAST(source, WebKitUserContentFilterStore, webkit_user_content_filter_store_get_type), result, &error);
            if (!filter) {
                Error e{WKErrorDomain, WKErrorCode::ContentRuleListStoreCompileFailed,
                        error ? error->message : "the rule list did not compile"};
                // Freed only now, because e is built from its message.
                if (error) g_error_free(error);
                if (call->completion) call->completion(nullptr, e);
                return;
            }
            auto list = std::make_shared<WKContentRuleList>(call->identifier, filter);
            if (call->completion) call->completion(list, std::nullopt);
        },
        call);
    g_bytes_unref(bytes);
}

} // namespace lv
