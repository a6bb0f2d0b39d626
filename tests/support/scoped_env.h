#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace qv::test {

// Sets (or unsets) one environment variable for the life of the object and
// puts the previous state back afterwards.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str()); old != nullptr) previous_ = old;
        apply(value);
    }
    ~ScopedEnv() { apply(previous_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

    std::string name_;
    std::optional<std::string> previous_;
};

// A fixed time zone (a POSIX TZ text such as "TRT-3") for the life of the
// object.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const std::string& zone) {
        env_.emplace("TZ", zone);
        ::tzset();
    }
    ~ScopedTimeZone() {
        env_.reset();
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<ScopedEnv> env_;
};

}  // namespace qv::test
