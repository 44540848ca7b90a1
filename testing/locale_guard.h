// Sets LC_ALL for the life of the object and puts the earlier value (or its absence) back,
// for tests that check texts by the user's language.
#pragma once

#include <cstdlib>
#include <string>

namespace testsupport {

class ScopedLocale {
public:
    explicit ScopedLocale(const char* value) {
        if (const char* old = std::getenv("LC_ALL")) {
            saved_ = old;
            had_ = true;
        }
        setenv("LC_ALL", value, 1);
    }
    ~ScopedLocale() {
        if (had_)
            setenv("LC_ALL", saved_.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    std::string saved_;
    bool had_ = false;
};

}  // namespace testsupport
