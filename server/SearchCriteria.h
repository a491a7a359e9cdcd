#pragma once
// The search criteria of a ContentDirectory Search, as far as the server
// evaluates them: relations on "upnp:class" ("=", "!=", "contains",
// "doesNotContain", "derivedfrom", "exists"), joined by "and" / "or" and
// grouped by parentheses. Any other property or operator makes the criteria
// unsupported (error 708), so a search never answers as if it had applied a
// condition it ignored. String comparisons ignore letter case.
//
// Pure: parse once per request, then match on any thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lv {

class SearchCriteria {
public:
    // None when the text is malformed or asks for what is not evaluated.
    static std::optional<SearchCriteria> parse(std::string_view text);
    bool matches(std::string_view upnpClass) const;

    struct Node;

private:
    std::shared_ptr<const Node> root_;
};

} // namespace lv
