#pragma once
// HTTP header fields in order, names compared without regard to case.
#include <string>
#include <utility>
#include <vector>

namespace lv {

class HTTPHeaderFields {
public:
    using Field = std::pair<std::string, std::string>;

    // The first value of `name`, nullptr when absent.
    const std::string* value(const std::string& name) const;
    // Replaces every field of that name (NSMutableURLRequest's setValue:forHTTPHeaderField:).
    void set(const std::string& name, const std::string& value);
    void add(const std::string& name, const std::string& value);
    void remove(const std::string& name);
    void clear() { fields_.clear(); }
    const std::vector<Field>& fields() const { return fields_; }
    std::size_t size() const { return fields_.size(); }

private:
    std::vector<Field> fields_;
};

} // namespace lv
