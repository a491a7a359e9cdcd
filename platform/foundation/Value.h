#pragma once
// The value type of records, settings and property lists: null, bool,
// integer (signed 64-bit), real (double), string (UTF-8), data, date, array
// and dictionary. Containers copy deeply; a Value is a plain value.
//
// Readers never throw: asBool/asInteger/asDouble fall back to NO/0 and the
// reference readers (asString, asArray, ...) to an empty value when the
// Value holds another type, which mirrors how absent keys read in the
// application (absent flag NO, absent number 0, absent object nil).
//
// Integers are kept in the signed 64-bit range: an unsigned input above
// INT64_MAX is clamped, because property lists cannot carry it faithfully.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/foundation/Date.h"

namespace lv {

class Value;
class Dictionary;
using Array = std::vector<Value>;
using Data = std::vector<std::uint8_t>;

namespace detail {
// Owns a heap copy of a container so that Value can hold Array and
// Dictionary while they are still incomplete. Copies deeply.
template <class T>
class Box {
public:
    explicit Box(T value);
    Box(const Box& other);
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other);
    Box& operator=(Box&&) noexcept = default;
    ~Box();
    T& get() { return *ptr_; }
    const T& get() const { return *ptr_; }

private:
    std::unique_ptr<T> ptr_;
};
} // namespace detail

class Value {
public:
    enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };

    Value() noexcept;
    Value(std::nullptr_t) noexcept;
    Value(bool b);
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    Value(T i) : Value(Integer{clampInteger(i)}) {}
    Value(double d);
    Value(float f) : Value(static_cast<double>(f)) {}
    Value(const char* s);  // nullptr gives null
    Value(std::string s);
    Value(std::string_view s);
    Value(Data d);
    Value(Date d);
    Value(Array a);
    Value(Dictionary d);

    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    Type type() const;
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    // Bool, integer or real: what an NSNumber would hold.
    bool isNumber() const { return isBool() || isInteger() || isReal(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Numbers convert among themselves (a real truncates toward zero and is
    // clamped to the int64 range; NaN gives 0). A string reads as NSString's
    // boolValue / integerValue / doubleValue would read it. Anything else: NO / 0.
    bool asBool() const;
    std::int64_t asInteger() const;
    double asDouble() const;
    // Empty when the value is not of that type.
    const std::string& asString() const;
    const Data& asData() const;
    Date asDate() const;  // 1970 when not a date
    const Array& asArray() const;
    const Dictionary& asDictionary() const;

    // Mutable access; nullptr when the value is not of that type.
    std::string* stringPtr();
    Array* arrayPtr();
    Dictionary* dictionaryPtr();
    const Array* arrayPtr() const;
    const Dictionary* dictionaryPtr() const;

    // Dictionary member / array element, null when absent or not a container.
    const Value& operator[](std::string_view key) const;
    const Value& at(std::size_t index) const;

    // Text for logs: a string as it is, numbers in decimal, containers in
    // the old property-list style with four spaces per `indent` level.
    std::string description(int indent = 0) const;

    static const Value& null();

    friend bool operator==(const Value& a, const Value& b);

private:
    struct Integer {
        std::int64_t v;
        bool operator==(const Integer&) const = default;
    };
    template <class T>
    static std::int64_t clampInteger(T i) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            return i > kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(i);
        } else {
            return static_cast<std::int64_t>(i);
        }
    }
    explicit Value(Integer i);

    using Storage = std::variant<std::monostate, bool, Integer, double, std::string, Data, Date,
                                 detail::Box<Array>, detail::Box<Dictionary>>;
    Storage storage_;
};

} // namespace lv

#include "platform/foundation/Dictionary.h"
