#pragma once
// The application's product bookkeeping. Its duty here is the counter of
// casts that played successfully, kept in the user default "SuccessCount"
// (registered 0, reset when the application's version changes). Main thread.
#include <cstdint>

namespace lv {

class LVProductManager {
public:
    static LVProductManager& sharedInstance();

    std::int64_t successedPlayTimes() const;
    // Stores the count and writes the defaults out.
    void setSuccessedPlayTimes(std::int64_t times);
    // One more cast that played successfully.
    void onSuccessedPlayOnce();
};

} // namespace lv
